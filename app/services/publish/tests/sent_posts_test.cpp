// This machine's record of the posts it sent: written in the data folder from a post's
// point of no return, with the platform's answer; kept when another writer deletes the
// placement on the way; bounded at its compaction; merged with another copy's through its
// journal; read with its caps; a crossing it cannot take is refused with why.
#include "app/data/database.h"
#include "app/services/publish/queue/sent_posts.h"
#include "publish_queue_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace models;
using namespace publish;

using testing_support::await;
using testing_support::spinUntil;

namespace {

class SentPostsTest : public publish_testing::QueueTest {
protected:
    SentPosts::Entry entry(const QString& id, const QDateTime& sentAt) const
    {
        SentPosts::Entry e;
        e.projectDir = project;
        e.projectId = QStringLiteral("pid");
        e.placementId = id;
        e.setId = QStringLiteral("s1");
        e.vid = QStringLiteral("v1");
        e.channelId = QStringLiteral("tg");
        e.step = QStringLiteral("video-message");
        e.sentAt = sentAt;
        return e;
    }
};

// A placement deleted by another writer while its post goes out: the store drops the
// outcome, this machine's record keeps it with the platform's answer. The record's folder
// did not exist: its first write made it.
TEST_F(SentPostsTest, AnOutsideDeletionKeepsTheOutcomeInTheRecord)
{
    const QString folder = tmp.filePath(QStringLiteral("fresh/publish"));
    SentPosts sent(SentPosts::Options{folder});
    publish::PublishQueue::Options options;
    options.publishers = {telegram};
    options.knownProjects = [this] { return known; };
    options.connections = connections.get();
    options.now = [this] { return clock; };
    options.startTimer = [](std::chrono::milliseconds, bool, std::function<void()>) {};
    options.sent = &sent;
    queue = std::make_unique<publish::PublishQueue>(std::move(options));
    addChannel(QStringLiteral("tg"), QStringLiteral("telegram"), QStringLiteral("News"));
    addPlacement(QStringLiteral("p1"), QStringLiteral("tg"), clock.addSecs(-60));
    publish_testing::FakeStep step;
    step.crosses = PostStep::videoMessage;
    step.waitUntilReleased = true;
    telegram->publishSteps = {step};

    ASSERT_TRUE(queue->publishNow(project, QStringLiteral("p1")));
    ASSERT_TRUE(spinUntil([&] { return sent.names(QStringLiteral("p1")); }));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/sent_posts.journal")).isFile());
    {
        data::Database other(data::ProjectStore::of(project).dataDir() + QStringLiteral("/project.db"));
        other.exec(QStringLiteral("DELETE FROM placements WHERE id='p1'"));
    }
    telegram->released = true;
    ASSERT_TRUE(spinUntil([&] { return idle(); }));
    sent.waitForWrites();

    const QList<SentPosts::Entry> kept = SentPosts(SentPosts::Options{folder}).entries();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].placementId, "p1");
    EXPECT_EQ(kept[0].url, "https://example.test/v");
    EXPECT_EQ(kept[0].remoteId, "remote-1");
    EXPECT_TRUE(kept[0].answeredAt);
    EXPECT_TRUE(kept[0].gone);
    EXPECT_EQ(kept[0].step, "video-message");
}

