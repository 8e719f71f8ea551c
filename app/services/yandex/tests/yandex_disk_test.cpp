/*
 * Checks the Disk client's requests, paging, pacing, retries and error texts against a small
 * scripted HTTP server. A test sets the script, runs a client call to its end and then reads what
 * the server logged. The client's pauses are recorded instead of slept, so the tests compare exact
 * waiting times and still run fast. Pacing and the list of folders already made live in the client
 * object, so a test that checks them keeps one client across its calls.
 */
#include "app/services/yandex/yandex_disk.h"

#include "support/json.h"
#include "testing/base/test_support.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace yandex;
using testing_support::await;
using testing_support::errorOf;

namespace {

// A Disk REST fake on 127.0.0.1: answers by a script, keeps uploaded bodies.
struct Fake {
    // One request as it arrived; auth is the raw Authorization header, empty when none was sent.
    struct Seen {
        QString method;
        QString path;
        QUrlQuery query;
        QByteArray auth;
    };
    using Script = std::function<std::pair<int, QByteArray>(const Seen&)>;

    // No routes are registered, so the missing handler receives every request. Each is logged
    // before it is answered, uploads included.
    Fake()
    {
        server.setMissingHandler([this](const QHttpServerRequest& r, QHttpServerResponder&& responder) {
            Seen s{methodOf(r), r.url().path(), QUrlQuery(r.url()), r.value("Authorization")};
            seen.push_back(s);
            // Upload addresses never reach the script. The body is kept under what follows the
            // eight characters of "/upload/", so "/upload/v" is stored as "v".
            if (s.path.startsWith("/upload/")) {
                uploads[s.path.mid(8)] = r.body();
                responder.write(QHttpServerResponder::StatusCode::Created);
                return;
            }
            const auto [status, body] = script(s);
            responder.write(body, "application/json; charset=utf-8", QHttpServerResponder::StatusCode(status));
        });
        // Port 0 lets the system pick a free port, which base() then puts into the address.
        port = server.listen(QHostAddress::LocalHost, 0);
    }
    static QString methodOf(const QHttpServerRequest& r)
    {
        switch (r.method()) {
        case QHttpServerRequest::Method::Get:
            return "GET";
        case QHttpServerRequest::Method::Put:
            return "PUT";
        case QHttpServerRequest::Method::Delete:
            return "DELETE";
        default:
            return "OTHER";
        }
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/v1/disk").arg(port); }
    // One line per request: method, path and the decoded path parameter, as in "PUT
    // /v1/disk/resources app:/a". A request without that parameter ends in a space.
    QStringList paths() const
    {
        QStringList out;
        for (const auto& s : seen)
            out << s.method + " " + s.path + " " + s.query.queryItemValue("path", QUrl::FullyDecoded);
        return out;
    }

    QHttpServer server;
    quint16 port = 0;
    Script script = [](const Seen&) { return std::pair{200, QByteArray("{}")}; };
    std::vector<Seen> seen;
    std::map<QString, QByteArray> uploads;
};

// Fixture that makes clients against the fake. The delay hook captures the fixture, so a client
// must not outlive it.
class Disk : public ::testing::Test {
protected:
    std::unique_ptr<YandexDisk> client()
    {
        YandexDisk::Options o;
        o.baseUrl = fake.base();
        // Stands in for sleeping: it notes the milliseconds asked for and returns at once. Pacing
        // and retry pauses land in the same list, in the order they happen.
        o.delay = [this](std::chrono::milliseconds ms) -> QCoro::Task<void> {
            waits.push_back(int(ms.count()));
            co_return;
        };
        return std::make_unique<YandexDisk>("tok", o);
    }
    // Answers the statuses in turn, then 200.
    void answer(std::vector<int> statuses, QByteArray body = "{}")
    {
        // The position is kept inside the lambda, so a new call to answer() starts the count
        // again. The same body goes with each status, including the 200s after the list runs out.
        fake.script = [statuses, body, n = size_t(0)](const Fake::Seen&) mutable {
            const int status = n < statuses.size() ? statuses[n] : 200;
            ++n;
            return std::pair{status, body};
        };
    }

