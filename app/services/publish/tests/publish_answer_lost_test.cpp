// Posts through the queue with the real publishers of the platforms that can neither resume
// nor recognise a repeated post (Telegram, MAX, VK Stories, X), against loopback fakes: an
// answer lost after the whole request went out is never sent again, by the queue or by the
// HTTP client, and Remove and Pause end a request that waits for its answer.
#include "app/services/net/http_transport.h"
#include "app/services/net/transport_error.h"
#include "app/services/publish/platforms/max_publisher.h"
#include "app/services/publish/publish_errors.h"
#include "app/services/publish/platforms/reply_errors.h"
#include "app/services/publish/platforms/telegram_publisher.h"
#include "testing/publish/http_fake.h"
#include "testing/publish/signed_in_secrets.h"
#include "app/services/publish/platforms/upload_copies.h"
#include "app/services/publish/platforms/vk_stories_publisher.h"
#include "app/services/publish/platforms/x_publisher.h"
#include "publish_queue_fixture.h"

#include <QFile>
#include <QTemporaryDir>

using namespace models;
using namespace publish;

using publish_testing::FakeAnswer;
using publish_testing::FakeRequest;
using publish_testing::HttpFake;
using publish_testing::MiB;
using testing_support::spinUntil;

namespace {

const QString lostText =
    QStringLiteral("The platform's answer was lost after the video was sent — check the channel before posting again.");

// Every platform of the table on two fakes: MAX over TLS, the others over plain HTTP. The
// request that puts the post out gets `fault` when one is set.
class AnswerLostTest : public publish_testing::QueueTest {
protected:
    struct Platform {
        QString key;
        QByteArray postPath; // the request that puts the post out
        bool textAfter = false; // Telegram's long text after the video: a lost one is a note
    };

    void SetUp() override
    {
        QueueTest::SetUp();
        chain = publish_testing::makeTestChain(certs.path());
        if (!chain.isValid())
            GTEST_SKIP() << "openssl missing";
        plain.setHandler([this](const FakeRequest& r) { return answer(r); });
        ASSERT_TRUE(plain.listen());
        tls.useTls(chain.server, chain.serverKey);
        tls.setHandler([this](const FakeRequest& r) { return answer(r); });
        ASSERT_TRUE(tls.listen());

        MaxPublisher::Options max;
        max.api = tls.url("").toString();
        max.context = QList<QSslCertificate>{chain.root, chain.sub};
        XPublisher::Options x;
        x.api = base(plain);
        x.site = QStringLiteral("https://x.test");
        publish::PublishQueue::Options options;
        options.publishers = {std::make_shared<TelegramPublisher>(base(plain)), std::make_shared<MaxPublisher>(max),
                              std::make_shared<VkStoriesPublisher>(base(plain) + "/method", "https://vk.test"),
                              std::make_shared<XPublisher>(x), youtube};
        options.knownProjects = [this] { return known; };
        options.connections = connections.get();
        options.now = [this] { return clock; };
        options.startTimer = [this](std::chrono::milliseconds delay, bool repeat, std::function<void()> run) {
            timers.append(Timer{delay, repeat, std::move(run)});
        };
        queue = std::make_unique<publish::PublishQueue>(std::move(options));

        connect("tg", "telegram", {{"chat_id", "-1001"}, {"chat_type", "channel"}}, {{"token", "123:abc"}});
        connect("mx", "max", {{"chat_id", "-77"}}, {{"token", "max-token"}});
        connect("vs", "vkstories", {{"group_num", "42"}, {"screen_name", "clips"}}, {{"token", "vk-key"}});
        connect("xx", "x", {{"username", "lab"}}, publish_testing::signedInSecrets({{"client_id", "cid"}}, "r0"));
        addChannel("yt", "youtube", "Main");
        storyReady();
        // Past Telegram's caption: the text follows the video as a message of its own.
        SetVideo video = data::ProjectStore::of(project).videos().value(0);
        video.description = QString(1500, u'x');
        data::ProjectStore::of(project).saveVideo(video);
    }

    static QString base(const HttpFake& fake) { return fake.url("/").toString().chopped(1); }

    void connect(const QString& id, const QString& platform, const TextMap& conn, const TextMap& secrets)
    {
        const Channel channel = addChannel(id, platform, QStringLiteral("News"), false);
        const QString key = PublishConnections::keyOf(channel);
        ConnectionFields fields;
        for (const auto& [name, value] : conn)
            fields.insert(name, value);
        connections->saveConn(key, fields);
        ConnectionFields secret;
        for (const auto& [name, value] : secrets)
            secret.insert(name, value);
        testing_support::await(connections->saveSecret(key, secret));
    }

    // The story version newer than the video, so no cut is made.
    void storyReady()
    {
        const QString video = placementVideo();
        const QString setDir = QDir::cleanPath(QFileInfo(video).absolutePath() + "/..");
        const QString story = UploadCopies::storyPath(video, UploadCopies::deliveryFolder(setDir, QStringLiteral("vkstories")));
        testing_support::writeFile(story, QByteArray(3000, 's'));
        QFile file(story);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    }