// Past its count or age an entry goes once its store holds the outcome, past the hard count
// whatever the stores say: at the compaction when the record is first read in a run.
TEST_F(SentPostsTest, TheRecordIsBoundedAtItsCompaction)
{
    const QString folder = tmp.filePath(QStringLiteral("bounded"));
    QSet<QString> settled;
    SentPosts::Options options;
    options.folder = folder;
    options.now = [this] { return clock; };
    options.settled = [&](const SentPosts::Entry& e) { return settled.contains(e.placementId); };
    {
        SentPosts sent(options);
        EXPECT_FALSE(await(sent.crossed(entry(QStringLiteral("old"), clock.addDays(-400)))));
        for (int i = 0; i < SentPosts::keptCount + 2; ++i)
            EXPECT_FALSE(await(sent.crossed(entry(QStringLiteral("n%1").arg(i), clock.addSecs(i)))));
    }
    EXPECT_EQ(SentPosts(options).entries().size(), SentPosts::keptCount + 3); // no store holds them yet

    settled = {QStringLiteral("old"), QStringLiteral("n0"), QStringLiteral("n5")};
    SentPosts sent(options);
    EXPECT_FALSE(sent.names(QStringLiteral("old")));
    EXPECT_FALSE(sent.names(QStringLiteral("n0")));
    EXPECT_TRUE(sent.names(QStringLiteral("n1"))); // its store does not hold it yet
    EXPECT_FALSE(sent.names(QStringLiteral("n5")));
    EXPECT_EQ(sent.entries().size(), SentPosts::keptCount);
}

// Two copies on one data folder see each other's posts through the journal; an unreadable
// whole is set aside; a crossing the record cannot take is refused with why and nothing is
// kept, and a change that cannot be written waits, is shown, and lands once it can.
TEST_F(SentPostsTest, CopiesMergeAndAnUnwritableRecordRefusesTheCrossing)
{
    const QString folder = tmp.filePath(QStringLiteral("shared"));
    SentPosts a(SentPosts::Options{folder});
    SentPosts b(SentPosts::Options{folder});
    EXPECT_FALSE(await(a.crossed(entry(QStringLiteral("a1"), clock))));
    EXPECT_FALSE(await(b.crossed(entry(QStringLiteral("b1"), clock.addSecs(1)))));
    a.refresh();
    EXPECT_TRUE(a.names(QStringLiteral("b1")));
    EXPECT_EQ(SentPosts(SentPosts::Options{folder}).entries().size(), 2);

    testing_support::writeFile(folder + QStringLiteral("/sent_posts.json"), QByteArray(100000, '['));
    EXPECT_TRUE(SentPosts(SentPosts::Options{folder}).entries().isEmpty());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/sent_posts.json.unreadable")).isFile());

    const QString blocked = tmp.filePath(QStringLiteral("blocked"));
    testing_support::writeFile(blocked, "a file where the folder would be");
    SentPosts c(SentPosts::Options{blocked + QStringLiteral("/publish")});
    const std::optional<QString> refused = await(c.crossed(entry(QStringLiteral("c1"), clock)));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->isEmpty());
    EXPECT_EQ(c.failure(), refused);
    EXPECT_FALSE(c.names(QStringLiteral("c1")));
    EXPECT_TRUE(await(c.probe()));
    ASSERT_TRUE(QFile::remove(blocked));
    EXPECT_FALSE(await(c.probe()));
    EXPECT_FALSE(c.failure());
    EXPECT_FALSE(await(c.crossed(entry(QStringLiteral("c2"), clock.addSecs(1)))));
    EXPECT_EQ(SentPosts(SentPosts::Options{blocked + QStringLiteral("/publish")}).entries().size(), 1);

    // An answer the record cannot take waits in memory, shown, and is written once it can.
    const QString journal = blocked + QStringLiteral("/publish/sent_posts.journal");
    ASSERT_FALSE(QFileInfo::exists(journal)); // folded into the whole by the read above
    ASSERT_TRUE(QDir().mkpath(journal));      // a folder where the journal would be
    c.answered(project, QStringLiteral("c2"), QStringLiteral("r2"), QStringLiteral("https://t.me/x/2"));
    ASSERT_TRUE(spinUntil([&] { return c.failure().has_value(); }));
    ASSERT_TRUE(QDir(journal).removeRecursively());
    c.retryUnwritten();
    ASSERT_TRUE(spinUntil([&] { return !c.failure(); }));
    const QList<SentPosts::Entry> kept = SentPosts(SentPosts::Options{blocked + QStringLiteral("/publish")}).entries();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].url, "https://t.me/x/2");
}

} // namespace
