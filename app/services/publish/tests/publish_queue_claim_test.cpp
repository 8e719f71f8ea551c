// Two queues on one project post a placement once, a claim is stale only when its run is
// gone, an outcome the store refuses waits in memory until it lands, and the screens'
// actions on a locked store throw nothing.
#include "app/services/publish/post_words.h"
#include "app/data/busy_retry.h"
#include "app/data/database.h"
#include "publish_queue_fixture.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

using publish_testing::QueueTest;
using namespace data;
using namespace models;
using namespace publish;

using publish_testing::FakeStep;

namespace {

FakeStep postHeldUntilReleased()
{
    FakeStep step;
    step.waitUntilReleased = true;
    return step;
}

QStringList claimedIds(const QString& project)
{
    QStringList out;
    for (const PostingClaim& claim : ProjectStore::of(project).postingClaims())
        out << claim.id;
    return out;
}

} // namespace

// A token renewed by a second copy of the program after this one read the vault is the
// one this copy posts with, and the channel it connected meanwhile stays connected when
// this copy saves a renewal of its own.
TEST_F(QueueTest, APostTakesWhatAnotherCopySavedMeanwhile)
{
    const Channel news = addChannel("tg", "telegram", "News");
    addPlacement("p", "tg", clock.addSecs(-60));
    connections->load();
    PublishConnections other({tmp.filePath("publish"), vault});
    testing_support::await(other.saveSecret(PublishConnections::keyOf(news), {{"token", "renewed"}}));
    const Channel clips = addChannel("tg2", "telegram", "Clips", false);
    testing_support::await(other.saveSecret(PublishConnections::keyOf(clips), {{"token", "c"}}));
    FakeStep step;
    step.secrets = models::TextMap{{"token", "renewed twice"}};
    telegram->publishSteps = {step};
    queue->tick();
    ASSERT_TRUE(testing_support::spinUntil([&] { return idle(); }));
    ASSERT_EQ(postedIds(*telegram), QStringList({"p"}));
    EXPECT_EQ(telegram->calls.last().secrets.value("token"), "renewed");
    PublishConnections after({tmp.filePath("publish"), vault});
    EXPECT_EQ(after.secret(PublishConnections::keyOf(news)).value("token"), "renewed twice");
    EXPECT_EQ(after.secret(PublishConnections::keyOf(clips)).value("token"), "c");
}

// A second copy of the program on the same data: its tick skips the claimed placement, and
// asked to post it at once it loses the claim and posts nothing.
TEST_F(QueueTest, TwoQueuesPostOneDuePlacementOnce)
{
    addChannel("tg", "telegram", "News");
    addPlacement("p", "tg", clock.addSecs(-60));
    telegram->publishSteps = {postHeldUntilReleased()};
    std::unique_ptr<PublishQueue> first = std::move(queue);
    makeQueue();
    first->tick();
    ASSERT_TRUE(testing_support::spinUntil([&] { return telegram->calls.size() == 1; }));
    EXPECT_EQ(claimedIds(project), QStringList({"p"}));

    queue->tick();
    EXPECT_TRUE(queue->publishNow(project, "p"));
    ASSERT_TRUE(testing_support::spinUntil([&] { return idle(); }));
    telegram->released = true;
    ASSERT_TRUE(testing_support::spinUntil([&] { return !first->current(); }));
    EXPECT_EQ(postedIds(*telegram), QStringList({"p"}));
    EXPECT_EQ(placement("p").status, PlacementStatus::published);
    EXPECT_TRUE(claimedIds(project).isEmpty());
    queue->tick();
    first->tick();
    EXPECT_EQ(postedIds(*telegram), QStringList({"p"}));
}