    QString placementVideo() const
    {
        return data::ProjectStore::of(project).videos().value(0).file;
    }

    FakeAnswer answer(const FakeRequest& r)
    {
        const QByteArray path = r.path();
        if (fault && path == (faultPath.isEmpty() ? path : faultPath))
            for (const Platform& p : platforms)
                if (path == p.postPath)
                    return *fault;
        if (path == "/bot123:abc/sendVideo")
            return FakeAnswer::of(200, R"({"ok":true,"result":{"message_id":5,"chat":{"id":-1001,"type":"channel","username":"news"}}})");
        if (path == "/uploads")
            return FakeAnswer::of(200, QStringLiteral(R"({"url":"%1","token":"T0"})").arg(tls.url("/upload").toString()).toUtf8());
        if (path == "/upload")
            return FakeAnswer::of(200, R"({"token":"T1"})");
        if (path == "/bot123:abc/sendMessage")
            return FakeAnswer::of(200, R"({"ok":true,"result":{"message_id":6}})");
        if (path == "/messages")
            return FakeAnswer::of(200, R"({"message":{"url":"https://max.ru/news/1","body":{"mid":"mid.1"}}})");
        if (path == "/method/stories.getVideoUploadServer")
            return FakeAnswer::of(200, QStringLiteral(R"({"response":{"upload_url":"%1"}})").arg(plain.url("/story-upload").toString()).toUtf8());
        if (path == "/story-upload")
            return FakeAnswer::of(200, R"({"response":{"upload_result":"R1"}})");
        if (path == "/method/stories.save")
            return FakeAnswer::of(200, R"({"response":{"count":1,"items":[{"id":77,"owner_id":-42}]}})");
        if (path == "/2/media/upload/initialize")
            return FakeAnswer::of(202, R"({"data":{"id":"m1"}})");
        if (path == "/2/media/upload/m1/append")
            return FakeAnswer::of(204);
        if (path == "/2/media/upload/m1/finalize")
            return FakeAnswer::of(200, R"({"data":{"id":"m1"}})");
        if (path == "/2/tweets")
            return FakeAnswer::of(201, R"({"data":{"id":"t1"}})");
        return FakeAnswer::of(404, "{}");
    }

    int requestsTo(const QByteArray& path) const
    {
        int n = 0;
        for (const HttpFake* fake : {&plain, &tls})
            for (const FakeRequest& r : fake->requests())
                n += r.path() == path && r.complete;
        return n;
    }

    const QList<Platform> platforms = {
        {"tg", "/bot123:abc/sendVideo"},
        {"tg", "/bot123:abc/sendMessage", true},
        {"mx", "/messages"},
        {"vs", "/method/stories.save"},
        {"xx", "/2/tweets"},
    };
    QTemporaryDir certs;
    publish_testing::TestChain chain;
    HttpFake plain;
    HttpFake tls;
    std::optional<FakeAnswer> fault;
    QByteArray faultPath; // the one request that gets `fault`; empty: every post request
};

FakeAnswer cutShort()
{
    FakeAnswer a;
    a.cutShort = true;
    return a;
}

FakeAnswer hangUp()
{
    FakeAnswer a;
    a.hangUp = true;
    return a;
}

FakeAnswer page(int status)
{
    return FakeAnswer::of(status, "<html><body><h1>Gateway</h1></body></html>", {{"Content-Type", "text/html"}});
}

// What each platform's own JSON error carries, read by whichever publisher gets it.
FakeAnswer platformError(int status)
{
    return FakeAnswer::of(status, QStringLiteral(R"({"ok":false,"error_code":%1,"description":"busy","code":"busy",)"
                                                 R"("message":"busy","title":"busy","parameters":{"retry_after":3}})")
                                      .arg(status)
                                      .toUtf8());
}

} // namespace

// After the whole request reached the platform, an answer that did not come whole, that
// the platform did not write, or that is its own server error may hide a post that is out:
// told, never sent again (a connection closed without an answer is not resent by the
// client either). A 429 says nothing was done, so it is retried as before.
TEST_F(AnswerLostTest, AnAnswerLostAfterTheWholePostIsNeverSentAgain)
{
    enum class Outcome { retried, lost, serverError };
    struct Fault {
        const char* name;
        std::optional<FakeAnswer> answer;
        Outcome outcome;
    };
    const QList<Fault> faults = {
        {"none", std::nullopt, Outcome::retried},
        {"hang up", hangUp(), Outcome::lost},
        {"huge", FakeAnswer::of(200, QByteArray(17 * MiB, ' ')), Outcome::lost},
        {"deep", FakeAnswer::of(200, QByteArray(1000000, '[')), Outcome::lost},
        {"broken", cutShort(), Outcome::lost},
        {"html 200", page(200), Outcome::lost},
        {"html 502", page(502), Outcome::lost},
        {"json 503", platformError(503), Outcome::serverError},
        {"json 429", platformError(429), Outcome::retried},
    };
    const QString textNote = "The video is out, but the long post text could not be sent — add it by hand.";
    int n = 0;
    for (const Fault& f : faults)
        for (const Platform& platform : platforms) {
            const std::string what = platform.key.toStdString() + " / " + f.name;
            const int before = requestsTo(platform.postPath);
            fault = f.answer;
            faultPath = platform.postPath;
            const QString id = QStringLiteral("p%1").arg(++n);
            addPlacement(id, platform.key, clock.addSecs(-60));
            ASSERT_TRUE(queue->publishNow(project, id)) << what;
            ASSERT_TRUE(spinUntil([&] { return idle(); }, 20000)) << what;
            EXPECT_EQ(requestsTo(platform.postPath) - before, 1) << what;
            const Placement p = placement(id);
            if (!f.answer || platform.textAfter) {
                EXPECT_EQ(p.status, PlacementStatus::published) << what << ": " << p.error.toStdString();
                if (platform.textAfter)
                    EXPECT_EQ(p.pubNote, f.answer ? textNote : QString()) << what;
                continue;
            }
            EXPECT_EQ(p.status, PlacementStatus::planned) << what;
            EXPECT_EQ(p.attempts, 1) << what;
            switch (f.outcome) {
            case Outcome::lost:
                EXPECT_EQ(p.error, lostText) << what;
                EXPECT_FALSE(p.retryAt) << what;
                break;
            case Outcome::serverError: // what the platform said, to send again by hand
                EXPECT_TRUE(p.error.startsWith("The platform answered with an error after the whole post was sent "
                                               "(HTTP 503: {\"ok\":false"))
                    << what << ": " << p.error.toStdString();
                EXPECT_FALSE(p.retryAt) << what;
                break;
            case Outcome::retried:
                EXPECT_TRUE(p.retryAt) << what << ": " << p.error.toStdString();
                EXPECT_FALSE(p.error.startsWith(lostText)) << what;
                break;
            }
        }
}

// A request that went out whole and whose answer never comes is lost once its wait runs
// out; one that could not be sent whole fails as it came and may be sent again.
TEST_F(AnswerLostTest, ASilentPlatformIsALostAnswerAndARefusedConnectionIsNot)
{
    fault = FakeAnswer();
    fault->silent = true;
    net::HttpCallOptions options;
    options.json = "{}";
    options.waits = net::ExchangeWaits::all(std::chrono::milliseconds(300));
    options.context = {chain.root, chain.sub};
    const auto silent = testing_support::errorOf<PublishError>(postOnce(net::httpCall("POST", tls.url("/messages"), options)));
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->message(), lostText);
    EXPECT_FALSE(silent->retryable());

