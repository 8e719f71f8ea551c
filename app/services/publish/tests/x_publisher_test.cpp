// The X publisher against a scripted X on 127.0.0.1 (sign-in, API and media upload on one
// fake, multipart parts recorded) with sparse videos; processing waits are recorded.
#include "app/l10n/tr.h"
#include "app/services/net/http_transport.h"
#include "app/services/publish/sign_in/pkce.h"
#include "app/services/publish/publish_errors.h"
#include "testing/publish/http_fake.h"
#include "testing/publish/signed_in_secrets.h"
#include "testing/publish/sparse_video.h"
#include "testing/publish/browser_stand_in.h"
#include "app/services/publish/tests/publisher_fixture.h"
#include "app/services/publish/platforms/x_publisher.h"
#include "support/json.h"
#include "testing/base/test_support.h"

#include <QDateTime>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace models;
using namespace publish;

using publish_testing::FakeAnswer;
using publish_testing::FakeRequest;
using publish_testing::MiB;
using publish_testing::HttpFake;
using testing_support::await;
using testing_support::errorOf;

namespace {

// Drives the X publisher through sign-in, account check, upload in segments, processing polls and
// the post itself, then checks both the requests sent and the result or error that comes back. The
// fake chooses its answer by request target from replaceable FakeAnswer fields, read afresh at
// each request, so a test sets them before the call they are meant for. The fixture points the
// publisher's addresses at this server and swaps its delay for one that notes the wait and returns
// at once. The XError tests need no server: they pass replies straight to XPublisher::error.
class XFake {
public:
    // The handler keeps a pointer to this object, so an XFake has to stay where it was built.
    // EXPECT is used because a gtest ASSERT returns and cannot stand in a constructor.
    XFake()
    {
        http.setHandler([this](const FakeRequest& head) { return handle(head); });
        EXPECT_TRUE(http.listen());
    }

    // The address of "/" ends in a slash, which is chopped off: paths are appended as "/2/...",
    // and a doubled slash would miss the exact comparisons in handle().
    QString base() const { return http.url(QStringLiteral("/")).toString().chopped(1); }

    QList<FakeRequest> to(const QByteArray& prefix) const { return http.requestsTo(prefix); }

    HttpFake http;
    FakeAnswer token = FakeAnswer::of(200, R"({"access_token":"a1","refresh_token":"r1","expires_in":7200})");
    FakeAnswer me = FakeAnswer::of(200, R"({"data":{"id":"7","username":"lab"}})");
    // The id m1 is written into the append, finalize and STATUS targets in handle(); another id
    // here would send those requests to the 404 at the end.
    FakeAnswer init = FakeAnswer::of(202, R"({"data":{"id":"m1"}})");
    FakeAnswer append = FakeAnswer::of(204);
    FakeAnswer finalize = FakeAnswer::of(200, R"({"data":{"id":"m1"}})");
    QList<FakeAnswer> statuses; // from the front; the last repeats
    FakeAnswer post = FakeAnswer::of(201, R"({"data":{"id":"t1","text":"x"}})");

private:
    // Sign-in is matched by prefix because its query varies. The other targets are compared whole,
    // so a wrong path or an extra parameter gets 404 and shows up as a failed test.
    FakeAnswer handle(const FakeRequest& head)
    {
        const QByteArray target = head.target;
        if (target.startsWith("/i/oauth2/authorize"))
            return publish_testing::signInRedirect(head, "c1");
        if (target == "/2/oauth2/token")
            return token;
        if (target == "/2/users/me")
            return me;
        if (target == "/2/media/upload/initialize")
            return init;
        if (target == "/2/media/upload/m1/append")
            return append;
        if (target == "/2/media/upload/m1/finalize")
            return finalize;
        // With answers A and B queued, the first poll takes A, and B stays for that poll's
        // successors. An empty queue gives 404.
        if (target == "/2/media/upload?command=STATUS&media_id=m1")
            return statuses.size() > 1 ? statuses.takeFirst() : statuses.value(0, FakeAnswer::of(404));
        if (target == "/2/tweets")
            return post;
        return FakeAnswer::of(404);
    }
};

// A finalize and a STATUS reply share this shape. The info is spliced in as raw JSON, so it must
// be a complete object.
FakeAnswer processing(const QByteArray& info)
{
    return FakeAnswer::of(200, R"({"data":{"id":"m1","processing_info":)" + info + "}}");
}

// The refresh token r0 differs from the r1 the fake hands out, so a test can tell which one was
// sent.
TextMap freshXSecrets()
{
    return publish_testing::signedInSecrets({{"client_id", "cid"}}, "r0");
}

class XTest : public publish_testing::PublisherTest {
protected:
    void SetUp() override
    {
        // A fatal failure inside the base SetUp leaves only that function; the macro makes this
        // one return too, before it goes on to build the item.
        ASSERT_NO_FATAL_FAILURE(PublisherTest::SetUp());
        item.file = publish_testing::sparseVideo(dir.filePath("clip.mp4"), 1000);
        item.title = "Title";
        item.description = "About";
        item.hashtags = "#a #b";
    }