// A copy started while another posts leaves that post alone; a mark of an older version
// (no run named) is stale and shows as interrupted. A killed run: InterruptedPostIsNotPostedAgain.
TEST_F(QueueTest, StartUpRecoveryFailsOnlyClaimsOfRunsThatAreGone)
{
    addChannel("tg", "telegram", "News");
    addPlacement("live", "tg", clock.addSecs(-60));
    addPlacement("old", "tg", clock.addSecs(-60));
    ProjectStore::of(project).db().exec("UPDATE placements SET posting=1 WHERE id='old'");
    telegram->publishSteps = {postHeldUntilReleased()};
    std::unique_ptr<PublishQueue> first = std::move(queue);
    first->publishNow(project, "live");
    ASSERT_TRUE(testing_support::spinUntil([&] { return telegram->calls.size() == 1; }));

    makeQueue(); // the second copy's start
    queue->tick();
    const Placement live = placement("live");
    EXPECT_EQ(live.status, PlacementStatus::planned);
    EXPECT_TRUE(live.error.isEmpty()) << live.error.toStdString();
    EXPECT_EQ(placement("old").error, publish::post_words::interrupted());
    EXPECT_EQ(claimedIds(project), QStringList({"live"}));

    telegram->released = true;
    ASSERT_TRUE(testing_support::spinUntil([&] { return !first->current(); }));
    EXPECT_EQ(placement("live").status, PlacementStatus::published);
    EXPECT_EQ(postedIds(*telegram), QStringList({"live"}));
}

// Another connection holds the database while the outcome is written: the placement stays
// claimed and is not posted again; the queue view lists it as out, its result being saved;
// when the lock goes the outcome lands.
TEST_F(QueueTest, AnOutcomeTheStoreRefusesLandsWhenTheLockGoes)
{
    addChannel("tg", "telegram", "News");
    addPlacement("p", "tg", clock.addSecs(-60));
    telegram->publishSteps = {postHeldUntilReleased()};
    ASSERT_TRUE(queue->publishNow(project, "p"));
    ASSERT_TRUE(testing_support::spinUntil([&] { return telegram->calls.size() == 1; }));
    Database other(ProjectStore::of(project).dataDir() + "/project.db");
    other.exec("BEGIN EXCLUSIVE");
    other.exec("UPDATE meta SET value=value");
    timers.clear();
    telegram->released = true;
    ASSERT_TRUE(testing_support::spinUntil([&] { return idle(); }));

    EXPECT_EQ(placement("p").status, PlacementStatus::planned);
    EXPECT_EQ(claimedIds(project), QStringList({"p"}));
    EXPECT_TRUE(queue->busyWith(project, "p"));
    // Tried again after each pause; then only at every tick, and shown.
    for (int fired = 0; !timers.isEmpty() && fired < 30; ++fired) {
        const Timer timer = timers.takeFirst();
        EXPECT_FALSE(timer.repeat);
        timer.run();
    }
    EXPECT_TRUE(timers.isEmpty());
    queue->tick();
    EXPECT_EQ(postedIds(*telegram), QStringList({"p"}));
    const PublishOverview shown = queue->overview();
    EXPECT_TRUE(shown.attention.isEmpty());
    ASSERT_EQ(shown.published.size(), 1);
    ASSERT_TRUE(shown.published[0].life);
    EXPECT_TRUE(shown.published[0].life->posted());
    EXPECT_EQ(shown.published[0].life->storeFailure, "another program holds the project's database");
    EXPECT_EQ(shown.published[0].placement.url, "https://example.test/v");
    EXPECT_TRUE(shown.next.isEmpty());
    EXPECT_TRUE(queue->saving(project, "p"));
    EXPECT_EQ(queue->shown(project, placement("p")).status, PlacementStatus::published);

    other.exec("COMMIT");
    queue->tick();
    const Placement p = placement("p");
    EXPECT_EQ(p.status, PlacementStatus::published);
    EXPECT_EQ(p.remoteId, "remote-1");
    EXPECT_TRUE(claimedIds(project).isEmpty());
    EXPECT_FALSE(queue->busyWith(project, "p"));
    EXPECT_TRUE(queue->overview().attention.isEmpty());
    queue->tick();
    EXPECT_EQ(postedIds(*telegram), QStringList({"p"}));
}

