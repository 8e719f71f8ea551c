// Two copies of the program on one project, the real TikTok publisher in both against one
// loopback TikTok: the copy that holds the post's claim is killed (kill -9) once TikTok has
// the whole last chunk of the upload, whose answer it holds; the other copy, ticking all
// along, never sends an init or a chunk of that post, and shows it as interrupted.
#include "app/services/publish/post_words.h"
#include "app/services/publish/platforms/tiktok_publisher.h"
#include "publish_queue_fixture.h"
#include "testing/publish/http_fake.h"
#include "testing/publish/signed_in_secrets.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

using publish_testing::FakeAnswer;
using publish_testing::FakeRequest;
using publish_testing::HttpFake;
using publish_testing::MiB;
using publish_testing::QueueTest;
using namespace data;
using namespace models;
using namespace publish;

namespace {

constexpr const char* projectVariable = "CF_TWO_COPIES_PROJECT";
constexpr const char* apiVariable = "CF_TWO_COPIES_TIKTOK";

std::shared_ptr<TikTokPublisher> tiktokAt(const QString& api)
{
    TikTokPublisher::Options options;
    options.authorize = api + "/v2/auth/authorize/";
    options.api = api;
    options.delay = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
    return std::make_shared<TikTokPublisher>(options);
}

TextMap tiktokSecrets()
{
    return publish_testing::signedInSecrets({{"client_key", "ck"}, {"client_secret", "cs"}}, "r0");
}

// A queue of this copy with the TikTok publisher on `api`.
std::unique_ptr<PublishQueue> copyOn(const QString& api, const QString& project, PublishConnections* connections,
                                     std::function<QDateTime()> now)
{
    PublishQueue::Options options;
    options.publishers = {tiktokAt(api)};
    options.knownProjects = [project] { return QStringList{project}; };
    options.connections = connections;
    options.now = std::move(now);
    options.startTimer = [](std::chrono::milliseconds, bool, std::function<void()>) {};
    return std::make_unique<PublishQueue>(std::move(options));
}

// Whether the request is the upload's last chunk.
bool lastChunk(const FakeRequest& r)
{
    static const QRegularExpression range(QStringLiteral("^bytes \\d+-(\\d+)/(\\d+)$"));
    const QRegularExpressionMatch m = range.match(QString::fromLatin1(r.header("content-range")));
    return m.hasMatch() && m.captured(1).toLongLong() + 1 == m.captured(2).toLongLong();
}

} // namespace

// The child half of the next test: copy A posts the placement and is killed in the middle.
TEST_F(QueueTest, TwoCopiesChildPostsToTikTok)
{
    const QString dir = qEnvironmentVariable(projectVariable);
    if (dir.isEmpty())
        GTEST_SKIP() << "run by AKilledCopysTikTokUploadIsNeverSentAgainByTheOther";
    const Channel channel = ProjectStore::of(dir).channels().value(0);
    ConnectionFields fields;
    for (const auto& [name, value] : tiktokSecrets())
        fields.insert(name, value);
    testing_support::await(connections->saveSecret(PublishConnections::keyOf(channel), fields));
    queue = copyOn(qEnvironmentVariable(apiVariable), dir, connections.get(), [this] { return clock; });
    ASSERT_TRUE(queue->publishNow(dir, "p"));
    testing_support::spinUntil([] { return false; }, 60000);
    ADD_FAILURE() << "not killed";
}

TEST_F(QueueTest, AKilledCopysTikTokUploadIsNeverSentAgainByTheOther)
{
    HttpFake tiktok([&](const FakeRequest& r) {
        const QByteArray path = r.path();
        if (path == "/v2/post/publish/inbox/video/init/")
            return FakeAnswer::of(200, R"({"data":{"publish_id":"tp1","upload_url":")" +
                                           tiktok.url("/up").toEncoded() + R"("},"error":{"code":"ok"}})");
        if (path == "/up") {
            if (!lastChunk(r))
                return FakeAnswer::of(206);
            FakeAnswer held; // TikTok has it all; its answer never comes back
            held.silent = true;
            return held;
        }
        if (path == "/v2/post/publish/status/fetch/")
            return FakeAnswer::of(200, R"({"data":{"status":"SEND_TO_USER_INBOX"},"error":{"code":"ok"}})");
        return FakeAnswer::of(404, "{}");
    });
    ASSERT_TRUE(tiktok.listen());
    const QString api = tiktok.url("/").toString().chopped(1);
    const QString big = addProject("big", 25 * MiB); // two chunks
    const Channel channel = addChannel("tt", "tiktok", "Lab", false, big);
    ConnectionFields fields;
    for (const auto& [name, value] : tiktokSecrets())
        fields.insert(name, value);
    testing_support::await(connections->saveSecret(PublishConnections::keyOf(channel), fields));
    addPlacement("p", "tt", clock.addSecs(-60), {}, big);
    std::unique_ptr<PublishQueue> other = copyOn(api, big, connections.get(), [this] { return clock; });
    ProjectStore::closeAll();

    QProcess copyA;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(projectVariable), big);
    env.insert(QString::fromLatin1(apiVariable), api);
    copyA.setProcessEnvironment(env);
    copyA.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=QueueTest.TwoCopiesChildPostsToTikTok"});
    ASSERT_TRUE(copyA.waitForStarted());
    const auto whole = [&] {
        int n = 0;
        for (const FakeRequest& r : tiktok.requestsTo("/up"))
            n += lastChunk(r);
        return n;
    };
    // Copy B ticks all along once A holds the claim: the claim of a live copy is left alone.
    const bool claimed = testing_support::spinUntil([&] { return !ProjectStore::of(big).postingClaims().isEmpty(); }, 30000);
    const bool sent = claimed && testing_support::spinUntil([&] {
        other->tick();
        return whole() == 1;
    }, 60000);
    copyA.kill();
    copyA.waitForFinished();
    ASSERT_TRUE(claimed && sent) << copyA.readAllStandardOutput().toStdString();
    EXPECT_EQ(tiktok.requestsTo("/v2/post/publish/inbox/video/init/").size(), 1);

    // Copy A is gone: B finds its claim past the point of no return, and shows it.
    other->tick();
    clock = clock.addSecs(3600);
    other->tick();
    ASSERT_TRUE(testing_support::spinUntil([&] { return !other->current() && other->queued().isEmpty(); }));
    EXPECT_FALSE(other->retry(big, "p"));
    EXPECT_FALSE(other->publishNow(big, "p"));
    other->publishVideo(big, "s1", "v1");
    ASSERT_TRUE(testing_support::spinUntil([&] { return !other->current() && other->queued().isEmpty(); }));
    const Placement p = placement("p", big);
    EXPECT_EQ(p.status, PlacementStatus::planned);
    EXPECT_EQ(publish::post_words::errorText(p.error), "The app stopped while posting — check the channel before posting again.");
    EXPECT_EQ(publish::post_words::stepText(p.sent), "the last part of the upload");
    EXPECT_TRUE(ProjectStore::of(big).postingClaims().isEmpty());
    EXPECT_EQ(tiktok.requestsTo("/v2/post/publish/inbox/video/init/").size(), 1);
    EXPECT_EQ(whole(), 1);
    EXPECT_EQ(tiktok.requestsTo("/up").size(), 2); // the first chunk and the last, once each
    other.reset();
}