    const QUrl refused(QStringLiteral("http://127.0.0.1:%1/messages").arg(publish_testing::freePort()));
    const auto unreached = testing_support::errorOf<net::TransportError>(postOnce(net::httpCall("POST", refused, options)));
    ASSERT_TRUE(unreached);
    EXPECT_EQ(unreached->kind(), net::TransportError::Kind::socket);
    EXPECT_FALSE(unreached->afterSend());
}

// Remove and Pause end the request that waits for its answer at once; the queue moves on
// to the next due post.
TEST_F(AnswerLostTest, RemoveAndPauseEndARequestWaitingForItsAnswer)
{
    for (const bool pause : {false, true}) {
        const std::string what = pause ? "pause" : "remove";
        fault = FakeAnswer();
        fault->silent = true;
        const QString hung = pause ? "h2" : "h1";
        const QString next = pause ? "n2" : "n1";
        addPlacement(hung, "tg", clock.addSecs(-60));
        addPlacement(next, "yt", clock.addSecs(-60));
        const int before = requestsTo("/bot123:abc/sendVideo");
        ASSERT_TRUE(queue->publishNow(project, hung)) << what;
        ASSERT_TRUE(queue->publishNow(project, next)) << what;
        ASSERT_TRUE(spinUntil([&] { return requestsTo("/bot123:abc/sendVideo") > before; }, 10000)) << what;
        ASSERT_TRUE(queue->posting(project, hung)) << what;
        if (pause) {
            queue->pause();
            ASSERT_TRUE(spinUntil([&] { return idle(); }, 5000)) << what;
            // Telegram had the whole video but had not answered: the paused post waits for
            // the user, not for a tick.
            const Placement kept = placement(hung);
            EXPECT_EQ(kept.status, PlacementStatus::planned);
            EXPECT_EQ(kept.error,
                      "Posting was stopped while the video was being sent — check the channel before posting again.");
            EXPECT_FALSE(kept.retryAt);
            ASSERT_TRUE(queue->publishNow(project, next));
        } else {
            queue->remove(project, hung);
            EXPECT_EQ(placement(hung).status, PlacementStatus::skipped);
        }
        ASSERT_TRUE(spinUntil([&] { return postedIds(*youtube).contains(next) && idle(); }, 5000)) << what;
        EXPECT_EQ(placement(next).status, PlacementStatus::published) << what;
        EXPECT_EQ(requestsTo("/bot123:abc/sendVideo") - before, 1) << what;
    }
    queue->resume();
}
