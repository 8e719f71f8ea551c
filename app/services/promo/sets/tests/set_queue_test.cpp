/*
 * Drives the program-wide SetQueue with a fake runner in place of real agents and checks its
 * order, limits, stops, stored statuses, queue file and log batches. A test enqueues stored sets,
 * releases a job by putting a status under its set's id in the fake's results, and spins the event
 * loop until the queue has reacted. The queue is one instance for the whole process, so the
 * fixture empties it before and after each test and points it at a fresh temporary folder. Results
 * are read from the job in memory, from the project's store or from queue.json, depending on which
 * of them the test is about.
 */
#include "app/core/app_settings.h"
#include "app/data/project_store.h"
#include "app/services/promo/render/render_queue.h"
#include "app/services/promo/sets/quit_sequence.h"
#include "app/services/promo/sets/set_queue.h"
#include "app/core/platform/process_start.h"
#include "support/json.h"
#include "testing/base/hostile_json.h"
#include "testing/base/planted_links.h"
#include "testing/settings_in.h"
#include "testing/base/test_support.h"

#include <qcoro/qcorotimer.h>

#include <QDir>
#include <QProcess>
#include <QLockFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace core;
using namespace data;
using namespace models;
using namespace promo;

using testing_support::await;
using testing_support::spinUntil;

namespace {

// Releases fake jobs by key; each fake job ends with the status it is given.
struct FakeRunner {
    // By set id. A missing key and an empty optional both mean that the job keeps running.
    QHash<QString, std::optional<SetStatus>> results;
    QStringList started;

    SetJobRunner runner()
    {
        // The coroutine reads `this` again after each pause, so the FakeRunner has to outlive the
        // jobs it started.
        return [this](SetQueue&, std::shared_ptr<SetJob> job) -> QCoro::Task<void> {
            started << job->set;
            // Looks every 5 ms. A result that is already there when the job starts ends it without
            // a pause.
            while (!results.value(job->set) && !job->stopRequested)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            // A stop wins over a result that is set at the same time. Failure is thrown and not
            // written to the status, because the queue takes the error text from the exception.
            if (job->stopRequested)
                job->status = SetStatus::stopped;
            else if (*results.value(job->set) == SetStatus::failed)
                throw std::runtime_error("boom");
            else
                job->status = *results.value(job->set);
        };
    }
};

class SetQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppSettings::instance().load(testing_support::settingsIn(dir.path()));
        project = dir.filePath(QStringLiteral("product"));
        QDir().mkpath(project);
        // The singleton may still hold what the test before it left, so it is emptied before the
        // new file and runner are set.
        await(queue().reset());
        queue().setQueueFile(dir.filePath(QStringLiteral("data/queue.json")));
        queue().setRunner(fake.runner());
        // Fixes the automatic agent limit at 4, whatever machine runs the tests.
        queue().setProcessorCount(16);
    }
    void TearDown() override
    {
        for (const auto& job : queue().jobs()) {
            if (job->active())
                await(queue().stop(job));
        }
        // The fake runner's jobs read `fake`: none may outlive the fixture, however loaded
        // the machine is.
        EXPECT_TRUE(spinUntil([] { return SetQueue::instance().running().isEmpty(); }, 120000));
        await(queue().reset());
        // The stores close after the reset, once no job is left to write to them, and before the
        // temporary folder is deleted with the fixture.
        ProjectStore::closeAll();
    }
    static SetQueue& queue() { return SetQueue::instance(); }

    // Stores the set without going through the queue, so a test can start from any status, such as
    // a set left running by a program that ended.
    VideoSet addSet(const QString& id, SetStatus status = SetStatus::queued)
    {
        VideoSet set;
        set.id = id;
        set.created = QDateTime::currentDateTime();
        set.lang = QStringLiteral("en");
        set.status = status;
        set.dir = QDir(ProjectStore::of(project).setsDir()).filePath(id);
        ProjectStore::of(project).saveSet(set);
        return set;
    }
    // Reads the store and not the job, to show what a restart would find. The set must exist,
    // since the result is dereferenced unchecked.
    SetStatus stored(const QString& id) { return ProjectStore::of(project).setById(id)->status; }

    // Declared first and so destroyed last: the folder goes after the members that use paths
    // inside it.
    QTemporaryDir dir;
    QString project;
    FakeRunner fake;
};

} // namespace

