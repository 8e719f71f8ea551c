#pragma once
// The posting queue with the real publisher of every platform that posts, on loopback fakes
// (MAX over TLS, the others over plain HTTP): the fixture of the tables that try each
// platform at its point of no return.
#include "app/data/database.h"
#include "app/services/net/http_transport.h"
#include "app/services/net/transport_error.h"
#include "app/services/publish/platforms/max_publisher.h"
#include "app/l10n/tr.h"
#include "app/services/publish/post_words.h"
#include "app/services/publish/publish_errors.h"
#include "app/services/publish/platforms/reply_errors.h"
#include "app/services/publish/platforms/telegram_publisher.h"
#include "app/services/publish/platforms/tiktok_publisher.h"
#include "app/services/publish/platforms/vk_video_publisher.h"
#include "app/services/publish/platforms/youtube_publisher.h"
#include "testing/publish/http_fake.h"
#include "testing/publish/signed_in_secrets.h"
#include "app/services/publish/platforms/upload_copies.h"
#include "app/services/publish/platforms/vk_stories_publisher.h"
#include "app/services/publish/platforms/x_publisher.h"
#include "app/services/publish/queue/posting_run.h"
#include "app/services/publish/queue/sent_posts.h"
#include "publish_queue_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>

namespace answer_lost {

using namespace models;
using namespace publish;
using publish_testing::FakeAnswer;
using publish_testing::FakeRequest;
using publish_testing::HttpFake;
using publish_testing::MiB;
using testing_support::spinUntil;


inline const QString lostText =
    QStringLiteral("The platform's answer was lost after the video was sent — check the channel before posting again.");
inline const QString sentWords = QStringLiteral("This computer already sent this post at ");

// Every platform of the table on two fakes: MAX over TLS, the others over plain HTTP. The
// requests of `faultPath` get `fault` when one is set, else those that put a post out and
// those before them (a resumable upload's status question excepted).
class AnswerLostTest : public publish_testing::QueueTest {
protected:
    struct Platform {
        QString key;
        QByteArray postPath;   // the request that puts the post out (its point of no return)
        PostStep step;         // that request (Placement::sent keeps its key)
        QByteArray beforePath; // a request before it, or none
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

        makeRealQueue();

        connect("tg", "telegram", {{"chat_id", "-1001"}, {"chat_type", "channel"}}, {{"token", "123:abc"}});
        connect("mx", "max", {{"chat_id", "-77"}}, {{"token", "max-token"}});
        connect("vs", "vkstories", {{"group_num", "42"}, {"screen_name", "clips"}}, {{"token", "vk-key"}});
        connect("xx", "x", {{"username", "lab"}}, publish_testing::signedInSecrets({{"client_id", "cid"}}, "r0"));
        connect("tt", "tiktok", {}, publish_testing::signedInSecrets({{"client_key", "ck"}, {"client_secret", "cs"}}, "r0"));
        TextMap vkSecrets = publish_testing::signedInSecrets({{"client_id", "app1"}}, "r1");
        vkSecrets.set("scope", "video");
        connect("vv", "vkvideo", {{"group_id", "club5"}}, vkSecrets);
        connect("yt", "youtube", {}, publish_testing::signedInSecrets({{"client_id", "cid"}}, "r1"));
        storyReady();
        // Past Telegram's caption: the text follows the video as a message of its own.
        SetVideo video = data::ProjectStore::of(project).videos().value(0);
        video.description = QString(1500, u'x');
        data::ProjectStore::of(project).saveVideo(video);
    }

