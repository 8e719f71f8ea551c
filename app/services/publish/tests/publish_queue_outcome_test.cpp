// The publish queue writes outcomes only to placements that still exist, and a post the
// program was killed in the middle of is not posted again by itself.
#include "app/services/publish/post_words.h"
#include "app/services/publish/publish_errors.h"
#include "publish_queue_fixture.h"

#include <QCoreApplication>
#include <QProcess>

using publish_testing::QueueTest;
using namespace data;
using namespace models;
using namespace publish;

using publish_testing::FakeStep;

namespace {

constexpr const char* crashDirVariable = "CF_QUEUE_CRASH_PROJECT";

FakeStep heldUntilReleased()
{
    FakeStep step;
    step.waitUntilReleased = true;
    return step;
}

const QString interrupted = publish::post_words::interrupted();
const QString videoMessage = publish::post_words::stepKey(publish::PostStep::videoMessage);

} // namespace

TEST_F(QueueTest, PlacementDeletedWhileItsPostRunsStaysDeleted)
{
    addChannel("vk", "vkvideo", "Clips");
    addPlacement("p", "vk", clock.addSecs(-60));
    vk->publishSteps = {heldUntilReleased()};
    ASSERT_TRUE(queue->publishNow(project, "p"));
    ASSERT_TRUE(testing_support::spinUntil([&] { return !vk->calls.isEmpty(); }));
    ProjectStore::of(project).deletePlacement("p");
    vk->released = true;
    ASSERT_TRUE(testing_support::spinUntil([&] { return idle(); }));
    EXPECT_TRUE(ProjectStore::of(project).placements().isEmpty());
    // A failure that comes back for a deleted row brings nothing back either.
    addPlacement("q", "vk", clock.addSecs(-60));
    vk->publishSteps = {heldUntilReleased()};
    vk->publishSteps.first().error = std::make_exception_ptr(PublishError("Rejected", true));
    vk->released = false;
    ASSERT_TRUE(queue->publishNow(project, "q"));
    ASSERT_TRUE(testing_support::spinUntil([&] { return vk->calls.size() == 2; }));
    ProjectStore::of(project).deletePlacement("q");
    vk->released = true;
    ASSERT_TRUE(testing_support::spinUntil([&] { return idle(); }));
    EXPECT_TRUE(ProjectStore::of(project).placements().isEmpty());
}

TEST_F(QueueTest, QueuedPlacementRemovedByThePlanIsNeverPosted)
{
    addChannel("vk", "vkvideo", "Clips");
    addPlacement("running", "vk", clock.addSecs(-60));
    addPlacement("waiting", "vk", clock.addSecs(-60));
    vk->publishSteps = {heldUntilReleased()};
    ASSERT_TRUE(queue->publishNow(project, "running"));
    ASSERT_TRUE(queue->publishNow(project, "waiting"));
    ASSERT_TRUE(testing_support::spinUntil([&] { return !vk->calls.isEmpty(); }));
    // The plan is saved again without "waiting" (and keeps "running").
    ProjectStore::of(project).replacePlacements("s1", {placement("running")});
    vk->released = true;
    ASSERT_TRUE(testing_support::spinUntil([&] { return idle(); }));
    EXPECT_EQ(postedIds(*vk), QStringList({"running"}));
    ASSERT_EQ(ProjectStore::of(project).placements().size(), 1);
    EXPECT_EQ(placement("running").status, PlacementStatus::published);
}

// The child half of the next test: posts the placement and hangs in the publisher until
// the parent kills it.
TEST_F(QueueTest, CrashChildPostsAndHangs)
{
    const QString dir = qEnvironmentVariable(crashDirVariable);
    if (dir.isEmpty())
        GTEST_SKIP() << "run by InterruptedPostIsNotPostedAgain";
    const Channel channel{QStringLiteral("tg"), QStringLiteral("telegram"), QStringLiteral("News")};
    testing_support::await(connections->saveSecret(publish::PublishConnections::keyOf(channel),
                                                   {{QStringLiteral("token"), QStringLiteral("t")}}));
    known = {dir};
    telegram->publishSteps = {heldUntilReleased()};
    telegram->publishSteps.first().crosses = publish::PostStep::videoMessage;
    ASSERT_TRUE(queue->publishNow(dir, "p"));
    ASSERT_TRUE(testing_support::spinUntil([&] { return !telegram->calls.isEmpty(); }));
    testing_support::writeFile(QDir(dir).filePath("called"), "1");
    testing_support::spinUntil([] { return false; }, 60000);
    ADD_FAILURE() << "not killed";
}

