// A set another copy of the program runs: its agent is a live process of this machine
// (here a stand-in agent process the test starts, recorded on the set as the other copy's
// run records it: running, its pid and its start time). This copy shows it running there,
// offers no Continue, Stop, Start over or Delete, and starts no second agent on it; once
// the process is gone the set is interrupted and Continue comes back.
#include "app/core/platform/process_start.h"
#include "app/data/project_store.h"
#include "app/services/promo/sets/set_queue.h"
#include "app/ui/project/project_screen.h"
#include "app/ui/project/set_card.h"
#include "app/ui/project/set_view.h"
#include "testing/ui/looks.h"
#include "testing/ui/workspace_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>

using namespace data;
using namespace models;
using namespace promo;
using namespace workspace_testing;
using testing_support::spinUntil;

namespace {

class RunElsewhere : public DiskWorkspace {
protected:
    void SetUp() override
    {
        DiskWorkspace::SetUp();
        folder = project("product");
        set = addSet(folder, "s1", SetStatus::done);
        const QString link = tmp.filePath("second-copy");
        ASSERT_TRUE(QFile::link(folder, link));
        apart = ProjectStore::apart(link);
        other = apart.get();
        agent.setWorkingDirectory(folder);
        agent.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        ASSERT_TRUE(agent.waitForStarted());
    }
    void TearDown() override
    {
        agent.kill();
        agent.waitForFinished();
        DiskWorkspace::TearDown();
    }
    // The other copy's run as it records it (set_job_rounds: status, then the agent's pid).
    void runElsewhere(qint64 started)
    {
        ASSERT_TRUE(other->updateSet(set.id, [&](VideoSet s) {
            s.status = SetStatus::running;
            s.pid = agent.processId();
            s.pidStarted = started;
            return s;
        }));
    }
    qint64 agentStart() { return platform::processStartMs(agent.processId()).value_or(-1); }
    // With one agent at a time: a job of set s0 that runs until released, and the set's job
    // queued behind it.
    std::pair<std::shared_ptr<SetJob>, std::shared_ptr<SetJob>> queuedBehindAnother()
    {
        core::AppSettings::instance().setMaxAgents(1);
        addSet(folder, "s0", SetStatus::done, 5);
        auto first = enqueue(folder, "s0");
        return {first, enqueue(folder, set.id)};
    }
    VideoSet stored() { return *ProjectStore::of(folder).setById(set.id); }
    bool shows(ui::SetView* view, const char* action) { return view->findChild<QPushButton*>(action)->isVisibleTo(view); }

