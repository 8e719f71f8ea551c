// Whole rounds with a stand-in `claude` first on PATH, the real render queue, the
// installed node tools and real ffmpeg.
#include "app/core/app_settings.h"
#include "app/data/lost_projects.h"
#include "app/data/project_store.h"
#include "app/services/project_relocation.h"
#include "app/services/promo/render/render_queue.h"
#include "app/services/promo/sets/set_job_rounds.h"
#include "app/services/promo/sets/set_queue.h"
#include "testing/settings_in.h"
#include "testing/stand_in_claude.h"
#include "testing/stored_set.h"
#include "testing/base/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>

using namespace core;
using namespace data;
using namespace models;
using namespace promo;

using testing_support::await;
using testing_support::readFile;
using testing_support::spinUntil;
using testing_support::writeFile;

namespace {

class SetRoundsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root = new QTemporaryDir;
        const QString bin = root->filePath(QStringLiteral("standin"));
        ASSERT_TRUE(testing_support::installStandInClaude(bin));
        env = new testing_support::StandInAgentEnv(bin, root->filePath(QStringLiteral("home")));
    }
    // The environment goes first because its paths lie inside root, whose deletion removes the
    // folder.
    static void TearDownTestSuite()
    {
        delete env;
        delete root;
    }
    void SetUp() override
    {
        // A "go" left by an earlier test would release the late helper too soon, and an old
        // late.txt would satisfy the wait for a new one.
        for (const char* name : {"go", "late.txt"})
            QFile::remove(standIn(name));
        // GTEST_SKIP returns from SetUp here, but TearDown still runs, so it must cope with a
        // project that was not set up.
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
            GTEST_SKIP() << "ffmpeg or node missing";
        AppSettings::instance().load(testing_support::settingsIn(dir.path()));
        // One agent at a time by default; the test of the lost project raises this to 2.
        AppSettings::instance().setMaxAgents(1);
        project = dir.filePath(QStringLiteral("product"));
        QDir().mkpath(project);
        // Jobs from before must be over before the queue is pointed at this test's own file and
        // given the real round runner.
        testing_support::await(SetQueue::instance().reset());
        SetQueue::instance().setQueueFile(dir.filePath(QStringLiteral("data/queue.json")));
        SetQueue::instance().setRunner(runSetJob);
        testing_support::saveNewSet(project, QStringLiteral("s1"));
    }
    void TearDown() override
    {
        // Order matters: the set runs end first, then the render jobs that remain, and the stores
        // close last, once the runs that write to them are over. The temporary folder outlives all
        // this, as members are destroyed after TearDown.
        testing_support::await(SetQueue::instance().reset());
        testing_support::await(RenderQueue::instance().cancelAll(QStringLiteral("test ended")));
        ProjectStore::closeAll();
    }
    static QString standIn(const char* name)
    {
        return qEnvironmentVariable("STANDIN_DIR") + u'/' + QString::fromLatin1(name);
    }
    // Built from the project's path as it was at setup. A test that renames the folder can
    // therefore still find the jobs made under the old path.
    QString tag() const { return project + QStringLiteral("::s1"); }
    // Keeps the order of the queue, which the tests rely on when they index: in a run, the first
    // job is the one that finishes and the second the one left running. Ended jobs stay listed, so
    // counts add up over the runs of a test.
    QList<RenderJobPtr> tagged() const
    {
        QList<RenderJobPtr> out;
        for (const auto& j : RenderQueue::instance().jobs())
            if (j->tag == tag())
                out << j;
        return out;
    }
    static void mode(const char* m) { writeFile(standIn("mode"), m); }
    // The set's job with its agent waiting and its render job running; null when that
    // did not come within a minute.
    std::shared_ptr<SetJob> hangingWithARender()
    {
        mode("hang");
        const auto job = SetQueue::instance().enqueue(AgentKind::claude, {}, project, QStringLiteral("s1"));
        // Two jobs with the second one running means the agent has got past its first render and
        // hangs on the next. The size is tested first, so jobs[1] is not read too early.
        const bool under = spinUntil([&] {
            const auto jobs = tagged();
            return jobs.size() == 2 && jobs[1]->status == RenderStatus::running;
        }, 60000);
        return under ? job : nullptr;
    }
    // A timeout is reported with EXPECT and the job is still returned, so the caller can print its
    // log with the failed status.
    std::shared_ptr<SetJob> runToEnd()
    {
        auto job = SetQueue::instance().enqueue(AgentKind::claude, {}, project, QStringLiteral("s1"));
        EXPECT_TRUE(spinUntil([&] { return !job->active(); }, 60000));
        return job;
    }

    // Raw pointers, so that TearDownTestSuite decides when and in which order they go, not the end
    // of the program.
    static inline QTemporaryDir* root = nullptr;
    static inline testing_support::StandInAgentEnv* env = nullptr;
    QTemporaryDir dir;
    QString project;
};

} // namespace

