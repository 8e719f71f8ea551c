// The quit sequence in a process of its own: a set's agent (the stand-in claude) runs with
// a render job in the queue, the window's close button is pressed 0.3 s after that render
// started and the confirmation is answered; the process must end, the set read stopped
// with its "■" line and its job be gone from queue.json, and no child be left running.
// Each run is this test executable started again as the program (QuitRunChild.Program).
#include "app/core/app_settings.h"
#include "app/data/project_store.h"
#include "app/services/promo/render/render_queue.h"
#include "app/services/promo/sets/set_queue.h"
#include "app/ui/desktop/clipforge_app.h"
#include "support/json.h"
#include "testing/settings_in.h"
#include "testing/stand_in_claude.h"
#include "testing/test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace core;
using namespace data;
using namespace models;
using namespace promo;

namespace quit_run_test {

// The processes still running whose parent is this one (orphans come here: this process
// is their subreaper), other than `except`.
QStringList runningChildren(qint64 except)
{
    QStringList found;
    const QString self = QString::number(getpid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        if (pid == QString::number(except) || !stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromUtf8(stat.readAll());
        const QStringList fields = line.mid(line.lastIndexOf(u')') + 2).split(u' ');
        if (fields.size() > 1 && fields[1] == self && fields[0] != u"Z")
            found << pid + u' ' + line.section(u'(', 1).section(u')', 0, 0);
    }
    return found;
}

class QuitRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("CF_QUIT_RUN_TESTS") != "1")
            GTEST_SKIP() << "run by the ctest entry app_ui_desktop_quit_run";
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
            GTEST_SKIP() << "ffmpeg or node missing";
        ASSERT_TRUE(testing_support::installStandInClaude(root.filePath(QStringLiteral("standin"))));
        env = std::make_unique<testing_support::StandInAgentEnv>(root.filePath(QStringLiteral("standin")),
                                                                 root.filePath(QStringLiteral("home")));
        testing_support::writeFile(root.filePath(QStringLiteral("standin/mode")), "hang");
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }
    void TearDown() override
    {
        prctl(PR_SET_CHILD_SUBREAPER, 0);
        env.reset();
    }

    // One program run in a fresh profile; `twice` presses the close button twice at once.
    void quitDuringRender(int run, bool twice)
    {
        SCOPED_TRACE("run " + std::to_string(run));
        QTemporaryDir profile;
        const QString project = profile.filePath(QStringLiteral("product"));
        {
            QDir().mkpath(project);
            AppSettings::instance().load(testing_support::settingsIn(profile.path()));
            AppSettings::instance().setWizardDone(true);
            VideoSet set;
            set.id = QStringLiteral("s1");
            set.created = QDateTime::currentDateTime();
            set.lang = QStringLiteral("en");
            set.dir = QDir(ProjectStore::of(project).setsDir()).filePath(set.id);
            ProjectStore::of(project).saveSet(set);
            ProjectStore::closeAll();
        }
        QProcess program;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("CF_QUIT_CHILD"), profile.path());
        e.insert(QStringLiteral("CF_QUIT_TWICE"), twice ? QStringLiteral("1") : QString());
        program.setProcessEnvironment(e);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=QuitRunChild.Program")});
        ASSERT_TRUE(program.waitForStarted());
        const qint64 pid = program.processId();
        const bool ended = program.waitForFinished(60000); // generous: a loaded machine
        if (!ended) {
            program.kill();
            program.waitForFinished();
        }
        ASSERT_TRUE(ended) << "the program did not end after its quit";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        const QByteArray out = program.readAllStandardOutput();
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();

        ProjectStore& store = ProjectStore::of(project);
        const std::optional<VideoSet> set = store.setById(QStringLiteral("s1"));
        ASSERT_TRUE(set);
        EXPECT_EQ(set->status, SetStatus::stopped);
        EXPECT_EQ(set->pid, 0);
        const QList<LogLine> log = store.logTailAt(QStringLiteral("s1"));
        ASSERT_FALSE(log.isEmpty());
        EXPECT_EQ(log.last().line, QStringLiteral("■"));
        ProjectStore::closeAll();
        const auto queued = support::readJsonFile(profile.filePath(QStringLiteral("data/queue.json")));
        ASSERT_TRUE(queued);
        EXPECT_TRUE(queued->empty()) << support::dumpJson(*queued).toStdString();

        // Orphans reach this process within moments of the program's end.
        QStringList left;
        testing_support::spinUntil([&] { return (left = runningChildren(pid)).isEmpty(); }, 3000);
        EXPECT_TRUE(left.isEmpty()) << left.join(u", ").toStdString();
    }

    QTemporaryDir root;
    std::unique_ptr<testing_support::StandInAgentEnv> env;
};

TEST_F(QuitRun, QuitDuringARenderEndsTheProgram)
{
    for (int run = 0; run < 20 && !HasFatalFailure(); ++run)
        quitDuringRender(run, false);
}

TEST_F(QuitRun, TwoQuitsInQuickSuccessionEndItOnce)
{
    for (int run = 0; run < 3 && !HasFatalFailure(); ++run)
        quitDuringRender(run, true);
}

// The program of one run: the window, the set's job, and the close button 0.3 s after the
// first render job started, its confirmation answered with Quit.
TEST(QuitRunChild, Program)
{
    const QString profile = qEnvironmentVariable("CF_QUIT_CHILD");
    if (profile.isEmpty())
        GTEST_SKIP() << "started by QuitRun";
    AppSettings::instance().load(testing_support::settingsIn(profile));
    auto* window = new ui::ClipforgeApp;
    window->show();
    SetQueue::instance().enqueue(AgentKind::claude, {}, QDir(profile).filePath(QStringLiteral("product")),
                                 QStringLiteral("s1"));
    const bool twice = qEnvironmentVariable("CF_QUIT_TWICE") == u"1";
    QTimer watch;
    bool closing = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!closing && !RenderQueue::instance().running().isEmpty()) {
            closing = true;
            QTimer::singleShot(300, window, [window, twice] {
                window->close();
                if (twice)
                    window->close();
            });
        }
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* quit = w->findChild<QAbstractButton*>(QStringLiteral("confirmButton")); quit && quit->isVisible())
                quit->click();
    });
    watch.start(20);
    EXPECT_EQ(ui::ClipforgeApp::run(window), 0);
}

} // namespace quit_run_test