    // The queue with the real publishers on the fakes (again: a restart of the program,
    // which reads this machine's record of sent posts anew).
    void makeRealQueue()
    {
        sentPosts = std::make_unique<SentPosts>(SentPosts::Options{tmp.filePath(QStringLiteral("publish"))});
        MaxPublisher::Options max;
        max.api = tls.url("").toString();
        max.context = QList<QSslCertificate>{chain.root, chain.sub};
        XPublisher::Options x;
        x.api = base(plain);
        x.site = QStringLiteral("https://x.test");
        TikTokPublisher::Options tt;
        tt.authorize = base(plain) + "/v2/auth/authorize/";
        tt.api = base(plain);
        tt.delay = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
        VkPublisher::Options vv;
        vv.id = base(plain);
        vv.api = base(plain) + "/method";
        vv.site = QStringLiteral("https://vkvideo.test");
        vv.saveGrace = std::chrono::milliseconds(200);
        YoutubePublisher::Options yt;
        yt.token = base(plain) + "/token";
        yt.api = base(plain);
        yt.upload = base(plain) + "/upload";
        yt.site = QStringLiteral("https://yt.test");
        yt.shortLink = QStringLiteral("https://short.test");
        yt.now = [this] { return clock; };
        publish::PublishQueue::Options options;
        options.publishers = {std::make_shared<TelegramPublisher>(base(plain)), std::make_shared<MaxPublisher>(max),
                              std::make_shared<VkStoriesPublisher>(base(plain) + "/method", "https://vk.test"),
                              std::make_shared<XPublisher>(x), std::make_shared<TikTokPublisher>(tt),
                              std::make_shared<VkPublisher>(vv), std::make_shared<YoutubePublisher>(yt)};
        options.knownProjects = [this] { return known; };
        options.connections = connections.get();
        options.now = [this] { return clock; };
        options.sent = sentPosts.get();
        options.startTimer = [this](std::chrono::milliseconds delay, bool repeat, std::function<void()> run) {
            timers.append(Timer{delay, repeat, std::move(run)});
        };
        options.wait = [this](std::chrono::milliseconds) -> QCoro::Task<void> {
            if (onWait)
                onWait();
            co_return;
        };
        queue = std::make_unique<publish::PublishQueue>(std::move(options));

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
        if (onRequest)
            onRequest(path);
        const bool asksStatus = r.header("content-range").startsWith("bytes */"); // YouTube: how much it holds
        if (path == "/upload/youtube/v3/videos")
            ytHolds = false; // a new session holds nothing
        else if (path == "/yt-session" && !asksStatus)
            ytHolds = true;
        else if (path == "/yt-session" && !ytHolds)
            return FakeAnswer::of(308); // no byte of it yet
        if (fault && !asksStatus && path == faultPath)
            return *fault;
        if (fault && !asksStatus && faultPath.isEmpty())
            for (const Platform& p : platforms)
                if (path == p.postPath || path == p.beforePath)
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
        if (path == "/v2/post/publish/inbox/video/init/")
            return FakeAnswer::of(200, QStringLiteral(R"({"data":{"publish_id":"tp1","upload_url":"%1"}})")
                                           .arg(plain.url("/tt-upload").toString()).toUtf8());
        if (path == "/tt-upload")
            return FakeAnswer::of(201);
        if (path == "/v2/post/publish/status/fetch/")
            return FakeAnswer::of(200, R"({"data":{"status":"SEND_TO_USER_INBOX"}})");
        if (path == "/method/video.save")
            return FakeAnswer::of(200, QStringLiteral(R"({"response":{"upload_url":"%1","owner_id":-5,"video_id":77}})")
                                           .arg(plain.url("/vv-upload").toString()).toUtf8());
        if (path == "/vv-upload")
            return FakeAnswer::of(200, R"({"owner_id":-5,"video_id":77})");
        if (path.startsWith("/method/video."))
            return FakeAnswer::of(200, R"({"response":1})");
        if (path == "/upload/youtube/v3/videos")
            return FakeAnswer::of(200, {}, {{"Location", plain.url("/yt-session").toEncoded()}});
        if (path == "/youtube/v3/videos" && r.method == "GET") // a look-up
            return FakeAnswer::of(200, R"({"items":[{"id":"vid1","status":{"privacyStatus":"public"}}]})");
        if (path == "/yt-session") // the whole file in one part, or asked how much it holds once it had it: all
            return FakeAnswer::of(200, R"({"id":"vid1","status":{"privacyStatus":"public"}})");
        return FakeAnswer::of(404, "{}");
    }

    // The requests of that path that reached the fake whole with a body.
    int wholeTo(const QByteArray& path) const
    {
        int n = 0;
        for (const HttpFake* fake : {&plain, &tls})
            for (const FakeRequest& r : fake->requests())
                n += r.path() == path && r.complete && r.bodyLength > 0;
        return n;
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
        {"tg", "/bot123:abc/sendVideo", PostStep::videoMessage},
        {"tg", "/bot123:abc/sendMessage", PostStep::videoMessage, {}, true},
        {"mx", "/messages", PostStep::messageWithVideo, "/uploads"},
        {"vs", "/method/stories.save", PostStep::story, "/method/stories.getVideoUploadServer"},
        {"xx", "/2/tweets", PostStep::post, "/2/media/upload/initialize"},
        {"tt", "/tt-upload", PostStep::lastPart, "/v2/post/publish/inbox/video/init/"},
        {"vv", "/vv-upload", PostStep::videoFile, "/method/video.save"},
        {"yt", "/yt-session", PostStep::lastPart, "/upload/youtube/v3/videos"},
    };
    QTemporaryDir certs;
    std::unique_ptr<SentPosts> sentPosts;
    publish_testing::TestChain chain;
    HttpFake plain;
    HttpFake tls;
    std::optional<FakeAnswer> fault;
    QByteArray faultPath; // the one request that gets `fault`; empty: every post request
    bool ytHolds = false; // the YouTube session had the whole file
    std::function<void(const QByteArray& path)> onRequest; // each request, before its answer
    std::function<void()> onWait;                          // each pause of a post (no real wait)
};

inline FakeAnswer cutShort()
{
    FakeAnswer a;
    a.cutShort = true;
    return a;
}

inline FakeAnswer hangUp()
{
    FakeAnswer a;
    a.hangUp = true;
    return a;
}

inline FakeAnswer page(int status)
{
    return FakeAnswer::of(status, "<html><body><h1>Gateway</h1></body></html>", {{"Content-Type", "text/html"}});
}

// What each platform's own JSON error carries, read by whichever publisher gets it.
inline FakeAnswer platformError(int status)
{
    return FakeAnswer::of(status, QStringLiteral(R"({"ok":false,"error_code":%1,"description":"busy","code":"busy",)"
                                                 R"("message":"busy","title":"busy","parameters":{"retry_after":3}})")
                                      .arg(status)
                                      .toUtf8());
}


} // namespace answer_lost
