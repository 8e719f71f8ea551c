// What the posting views read from the publish queue: the overview lists, the
// destinations, the speed of the running upload and the progress of a video.
#include "publish_queue_fixture.h"

using publish_testing::QueueTest;
using namespace models;
using namespace publish;
using data::ProjectStore;

using publish_testing::FakeStep;

namespace {

QStringList idsOf(const QList<PublishJob>& jobs)
{
    QStringList out;
    for (const PublishJob& job : jobs)
        out << job.placement.id;
    return out;
}

FakeStep held()
{
    FakeStep step;
    step.waitUntilReleased = true;
    return step;
}

} // namespace

TEST_F(QueueTest, OverviewSortsPlacementsIntoLists)
{
    const Channel vkChannel = addChannel("vk", "vkvideo", "Clips");
    addChannel("tt", "tiktok", "Drafts");
    addChannel("dz", "dzen", "Blog");
    addChannel("off", "vkvideo", "Offline", false);
    auto planned = [](const QString& error = {}) { return [error](Placement& p) { p.error = error; }; };
    auto status = [](PlacementStatus s, std::optional<QDateTime> publishedAt = std::nullopt) {
        return [s, publishedAt](Placement& p) {
            p.status = s;
            p.publishedAt = publishedAt;
        };
    };
    addPlacement("soon", "vk", clock.addSecs(3600));
    addPlacement("late20", "vk", clock.addSecs(-20 * 60));
    addPlacement("late2h", "vk", clock.addSecs(-7200));
    addPlacement("failed", "vk", clock.addSecs(7200), planned("Rejected"));
    addPlacement("draft", "tt", clock.addSecs(-600), status(PlacementStatus::scheduled));
    addPlacement("draftFailed", "tt", clock.addSecs(-300), [](Placement& p) {
        p.status = PlacementStatus::scheduled;
        p.error = "Gone";
    });
    addPlacement("week", "vk", clock.addDays(-8), status(PlacementStatus::published, clock.addDays(-1)));
    addPlacement("old", "vk", clock.addDays(-2), status(PlacementStatus::published, clock.addDays(-8)));
    addPlacement("byAt", "vk", clock.addDays(-3), status(PlacementStatus::published));
    addPlacement("skipped", "vk", clock.addSecs(60), status(PlacementStatus::skipped));
    addPlacement("dzen", "dz", clock.addSecs(60));
    addPlacement("offline", "off", clock.addSecs(60));

    PublishOverview o = queue->overview();
    EXPECT_EQ(o.current, std::nullopt);
    EXPECT_EQ(o.active(), 0);
    EXPECT_EQ(idsOf(o.attention), QStringList({"late2h", "draftFailed", "failed"}));
    EXPECT_EQ(idsOf(o.next), QStringList({"late20", "soon"}));
    EXPECT_EQ(idsOf(o.uploaded), QStringList({"draft"}));
    EXPECT_EQ(idsOf(o.published), QStringList({"week", "byAt"}));

    // Automatic posting off for the channel: a missed post needs no attention.
    ASSERT_TRUE(connections->saveConn(publish::PublishConnections::keyOf(vkChannel), {{"auto", "0"}}).ok);
    o = queue->overview();
    EXPECT_EQ(idsOf(o.attention), QStringList({"draftFailed", "failed"}));
    EXPECT_FALSE(idsOf(o.next).contains("late2h"));

    // A waiting placement shows in `queued` only.
    ASSERT_TRUE(connections->saveConn(publish::PublishConnections::keyOf(vkChannel), {}).ok);
    vk->publishSteps = {held()};
    ASSERT_TRUE(queue->publishNow(project, "late20"));
    ASSERT_TRUE(queue->publishNow(project, "soon"));
    o = queue->overview();
    EXPECT_EQ(o.current->placement.id, "late20");
    EXPECT_EQ(idsOf(o.queued), QStringList({"soon"}));
    EXPECT_EQ(o.active(), 2);
    EXPECT_EQ(idsOf(o.next), QStringList());
    vk->released = true;
    ASSERT_TRUE(testing_support::spinUntil([this] { return idle(); }));
}