    XPublisher publisher()
    {
        XPublisher::Options options;
        options.authorize = x.base() + "/i/oauth2/authorize";
        options.api = x.base();
        options.site = "https://x.test";
        // Waits are kept in milliseconds and none is slept through, so the case with 200 polls of
        // 3000 ms, ten minutes in real time, ends quickly.
        options.delay = [this](std::chrono::milliseconds wait) -> QCoro::Task<void> {
            waits << wait.count();
            co_return;
        };
        return XPublisher(options);
    }

    // The task is awaited after this function has returned, so it runs on the member publisher; a
    // local one would be gone by then.
    QCoro::Task<PublishResult> publish(Publisher::ProgressCallback progress = {})
    {
        return _publisher.publish(item, target, freshXSecrets(), {}, std::move(progress), {});
    }

    XFake x;
    PublishItem item;
    PublishTarget target{TextMap{{"username", "lab"}}};
    QList<qint64> waits;

private:
    // Must stay below x: members are built in order of declaration, and publisher() asks x for its
    // address, which exists once the fake listens.
    XPublisher _publisher = publisher();
};

} // namespace

TEST_F(XTest, SegmentsAreFourMiBWindowsOfTheFile)
{
    struct Case {
        qint64 size;
        QList<qint64> segments;
    };
    // The sizes sit around the segment border: exactly 4 MiB gives one segment with no empty one
    // after it, one byte more gives a segment of a single byte, and 9 MiB splits into 4, 4 and 1.
    const QList<Case> cases = {{4 * MiB, {4 * MiB}}, {4 * MiB + 1, {4 * MiB, 1}}, {9 * MiB, {4 * MiB, 4 * MiB, MiB}}};
    x.http.keepBody = 4096;
    for (const Case& c : cases) {
        // Drops the requests of the previous case, since the checks below take the first request
        // of a kind and count the appends.
        x.http.clear();
        item.file = publish_testing::sparseVideo(dir.filePath("clip.mp4"), c.size);
        QList<double> progress;
        EXPECT_EQ(await(publish([&](double f) { progress << f; })),
                  (PublishResult{"https://x.test/lab/status/t1", "t1", false, {}}));

        const FakeRequest init = x.to("/2/media/upload/initialize").value(0);
        // The dumped text is compared, which pins the order of the keys and total_bytes as a
        // number without quotes.
        EXPECT_EQ(support::dumpJson(init.json()),
                  QStringLiteral(R"({"media_type":"video/mp4","total_bytes":%1,"media_category":"tweet_video"})")
                      .arg(c.size).toUtf8());
        const QList<FakeRequest> appends = x.to("/2/media/upload/m1/append");
        // Fatal on purpose: the loop indexes c.segments by append number and would run past its
        // end if there were more appends than expected.
        ASSERT_EQ(appends.size(), c.segments.size()) << c.size;
        qint64 offset = 0;
        for (qsizetype i = 0; i < appends.size(); ++i) {
            const FakeRequest& r = appends[i];
            EXPECT_EQ(r.header("authorization"), "Bearer live");
            ASSERT_EQ(r.parts.size(), 2);
            EXPECT_EQ(r.parts[0].name, "segment_index");
            EXPECT_EQ(r.parts[0].value, QByteArray::number(i));
            const publish_testing::FakePart& media = r.parts[1];
            EXPECT_EQ(media.name, "media");
            EXPECT_EQ(media.fileName, "chunk" + QByteArray::number(i) + ".mp4");
            EXPECT_EQ(media.contentType, "video/mp4");
            EXPECT_EQ(media.size, c.segments[i]);
            // The length of a segment is checked in full above, its content by the first 64 KiB at
            // most. For 9 MiB the file is read at offsets 0, 4 MiB and 8 MiB, so a segment taken
            // from the wrong place is noticed where the bytes differ.
            const qint64 head = qMin<qint64>(c.segments[i], 64 << 10);
            QFile file(item.file);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            file.seek(offset);
            EXPECT_EQ(media.value, file.read(head)) << "segment " << i;
            offset += c.segments[i];
        }
        EXPECT_EQ(x.to("/2/media/upload/m1/finalize").value(0).header("authorization"), "Bearer live");
        EXPECT_TRUE(waits.isEmpty()) << "a finalize without processing_info posts at once";
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_DOUBLE_EQ(progress.last(), 1.0);
        // Progress may repeat a value but must not go back.
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        // Description, blank line, hashtags; the title is left out because there is a description.
        // The media id comes from the initialize reply.
        EXPECT_EQ(x.to("/2/tweets").value(0).body, R"({"text":"About\n\n#a #b","media":{"media_ids":["m1"]}})");
    }
}

TEST_F(XTest, ProcessingIsFollowedAsXAsks)
{
    struct Case {
        // The first answer goes to finalize, the rest to the STATUS polls in order.
        QList<FakeAnswer> finalizeAndStatuses;
        QList<qint64> waits;
        std::optional<QString> error; // none: posted
        bool retryable = false;
        std::optional<qint64> after;
    };
    const FakeAnswer pending = processing(R"({"state":"in_progress","check_after_secs":7})");
    // The server's check_after_secs of 7 becomes a wait of 7000 ms; without it the wait is 3000
    // ms. The last case never leaves in_progress: after 200 polls the publisher gives up with a
    // retryable error and asks for 300 s.
    const QList<Case> cases = {
        {{pending, processing(R"({"state":"succeeded"})")}, {7000}, std::nullopt},
        {{processing(R"({"state":"pending"})"), processing(R"({"state":"succeeded"})")}, {3000}, std::nullopt},
        {{pending, processing(R"({"state":"failed","error":{"code":1,"message":"bad codec"}})")},
         {7000},
         R"(X could not process the video: {"code":1,"message":"bad codec"})"},
        {{pending, FakeAnswer::of(503, R"({"title":"Service Unavailable"})")}, {7000}, "X did not answer (Service Unavailable)",
         true},
        {{processing(R"({"state":"in_progress"})")}, QList<qint64>(200, 3000),
         "X is still processing the video — the post will go on retry.", true, 300},
    };
    for (const Case& c : cases) {
        x.http.clear();
        waits.clear();
        x.finalize = c.finalizeAndStatuses.first();
        x.statuses = c.finalizeAndStatuses.mid(1);
        // A case with one answer repeats it for the polls too; an empty queue would answer 404
        // instead of "still processing".
        if (x.statuses.isEmpty())
            x.statuses = {c.finalizeAndStatuses.first()};
        const QString label = c.error.value_or("posted");
        if (!c.error) {
            EXPECT_EQ(await(publish()).videoId, "t1");
        } else {
            const std::optional<PublishError> e = errorOf<PublishError>(publish());
            ASSERT_TRUE(e) << label.toStdString();
            EXPECT_EQ(e->message(), *c.error);
            EXPECT_EQ(e->retryable(), c.retryable) << label.toStdString();
            EXPECT_EQ(e->after() ? std::optional<qint64>(e->after()->count()) : std::nullopt, c.after);
            EXPECT_TRUE(x.to("/2/tweets").isEmpty());
        }
        EXPECT_EQ(waits, c.waits) << label.toStdString();
        // One poll follows each wait, so the publisher waits before the first STATUS request as
        // well.
        EXPECT_EQ(x.to("/2/media/upload?command=STATUS").size(), c.waits.size()) << label.toStdString();
    }
}

TEST(XError, RepliesAreWorded)
{
    struct Case {
        int status;
        QString body;
        // Names the action in the message: "the video upload", "reading the account" or "the
        // post".
        XPublisher::Step step;
        QString message;
        bool retryable;
        std::optional<qint64> after;
    };
    using Step = XPublisher::Step;
    const QString payment = "X refused for payment: the app has no funds for API requests in the X console.";
    // The reason is taken from detail, title or the first entry of errors. An entry that is an
    // object is shown as JSON, a null one falls back to the status and the raw body, and an HTML
    // page is reduced to its text. A 403 that speaks of Credits reads the same as a 402.
    const QList<Case> cases = {
        {401, R"({"title":"Unauthorized"})", Step::post, "The X sign-in expired — connect the account again.", false, {}},
        {402, "{}", Step::post, payment, false, {}},
        {403, R"({"detail":"Your enrolled account does not have any Credits"})", Step::upload, payment, false, {}},
        {429, R"({"title":"Too Many Requests"})", Step::post, "X asks to wait", true, 900},
        {403, R"({"detail":"Not permitted"})", Step::upload, "X did not allow the video upload: Not permitted", false, {}},
        {403, R"({"errors":[{"message":"no"}]})", Step::account, R"(X did not allow reading the account: {"message":"no"})",
         false, {}},
        {403, R"({"errors":[null]})", Step::post, R"(X did not allow the post: HTTP 403: {"errors":[null]})", false, {}},
        {503, R"({"title":"Service Unavailable"})", Step::post, "X did not answer (Service Unavailable)", true, {}},
        {400, R"({"errors":["text too long"]})", Step::post, "X refused (the post): text too long", false, {}},
        {400, "<html><body><h1>Bad Request</h1></body></html>", Step::post, "X refused (the post): HTTP 400: Bad Request",
         false, {}},
        {200, "<html><head><title>502</title></head><body><h1>Bad Gateway</h1></body></html>", Step::post, "X refused (the post): HTTP 200: 502 Bad Gateway", false, {}},
    };
    for (const Case& c : cases) {
        // The headers are empty here, so the 429 case gets the default wait of 900 s.
        const PublishError e = XPublisher::error(net::HttpReply{c.status, c.body, {}}, c.step);
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.retryable(), c.retryable) << c.body.toStdString();
        EXPECT_EQ(e.after() ? std::optional<qint64>(e.after()->count()) : std::nullopt, c.after) << c.body.toStdString();
    }
}

