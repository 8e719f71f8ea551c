// The MAX publisher against a scripted HTTPS MAX API on 127.0.0.1, whose certificate comes
// from a subordinate of a root made for the test.
#include "app/services/publish/platforms/max_publisher.h"

#include "app/services/publish/publish_errors.h"
#include "testing/publish/http_fake.h"
#include "testing/base/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QHash>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace models;
using namespace publish;

using namespace std::chrono_literals;
using publish_testing::FakeAnswer;
using publish_testing::FakeRequest;
using publish_testing::HttpFake;
using publish_testing::jsonAnswer;
using testing_support::await;
using testing_support::errorOf;

namespace {

// Each test gets its own server and publisher. A test scripts the server by changing `answers` or
// `notReady`, awaits a publisher call, then checks the result, the recorded requests and the
// recorded pauses.
class MaxTest : public ::testing::Test {
protected:
    // One chain serves the whole suite. Its folder has to live until the teardown, because SetUp
    // reads the PEM files from it for each test.
    static void SetUpTestSuite()
    {
        certs = new QTemporaryDir;
        chain = new publish_testing::TestChain(publish_testing::makeTestChain(certs->path()));
    }
    static void TearDownTestSuite()
    {
        delete chain;
        delete certs;
    }

    void SetUp() override
    {
        // The skip returns from SetUp, and the test body then does not run, so nothing touches the
        // publisher that was not made.
        if (!chain->isValid())
            GTEST_SKIP() << "openssl missing";
        answers["me"] = jsonAnswer(R"({"user_id":5,"name":"Clip Bot","username":"clipbot"})");
        answers["chats/-77"] = jsonAnswer(R"({"chat_id":-77,"type":"channel","title":"News","link":"https://max.ru/news"})");
        answers["chats/-77/members/me"] = jsonAnswer(R"({"is_owner":true})");
        // SELF stands for the server's own address. The port is not known while the answers are
        // written, so the handler puts the address in when it replies.
        answers["uploads"] = jsonAnswer(R"({"url":"SELF/upload","token":"T0"})");
        answers["upload"] = jsonAnswer("{}");
        answers["messages"] = jsonAnswer(R"({"message":{"url":"https://max.ru/news/1","body":{"mid":"mid.1"}}})");
        // Just the server's certificate is handed over here, without the subordinate, so the
        // client has to complete the chain from its own context.
        fake.useTls(chain->server, chain->serverKey);
        // Answers are looked up by path without the leading slash and the query:
        // "/messages?chat_id=-77" finds "messages". A path with no entry gets a 404 with an empty
        // object.
        fake.setHandler([this](const FakeRequest& r) {
            const QByteArray path = r.path().mid(1);
            FakeAnswer a = answers.value(path, jsonAnswer("{}", 404));
            // Counts down before the scripted answer is used: with notReady at 2, the first two
            // posts get this 400 and the third gets answers["messages"].
            if (path == "messages" && notReady > 0) {
                --notReady;
                a = jsonAnswer(R"({"code":"attachment.not.ready","message":"Key: errors.process.attachment.video.not.processed"})",
                         400);
            }
            a.body.replace("SELF", fake.url("").toString().toUtf8());
            return a;
        });
        ASSERT_TRUE(fake.listen());
        const QDir dir(certs->path());
        // missing.pem does not exist on purpose: the loader has to pass over it and still return
        // the other two.
        context = loadCertificates({dir.filePath("root.pem"), dir.filePath("missing.pem"), dir.filePath("sub.pem")});
        MaxPublisher::Options options;
        options.api = fake.url("").toString();
        options.context = context;
        // Replaces the real pause: it notes the length and finishes at once, so minutes of waiting
        // cost the test no time and can be added up.
        options.delay = [this](std::chrono::milliseconds pause) -> QCoro::Task<void> {
            waits << pause;
            co_return;
        };
        publisher = std::make_unique<MaxPublisher>(options);
        video = tmpDir.filePath("v1.mp4");
        testing_support::writeFile(video, QByteArray(2000, 'v'));
    }

    // Returns copies, so the list stays usable after fake.clear(). Callers take value(0), which
    // gives an empty request when none came, so the comparison fails instead of reading out of
    // range.
    QList<FakeRequest> requestsTo(const QByteArray& path) const
    {
        QList<FakeRequest> out;
        for (const FakeRequest& r : fake.requests())
            if (r.path() == "/" + path)
                out << r;
        return out;
    }

    PublishItem item() const
    {
        PublishItem i;
        i.file = video;
        i.title = "Launch";
        i.description = "Day one";
        return i;
    }

    // The spaces around the token are deliberate: the authorization header must carry it trimmed.
    const TextMap secrets{{"token", " bot-token "}};
    const PublishTarget target{{{"chat_id", "-77"}}};
    static inline QTemporaryDir* certs = nullptr;
    static inline publish_testing::TestChain* chain = nullptr;
    QTemporaryDir tmpDir;
    QString video;
    HttpFake fake;
    QHash<QByteArray, FakeAnswer> answers;
    QList<QSslCertificate> context;
    QList<std::chrono::milliseconds> waits;
    // How many of the next message posts are refused as not yet processed.
    int notReady = 0;
    std::unique_ptr<MaxPublisher> publisher;
};

TEST_F(MaxTest, OnlyTheMaxContextTrustsTheNationalRoots)
{
    EXPECT_EQ(context.size(), 2);
    const CheckResult r = await(publisher->check(target, secrets, {}));
    EXPECT_EQ(r.message, "Clip Bot posts to “News”");
    EXPECT_EQ(r.fields, TextMap({{"chat_type", "channel"}, {"title", "News"}, {"link", "https://max.ru/news"}}));
    const FakeRequest me = requestsTo("me").value(0);
    EXPECT_EQ(me.header("authorization"), "bot-token");
    EXPECT_EQ(me.target, "/me?v=1.2.5");

    // The same server called without the MAX context: the handshake has to fail, which shows that
    // the extra roots do not reach other calls.
    const std::exception_ptr plain = testing_support::failureOf(net::httpCall("GET", fake.url("/me")));
    EXPECT_TRUE(plain);
    // Rethrown to tell the type: a TransportError passes, while anything else, such as an error
    // made from an HTTP status, means the connection was wrongly accepted.
    try {
        std::rethrow_exception(plain);
    } catch (const net::TransportError&) {
    } catch (...) {
        ADD_FAILURE() << "not a transport error";
    }
    EXPECT_FALSE(QSslConfiguration::defaultConfiguration().caCertificates().contains(chain->root));
    EXPECT_FALSE(QSslConfiguration::defaultConfiguration().caCertificates().contains(chain->sub));
}

TEST(MaxCertificates, TheProgramShipsBothNationalCertificates)
{
    // SHA-256 fingerprints in upper-case hex, hence the toUpper() below. Replacing a shipped
    // certificate file fails here until its pin is changed too.
    const QList<std::pair<const char*, QByteArray>> pinned = {
        {":/assets/certs/russian_trusted_root_ca.pem",
         "D26D2D0231B7C39F92CC738512BA54103519E4405D68B5BD703E9788CA8ECF31"},
        {":/assets/certs/russian_trusted_sub_ca.pem",
         "BBBDE2103E790B999EC62BD03CF625A5A2E7C316E10AFE6A490EEDEAD8B3FD9B"},
    };
    QList<QSslCertificate> shipped;
    for (const auto& [path, fingerprint] : pinned) {
        const QList<QSslCertificate> one = loadCertificates({path});
        ASSERT_EQ(one.size(), 1) << path;
        EXPECT_EQ(one[0].digest(QCryptographicHash::Sha256).toHex().toUpper(), fingerprint) << path;
        shipped << one;
    }
    // List equality also compares order: the root comes first, then the subordinate.
    EXPECT_EQ(maxSecurityContext(), shipped);
}

// MAX trusts the system's roots as well as its two certificates: a server whose root the
// system trusts verifies, and so does a chain through a newer sub CA than a shipped copy
// that has expired. The test root joins the system's list through the default
// configuration, which keeps every system root.
TEST(MaxTrust, TheSystemRootsAndTheShippedPairBothHold)
{
    QTemporaryDir folder;
    const publish_testing::TestChain system = publish_testing::makeTestChain(folder.filePath("system"));
    const publish_testing::TestChain national = publish_testing::makeTestChain(folder.filePath("national"));
    if (!system.isValid() || !national.isValid())
        GTEST_SKIP() << "openssl missing";
    // Without a subordinate that is really past its date, the second half of the test would prove
    // nothing.
    ASSERT_FALSE(national.expiredSub.isNull());
    ASSERT_LT(national.expiredSub.expiryDate(), QDateTime::currentDateTimeUtc());
    // The pair holds the expired subordinate, not the current one, so the national chain can
    // verify only with the newer copy the server sends.
    const QList<QSslCertificate> shipped = {national.root, national.expiredSub};

    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    // The default configuration belongs to the whole process. The destructor puts it back even
    // when an ASSERT leaves the test early, so later tests do not inherit the test root.
    struct Restore {
        QSslConfiguration saved;
        ~Restore() { QSslConfiguration::setDefaultConfiguration(saved); }
    } restore{before};
    QSslConfiguration withTestRoot = before;
    // setCaCertificates replaces the list, so the system's roots are joined in again beside the
    // test root.
    withTestRoot.setCaCertificates(QSslConfiguration::systemCaCertificates() + QList<QSslCertificate>{system.root});
    QSslConfiguration::setDefaultConfiguration(withTestRoot);

    QTemporaryDir tmp;
    const QString video = tmp.filePath("v.mp4");
    testing_support::writeFile(video, QByteArray(3000, 'v'));
    PublishItem item;
    item.file = video;
    item.title = "Launch";
    // The first round's root is in the system's list and not in `shipped`; the second round's is
    // in `shipped` and not in the system's list. Passing both shows that neither source displaces
    // the other.
    for (const publish_testing::TestChain* chain : {&system, &national}) {
        const std::string what = chain == &system ? "system root" : "national root, newer sub CA";
        HttpFake fake;
        // Holds the server by reference because the upload address needs its port, which exists
        // only after listen(), when requests arrive.
        fake.setHandler([&fake](const FakeRequest& r) {
            const QByteArray path = r.path();
            if (path == "/me")
                return jsonAnswer(R"({"username":"clipbot","name":"Clip Bot"})");
            if (path == "/uploads")
                return jsonAnswer(QStringLiteral(R"({"url":"%1","token":"T0"})").arg(fake.url("/upload").toString()).toUtf8());
            if (path == "/upload")
                return jsonAnswer(R"({"token":"T1"})");
            if (path == "/messages")
                return jsonAnswer(R"({"message":{"url":"https://max.ru/news/1","body":{"mid":"mid.1"}}})");
            return jsonAnswer("{}", 404);
        });
        // The third argument makes the server send its current subordinate in the handshake, which
        // the fixture's server does not do.
        fake.useTls(chain->server, chain->serverKey, {chain->sub});
        ASSERT_TRUE(fake.listen());
        MaxPublisher::Options options;
        options.api = fake.url("").toString();
        options.context = shipped;
        MaxPublisher publisher(options);
        EXPECT_EQ(await(publisher.bot("t")).first, "clipbot") << what;
        // Publishing goes through the slot, upload and message calls, so the file upload is
        // checked under the same trust as the API calls.
        const PublishResult posted =
            await(publisher.publish(item, PublishTarget{{{"chat_id", "-77"}}}, {{"token", "t"}}, {}, {}, {}));
        EXPECT_EQ(posted.videoId, "mid.1") << what;
    }

    // Beside the pair every system root stays trusted; the expired copy is left out.
    QSslConfiguration::setDefaultConfiguration(before);
    const QList<QSslCertificate> trusted = net::tlsTrusting(shipped).caCertificates();
    for (const QSslCertificate& root : QSslConfiguration::systemCaCertificates())
        EXPECT_TRUE(trusted.contains(root)) << root.subjectDisplayName().toStdString();
    EXPECT_TRUE(trusted.contains(national.root));
    EXPECT_FALSE(trusted.contains(national.expiredSub));
}

TEST_F(MaxTest, CheckRights)
{
    struct Case {
        const char* type;
        const char* member;
        bool passes;
    };
    // An owner passes without listed permissions. In a channel an admin also needs "write", and
    // "write" without being admin does not count. In a chat, being admin is enough.
    const QList<Case> cases = {
        {"channel", R"({"is_owner":true})", true},
        {"channel", R"({"is_admin":true,"permissions":["read_all_messages","write"]})", true},
        {"channel", R"({"is_admin":true,"permissions":["read_all_messages"]})", false},
        {"channel", R"({"is_admin":false,"permissions":["write"]})", false},
        {"chat", R"({"is_admin":true,"permissions":["read_all_messages"]})", true},
    };
    // No name here and no title in the chat answers below, so the message falls back to "bot" and
    // to the chat id.
    answers["me"] = jsonAnswer(R"({"user_id":5})");
    for (const Case& c : cases) {
        answers["chats/-77"] = jsonAnswer(QByteArray(R"({"chat_id":-77,"type":")") + c.type + "\"}");
        answers["chats/-77/members/me"] = jsonAnswer(c.member);
        if (c.passes) {
            EXPECT_EQ(await(publisher->check(target, secrets, {})).message, "bot posts to “-77”") << c.member;
        } else {
            const auto e = errorOf<PublishError>(publisher->check(target, secrets, {}));
            ASSERT_TRUE(e);
            EXPECT_EQ(e->message(), "The bot is in the channel but cannot write: give it the admin right to write.");
        }
    }
    EXPECT_EQ(errorOf<PublishError>(publisher->check(target, {}, {}))->message(), "No MAX bot token.");
    // A chat id of blanks counts as none picked.
    EXPECT_EQ(errorOf<PublishError>(publisher->check({{{"chat_id", " "}}}, secrets, {}))->message(),
              "No MAX channel picked.");
    // A check is not repeated by itself: even a 503, which maxError would class as retryable,
    // comes out as final here.
    answers["me"] = jsonAnswer("{}", 503);
    EXPECT_FALSE(errorOf<PublishError>(publisher->check(target, secrets, {}))->retryable());
}

TEST_F(MaxTest, PublishWaitsWhileTheVideoIsProcessed)
{
    // The longest wait that still succeeds: 30 refusals, then the 31st post goes through.
    notReady = 30;
    QList<double> progress;
    const PublishResult r = await(publisher->publish(item(), target, secrets, {}, [&](double f) { progress << f; }, {}));
    EXPECT_EQ(r, (PublishResult{"https://max.ru/news/1", "mid.1", false, ""}));
    EXPECT_EQ(requestsTo("messages").size(), 31);
    std::chrono::milliseconds total{0};
    for (auto w : waits)
        total += w;
    EXPECT_EQ(waits.size(), 30);
    // The pauses grow by 2 s up to 10 s: 2 + 4 + 6 + 8 = 20 s, then 26 pauses of 10 s = 260 s,
    // together 280 s.
    EXPECT_EQ(total, 280s);
    EXPECT_EQ(waits.mid(0, 6), QList<std::chrono::milliseconds>({2s, 4s, 6s, 8s, 10s, 10s}));

    const FakeRequest slot = requestsTo("uploads").value(0);
    EXPECT_EQ(slot.method, "POST");
    EXPECT_EQ(slot.target, "/uploads?type=video&v=1.2.5");
    const FakeRequest upload = requestsTo("upload").value(0);
    // The upload address is used as MAX gave it: the v parameter of the API calls is not added.
    EXPECT_EQ(upload.target, "/upload");
    EXPECT_EQ(upload.header("authorization"), "bot-token");
    ASSERT_EQ(upload.parts.size(), 1);
    EXPECT_EQ(upload.parts[0].name, "data");
    EXPECT_EQ(upload.parts[0].size, 2000);
    const FakeRequest message = requestsTo("messages").last();
    EXPECT_EQ(message.target, "/messages?chat_id=-77&v=1.2.5");
    // The upload answered an empty object, so the key is T0 from the slot. Title and description
    // are joined by a blank line.
    EXPECT_EQ(message.body, R"({"text":"Launch\n\nDay one","attachments":[{"type":"video","payload":{"token":"T0"}}]})");
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);

    // The upload's own key wins; another refusal fails at once; so does the 31st not-ready.
    answers["upload"] = jsonAnswer(R"({"token":"T1"})");
    answers["messages"] = jsonAnswer(R"({"code":"proto.payload","message":"bad payload"})", 400);
    // Empties the recorded requests and pauses, so the counts below belong to the next call alone.
    fake.clear();
    waits.clear();
    auto e = errorOf<PublishError>(publisher->publish(item(), target, secrets, {}, {}, {}));
    EXPECT_EQ(e->message(), "MAX refused: proto.payload: bad payload");
    EXPECT_EQ(requestsTo("messages").size(), 1);
    EXPECT_TRUE(requestsTo("messages")[0].body.contains("\"token\":\"T1\""));
    EXPECT_TRUE(waits.isEmpty());
    // One more than the publisher bears: it waits 30 times, and the 31st refusal becomes the
    // error. The handler's countdown overrides the bad-payload answer still scripted for
    // "messages".
    notReady = 31;
    e = errorOf<PublishError>(publisher->publish(item(), target, secrets, {}, {}, {}));
    EXPECT_EQ(e->message(), "MAX refused: attachment.not.ready: Key: errors.process.attachment.video.not.processed");
    EXPECT_EQ(waits.size(), 30);

    // Neither the slot nor the upload gives a key now, so there is nothing to attach and the call
    // fails.
    answers["upload"] = jsonAnswer("{}");
    answers["uploads"] = jsonAnswer(R"({"url":"SELF/upload"})");
    EXPECT_EQ(errorOf<PublishError>(publisher->publish(item(), target, secrets, {}, {}, {}))->message(),
              "MAX returned no video key.");
    EXPECT_EQ(errorOf<PublishError>(publisher->publish(item(), {}, secrets, {}, {}, {}))->message(),
              "The MAX channel is not connected.");
}

// A message that comes back without a link is out all the same, with a note; an id that
// is no id is not kept.
TEST_F(MaxTest, AMessageWithoutALinkIsOutWithAnUnknownLink)
{
    // The mid is an object instead of text and there is no url, so both fields of the result stay
    // empty and the note explains why. It is still a success, since an error could lead to the
    // video being posted twice.
    answers["messages"] = jsonAnswer(R"({"message":{"body":{"mid":{"x":1}}}})");
    EXPECT_EQ(await(publisher->publish(item(), target, secrets, {}, {}, {})),
              (PublishResult{"", "", false,
                             "The video is out, but MAX did not give the post's number — the link is unknown."}));
    // The space makes "mid 2" no valid id. It is dropped, but the link is there, so no note is
    // added.
    answers["messages"] = jsonAnswer(R"({"message":{"url":"https://max.ru/news/2","body":{"mid":"mid 2"}}})");
    EXPECT_EQ(await(publisher->publish(item(), target, secrets, {}, {}, {})),
              (PublishResult{"https://max.ru/news/2", "", false, ""}));
}

TEST_F(MaxTest, UploadGoesToAnyHttpsAddressOnly)
{
    // A signed upload address on a content host of its own takes the video with the token.
    answers["uploads"] =
        jsonAnswer(QStringLiteral(R"({"url":"https://localhost:%1/upload?sig=1","token":"T0"})").arg(fake.port()).toUtf8());
    EXPECT_EQ(await(publisher->publish(item(), target, secrets, {}, {}, {})).url, "https://max.ru/news/1");
    const QList<FakeRequest> uploads = requestsTo("upload");
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_TRUE(uploads[0].header("Host").startsWith("localhost:"));
    EXPECT_EQ(uploads[0].target, "/upload?sig=1");
    EXPECT_EQ(uploads[0].header("Authorization"), "bot-token");

    // Two refused forms: plain http, and a bare path that has no scheme at all.
    for (const QString& address : {QStringLiteral("http://127.0.0.1:%1/upload").arg(fake.port()), QString("/upload")}) {
        fake.clear();
        answers["uploads"] = jsonAnswer(QStringLiteral(R"({"url":"%1","token":"T0"})").arg(address).toUtf8());
        const auto e = errorOf<PublishError>(publisher->publish(item(), target, secrets, {}, {}, {}));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->message(), "MAX gave an upload address that is not https.") << address.toStdString();
        EXPECT_FALSE(e->retryable());
        // The refusal comes between the two steps: the slot was asked for once, but neither the
        // video nor the token went to the bad address.
        EXPECT_TRUE(requestsTo("upload").isEmpty());
        EXPECT_EQ(requestsTo("uploads").size(), 1);
    }
}

TEST_F(MaxTest, ChatsBotAndErrors)
{
    // The bare 3 is not an object and is skipped. The numeric id 9 becomes the text "9", with
    // title and type left empty.
    answers["chats"] = jsonAnswer(R"({"chats":[{"chat_id":-77,"title":"News","type":"channel"},3,{"chat_id":9}]})");
    EXPECT_EQ(await(publisher->chats("bot-token")),
              QList<MaxChat>({{"-77", "News", "channel"}, {"9", "", ""}}));
    EXPECT_EQ(requestsTo("chats").value(0).target, "/chats?count=100&v=1.2.5");
    // An answer without a "chats" list means no chats, not an error.
    answers["chats"] = jsonAnswer(R"({"marker":null})");
    EXPECT_TRUE(await(publisher->chats("bot-token")).isEmpty());
    // With no "name" in the answer, first_name is taken as the display name.
    answers["me"] = jsonAnswer(R"({"username":"clipbot","first_name":"Clip"})");
    EXPECT_EQ(await(publisher->bot("bot-token")), std::pair(QString("clipbot"), QString("Clip")));

    struct Case {
        int status;
        QString body;
        QString message;
        bool retryable;
    };
    // 401, 403, 404 and 413 have fixed texts. 429 and 502 may be retried and quote what the server
    // said. Other refusals give code and message, or the message alone when there is no code. An
    // HTML page sent with status 200 is a refusal too, with its tags stripped.
    const QList<Case> cases = {
        {401, "{}", "The MAX bot token does not work — check it in the channel connection.", false},
        {403, "{}", "The bot cannot post in the MAX channel: make it an admin allowed to write.", false},
        {404, "{}", "MAX channel not found: check the bot is in it.", false},
        {413, "{}", "MAX rejected the file: too large.", false},
        {429, R"({"code":"too.many","message":"slow down"})", "MAX did not answer (too.many slow down)", true},
        {502, "gateway", "MAX did not answer (HTTP 502: gateway)", true},
        {400, R"({"code":"proto.payload","message":"bad"})", "MAX refused: proto.payload: bad", false},
        {400, R"({"message":"bad"})", "MAX refused: bad", false},
        {200, "<html><head><title>502</title></head><body><h1>Bad Gateway</h1></body></html>", "MAX refused: HTTP 200: 502 Bad Gateway", false},
    };
    for (const Case& c : cases) {
        // maxError works on a reply made by hand, so these cases need no request to the server.
        const PublishError e = maxError(net::HttpReply{c.status, c.body, {}});
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.retryable(), c.retryable) << c.message.toStdString();
    }
}

} // namespace