TEST_F(SetQueueTest, AutomaticAgentLimitFollowsProcessors)
{
    // With the setting at 0 the rows fit half the processors, held between 1 and 4: 16 gives 4, 6
    // gives 3, 1 gives 1. Another setting is taken as it is, so 6 agents run even on 2 processors.
    const struct { int setting; int processors; int expected; } cases[] = {
        {0, 16, 4}, {0, 2, 1}, {0, 1, 1}, {0, 6, 3}, {6, 2, 6},
    };
    for (const auto& c : cases) {
        AppSettings::instance().setMaxAgents(c.setting);
        queue().setProcessorCount(c.processors);
        EXPECT_EQ(queue().maxAgents(), c.expected) << c.setting << " " << c.processors;
    }
}

TEST_F(SetQueueTest, RunsAtMostMaxAgentsInOrder)
{
    AppSettings::instance().setMaxAgents(0);
    for (int i = 0; i < 6; ++i)
        queue().enqueue(AgentKind::claude, {}, project, addSet(QStringLiteral("s%1").arg(i)).id);
    // The jobs start inside enqueue, so the count holds without a turn of the event loop.
    EXPECT_EQ(queue().running().size(), 4);
    EXPECT_EQ(stored(QStringLiteral("s5")), SetStatus::queued);
    // Positions count from 1 among the waiting jobs: s0 to s3 run, s4 is first and s5 second.
    EXPECT_EQ(queue().positionOf(*queue().jobFor(project, QStringLiteral("s5"))), 2);
    fake.results[QStringLiteral("s0")] = SetStatus::done;
    ASSERT_TRUE(spinUntil([&] { return fake.started.contains(QStringLiteral("s4")); }));
    // Only the first five are compared: the one freed place goes to s4, which was queued before
    // s5.
    EXPECT_EQ(fake.started.mid(0, 5),
              (QStringList{"s0", "s1", "s2", "s3", "s4"}));
    EXPECT_EQ(queue().running().size(), 4);
}

TEST_F(SetQueueTest, OneAtATimeWithOneAgent)
{
    AppSettings::instance().setMaxAgents(1);
    queue().enqueue(AgentKind::claude, {}, project, addSet(QStringLiteral("a")).id);
    queue().enqueue(AgentKind::claude, {}, project, addSet(QStringLiteral("b")).id);
    EXPECT_EQ(queue().running().size(), 1);
    fake.results[QStringLiteral("a")] = SetStatus::done;
    // The second start proves that the end of a job pumps the queue; the check after it proves
    // that b took a's place and did not run beside it.
    ASSERT_TRUE(spinUntil([&] { return fake.started.size() == 2; }));
    EXPECT_EQ(queue().running().size(), 1);
}

TEST_F(SetQueueTest, LaterLanguageWaitsOnlyWhileFirstIsActive)
{
    AppSettings::instance().setMaxAgents(4);
    addSet(QStringLiteral("ru"));
    addSet(QStringLiteral("en"));
    addSet(QStringLiteral("other"));
    queue().enqueue(AgentKind::claude, {}, project, QStringLiteral("ru"));
    SetQueue::EnqueueOptions after;
    after.after = QStringLiteral("ru");
    queue().enqueue(AgentKind::claude, {}, project, QStringLiteral("en"), after);
    queue().enqueue(AgentKind::claude, {}, project, QStringLiteral("other"));
    // Four places are free, so only `after` holds "en" back, and "other" overtakes it without
    // waiting.
    EXPECT_EQ(fake.started, (QStringList{"ru", "other"}));
    fake.results[QStringLiteral("ru")] = SetStatus::failed; // a failed first language still lets it run
    ASSERT_TRUE(spinUntil([&] { return fake.started.contains(QStringLiteral("en")); }));
    // No further wait is needed: the first set's result is stored by the time the set behind it
    // starts.
    EXPECT_EQ(stored(QStringLiteral("ru")), SetStatus::failed);
    EXPECT_EQ(ProjectStore::of(project).setById(QStringLiteral("ru"))->error, QStringLiteral("boom"));
    // The exception's text reaches both the stored error and the log's end line. Only the end of
    // the line is compared, because the log puts something in front of it.
    EXPECT_TRUE(queue().jobFor(project, QStringLiteral("ru"))->log.last().endsWith(QStringLiteral("✗ boom")));
}