TEST_F(QueueTest, InterruptedPostIsNotPostedAgain)
{
    addChannel("tg", "telegram", "News");
    addPlacement("p", "tg", clock.addSecs(-60));
    ProjectStore::closeAll();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(crashDirVariable), project);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=QueueTest.CrashChildPostsAndHangs"});
    ASSERT_TRUE(child.waitForStarted());
    const bool called = testing_support::spinUntil(
        [&] { return QFileInfo::exists(QDir(project).filePath("called")); }, 30000);
    child.kill(); // the platform took the post; its answer never comes back
    child.waitForFinished();
    ASSERT_TRUE(called) << child.readAllStandardOutput().toStdString();

    // The next run: the dead run's lock is free, so its claim is stale and shown as
    // failed; not posted by a tick or an automatic retry.
    queue->tick();
    clock = clock.addSecs(3600);
    queue->tick();
    EXPECT_TRUE(telegram->calls.isEmpty());
    const Placement p = placement("p");
    EXPECT_EQ(p.status, PlacementStatus::planned);
    EXPECT_EQ(p.error, interrupted);
    EXPECT_FALSE(p.retryAt);
    EXPECT_EQ(p.sent, videoMessage);

    // Only a retry the user confirmed posts it again, once; the next run finds nothing to
    // mend.
    EXPECT_FALSE(queue->retry(project, "p"));
    EXPECT_FALSE(queue->publishNow(project, "p"));
    EXPECT_TRUE(queue->retry(project, "p", true));
    ASSERT_TRUE(testing_support::spinUntil([&] { return idle(); }));
    EXPECT_EQ(postedIds(*telegram), QStringList({"p"}));
    EXPECT_EQ(placement("p").status, PlacementStatus::published);
    EXPECT_TRUE(placement("p").error.isEmpty());
    EXPECT_TRUE(placement("p").sent.isEmpty());
    EXPECT_TRUE(telegram->calls.last().item.repost);
    makeQueue();
    queue->tick();
    EXPECT_EQ(placement("p").status, PlacementStatus::published);
    EXPECT_TRUE(placement("p").error.isEmpty());
}

// A run that ended before its post passed its point of no return leaves a claim the next
// start releases without an error, so the post (an upload that resumes) goes on at the next
// tick; one that ended past it is shown as interrupted and waits for the user.
TEST_F(QueueTest, AClaimIsReleasedWhenItsRunIsGoneUnlessThePostMayBeOut)
{
    addChannel("yt", "youtube", "Main");
    addPlacement("p", "yt", clock.addSecs(-60));
    addChannel("tg", "telegram", "News");
    addPlacement("q", "tg", clock.addSecs(-60));
    youtube->publishSteps = {heldUntilReleased()};
    telegram->publishSteps = {heldUntilReleased()};
    telegram->publishSteps.first().crosses = publish::PostStep::videoMessage;
    ASSERT_TRUE(queue->publishNow(project, "p"));
    ASSERT_TRUE(testing_support::spinUntil([&] { return !youtube->calls.isEmpty(); }));
    EXPECT_EQ(ProjectStore::of(project).postingClaims().size(), 1);
    queue->stopForQuit(); // its lock goes with it, as the system frees a dead run's
    youtube->released = true;
    ASSERT_TRUE(testing_support::spinUntil([&] { return !queue->current(); }));
    makeQueue();
    ASSERT_TRUE(queue->publishNow(project, "q"));
    ASSERT_TRUE(testing_support::spinUntil([&] { return !telegram->calls.isEmpty(); }));
    const auto marked = [&] {
        const QList<PostingClaim> claims = ProjectStore::of(project).postingClaims();
        return claims.size() == 1 && claims[0].id == "q" && claims[0].mayBeOut; // p's was released
    };
    ASSERT_TRUE(testing_support::spinUntil(marked));
    queue->stopForQuit();
    telegram->released = true;
    ASSERT_TRUE(testing_support::spinUntil([&] { return !queue->current(); }));

    makeQueue();
    queue->tick();
    EXPECT_EQ(placement("q").error, interrupted);
    EXPECT_EQ(placement("q").sent, videoMessage);
    ASSERT_TRUE(testing_support::spinUntil([&] { return idle(); }));
    EXPECT_TRUE(ProjectStore::of(project).postingClaims().isEmpty());
    EXPECT_TRUE(placement("p").error.isEmpty());
    EXPECT_EQ(postedIds(*youtube), QStringList({"p", "p"}));
    EXPECT_EQ(placement("p").status, PlacementStatus::published);
    EXPECT_EQ(postedIds(*telegram), QStringList({"q"}));
}