TEST_F(SetRoundsTest, DoneRunRendersThroughQueueAndImports)
{
    mode("done");
    QStringList finished;
    SetQueue::instance().finishListeners << [&](const QString&, const QString& set, SetStatus status) {
        finished << set + u':' + setStatusName(status);
    };
    const auto job = runToEnd();
    EXPECT_EQ(job->status, SetStatus::done) << job->log.join(u'\n').toStdString();
    // The whole list is compared, so a second finish notice for the same run would fail too.
    EXPECT_EQ(finished, QStringList{QStringLiteral("s1:done")});

    ProjectStore& store = ProjectStore::of(project);
    const VideoSet set = *store.setById(QStringLiteral("s1"));
    EXPECT_EQ(set.status, SetStatus::done);
    EXPECT_EQ(set.title, QStringLiteral("Main video")); // the main video's title names the set
    EXPECT_EQ(set.sessionId, QStringLiteral("6f1c2a0e-0000-4000-8000-000000000001"));
    EXPECT_DOUBLE_EQ(set.cost, 0.25);
    // The pid is kept only while the agent runs, so an ended set must not point at a process.
    EXPECT_EQ(set.pid, 0);
    const auto videos = store.videos(QStringLiteral("s1"));
    ASSERT_EQ(videos.size(), 1);
    EXPECT_EQ(videos[0].title, QStringLiteral("Main video"));

    QStringList log;
    // These lines come from the store, not from the job's memory, and are compared whole. Lines of
    // job->log are matched by their ending elsewhere, as they carry a prefix.
    for (const auto& line : store.logTailAt(QStringLiteral("s1")))
        log << line.line;
    EXPECT_EQ(log.first(), QStringLiteral("▶ Claude Code"));
    EXPECT_EQ(log.last(), QStringLiteral("✓ All done"));

    // The render jobs carried the set's tag; the one left running was ended.
    const QList<RenderJobPtr> jobs = tagged();
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_EQ(jobs[0]->status, RenderStatus::done);
    EXPECT_EQ(jobs[1]->status, RenderStatus::canceled);
    // The error tells why the job was cancelled: "agent finished" here, "set stopped" when the set
    // itself is stopped.
    EXPECT_EQ(jobs[1]->error, QStringLiteral("agent finished"));

    // The agent saw the queue and the set's identity in its environment.
    const QString text = QString::fromUtf8(readFile(standIn("env.txt")));
    // The tag is what ties a render request to this set, so it must equal tag() exactly. For the
    // queue's address only the host is checked, as the port can differ between runs.
    EXPECT_TRUE(text.contains(QStringLiteral("CF_TAG=") + tag()));
    EXPECT_TRUE(text.contains(QStringLiteral("CF_QUEUE=http://127.0.0.1:")));
}