// A 429 with only x-rate-limit-reset waits until then, within a day; a reset that is no
// number or lies far off waits the usual 900 s; Retry-After wins within a day (a day-long
// limit is not spent in ten tries of an hour), and one beyond it waits the usual time.
TEST(XError, TheRateLimitResetIsHonouredWithinSaneBounds)
{
    // Time moves on between this reading and the calls to error(), hence the tolerance of 2 s
    // below.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // A reset 30 s ago gives the shortest wait, 1 s, while one an hour ago is not believed. 90000
    // s is beyond the 86400 of a day. "1e9" and digits followed by "x" are not whole numbers.
    const QList<std::pair<QByteArray, qint64>> cases = {
        {QByteArray::number(now + 120), 120},  {QByteArray::number(now - 30), 1},
        {QByteArray::number(now + 90000), 900}, {QByteArray::number(now - 3600), 900},
        {"soon", 900},                          {"", 900},
        {"1e9", 900},                           {QByteArray::number(now + 120) + "x", 900},
    };
    for (const auto& [reset, wait] : cases) {
        const net::HttpReply reply{429, "{}", {{"x-rate-limit-reset", reset}}};
        const PublishError e = XPublisher::error(reply, XPublisher::Step::post);
        EXPECT_TRUE(e.retryable());
        ASSERT_TRUE(e.after()) << reset.toStdString();
        EXPECT_NEAR(double(e.after()->count()), double(wait), 2) << reset.toStdString();
    }
    const net::HttpReply both{429, "{}", {{"x-rate-limit-reset", QByteArray::number(now + 600)}, {"Retry-After", "30"}}};
    EXPECT_EQ(XPublisher::error(both, XPublisher::Step::post).after()->count(), 30);
    // 86400 is exactly a day and still counts; 200000 is over it and falls back to 900.
    for (const auto& [given, wait] : QList<std::pair<QByteArray, qint64>>{{"86400", 86400}, {"7200", 7200}, {"200000", 900}}) {
        const net::HttpReply reply{429, "{}", {{"Retry-After", given}}};
        EXPECT_EQ(XPublisher::error(reply, XPublisher::Step::post).after()->count(), wait) << given.toStdString();
    }
}