    Fake fake;
    std::vector<int> waits;
};

TEST(DiskPaths, AbsPutsTheAppFolderInFront)
{
    // Backslashes become slashes and leading slashes are dropped before "app:/" is put in front.
    EXPECT_EQ(YandexDisk::abs("\\set\\a.mp4"), "app:/set/a.mp4");
    EXPECT_EQ(YandexDisk::abs("//set/a.mp4"), "app:/set/a.mp4");
}

TEST_F(Disk, MkdirsMakesOneRequestPerSegment)
{
    // 409 means the folder is already there and counts as success, so the call goes on past it.
    // Empty segments are skipped: "a//b/" makes two requests, for a and a/b.
    answer({201, 409, 201});
    auto disk = client();
    await(disk->mkdirs("a//b/"));
    EXPECT_EQ(fake.paths(), (QStringList{"PUT /v1/disk/resources app:/a", "PUT /v1/disk/resources app:/a/b"}));
    EXPECT_EQ(fake.seen[0].auth, "OAuth tok");
    // A pause of 150 ms goes before each request, the first one too.
    EXPECT_EQ(waits, (std::vector<int>{150, 150}));
    // The same client makes each folder once.
    await(disk->mkdirs("a/b/c"));
    await(disk->mkdirs("a"));
    // Only c is new to this client; a and a/b are remembered, and the last call sends nothing.
    EXPECT_EQ(fake.paths().mid(2), QStringList{"PUT /v1/disk/resources app:/a/b/c"});
}

TEST_F(Disk, ListFollowsPages)
{
    // Serves 450 entries in pages of 200, so the client has to ask at offsets 0, 200 and 400.
    fake.script = [](const Fake::Seen& s) {
        const int offset = s.query.queryItemValue("offset").toInt();
        support::Json items = support::Json::array();
        for (int i = offset; i < std::min(offset + 200, 450); ++i)
            items.push_back({{"name", "f" + std::to_string(i)}, {"type", "file"}, {"size", 2.7}});
        support::Json body = {{"_embedded", {{"items", items}, {"total", 450}}}};
        return std::pair{200, support::dumpJson(body)};
    };
    const auto entries = await(client()->list("/set/"));
    ASSERT_EQ(entries.size(), 450);
    // The items carry only a name, so the path is built from the listed folder with its outer
    // slashes trimmed. The size 2.7 is cut to 2.
    EXPECT_EQ(entries[0], (DiskEntry{"set/f0", false, 2}));
    ASSERT_EQ(fake.seen.size(), 3u);
    EXPECT_EQ(fake.seen[2].query.queryItemValue("offset"), "400");
    EXPECT_EQ(fake.seen[2].query.queryItemValue("limit"), "200");

    fake.seen.clear();
    // Without a total the short page ends the listing after one request. The item has a path but
    // no name, so the name comes from the path's last segment, and a missing size reads as 0.
    answer({}, R"({"_embedded": {"items": [{"path": "app:/x/d", "type": "dir"}]}})");
    const auto one = await(client()->list(""));
    EXPECT_EQ(one, (QList<DiskEntry>{{"d", true, 0}}));
    EXPECT_EQ(fake.seen.size(), 1u);

    // A folder that does not exist lists as empty and is not an error.
    answer({404});
    EXPECT_TRUE(await(client()->list("gone")).isEmpty());
}

TEST_F(Disk, ThrottlingSlowsTheClientForGood)
{
    auto disk = client();
    answer({429});
    await(disk->remove("a"));
    await(disk->remove("b"));
    // The first request waits 150 ms; the 429 adds a retry pause of 800 ms and raises the pause
    // before requests from 150 to 800. The retry and the second remove then wait 800 each: three
    // requests, four waits.
    EXPECT_EQ(waits, (std::vector<int>{150, 800, 800, 800}));
    EXPECT_EQ(fake.seen.size(), 3u);
}

TEST_F(Disk, ServerErrorsAreRetriedFiveTimes)
{
    // Six failures use up the first try and its five retries; a seventh request would have got 200
    // and hidden the error.
    answer({503, 503, 503, 503, 503, 503}, "busy");
    const auto error = errorOf<YandexDiskError>(client()->remove("a"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), "Yandex.Disk 503: busy");
    EXPECT_EQ(fake.seen.size(), 6u);
    // Each try has its usual 150 ms in front, and the pauses between tries double from 800 to
    // 12800. Unlike a 429, a 503 leaves the usual pause as it was.
    EXPECT_EQ(waits, (std::vector<int>{150, 800, 150, 1600, 150, 3200, 150, 6400, 150, 12800, 150}));
}

// A whole page in the answer reaches the error's text (shown and logged) only in brief.
TEST_F(Disk, AnErrorPageIsToldInBrief)
{
    answer({403}, "<html><body><h1>Forbidden</h1>" + QByteArray(1 << 20, 'x') + "</body></html>");
    const auto error = errorOf<YandexDiskError>(client()->mkdirs("a"));
    ASSERT_TRUE(error);
    // The tags are taken out, with a space left between the heading and the text after it.
    EXPECT_TRUE(error->text().startsWith("Yandex.Disk 403: Forbidden x")) << error->text().left(80).toStdString();
    EXPECT_LE(error->text().size(), 220);
    // The body is kept whole: one MiB of x plus 44 characters of markup and heading.
    EXPECT_EQ(error->body().size(), (1 << 20) + 44);
}

TEST_F(Disk, ForbiddenAndUnauthorisedAreNotRetried)
{
    // The script would answer a second try with 200, so getting the error at all shows there was
    // no retry. The same holds for the 401 below, which has its own error type.
    answer({403}, "Forbidden");
    const auto forbidden = errorOf<YandexDiskError>(client()->mkdirs("a"));
    ASSERT_TRUE(forbidden);
    EXPECT_EQ(forbidden->status(), 403);
    EXPECT_EQ(fake.seen.size(), 1u);

    answer({401}, "expired");
    const auto auth = errorOf<YandexAuthError>(client()->info());
    ASSERT_TRUE(auth);
    EXPECT_EQ(auth->text(), "YandexAuthError: expired");
}

TEST_F(Disk, UploadsStreamTheFileToTheUploadAddress)
{
    QTemporaryDir tmp;
    const QByteArray data(300000, 'v');
    testing_support::writeFile(tmp.filePath("v.mp4"), data);
    // An upload takes two steps: the API hands out an address in href, then the file is sent
    // there. The other API requests get 201.
    fake.script = [this](const Fake::Seen& s) {
        if (s.path.endsWith("/upload"))
            return std::pair{200, support::dumpJson({{"href", support::toStd(QStringLiteral("http://127.0.0.1:%1/upload/v").arg(fake.port))}})};
        return std::pair{201, QByteArray("{}")};
    };
    qint64 last = 0;
    qint64 total = 0;
    await(client()->uploadFile("set/v.mp4", tmp.filePath("v.mp4"), [&](qint64 sent, qint64 all) {
        last = sent;
        total = all;
    }));
    EXPECT_EQ(fake.uploads["v"], data);
    EXPECT_EQ(total, data.size());
    // The last progress report has to reach the full size, so sent ends equal to total.
    EXPECT_EQ(last, data.size());
    EXPECT_EQ(fake.paths().value(1), "GET /v1/disk/resources/upload app:/set/v.mp4");
    EXPECT_TRUE(fake.seen.back().auth.isEmpty()); // the upload goes without the token
}

TEST_F(Disk, UploadFailuresKeepTheDiskErrors)
{
    QTemporaryDir tmp;
    testing_support::writeFile(tmp.filePath("v.mp4"), QByteArray(1000, 'v'));
    // The script reads this by reference, so each upload below can be pointed at a different
    // address.
    QString href;
    fake.script = [&](const Fake::Seen& s) {
        if (s.path.endsWith("/upload"))
            return std::pair{200, support::dumpJson({{"href", support::toStd(href)}})};
        if (s.path.startsWith("/full/"))
            return std::pair{507, QByteArray("{\"error\":\"DiskStorageQuotaExhaustedError\"}")};
        return std::pair{201, QByteArray("{}")};
    };
    // "/full/" is outside the fake's own upload path, so the request falls through to the script
    // and gets the 507.
    href = QStringLiteral("http://127.0.0.1:%1/full/v").arg(fake.port);
    const auto full = errorOf<YandexDiskError>(client()->uploadFile("v.mp4", tmp.filePath("v.mp4")));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->status(), 507);
    EXPECT_TRUE(full->body().contains("DiskStorageQuotaExhaustedError"));
    EXPECT_EQ(full->text(), "Yandex Disk is full"); // not the answer's JSON