TEST_F(SetQueueTest, EnqueueKeepsActiveJobAndStopEndsQueuedOnes)
{
    AppSettings::instance().setMaxAgents(1);
    addSet(QStringLiteral("a"));
    addSet(QStringLiteral("b"));
    const auto first = queue().enqueue(AgentKind::claude, {}, project, QStringLiteral("a"));
    // The set already has an active job, so that job comes back unchanged and the request for
    // Codex has no effect.
    EXPECT_EQ(queue().enqueue(AgentKind::codex, {}, project, QStringLiteral("a")), first);
    const auto second = queue().enqueue(AgentKind::claude, {}, project, QStringLiteral("b"));
    // With one agent "b" is still waiting, so no round exists that could record the stop; the
    // queue itself has to set and store the status.
    await(queue().stop(second));
    EXPECT_EQ(second->status, SetStatus::stopped);
    EXPECT_EQ(stored(QStringLiteral("b")), SetStatus::stopped);
    await(queue().stop(second)); // an ended job: nothing happens
    EXPECT_EQ(second->status, SetStatus::stopped);
    const auto again = queue().enqueue(AgentKind::claude, {}, project, QStringLiteral("b"));
    // An ended job is not reused. The old one stays in the list, and jobFor has to return the
    // newer of the two.
    EXPECT_NE(again, second);
    EXPECT_EQ(queue().jobFor(project, QStringLiteral("b")), again);
}

TEST_F(SetQueueTest, FinishListenersAllCalledDespiteErrors)
{
    QStringList calls;
    // The listener that throws comes first, so the second one is reached only if the queue catches
    // the error and goes on.
    queue().finishListeners << [&](const QString&, const QString&, SetStatus) { throw std::runtime_error("x"); };
    queue().finishListeners << [&](const QString&, const QString& set, SetStatus status) {
        calls << set + u':' + setStatusName(status);
    };
    queue().enqueue(AgentKind::claude, {}, project, addSet(QStringLiteral("a")).id);
    fake.results[QStringLiteral("a")] = SetStatus::done;
    ASSERT_TRUE(spinUntil([&] { return !calls.isEmpty(); }));
    EXPECT_EQ(calls, QStringList{QStringLiteral("a:done")});
}

TEST_F(SetQueueTest, LimitResumeRequeuesEveryLimitedJobInResumeMode)
{
    queue().enqueue(AgentKind::codex, QStringLiteral("m1"), project, addSet(QStringLiteral("a")).id);
    fake.results[QStringLiteral("a")] = SetStatus::limit;
    ASSERT_TRUE(spinUntil([&] { return queue().jobFor(project, QStringLiteral("a"))->status == SetStatus::limit; }));
    // Without this the resumed job would find the old result and end at the limit again at once.
    fake.results.remove(QStringLiteral("a"));
    AppSettings::instance().setResumeOnLimit(false);
    // A reset time two minutes back makes the resume due now. With the setting off, the event loop
    // turn below must still add no job.
    queue().scheduleLimitResume(QDateTime::currentDateTime().addSecs(-120));
    QCoreApplication::processEvents();
    EXPECT_EQ(queue().jobs().size(), 1);
    AppSettings::instance().setResumeOnLimit(true);
    queue().scheduleLimitResume(QDateTime::currentDateTime().addSecs(3600));
    queue().scheduleLimitResume(QDateTime::currentDateTime().addSecs(-120)); // the latest counts
    // If the earlier call's time had been kept, nothing would happen for an hour and this 3-second
    // wait would fail.
    ASSERT_TRUE(spinUntil([&] { return queue().jobs().size() == 2; }, 3000));
    // Two jobs of set "a" are in the list now, the limited one and its successor; jobFor gives the
    // successor, which takes over agent and model but runs in resume mode.
    const auto resumed = queue().jobFor(project, QStringLiteral("a"));
    EXPECT_EQ(resumed->mode, RunMode::resume);
    EXPECT_EQ(resumed->model, QStringLiteral("m1"));
    EXPECT_EQ(resumed->agent, AgentKind::codex);
}

TEST_F(SetQueueTest, LimitResumeSkipsSetsThatRanAgainSince)
{
    queue().enqueue(AgentKind::claude, {}, project, addSet(QStringLiteral("a")).id);
    fake.results[QStringLiteral("a")] = SetStatus::limit;
    ASSERT_TRUE(spinUntil([&] { return queue().jobFor(project, QStringLiteral("a"))->status == SetStatus::limit; }));
    // Lets the resumed job end as done, so "a" has an old limited job and a newer finished one
    // when the next resume comes.
    fake.results[QStringLiteral("a")] = SetStatus::done;
    queue().scheduleLimitResume(QDateTime::currentDateTime().addSecs(-120));
    ASSERT_TRUE(spinUntil([&] { return queue().jobs().size() == 2 && !queue().jobs().last()->active(); }, 3000));
    EXPECT_EQ(queue().jobFor(project, QStringLiteral("a"))->status, SetStatus::done);

    queue().enqueue(AgentKind::claude, {}, project, addSet(QStringLiteral("b")).id);
    fake.results[QStringLiteral("b")] = SetStatus::limit;
    ASSERT_TRUE(spinUntil([&] { return queue().jobFor(project, QStringLiteral("b"))->status == SetStatus::limit; }));
    // The resumed "b" stays running, so it cannot reach the limit again and confuse the count
    // below.
    fake.results.remove(QStringLiteral("b"));
    queue().scheduleLimitResume(QDateTime::currentDateTime().addSecs(-120));
    ASSERT_TRUE(spinUntil([&] { return queue().jobs().size() >= 4; }, 3000));
    // Gives a wrongly requeued "a" the chance to show up before the count is checked.
    QCoreApplication::processEvents();
    // Two jobs for "a" and two for "b". A fifth would mean that the old limited job of "a" was
    // resumed although the set has run since.
    EXPECT_EQ(queue().jobs().size(), 4);
    EXPECT_EQ(fake.started, (QStringList{"a", "a", "b", "b"}));
}