TEST_F(XTest, TheTitleOpensThePostOnlyWithoutDescriptionAndAnEmptyUserNameGivesI)
{
    // A description of blanks counts as none, so the title takes its place in the text.
    item.description = " ";
    target = PublishTarget{};
    const PublishResult result = await(publish());
    EXPECT_EQ(result.url, "https://x.test/i/status/t1");
    EXPECT_EQ(support::jsonString(x.to("/2/tweets").value(0).json(), "text"), "Title\n\n#a #b");

    // A post without a usable id is out, with no link and a note that says so.
    for (const QByteArray& data : {QByteArray("{}"), QByteArray(R"({"id":1e30})"), QByteArray(R"({"id":"t/../1"})")}) {
        // The id is missing, a number, or a string with slashes that would change the path of the
        // link. The post itself went through, so publish() returns a result with a note and does
        // not throw.
        x.post = FakeAnswer::of(201, R"({"data":)" + data + "}");
        EXPECT_EQ(await(publish()),
                  (PublishResult{"", "", false,
                                 "The video is out, but X did not give the post's number — the link is unknown."}))
            << data.toStdString();
    }

    x.post = FakeAnswer::of(403, R"({"detail":"duplicate content"})");
    const std::optional<PublishError> e = errorOf<PublishError>(publish());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), "X did not allow the post: duplicate content");
}