    // Listening for a moment yields a port number that was free; the inner scope closes the
    // server, so the upload then meets a refused connection.
    quint16 freed = 0;
    {
        QTcpServer gone;
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
        freed = gone.serverPort();
    }
    href = QStringLiteral("http://127.0.0.1:%1/upload/v").arg(freed);
    const auto refused = errorOf<std::runtime_error>(client()->uploadFile("v.mp4", tmp.filePath("v.mp4")));
    ASSERT_TRUE(refused);
    // With no HTTP answer there is no status to report, so the message carries only the service
    // prefix and the cause.
    EXPECT_TRUE(QString::fromUtf8(refused->what()).startsWith("Yandex.Disk: ")) << refused->what();
}

TEST_F(Disk, InfoDeleteAndResourcePath)
{
    answer({}, R"({"total_space": 100, "used_space": 40, "user": {"login": "me"}})");
    const DiskInfo info = await(client()->info());
    EXPECT_EQ(info.totalSpace, 100);
    EXPECT_EQ(info.usedSpace, 40);
    EXPECT_EQ(info.login.value_or(""), "me");
    EXPECT_FALSE(info.displayName);
    EXPECT_EQ(fake.seen.back().path, "/v1/disk");

    // Removing something that is already gone succeeds, so this call must complete without an
    // error.
    answer({404});
    await(client()->remove("gone"));
    EXPECT_EQ(fake.seen.back().query.queryItemValue("permanently"), "false");

    answer({}, R"({"path": "disk:/Apps/Clipforge"})");
    EXPECT_EQ(await(client()->resourcePath()).value_or(""), "disk:/Apps/Clipforge");
    // A lookup that fails to the end yields no value rather than an exception.
    answer({500, 500, 500, 500, 500, 500});
    EXPECT_FALSE(await(client()->resourcePath()));
}

} // namespace