// A write that waits for a held store outlives its run: the quit sequence, or a copy that
// dies while another goes on, leaves it beside the run's lock, and the next run on the
// project writes it once the store is free, when the row still stands as the write found
// it: a post that went out keeps its link, and a removed one is never posted.
TEST_F(QueueTest, AWaitingWriteOutlivesItsRun)
{
    addChannel("tg", "telegram", "News");
    const QString path = ProjectStore::of(project).dataDir() + "/project.db";
    int n = 0;
    for (const bool quits : {true, false})
        for (const bool posted : {true, false}) {
            const QString id = QStringLiteral("w%1").arg(++n);
            SCOPED_TRACE(id.toStdString() + (quits ? " quit" : " death") + (posted ? " posted" : " removed"));
            const qsizetype calls = telegram->calls.size();
            Database other(path);
            addPlacement(id, "tg", posted ? clock.addSecs(-60) : clock.addSecs(3600));
            if (posted) {
                telegram->publishSteps = {postHeldUntilReleased()};
                telegram->released = false;
                ASSERT_TRUE(queue->publishNow(project, id));
                ASSERT_TRUE(testing_support::spinUntil([&] { return telegram->calls.size() > calls; }));
            }
            other.exec("BEGIN EXCLUSIVE");
            other.exec("UPDATE meta SET value=value");
            if (posted) {
                telegram->released = true;
                ASSERT_TRUE(testing_support::spinUntil([&] { return idle(); }));
            } else {
                EXPECT_FALSE(queue->remove(project, id));
            }
            ASSERT_TRUE(queue->saving(project, id));
            if (quits) { // then a restart
                queue->stopForQuit();
                makeQueue();
            } else { // another copy goes on
                std::unique_ptr<PublishQueue> dying = std::move(queue);
                makeQueue();
                queue->tick();
                dying.reset();
            }
            timers.clear(); // the gone run's
            queue->tick(); // the store still held: the gone run's writes wait, and so do its claims
            EXPECT_EQ(placement(id).status, PlacementStatus::planned);
            EXPECT_TRUE(placement(id).error.isEmpty());
            other.exec("COMMIT");
            clock = clock.addSecs(3600 + 60); // the removed one is due
            queue->tick();
            ASSERT_TRUE(testing_support::spinUntil([&] { return idle(); }));
            const Placement p = placement(id);
            EXPECT_EQ(p.status, posted ? PlacementStatus::published : PlacementStatus::skipped);
            EXPECT_EQ(p.url, posted ? "https://example.test/v" : "");
            EXPECT_EQ(telegram->calls.size(), calls + (posted ? 1 : 0));
            EXPECT_TRUE(claimedIds(project).isEmpty());
            EXPECT_FALSE(queue->saving(project, id));
        }
    EXPECT_TRUE(QDir(ProjectStore::of(project).dataDir() + "/runs").entryList({"*.json"}, QDir::Files).isEmpty());
}

// A copy of the program that dies while it posts (its lock gone with it) leaves its claim;
// the copy that goes on running finds it at its next tick, not only at its next start: one
// past its point of no return as interrupted, one that was only claimed released.
TEST_F(QueueTest, AClaimOfACopyThatDiedEndsAtTheNextTick)
{
    addChannel("tg", "telegram", "News");
    addPlacement("p", "tg", clock.addDays(1));
    addPlacement("q", "tg", clock.addDays(2));
    queue->tick();
    ProjectStore::of(project).db().exec(
        "UPDATE placements SET posting=2, sent='the video message', claim='deadRun0000000000' WHERE id='p'");
    ProjectStore::of(project).db().exec("UPDATE placements SET posting=1, claim='deadRun0000000000' WHERE id='q'");
    queue->tick();
    EXPECT_EQ(placement("p").error, publish::post_words::interrupted());
    EXPECT_EQ(placement("p").sent, "the video message"); // an earlier row's words, kept
    EXPECT_TRUE(placement("q").error.isEmpty());
    EXPECT_TRUE(claimedIds(project).isEmpty());
    EXPECT_TRUE(telegram->calls.isEmpty());
}