TEST_F(XTest, SignInIsAPublicClientWithTheBase64urlChallenge)
{
    const QString curl = QStandardPaths::findExecutable("curl");
    if (curl.isEmpty())
        GTEST_SKIP() << "curl missing";
    publish::BrowserStandIn browser(curl);
    // The port becomes part of the redirect address, so a free one is taken to avoid a clash with
    // another listener.
    const PublishTarget signIn{TextMap{{"port", QString::number(publish_testing::freePort())}}};
    XPublisher xp = publisher();
    // The blanks around the client id must be gone in both the page address and the token form.
    const TextMap secrets = await(xp.login(signIn, TextMap{{"client_id", " cid "}}));

    const QUrlQuery page(QUrl(QString::fromUtf8(x.to("/i/oauth2/authorize").value(0).target)));
    const FakeRequest token = x.to("/2/oauth2/token").value(0);
    const QUrlQuery form = token.form();
    // The page carries the hash and the token request the verifier it was made from; the two must
    // belong together or the server would refuse the code.
    EXPECT_EQ(page.queryItemValue("code_challenge"), Pkce::challengeOf(form.queryItemValue("code_verifier")));
    EXPECT_EQ(page.queryItemValue("redirect_uri", QUrl::FullyDecoded), XPublisher::redirectFor(signIn));
    EXPECT_EQ(page.queryItemValue("scope", QUrl::FullyDecoded),
              "tweet.read tweet.write users.read media.write offline.access");
    EXPECT_EQ(page.queryItemValue("client_id"), "cid");
    EXPECT_EQ(form.queryItemValue("client_id"), "cid");
    EXPECT_EQ(form.queryItemValue("code"), "c1");
    EXPECT_EQ(form.queryItemValue("redirect_uri", QUrl::FullyDecoded), XPublisher::redirectFor(signIn));
    // A public client has no secret to prove itself with, neither in the form nor in an
    // Authorization header.
    EXPECT_FALSE(form.hasQueryItem("client_secret"));
    EXPECT_TRUE(token.header("authorization").isEmpty());
    EXPECT_EQ(secrets.value("access_token"), "a1");
    EXPECT_EQ(secrets.value("refresh_token"), "r1");

    const std::optional<PublishError> noApp = errorOf<PublishError>(xp.login(signIn, TextMap{}));
    ASSERT_TRUE(noApp);
    EXPECT_EQ(noApp->message(), "An X app Client ID is needed.");
}

TEST_F(XTest, CheckReadsTheUserNameAfterARenewal)
{
    TextMap secrets = freshXSecrets();
    // Lies far in the past, so check() has to renew the token before it can read the account.
    secrets.set("expires_at", "1");
    QList<TextMap> saved;
    XPublisher xp = publisher();
    const CheckResult result = await(xp.check(target, secrets, [&](const TextMap& s) { saved << s; }));
    EXPECT_EQ(result.message, "Account @lab. Every post is billed in the X console.");
    EXPECT_EQ(result.fields, (TextMap{{"username", "lab"}, {"title", "@lab"}}));
    const FakeRequest token = x.to("/2/oauth2/token").value(0);
    EXPECT_EQ(token.form().queryItemValue("grant_type"), "refresh_token");
    EXPECT_EQ(token.form().queryItemValue("refresh_token"), "r0");
    EXPECT_EQ(token.form().queryItemValue("client_id"), "cid");
    EXPECT_TRUE(token.header("authorization").isEmpty());
    ASSERT_EQ(saved.size(), 1);
    // a1 is the renewed token; "live" here would mean the old one was still in use.
    EXPECT_EQ(x.to("/2/users/me").value(0).header("authorization"), "Bearer a1");

    // A reply without a username is no error: the name stays empty and the title is a bare "@".
    x.me = FakeAnswer::of(200, R"({"data":{"id":"7"}})");
    const CheckResult nameless = await(xp.check(target, freshXSecrets(), {}));
    EXPECT_EQ(nameless.message, "Account @. Every post is billed in the X console.");
    EXPECT_EQ(nameless.fields, (TextMap{{"username", ""}, {"title", "@"}}));
}