TEST_F(SetQueueTest, QueueFileIsNeverWrittenThroughALink)
{
    QTemporaryDir outsideDir;
    const testing_support::Outside outside(outsideDir.path());
    // Only the first set starts; the later ones wait, and each enqueue still has to rewrite the
    // file.
    AppSettings::instance().setMaxAgents(1);
    int n = 0;
    for (const auto kind : testing_support::allLinkKinds()) {
        const QString id = QStringLiteral("s%1").arg(n++);
        addSet(id);
        // The link is planted at the path of the temporary file beside queue.json, where a plain
        // write would follow it to the target outside.
        outside.plant(queue().queueFile() + QStringLiteral(".tmp"), kind);
        queue().enqueue(AgentKind::claude, {}, project, id);
        // The new id must be in the file, so the queue may not avoid the link by giving up the
        // write.
        EXPECT_TRUE(testing_support::readFile(queue().queueFile()).contains(id.toUtf8()));
        EXPECT_TRUE(outside.untouched()) << testing_support::linkKindName(kind);
    }
}

TEST(SetJobJson, RoundTripAndLenientReading)
{
    SetJob job;
    job.project = QStringLiteral("/p");
    job.set = QStringLiteral("s1");
    job.mode = RunMode::shorts;
    job.shorts = 3;
    job.agent = AgentKind::koda;
    job.queuedAt = QDateTime(QDate(2026, 12, 14), QTime(9, 30));
    // Compares the exact text, so the key names, their order and the time format (local, with
    // milliseconds and no zone) are fixed; empty fields are written too.
    EXPECT_EQ(support::dumpJson(job.toJson()),
              QByteArray(R"({"project":"/p","set":"s1","mode":"shorts","extra":"","shorts":3,"agent":"koda",)"
                         R"("model":"","after":"","queued_at":"2026-12-14T09:30:00.000"})"));
    const auto back = SetJob::fromJson(job.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->queuedAt, job.queuedAt);
    EXPECT_EQ(back->mode, RunMode::shorts);

    // Unknown names fall back to the defaults, full and Claude; 2.9 is cut to 2 and not rounded; a
    // missing time becomes the current one, checked within five seconds.
    const auto odd = SetJob::fromJson(*support::parseJson(QByteArray(R"({"project":"/p","set":"s","mode":"x","agent":"gpt","shorts":2.9})")));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->mode, RunMode::full);
    EXPECT_EQ(odd->agent, AgentKind::claude);
    EXPECT_EQ(odd->shorts, 2);
    EXPECT_LE(qAbs(odd->queuedAt.secsTo(QDateTime::currentDateTime())), 5);
    // A job without its set, or an element that is not an object, gives nothing and does not
    // throw.
    EXPECT_FALSE(SetJob::fromJson(*support::parseJson(QByteArray(R"({"project":"/p"})"))));
    EXPECT_FALSE(SetJob::fromJson(support::Json::array()));
    // A number written as a string throws, unlike a missing one. The restore relies on this to
    // tell an unreadable job from a default.
    EXPECT_THROW(SetJob::fromJson(*support::parseJson(QByteArray(R"({"project":"/p","set":"s","shorts":"2"})"))),
                 std::invalid_argument);
}