TEST_F(SetRoundsTest, ARenderAskedForAfterTheAgentEndedNeverRuns)
{
    // The agent's helper delivers its request only once the run is over and its jobs
    // were cancelled.
    mode("late");
    const auto job = runToEnd();
    EXPECT_EQ(job->status, SetStatus::done) << job->log.join(u'\n').toStdString();
    // Both jobs of the run are in the list before the helper is released, so the late one can only
    // be the third.
    ASSERT_EQ(tagged().size(), 2);
    // Creating this file lets the helper send its request; late.txt then holds the exit code of
    // its ffmpeg.
    writeFile(standIn("go"), "");
    ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(standIn("late.txt")); }, 30000));
    EXPECT_EQ(readFile(standIn("late.txt")).trimmed(), "1"); // the substitute ffmpeg failed
    const QList<RenderJobPtr> jobs = tagged();
    // The late request is refused but still recorded, which lets the queue show why it did not
    // run.
    ASSERT_EQ(jobs.size(), 3);
    EXPECT_EQ(jobs[2]->status, RenderStatus::canceled);
    EXPECT_EQ(jobs[2]->error, QStringLiteral("agent finished"));
    // Canceled alone could also mean a job that was cut short. No start time proves that it never
    // ran.
    EXPECT_FALSE(jobs[2]->startedAt.isValid());

    // The next run of the set has its tag open again.
    mode("done");
    const auto again = runToEnd();
    EXPECT_EQ(again->status, SetStatus::done) << again->log.join(u'\n').toStdString();
    // Three jobs from before plus two of this run make 5, so index 3 is the first job of the new
    // run.
    EXPECT_EQ(tagged().size(), 5);
    EXPECT_EQ(tagged()[3]->status, RenderStatus::done);
}

TEST_F(SetRoundsTest, ResetEndsARunningSetWithItsRenders)
{
    const auto job = hangingWithARender();
    ASSERT_TRUE(job);
    // Waiting for the reset matters: the checks below hold only once the run has really ended. The
    // set queue is then empty, while the render queue keeps its cancelled job for tagged() to
    // find.
    await(SetQueue::instance().reset());
    EXPECT_FALSE(job->active());
    EXPECT_TRUE(SetQueue::instance().jobs().isEmpty());
    EXPECT_EQ(tagged()[1]->status, RenderStatus::canceled);
    EXPECT_EQ(tagged()[1]->error, QStringLiteral("set stopped"));
}

// The project folder moves while its agent runs with a render job under way: the run and
// its job end (the agent's process tree too), nothing is made at the old path, another
// project's set renders at once, and the set reads moved once its new place is chosen.
TEST_F(SetRoundsTest, ALostProjectsRunEndsAndFreesTheQueueForTheOthers)
{
    AppSettings::instance().setMaxAgents(2);
    const auto job = hangingWithARender();
    ASSERT_TRUE(job);
    // Read while the project is still in place; after the rename the store has no folder at this
    // path.
    const qint64 agentPid = ProjectStore::of(project).setById(QStringLiteral("s1"))->pid;
    const QString moved = project + QStringLiteral(" moved");
    ASSERT_TRUE(QDir().rename(project, moved));

    // Nothing here stops the job or resets the queue: the run has to notice the missing folder by
    // itself.
    ASSERT_TRUE(spinUntil([&] { return !job->active(); }, 30000));
    EXPECT_EQ(job->status, SetStatus::interrupted);
    EXPECT_TRUE(job->log.last().endsWith(QStringLiteral("✗ The project folder was moved or deleted")));
    // The render queue ends the job on its own once the project is lost: it may end after the run.
    EXPECT_TRUE(spinUntil([&] { return tagged()[1]->status == RenderStatus::canceled; }, 30000));
    EXPECT_EQ(tagged()[1]->error, QLatin1String(RenderQueue::projectLostError));
    EXPECT_TRUE(RenderQueue::instance().running().isEmpty());
    // Signal 0 sends nothing and only asks whether the process exists. The guard is needed because
    // kill with pid 0 addresses the test's own process group, which exists for as long as the test
    // runs, so the wait would fail.
    if (agentPid > 0)
        EXPECT_TRUE(spinUntil([&] { return ::kill(pid_t(agentPid), 0) != 0; }, 5000));
    // Neither the ending run nor the cancelled render may create the old folder again, for example
    // while saving a status or a log.
    EXPECT_FALSE(QFileInfo::exists(project));

    const QString other = dir.filePath(QStringLiteral("other"));
    QDir().mkpath(other);
    testing_support::saveNewSet(other, QStringLiteral("s2"));
    mode("done");
    // Enqueued while the first project is still lost, so a slot or render still held by the dead
    // run would keep this set from finishing.
    const auto next = SetQueue::instance().enqueue(AgentKind::claude, {}, other, QStringLiteral("s2"));
    ASSERT_TRUE(spinUntil([&] { return !next->active(); }, 60000));
    EXPECT_EQ(next->status, SetStatus::done) << next->log.join(u'\n').toStdString();

    ASSERT_TRUE(services::relocateProject(project, moved).ok);
    // Read through a store opened at the new place. The set stays interrupted, but its error now
    // says that the project was moved, and the pid of the dead agent is cleared.
    const VideoSet there = *ProjectStore::of(moved).setById(QStringLiteral("s1"));
    EXPECT_EQ(there.status, SetStatus::interrupted);
    EXPECT_EQ(there.error, QLatin1String(ProjectStore::movedError));
    EXPECT_EQ(there.pid, 0);
    EXPECT_FALSE(QFileInfo::exists(project));
}