// An overview over projects that nothing wrote reads them no more, and one that follows a
// write of this program (a placement, a video's title, a channel) or of another program on
// the same database shows it; a clock that goes back shows what the week then holds.
TEST_F(QueueTest, OverviewShowsEveryWriteSinceTheLastOne)
{
    addChannel("vk", "vkvideo", "Clips");
    addPlacement("soon", "vk", clock.addSecs(3600));
    addPlacement("out", "vk", clock.addDays(-3), [&](Placement& p) {
        p.status = PlacementStatus::published;
        p.publishedAt = clock.addDays(-6);
    });
    EXPECT_EQ(idsOf(queue->overview().next), QStringList({"soon"}));
    EXPECT_EQ(idsOf(queue->overview().next), QStringList({"soon"}));

    addPlacement("later", "vk", clock.addSecs(7200));
    PublishOverview o = queue->overview();
    EXPECT_EQ(idsOf(o.next), QStringList({"soon", "later"}));
    EXPECT_EQ(o.next[0].video.title, "Intro");

    SetVideo video = *ProjectStore::of(project).video("s1", "v1");
    video.title = "Renamed";
    ProjectStore::of(project).saveVideo(video);
    EXPECT_EQ(queue->overview().next[0].video.title, "Renamed");

    {
        data::Database other(ProjectStore::of(project).dataDir() + "/project.db");
        other.exec("UPDATE placements SET at = at + 86400000 WHERE id = 'soon'");
    }
    EXPECT_EQ(idsOf(queue->overview().next), QStringList({"later", "soon"}));

    EXPECT_EQ(idsOf(queue->overview().published), QStringList({"out"}));
    clock = clock.addDays(2); // out more than a week ago
    addPlacement("meanwhile", "vk", clock.addSecs(600)); // read again, without what is older
    EXPECT_EQ(idsOf(queue->overview().published), QStringList());
    clock = clock.addDays(-2);
    EXPECT_EQ(idsOf(queue->overview().published), QStringList({"out"}));
}

TEST_F(QueueTest, DestinationsSpeedAndProgress)
{
    const QString big = addProject("big", 100000000);
    const Channel tg = addChannel("tg", "telegram", "News", true, big);
    const Channel vkChannel = addChannel("vk", "vkvideo", "Clips", true, big);
    addChannel("dz", "dzen", "Blog", true, big);
    addPlacement("run", "tg", clock.addSecs(-60), {}, big);
    addPlacement("q1", "vk", clock.addSecs(-60), {}, big);
    addPlacement("q2", "vk", clock.addSecs(-50), {}, big);
    addPlacement("dzen", "dz", clock.addSecs(-50), {}, big);

    EXPECT_EQ(queue->readyFor(big, "s1", "v1"), 3); // the Dzen placement is not posted
    EXPECT_EQ(queue->readyFor(big, "s1", "other"), 0);
    EXPECT_EQ(queue->readyFor(tmp.filePath("nothing"), "s1", "v1"), 0);
    EXPECT_EQ(queue->videoProgress(big, "s1", "v1"), std::nullopt);

    telegram->publishSteps = {held()};
    ASSERT_TRUE(queue->publishNow(big, "run"));
    ASSERT_EQ(queue->publishVideo(big, "s1", "v1"), 3); // the running one counts too
    const PublishOverview o = queue->overview();
    const QList<std::pair<QString, int>> expected = {{tg.label(), 1}, {vkChannel.label(), 2}};
    EXPECT_EQ(o.destinations(), expected);
    EXPECT_EQ(queue->videoProgress(big, "s1", "v1"), 0);

    // Speed: none after one report; 10 % to 20 % in 2 s of 100 MB: 16 s left at 5 MB/s.
    telegram->progress(0.1);
    EXPECT_EQ(queue->speed(), std::nullopt);
    clock = clock.addSecs(1);
    telegram->progress(0.15);
    EXPECT_EQ(queue->speed(), std::nullopt); // under 2 s
    clock = clock.addSecs(1);
    telegram->progress(0.2);
    const std::optional<PublishSpeed> speed = queue->speed();
    ASSERT_TRUE(speed);
    EXPECT_EQ(speed->left.count(), 16);
    EXPECT_DOUBLE_EQ(speed->bytesPerSecond, 5000000);
    EXPECT_EQ(queue->progressOf(big, "run"), 0.2);
    EXPECT_EQ(queue->videoProgress(big, "s1", "v1"), 0.2);

    // Samples older than 15 s go, but the last two stay.
    clock = clock.addSecs(30);
    telegram->progress(0.5);
    ASSERT_TRUE(queue->speed());
    EXPECT_EQ(queue->speed()->left.count(), 50); // 0.3 in the last 30 s

    telegram->released = true;
    ASSERT_TRUE(testing_support::spinUntil([this] { return idle(); }));
    EXPECT_EQ(queue->speed(), std::nullopt);
    EXPECT_EQ(placement("q2", big).status, PlacementStatus::published);
}
