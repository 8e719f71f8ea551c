// The quit sequence in a process of its own: a set's agent (the stand-in claude) runs with
// a render job in the queue, the window's close button is pressed 0.3 s after that render
// started and the confirmation is answered; the process must end, the set read stopped
// with its "■" line and its job be gone from queue.json, and no child be left running.
// Likewise a Render on the cut screen with the close button pressed at each stage of it
// (installing the tools, queued, rendering, the after-work). Each run is this test
// executable started again as the program (QuitRunChild.Program).
#include "app/core/app_settings.h"
#include "app/core/detached.h"
#include "app/data/project_store.h"
#include "app/services/promo/render/render_queue.h"
#include "app/services/promo/sets/set_queue.h"
#include "app/ui/shell/clipforge_app.h"
#include "app/ui/editing/cut_screen.h"
#include "support/json.h"
#include "testing/settings_in.h"
#include "testing/stand_in_claude.h"
#include "testing/stored_set.h"
#include "testing/base/test_support.h"

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QPushButton>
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
            GTEST_SKIP() << "run by the ctest entry app_ui_shell_quit_run";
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

    // A fresh profile with the project's set s1; with `video`, its main video has a
    // recipe over a 10-second clip.
    static void makeProfile(const QString& profile, bool video)
    {
        const QString project = QDir(profile).filePath(QStringLiteral("product"));
        QDir().mkpath(project);
        AppSettings::instance().load(testing_support::settingsIn(profile));
        AppSettings::instance().setWizardDone(true);
        const VideoSet set = testing_support::saveNewSet(project, QStringLiteral("s1"));
        if (video) {
            QDir().mkpath(set.dir + QStringLiteral("/work/main"));
            QProcess make;
            make.start(QStringLiteral("ffmpeg"), {"-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                                  "testsrc=size=320x180:rate=10:duration=10", "-pix_fmt", "yuv420p",
                                                  set.dir + QStringLiteral("/work/main/source.mp4")});
            ASSERT_TRUE(make.waitForFinished(60000) && make.exitCode() == 0);
            testing_support::writeFile(set.dir + QStringLiteral("/work/main/recipe.json"),
                                       R"({"source":"work/main/source.mp4","duration":10,"size":"320x180","fps":10,)"
                                       R"("output":"video/main.mp4","poster":{"output":"video/main.jpg"},)"
                                       R"("texts":[{"id":"title","text":"Meet","start":1,"end":5}]})");
            SetVideo v;
            v.setId = set.id;
            v.vid = QStringLiteral("main");
            v.file = set.dir + QStringLiteral("/work/main/source.mp4");
            v.recipe = set.dir + QStringLiteral("/work/main/recipe.json");
            v.duration = 10;
            ProjectStore::of(project).saveVideo(v);
        }
        ProjectStore::closeAll();
    }

    // Starts the program in `profile` and waits for its end; false when it did not end.
    static bool runProgram(const QString& profile, const QMap<QString, QString>& vars, qint64& pid)
    {
        QProcess program;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("CF_QUIT_CHILD"), profile);
        for (auto it = vars.begin(); it != vars.end(); ++it)
            e.insert(it.key(), it.value());
        program.setProcessEnvironment(e);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=QuitRunChild.Program")});
        if (!program.waitForStarted())
            return false;
        pid = program.processId();
        const bool ended = program.waitForFinished(60000); // generous: a loaded machine
        if (!ended) {
            program.kill();
            program.waitForFinished();
            return false;
        }
        const QByteArray out = program.readAllStandardOutput();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
        return true;
    }

    static void expectNoChildLeft(qint64 pid)
    {
        // Orphans reach this process within moments of the program's end.
        QStringList left;
        testing_support::spinUntil([&] { return (left = runningChildren(pid)).isEmpty(); }, 3000);
        EXPECT_TRUE(left.isEmpty()) << left.join(u", ").toStdString();
    }

    // One program run in a fresh profile; `twice` presses the close button twice at once.
    void quitDuringRender(int run, bool twice)
    {
        SCOPED_TRACE("run " + std::to_string(run));
        QTemporaryDir profile;
        const QString project = profile.filePath(QStringLiteral("product"));
        makeProfile(profile.path(), false);
        qint64 pid = 0;
        ASSERT_TRUE(runProgram(profile.path(), {{QStringLiteral("CF_QUIT_TWICE"), twice ? "1" : ""}}, pid))
            << "the program did not end after its quit";

        ProjectStore& store = ProjectStore::of(project);
        const std::optional<VideoSet> set = store.setById(QStringLiteral("s1"));
        ASSERT_TRUE(set);
        EXPECT_EQ(set->status, SetStatus::stopped);
        EXPECT_EQ(set->pid, 0);
        const QList<LogLine> log = store.logTailAt(QStringLiteral("s1"));
        ASSERT_FALSE(log.isEmpty());
        EXPECT_EQ(log.last().line, QStringLiteral("■"));
        ProjectStore::closeAll();
        const auto queued = support::readJsonFile(profile.filePath(QStringLiteral("data/queue.json")), 64 << 20);
        ASSERT_TRUE(queued);
        EXPECT_TRUE(queued->empty()) << support::dumpJson(*queued).toStdString();
        expectNoChildLeft(pid);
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

// A cut-screen Render with the close button pressed after 0.3, 0.8, 1.3 and 1.8 s: while
// the tools install, while the job waits or renders, and around its after-work; the screen
// a page of the window, then a window of its own (which outlives the main window, so the
// program may not wait for its last window to close). The recipe was saved by the Render;
// nothing of the render or the preview outlives the program.
TEST_F(QuitRun, QuitAtEachStageOfACutScreenRenderEndsTheProgram)
{
    for (int run = 0; run < 8 && !HasFatalFailure(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        QTemporaryDir profile;
        makeProfile(profile.path(), true);
        qint64 pid = 0;
        const QString delay = QString::number(300 + 500 * (run % 4));
        const QString own = run >= 4 ? QStringLiteral("1") : QString();
        ASSERT_TRUE(runProgram(profile.path(), {{QStringLiteral("CF_QUIT_RENDER_MS"), delay}, {QStringLiteral("CF_QUIT_OWN_WINDOW"), own}}, pid))
            << "the program did not end after its quit";
        const QByteArray recipe = testing_support::readFile(profile.filePath("product/.clipforgenorvik/sets/s1/work/main/recipe.json"));
        EXPECT_TRUE(recipe.contains("Meet!")) << recipe.toStdString();
        expectNoChildLeft(pid);
    }
}

// The program of one run: the window, the set's job, and the close button 0.3 s after the
// first render job started, its confirmation answered with Quit; or, with
// CF_QUIT_RENDER_MS, the cut screen (a window of its own with CF_QUIT_OWN_WINDOW) typed
// into and rendered, the main window closed that long after.
TEST(QuitRunChild, Program)
{
    const QString profile = qEnvironmentVariable("CF_QUIT_CHILD");
    if (profile.isEmpty())
        GTEST_SKIP() << "started by QuitRun";
    AppSettings::instance().load(testing_support::settingsIn(profile));
    auto* window = new ui::ClipforgeApp;
    window->show();
    const QString project = QDir(profile).filePath(QStringLiteral("product"));
    if (const int renderMs = qEnvironmentVariableIntValue("CF_QUIT_RENDER_MS"); renderMs > 0) {
        QWidget* context = qEnvironmentVariable("CF_QUIT_OWN_WINDOW") == u"1" ? static_cast<QWidget*>(window) : window->pages();
        startDetached(ui::CutScreen::open(context, project, *ProjectStore::of(project).video("s1", "main")),
                      QStringLiteral("cut screen"));
        QApplication::processEvents();
        ui::CutScreen* cut = ui::CutScreen::openScreens().value(0);
        ASSERT_TRUE(cut);
        QPlainTextEdit* editor = cut->textEditor(QStringLiteral("title"));
        editor->moveCursor(QTextCursor::End);
        editor->insertPlainText(QStringLiteral("!"));
        cut->renderButton()->click();
        QTimer::singleShot(renderMs, window, [window] { window->close(); });
        EXPECT_EQ(ui::ClipforgeApp::run(window), 0);
        return;
    }
    SetQueue::instance().enqueue(AgentKind::claude, {}, project, QStringLiteral("s1"));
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