// A set this copy ran when it ended that another copy has run since (its agent lives, as
// it started): the restore leaves it running there and takes no job for it.
TEST_F(SetQueueTest, RestoreLeavesASetAnotherCopyRunsNowAsItIs)
{
    // A real process is needed, because the queue looks up the pid among the live processes and
    // compares its start time. Ten minutes of sleep outlast the test.
    QProcess agent;
    agent.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(agent.waitForStarted());
    addSet(QStringLiteral("run"), SetStatus::running);
    ProjectStore::of(project).updateSet(QStringLiteral("run"), [&](VideoSet s) {
        // The pid alone is not enough: the start time beside it tells this process from a later
        // one that was given the same number.
        s.pid = agent.processId();
        s.pidStarted = platform::processStartMs(agent.processId()).value_or(0);
        return s;
    });
    SetJob job;
    job.project = project;
    job.set = QStringLiteral("run");
    job.queuedAt = QDateTime::currentDateTime();
    testing_support::writeFile(queue().queueFile(), support::dumpJson(support::Json::array({job.toJson()})));
    await(queue().restore());
    EXPECT_EQ(stored(QStringLiteral("run")), SetStatus::running);
    EXPECT_TRUE(queue().jobs().isEmpty());
    EXPECT_TRUE(queue().runsElsewhere(project, *ProjectStore::of(project).setById(QStringLiteral("run"))));
    agent.kill();
    agent.waitForFinished();
}

TEST_F(SetQueueTest, RestoreMarksRunningInterruptedAndPausesForWaitingJobs)
{
    addSet(QStringLiteral("run"), SetStatus::running);
    addSet(QStringLiteral("q1"));
    addSet(QStringLiteral("q2"));
    addSet(QStringLiteral("done"), SetStatus::done);
    support::Json array = support::Json::array();
    // Only q1 and q2 should come back: "run" becomes interrupted, "gone" has no stored set, and
    // "done" is no longer queued. The bad entries stand between the good ones, so a restore that
    // gave up early would lose q2.
    for (const char* id : {"run", "q1", "gone", "q2", "done"}) {
        SetJob job;
        job.project = project;
        job.set = QString::fromLatin1(id);
        job.queuedAt = QDateTime::currentDateTime();
        array.push_back(job.toJson());
    }
    SetJob moved;
    // This project's folder was never made, as after a move; its job must be dropped without
    // disturbing the rest.
    moved.project = dir.filePath(QStringLiteral("moved"));
    moved.set = QStringLiteral("x");
    array.push_back(moved.toJson());
    testing_support::writeFile(queue().queueFile(), support::dumpJson(array));

    await(queue().restore());
    EXPECT_TRUE(queue().paused());
    ASSERT_EQ(queue().waiting().size(), 2);
    EXPECT_EQ(queue().waiting()[0]->set, QStringLiteral("q1"));
    EXPECT_EQ(stored(QStringLiteral("run")), SetStatus::interrupted);
    // Restored jobs must not start agents by themselves; they wait for resumeQueue.
    EXPECT_TRUE(fake.started.isEmpty());
    await(queue().restore()); // only once
    EXPECT_EQ(queue().jobs().size(), 2);

    queue().resumeQueue();
    EXPECT_FALSE(queue().paused());
    EXPECT_FALSE(fake.started.isEmpty());
    // The file now mirrors the active jobs.
    const auto written = support::readJsonFile(queue().queueFile(), 64 << 20);
    ASSERT_TRUE(written);
    // Running and queued jobs are both active and both stay in the file, so q1 and q2 count
    // however many of them have started; the dropped entries are gone.
    EXPECT_EQ(written->size(), 2u);
}

// A second running copy of the program leaves the first one's queue.json alone: it takes
// none of its jobs, does not mark the set the first one runs interrupted, and does not
// write its own list over the file. The file's lock is what the first copy holds.
TEST_F(SetQueueTest, AnotherCopysQueueFileIsNeitherTakenNorOverwritten)
{
    addSet(QStringLiteral("run"), SetStatus::running);
    addSet(QStringLiteral("q1"));
    support::Json array = support::Json::array();
    for (const char* id : {"run", "q1"}) {
        SetJob job;
        job.project = project;
        job.set = QString::fromLatin1(id);
        array.push_back(job.toJson());
    }
    testing_support::writeFile(queue().queueFile(), support::dumpJson(array));
    const QByteArray kept = testing_support::readFile(queue().queueFile());
    // Stands in for the other program. A QLockFile belongs to its object, so this one keeps the
    // queue out although both are in the same process.
    QLockFile firstCopy(queue().queueFile() + QStringLiteral(".lock"));
    ASSERT_TRUE(firstCopy.tryLock(0));

    await(queue().restore());
    EXPECT_TRUE(queue().jobs().isEmpty());
    EXPECT_FALSE(queue().paused());
    EXPECT_EQ(stored(QStringLiteral("run")), SetStatus::running);
    // The second copy still works with its own jobs in memory; only the file is closed to it, as
    // the unchanged bytes below show.
    queue().enqueue(AgentKind::claude, {}, project, addSet(QStringLiteral("mine")).id);
    EXPECT_EQ(queue().jobs().size(), 1);
    EXPECT_EQ(testing_support::readFile(queue().queueFile()), kept);

    // The copy that holds the file restores it and keeps it up to date.
    firstCopy.unlock();
    // A restore runs once, so the queue has to be reset before it reads the file again.
    await(queue().reset());
    await(queue().restore());
    EXPECT_EQ(stored(QStringLiteral("run")), SetStatus::interrupted);
    // Its journal says the run was cut off.
    const QList<data::LogLine> journal = ProjectStore::of(project).logTailAt(QStringLiteral("run"));
    ASSERT_FALSE(journal.isEmpty());
    EXPECT_EQ(journal.last().line, "✗ The run was cut off: the program ended while the agent worked");
    // Only q1 waits: "mine" never reached the file, and the reset dropped it from memory.
    EXPECT_EQ(queue().waiting().size(), 1);
    queue().resumeQueue();
    EXPECT_NE(testing_support::readFile(queue().queueFile()), kept);
}