// While another connection holds the database, with the program's own busy timeout, the
// screens' Retry, Publish now and Remove return at once and throw nothing (a throw would
// leave the screen's slot): Retry's write is refused, the read that first ends a claim of
// a run that is gone leaves it for later, and the Remove waits in memory, refusing the
// other buttons, until the lock goes. Then Retry posts.
TEST_F(QueueTest, ActionsOnALockedStoreReturnAtOnceAndThrowNothing)
{
    addChannel("tg", "telegram", "News");
    addChannel("tg2", "telegram", "Clips");
    addPlacement("p", "tg", clock.addSecs(-60), [](Placement& p) {
        p.error = "failed";
        p.attempts = 3;
    });
    addPlacement("q", "tg2", clock.addDays(1));
    queue->tick();
    ProjectStore::of(project).db().exec("UPDATE placements SET posting=1, claim='deadRun0000000000' WHERE id='q'");
    const QString path = ProjectStore::of(project).dataDir() + "/project.db";
    {
        Database other(path);
        other.exec("BEGIN EXCLUSIVE");
        other.exec("UPDATE meta SET value=value");
        const int waits = data::busyWaitsTaken();
        EXPECT_NO_THROW(EXPECT_FALSE(queue->retry(project, "p")));
        EXPECT_NO_THROW(EXPECT_FALSE(queue->remove(project, "q")));
        EXPECT_TRUE(queue->saving(project, "q"));
        EXPECT_TRUE(queue->refusal(project, "q"));
        EXPECT_NO_THROW(EXPECT_FALSE(queue->publishNow(project, "q")));
        EXPECT_EQ(queue->remove(project, "q"), queue->refusal(project, "q"));
        EXPECT_NO_THROW(EXPECT_FALSE(queue->retry(project, "p")));
        EXPECT_EQ(data::busyWaitsTaken(), waits) << "a button waited for the held store";
        other.exec("COMMIT");
    }
    EXPECT_TRUE(idle());
    EXPECT_EQ(placement("p").error, "failed");
    for (int fired = 0; !timers.isEmpty() && fired < 5; ++fired)
        timers.takeFirst().run();
    EXPECT_EQ(placement("q").status, PlacementStatus::skipped);
    EXPECT_FALSE(queue->saving(project, "q"));

    EXPECT_TRUE(queue->retry(project, "p"));
    ASSERT_TRUE(testing_support::spinUntil([&] { return idle(); }));
    EXPECT_EQ(postedIds(*telegram), QStringList({"p"}));
    EXPECT_EQ(placement("p").status, PlacementStatus::published);
    EXPECT_TRUE(claimedIds(project).isEmpty());
}

// A due post whose claim the store refuses (another program holds it past a few short
// tries) is not posted, and its tile says why until a claim succeeds.
TEST_F(QueueTest, APostThatCannotBeClaimedSaysWhy)
{
    addChannel("tg", "telegram", "News");
    addPlacement("p", "tg", clock.addSecs(-60));
    queue->tick(); // opened, and nothing due is left running
    ASSERT_TRUE(testing_support::spinUntil([&] { return idle(); }));
    addPlacement("q", "tg", clock.addSecs(-30));
    {
        Database other(ProjectStore::of(project).dataDir() + "/project.db");
        other.exec("BEGIN EXCLUSIVE");
        other.exec("UPDATE meta SET value=value");
        ASSERT_TRUE(queue->publishNow(project, "q"));
        ASSERT_TRUE(testing_support::spinUntil([&] { return idle(); }));
        const PublishOverview shown = queue->overview();
        ASSERT_EQ(shown.attention.size(), 1);
        EXPECT_EQ(shown.attention[0].placement.id, "q");
        EXPECT_EQ(post_words::errorText(shown.attention[0].placement.error),
                  "Not posted: the project could not note that the post is going out (another program holds the "
                  "project's database). Clipforge tries again at the next check.");
        other.exec("COMMIT");
    }
    EXPECT_EQ(postedIds(*telegram).count("q"), 0);
    EXPECT_TRUE(placement("q").error.isEmpty()); // shown, not written
    queue->tick();
    ASSERT_TRUE(testing_support::spinUntil([&] { return idle(); }));
    EXPECT_EQ(postedIds(*telegram).count("q"), 1);
    EXPECT_TRUE(queue->overview().attention.isEmpty());
}