    QString folder;
    VideoSet set;
    std::unique_ptr<ProjectStore> apart; // the other copy's store
    ProjectStore* other = nullptr;
    QProcess agent;
};

TEST_F(RunElsewhere, ALiveRunOfAnotherCopyIsShownRunningThereAndNotStartedAgain)
{
    ASSERT_GT(agentStart(), 0);
    runElsewhere(agentStart());
    SetQueue& queue = SetQueue::instance();
    EXPECT_TRUE(queue.runsElsewhere(folder, stored()));
    EXPECT_EQ(queue.statusOf(folder, stored()), SetStatus::running);

    auto* view = inWindow(new ui::SetView(folder, set.id));
    EXPECT_EQ(view->queueStatus(), SetStatus::running);
    EXPECT_TRUE(view->bannerLabel()->isVisibleTo(view));
    EXPECT_TRUE(view->bannerLabel()->toolTip().startsWith(SetQueue::runningElsewhereText()));
    for (const char* action : {"setContinue", "setStop", "setRestart", "setDelete", "setRevise"})
        EXPECT_FALSE(shows(view, action)) << action;
    const ui::SetCardData card = ui::setCardData(folder, stored(), {}, queue, "Launch", false);
    EXPECT_EQ(card.status, SetStatus::running);
    EXPECT_EQ(card.label, SetQueue::runningElsewhereText());
    ui_testing::shootLive(view->window(), "set-running-elsewhere");

    // Continue by any way there is starts nothing: no job, no second agent.
    EXPECT_FALSE(queue.enqueue(AgentKind::claude, {}, folder, set.id, {.mode = RunMode::resume}));
    EXPECT_TRUE(queue.jobs().isEmpty());
    EXPECT_EQ(stored().pid, agent.processId());

    // The agent's process ends without a word to the store (killed): the set is
    // interrupted, and Continue is offered again.
    agent.kill();
    agent.waitForFinished();
    ASSERT_TRUE(testing_support::emitted(&queue, &SetQueue::changed, 3 * SetQueue::elsewhereCheckMs));
    EXPECT_TRUE(spinUntil([&] { return view->queueStatus() == SetStatus::interrupted; }));
    EXPECT_TRUE(shows(view, "setContinue"));
    EXPECT_FALSE(queue.runsElsewhere(folder, stored()));
}

// A set only queued in another copy (its queue holds it, no agent yet): the owner it
// records is that program's process (here the stand-in process), alive with its start time.
// This copy shows it queued there with no Continue or Stop and queues nothing; once that
// program is gone the set is interrupted and Continue comes back.
TEST_F(RunElsewhere, ASetQueuedInAnotherCopyIsShownQueuedThereUntilThatCopyIsGone)
{
    ASSERT_GT(agentStart(), 0);
    ASSERT_TRUE(other->updateSet(set.id, [&](VideoSet s) {
        s.status = SetStatus::queued;
        s.ownerPid = agent.processId();
        s.ownerStarted = agentStart();
        return s;
    }));
    SetQueue& queue = SetQueue::instance();
    EXPECT_TRUE(queue.runsElsewhere(folder, stored()));
    EXPECT_EQ(queue.statusOf(folder, stored()), SetStatus::queued);
    auto* view = inWindow(new ui::SetView(folder, set.id));
    EXPECT_EQ(view->queueStatus(), SetStatus::queued);
    EXPECT_TRUE(view->bannerLabel()->toolTip().startsWith(SetQueue::elsewhereText(SetStatus::queued)));
    for (const char* action : {"setContinue", "setStop", "setRestart", "setDelete", "setRevise"})
        EXPECT_FALSE(shows(view, action)) << action;
    EXPECT_EQ(ui::setCardData(folder, stored(), {}, queue, "Launch", false).label,
              SetQueue::elsewhereText(SetStatus::queued));
    ui_testing::shootLive(view->window(), "set-queued-elsewhere");
    EXPECT_FALSE(queue.enqueue(AgentKind::claude, {}, folder, set.id, {.mode = RunMode::resume}));
    EXPECT_TRUE(queue.jobs().isEmpty());

    agent.kill();
    agent.waitForFinished();
    ASSERT_TRUE(testing_support::emitted(&queue, &SetQueue::changed, 3 * SetQueue::elsewhereCheckMs));
    EXPECT_TRUE(spinUntil([&] { return view->queueStatus() == SetStatus::interrupted; }));
    EXPECT_TRUE(shows(view, "setContinue"));
}

// A set this copy queues records this program as its owner; a queued row of an older
// version (no owner) is interrupted, as before.
TEST_F(RunElsewhere, AQueuedSetRecordsTheProgramWhoseQueueHoldsIt)
{
    SetQueue& queue = SetQueue::instance();
    const auto [first, job] = queuedBehindAnother();
    ASSERT_TRUE(first && job);
    ASSERT_EQ(job->status, SetStatus::queued);
    EXPECT_EQ(stored().ownerPid, QCoreApplication::applicationPid());
    EXPECT_EQ(stored().ownerStarted, platform::processStartMs(QCoreApplication::applicationPid()).value_or(-1));
    EXPECT_FALSE(queue.runsElsewhere(folder, stored())); // its own
    released.insert("s0");
    testing_support::await(queue.stop(job));
    ASSERT_TRUE(spinUntil([&] { return !first->active() && !job->active(); }));
    EXPECT_EQ(stored().ownerPid, 0);

    const VideoSet older = addSet(folder, "s9", SetStatus::queued);
    ASSERT_EQ(older.ownerPid, 0);
    EXPECT_EQ(queue.statusOf(folder, older), SetStatus::interrupted);
}

// A job this copy queued before the other copy took the set is not run beside it.
TEST_F(RunElsewhere, AJobQueuedHereBeforeTheOtherCopyTookTheSetDoesNotStart)
{
    SetQueue& queue = SetQueue::instance();
    const auto [first, job] = queuedBehindAnother();
    ASSERT_TRUE(first && job);
    ASSERT_EQ(job->status, SetStatus::queued);
    runElsewhere(agentStart());
    released.insert("s0");
    ASSERT_TRUE(spinUntil([&] { return !first->active(); }));
    EXPECT_EQ(job->status, SetStatus::stopped);
    EXPECT_TRUE(queue.running().isEmpty());
    EXPECT_TRUE(job->log.last().contains(SetQueue::runningElsewhereText()));
    EXPECT_EQ(stored().status, SetStatus::running); // the other copy's row is left as it is
}

// What is not a live run of the stored process: a pid that a later process took (its
// start time differs), and a row written before start times were stored.
TEST_F(RunElsewhere, APidWithoutItsStartTimeIsNoLiveRun)
{
    for (const qint64 started : {agentStart() - 60 * 1000, qint64(0)}) {
        SCOPED_TRACE(started);
        runElsewhere(started);
        EXPECT_FALSE(SetQueue::instance().runsElsewhere(folder, stored()));
        EXPECT_EQ(SetQueue::instance().statusOf(folder, stored()), SetStatus::interrupted);
    }
}

} // namespace