TEST_F(SetRoundsTest, OneLanguageSetsSeeEarlierDoneSets)
{
    // Built by hand, as it needs what the set made in SetUp lacks: a done status, an earlier
    // creation time and a language.
    VideoSet earlier;
    earlier.id = QStringLiteral("2026-12-01-earlier-en");
    earlier.created = QDateTime::currentDateTime().addDays(-3);
    earlier.lang = QStringLiteral("en");
    earlier.status = SetStatus::done;
    earlier.dir = QDir(ProjectStore::of(project).setsDir()).filePath(earlier.id);
    ProjectStore::of(project).saveSet(earlier);
    mode("done");
    const auto job = runToEnd();
    EXPECT_EQ(job->status, SetStatus::done) << job->log.join(u'\n').toStdString();
    const QString prompt = QString::fromUtf8(readFile(standIn("prompt.txt")));
    EXPECT_TRUE(prompt.contains(earlier.id)) << prompt.toStdString();
}

TEST_F(SetRoundsTest, UsageLimitEndsLimitedWithResumeTimer)
{
    mode("limit");
    const auto job = runToEnd();
    EXPECT_EQ(job->status, SetStatus::limit) << job->log.join(u'\n').toStdString();
    const VideoSet set = *ProjectStore::of(project).setById(QStringLiteral("s1"));
    EXPECT_EQ(set.status, SetStatus::limit);
    EXPECT_TRUE(set.error.contains(QStringLiteral("resets 3pm")));
    const auto at = SetQueue::instance().limitResumeAt();
    ASSERT_TRUE(at);
    // The message says "resets 3pm" and the timer is set a minute later, at 15:01, so the agent
    // isn't started right on the limit's edge.
    EXPECT_EQ(at->time(), QTime(15, 1));
    EXPECT_TRUE(job->log.last().endsWith(QStringLiteral("⏸ ") + set.error));

    // When the timer fires the set comes back in resume mode.
    mode("done");
    // A time already past makes the timer fire at once, so the test needn't wait until 15:01.
    SetQueue::instance().scheduleLimitResume(QDateTime::currentDateTime().addSecs(-60));
    // The limited job stays in the list and the resume adds a new one, hence two. jobFor then has
    // to give the newer of them.
    ASSERT_TRUE(spinUntil([&] { return SetQueue::instance().jobs().size() == 2; }, 5000));
    const auto resumed = SetQueue::instance().jobFor(project, QStringLiteral("s1"));
    EXPECT_EQ(resumed->mode, RunMode::resume);
    ASSERT_TRUE(spinUntil([&] { return !resumed->active(); }, 60000));
    // "(session)" appears only when an id is passed, so the limited round must have stored its
    // session before it ended.
    EXPECT_TRUE(resumed->log.first().endsWith(QStringLiteral("▶ Claude Code · resume (session)")));
}