// A link planted where the runs' lock folder goes (by an agent's shell, say) is not
// followed out of the data folder: this run holds no lock there and so posts nothing.
TEST_F(QueueTest, ALinkPlantedAsTheLockFolderHoldsNoLockAndPostsNothing)
{
    addChannel("tg", "telegram", "News");
    addPlacement("p", "tg", clock.addSecs(-60));
    QTemporaryDir outside;
    ASSERT_TRUE(QFile::link(outside.path(), ProjectStore::of(project).dataDir() + "/runs"));
    queue->publishNow(project, "p");
    ASSERT_TRUE(testing_support::spinUntil([&] { return idle(); }));
    EXPECT_TRUE(telegram->calls.isEmpty());
    EXPECT_TRUE(claimedIds(project).isEmpty());
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
}

// Paused at a progress report: before the whole body the post goes out again after the
// pause; at a report of the whole body the platform may have it, so it waits for the user.
TEST_F(QueueTest, APauseAtAReportOfTheWholeBodyIsNotPostedAgain)
{
    const QString sentMessage = publish::post_words::stoppedWhileSending();
    for (const double reached : {0.5, 1.0}) {
        SCOPED_TRACE(reached);
        const QString id = reached < 1 ? "part" : "whole";
        addChannel("tg-" + id, "telegram", "News " + id);
        addPlacement(id, "tg-" + id, clock.addSecs(-60));
        FakeStep step;
        step.progress = {reached};
        step.waitUntilStopped = true;
        step.crosses = publish::PostStep::videoMessage;
        telegram->publishSteps = {step};
        const qsizetype before = telegram->calls.size();
        ASSERT_TRUE(queue->publishNow(project, id));
        ASSERT_TRUE(testing_support::spinUntil([&] { return telegram->calls.size() > before; }));
        queue->pause();
        ASSERT_TRUE(testing_support::spinUntil([&] { return idle(); }));
        EXPECT_EQ(placement(id).error, reached < 1 ? QString() : sentMessage);
        EXPECT_TRUE(claimedIds(project).isEmpty());
        queue->resume();
        ASSERT_TRUE(testing_support::spinUntil([&] { return idle(); }));
        EXPECT_EQ(postedIds(*telegram).count(id), reached < 1 ? 2 : 1);
    }
}

// A runs folder planted as a link out of the project's data folder holds no lock of this
// run, and a claim whose lock would lie there is taken as held, never tested there.
TEST_F(QueueTest, ARunsFolderThatLeadsOutIsNeverUsed)
{
    QTemporaryDir outside;
    const QString data = ProjectStore::of(project).dataDir();
    QDir(data + "/runs").removeRecursively();
    ASSERT_TRUE(QFile::link(outside.path(), data + "/runs"));
    PostingRun run;
    EXPECT_FALSE(run.hold(data));
    EXPECT_TRUE(QDir(outside.path()).isEmpty());
    const QByteArray goneRun = "999999\nclipforge\n" + QSysInfo::machineHostName().toUtf8() + '\n';
    testing_support::writeFile(outside.filePath("abcdefgh12345678.lock"), goneRun); // its process is gone
    EXPECT_FALSE(PostingRun::gone(data, "abcdefgh12345678"));
    EXPECT_EQ(testing_support::readFile(outside.filePath("abcdefgh12345678.lock")), goneRun);
}

// A run's lock left empty or damaged by a crash names no process: the run is gone unless a
// running copy still holds the lock.
TEST_F(QueueTest, ADamagedLockEndsItsRunOnlyWhenNoCopyHoldsIt)
{
    const QString data = ProjectStore::of(project).dataDir();
    ASSERT_TRUE(QDir().mkpath(data + "/runs"));
    for (const QByteArray& text : {QByteArray(), QByteArray("not a lock")}) {
        testing_support::writeFile(data + "/runs/abcdefgh12345678.lock", text);
        EXPECT_TRUE(PostingRun::gone(data, "abcdefgh12345678")) << text.toStdString();
    }
    PostingRun live;
    ASSERT_TRUE(live.hold(data));
    QFile cut(data + "/runs/" + live.id() + ".lock");
    ASSERT_TRUE(cut.resize(0));
    EXPECT_FALSE(PostingRun::gone(data, live.id()));
    EXPECT_TRUE(QFileInfo::exists(cut.fileName()));
}