// What no running copy made at queue.json.lock: a pipe or a link is never opened (the
// start would wait on the pipe for ever) and keeps the queue off; an empty or damaged lock,
// as a crash leaves it, is taken over and the queue restored.
TEST_F(SetQueueTest, ALockThatNoCopyHoldsIsNeitherWaitedOnNorKeptForEver)
{
    addSet(QStringLiteral("q1"));
    SetJob job;
    job.project = project;
    job.set = QStringLiteral("q1");
    support::Json array = support::Json::array();
    array.push_back(job.toJson());
    const QString lock = queue().queueFile() + QStringLiteral(".lock");
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    // The text has the form of a real lock file (pid, program, host), so a queue that followed the
    // link would find something it could read and take over. The last check shows it was left
    // unchanged.
    testing_support::writeFile(elsewhere, "12345\nclipforge\nhost\n");
    struct Case {
        const char* name;
        std::function<void()> plant;
        // Whether the queue should get the lock; the waiting count and holdsQueueFile must both
        // agree with it.
        bool restored;
    };
    const Case cases[] = {
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0); }, false},
        {"a link", [&] { ASSERT_TRUE(QFile::link(elsewhere, lock)); }, false},
        {"an empty file", [&] { testing_support::writeFile(lock, ""); }, true},
        {"damaged text", [&] { testing_support::writeFile(lock, "not a lock"); }, true},
    };
    for (const Case& c : cases) {
        // Each case begins with an empty queue that may restore again, and with the lock of the
        // case before it removed.
        await(queue().reset());
        QFile::remove(lock);
        testing_support::writeFile(queue().queueFile(), support::dumpJson(array));
        c.plant();
        // For the pipe, returning at all is part of the test: opening a pipe that nobody writes to
        // would block here.
        await(queue().restore());
        EXPECT_EQ(queue().waiting().size(), c.restored ? 1 : 0) << c.name;
        EXPECT_EQ(queue().holdsQueueFile(), c.restored) << c.name;
    }
    EXPECT_EQ(testing_support::readFile(elsewhere), "12345\nclipforge\nhost\n");
    await(queue().reset());
    QFile::remove(lock);
}

TEST_F(SetQueueTest, RestoreSkipsOnlyAnUnreadableJob)
{
    for (const char* id : {"q1", "q2", "q3"})
        addSet(QString::fromLatin1(id));
    support::Json array = support::Json::array();
    for (const char* id : {"q1", "q2", "q3"}) {
        SetJob job;
        job.project = project;
        job.set = QString::fromLatin1(id);
        array.push_back(job.toJson());
    }
    // A string where a number belongs makes SetJob::fromJson throw. The bad job is in the middle,
    // so q3 comes back only if the restore goes on after the error.
    array[1]["shorts"] = "3";
    testing_support::writeFile(queue().queueFile(), support::dumpJson(array));
    await(queue().restore());
    ASSERT_EQ(queue().waiting().size(), 2);
    EXPECT_EQ(queue().waiting()[0]->set, QStringLiteral("q1"));
    EXPECT_EQ(queue().waiting()[1]->set, QStringLiteral("q3"));
    EXPECT_TRUE(queue().paused());
}