// A session id that a cloned project.db holds is passed only when it has an agent's shape:
// an option there starts a new session, and the round says so.
TEST_F(SetRoundsTest, AStoredSessionThatIsAnOptionIsNeverPassed)
{
    // The agent is set to claude to match the run. Otherwise the session would be dropped as
    // another agent's, and the check of its shape would not be reached.
    ProjectStore::of(project).updateSet(QStringLiteral("s1"), [](VideoSet s) {
        s.agent = QStringLiteral("claude");
        s.sessionId = QStringLiteral("--dangerously-skip-permissions");
        return s;
    });
    mode("done");
    SetQueue::EnqueueOptions resume;
    // A full run passes no session at all, so only resume mode puts the stored id to the test.
    resume.mode = RunMode::resume;
    auto job = SetQueue::instance().enqueue(AgentKind::claude, {}, project, QStringLiteral("s1"), resume);
    ASSERT_TRUE(spinUntil([&] { return !job->active(); }, 60000));
    EXPECT_EQ(job->status, SetStatus::done) << job->log.join(u'\n').toStdString();
    const QStringList args = QString::fromUtf8(readFile(standIn("args.txt"))).split(u'\n', Qt::SkipEmptyParts);
    // Without this an empty args.txt would let the loop below pass with nothing checked.
    EXPECT_FALSE(args.isEmpty());
    for (const QString& arg : args) {
        EXPECT_FALSE(arg.contains(QStringLiteral("dangerously"))) << arg.toStdString();
        EXPECT_FALSE(arg.startsWith(QStringLiteral("--resume"))) << arg.toStdString();
    }
    EXPECT_TRUE(job->log.join(u'\n').contains(
        QStringLiteral("⚠ The stored agent session id is not one an agent gives — starting a new session")));
}

// A linked work/ folder in the set is refused before the agent starts: nothing runs, nothing
// is written where the link leads.
TEST_F(SetRoundsTest, ALinkedWorkFolderFailsTheRoundBeforeTheAgent)
{
    const QString setDir = ProjectStore::of(project).setDir(QStringLiteral("s1"));
    QDir().mkpath(setDir);
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    // The set folder is real and only work is a link, so the refusal has to come from a check of
    // the folder inside the set.
    ASSERT_TRUE(QFile::link(elsewhere, setDir + QStringLiteral("/work")));
    // SetUp doesn't remove this file, and one left by an earlier test would look as if the agent
    // had started.
    QFile::remove(standIn("args.txt"));
    mode("done");
    const auto job = runToEnd();
    EXPECT_EQ(job->status, SetStatus::failed);
    EXPECT_TRUE(job->log.join(u'\n').contains(QStringLiteral("is a link"))) << job->log.join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(standIn("args.txt")));
    // The folder the link leads to must stay empty, which also rules out files written while the
    // round was being prepared.
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

TEST(ReportSaysLogin, ReadsNewestReportOnly)
{
    QTemporaryDir dir;
    const QString login = dir.filePath(QStringLiteral("a.json"));
    const QString fine = dir.filePath(QStringLiteral("b.json"));
    writeFile(login, R"({"error":"Please run /login"})");
    writeFile(fine, R"({"ok":true})");
    // The path is what follows the marker, so the time in front of it does no harm.
    EXPECT_TRUE(reportSaysLogin({QStringLiteral("10:00: report available at: ") + login}));
    // The older report asks for a login but the newer one doesn't, and the newer one decides. A
    // sign-in problem since solved is thus not reported again.
    EXPECT_FALSE(reportSaysLogin({QStringLiteral("report available at: ") + login,
                                  QStringLiteral("report available at:") + fine}));
    // A report that can't be read counts as no login problem, and so does a log that names none.
    EXPECT_FALSE(reportSaysLogin({QStringLiteral("report available at: /missing/x.json")}));
    EXPECT_FALSE(reportSaysLogin({}));
}