// queue.json nested far too deep or over its cap restores nothing; a job with a million
// keys is restored, and twice the keys cost the reader about twice the work.
TEST_F(SetQueueTest, RestoreReadsQueueFileWithinTheReaderLimits)
{
    addSet(QStringLiteral("q1"));
    SetJob job;
    job.project = project;
    job.set = QStringLiteral("q1");
    QByteArray element = support::dumpJson(job.toJson());
    // Drops the closing brace, so that each text below can add a key or close the object itself.
    element.chop(1);
    // Returns how many jobs a fresh restore of `text` leaves waiting; the reset allows the restore
    // to run again.
    const auto restored = [&](const QByteArray& text) {
        testing_support::writeFile(queue().queueFile(), text);
        await(queue().reset());
        await(queue().restore());
        return queue().waiting().size();
    };
    EXPECT_EQ(restored(testing_support::deepJson(100'000)), 0);
    // The padding is blanks as large as the whole cap, so the JSON itself stays valid and only its
    // size can be the reason for refusing it.
    EXPECT_EQ(restored('[' + element + '}' + QByteArray(SetQueue::maxQueueFileBytes, ' ') + ']'), 0);
    qint64 work[2] = {};
    for (int i = 0; i < 2; ++i) {
        // The shift doubles the keys: 500,000 in the first pass and 1,000,000 in the second.
        const QByteArray text = '[' + element + ",\"extra\":" + testing_support::wideJson(500'000 << i) + "}]";
        // The job must be restored in both passes, or the ratio below would compare reads that
        // broke off early.
        work[i] = testing_support::jsonKeyChecksOf([&] { EXPECT_EQ(restored(text), 1); });
    }
    EXPECT_NEAR(double(work[1]) / double(work[0]), 2.0, 0.2);
}

TEST_F(SetQueueTest, RestoreOfNothingLeavesQueueRunning)
{
    // Valid JSON, but an object and not a list of jobs. With nothing to wait for, the queue must
    // not come up paused.
    testing_support::writeFile(queue().queueFile(), "{}");
    await(queue().restore());
    EXPECT_FALSE(queue().paused());
    EXPECT_TRUE(queue().jobs().isEmpty());
}

TEST_F(SetQueueTest, StopWorkForQuitEndsRunningWorkAndKeepsQueuedJobs)
{
    AppSettings::instance().setMaxAgents(1);
    queue().enqueue(AgentKind::claude, {}, project, addSet(QStringLiteral("a")).id);
    queue().enqueue(AgentKind::claude, {}, project, addSet(QStringLiteral("b")).id);
    // A render job of another tag waits behind a slow one.
    RenderSubmitOptions slow;
    // Long enough that neither render can end by itself before the quit cancels it.
    slow.command = QStringLiteral("sleep 30");
    const auto first = RenderQueue::instance().submit(std::nullopt, dir.path(), QStringLiteral("slow"),
                                                       QStringLiteral("other"), slow);
    const auto second = RenderQueue::instance().submit(std::nullopt, dir.path(), QStringLiteral("next"),
                                                        QStringLiteral("other"), slow);
    ASSERT_TRUE(spinUntil([&] { return first->status == RenderStatus::running; }));

    await(stopWorkForQuit());
    ASSERT_TRUE(spinUntil([&] { return !queue().jobFor(project, QStringLiteral("a"))->active(); }));
    // Gives a start that was wrongly set off by the end of "a" the chance to happen before the
    // list is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(queue().jobFor(project, QStringLiteral("a"))->status, SetStatus::stopped);
    EXPECT_EQ(fake.started, QStringList{QStringLiteral("a")}); // nothing else started meanwhile
    EXPECT_EQ(queue().jobFor(project, QStringLiteral("b"))->status, SetStatus::queued);
    ASSERT_TRUE(spinUntil([&] { return first->status == RenderStatus::canceled; }));
    EXPECT_EQ(first->error, QStringLiteral("app closed"));
    // The second render never ran, yet it must end with the same reason and not stay waiting.
    EXPECT_EQ(second->error, QStringLiteral("app closed"));
    EXPECT_TRUE(queue().paused());
    const auto written = support::readJsonFile(queue().queueFile(), 64 << 20);
    ASSERT_TRUE(written);
    // The stopped "a" has left the file and "b" has stayed, so the next start offers only "b" to
    // continue.
    ASSERT_EQ(written->size(), 1u);
    EXPECT_EQ(support::jsonString((*written)[0], "set"), QStringLiteral("b"));
    await(queue().reset()); // keep TearDown from starting b
}

// A runner swapped while a job runs (the next test's SetUp, for one) keeps its own closure
// alive until that job ends: the running coroutine still reads its captures.
TEST_F(SetQueueTest, ARunnerReplacedMidJobKeepsItsCapturesUntilTheJobEnds)
{
    // Shared between the test and the closure, so the test can let the job go after the queue has
    // replaced the runner.
    auto release = std::make_shared<bool>(false);
    const QString note = QStringLiteral("kept by the first runner, long enough to live on the heap");
    queue().setRunner([release, note](SetQueue&, std::shared_ptr<SetJob> job) -> QCoro::Task<void> {
        while (!*release)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        // Reads a capture after the last pause, when the runner has already been replaced. A
        // closure destroyed too early would show here.
        job->status = note.size() > 10 ? SetStatus::done : SetStatus::failed;
    });
    const auto job = queue().enqueue(AgentKind::claude, {}, project, addSet(QStringLiteral("a")).id);
    ASSERT_TRUE(spinUntil([&] { return job->status == SetStatus::running; }));
    // The suspended coroutine refers to the closure and holds no copy of its captures, so this
    // assignment would leave it with dangling ones unless the queue kept the old closure.
    queue().setRunner(fake.runner());
    *release = true;
    ASSERT_TRUE(spinUntil([&] { return !job->active(); }));
    EXPECT_EQ(job->status, SetStatus::done);
}

// The job's log and the set's run log are bounded in bytes, and a burst of lines reaches
// the store in one batch rather than one write per line.
TEST_F(SetQueueTest, LogLinesAreCutBoundedAndWrittenInBatches)
{
    addSet(QStringLiteral("a"));
    addSet(QStringLiteral("b"));
    const auto job = queue().enqueue(AgentKind::claude, {}, project, QStringLiteral("a"));
    // Sixty lines of 9 MB.
    const QString huge(9'000'000, u'x');
    // Uncut, these lines would take 540 MB as UTF-8 and twice that as QString, which stores two
    // bytes per character; hence the doubling in the sum below.
    for (int i = 0; i < 60; ++i)
        queue().log(*job, huge);
    qsizetype kept = 0;
    for (const QString& line : job->log)
        kept += line.size() * 2;
    EXPECT_LE(kept, SetJob::kLogBytes);
    EXPECT_TRUE(job->log.last().endsWith(QString(100, u'x') + u'…'));
    // The ten characters are room for what the job's log puts in front of the text and for the "…"
    // at its end.
    EXPECT_LE(job->log.last().size(), ProjectStore::logLineBytes + 10);
    // Writes at once instead of waiting for the timer. A cut line weighs logLineBytes plus the
    // three bytes of "…" in UTF-8, so the batch keeps as many of them as fit whole into 512 KB.
    queue().writeLog();
    Database& db = ProjectStore::of(project).db();
    const auto number = [&db](const QString& sql) {
        // Gives -1 when the query has no row, which none of the checks below takes for a count.
        Statement s = db.prepare(sql);
        return s.next() ? s.integer(0) : -1;
    };
    // One batch holds the newest of them within its byte cap.
    EXPECT_EQ(number("SELECT COUNT(*) FROM run_log WHERE set_id='a'"),
              SetQueue::kLogBatchBytes / (ProjectStore::logLineBytes + 3));
    // The cast to BLOB makes SQLite's length count bytes; on text it would count characters.
    EXPECT_LE(number("SELECT SUM(length(CAST(line AS BLOB))) FROM run_log WHERE set_id='a'"), SetQueue::kLogBatchBytes);

    // Ten thousand short lines at once: one batch (one time stamp), the newest the store keeps.
    const auto burst = queue().enqueue(AgentKind::claude, {}, project, QStringLiteral("b"));
    for (int i = 0; i < 10000; ++i)
        queue().log(*burst, QStringLiteral("line %1").arg(i));
    EXPECT_EQ(number("SELECT COUNT(*) FROM run_log WHERE set_id='b'"), 0); // not written line by line
    // The write comes from the timer, at most 250 ms after the burst, so the event loop has to run
    // for it.
    ASSERT_TRUE(spinUntil([&] { return number("SELECT COUNT(*) FROM run_log WHERE set_id='b'") > 0; }));
    EXPECT_EQ(number("SELECT COUNT(DISTINCT at) FROM run_log WHERE set_id='b'"), 1);
    // Of the 10,000 lines only the newest logKeep are stored; the last line checked below shows
    // that the old ones were dropped and not the new ones.
    EXPECT_EQ(number("SELECT COUNT(*) FROM run_log WHERE set_id='b'"), ProjectStore::logKeep);
    const QList<LogLine> tail = ProjectStore::of(project).logTailAt(QStringLiteral("b"));
    EXPECT_EQ(tail.last().line, QStringLiteral("line 9999"));
    // Short lines meet the limit on their number long before the byte limit that held the 9 MB
    // lines, so both bounds of the job's own log are covered.
    EXPECT_EQ(burst->log.size(), SetJob::kLogLimit);
}
