// The project screen's folder scan over a real set queue run: a stand-in `claude` first
// on PATH writes a video and its manifest, waits to be released, then adds a short.
#include "app/services/promo/sets/set_job_rounds.h"
#include "app/ui/project/project_screen.h"
#include "app/ui/project/set_list.h"
#include "app/ui/project/set_view.h"
#include "testing/ui/workspace_fixture.h"
#include "testing/stand_in_claude.h"

#include <QProcess>
#include <QStandardPaths>

using namespace data;
using namespace models;
using namespace promo;

using namespace workspace_testing;
using testing_support::spinUntil;
using testing_support::writeFile;

namespace {

const QByteArray kStandIn = R"(#!/bin/sh
cat > /dev/null
cd "$CF_OUT" || exit 3
mkdir -p video shorts
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=duration=1:size=160x90:rate=10 -pix_fmt yuv420p video/main.mp4 || exit 4
cat > manifest.json <<JSON
{"status":"working","video":{"file":"video/main.mp4","title":"Main video"}}
JSON
echo '{"type":"system","subtype":"init","session_id":"sess-1"}'
while [ ! -f "$STANDIN_DIR/release" ]; do sleep 0.05; done
cp video/main.mp4 shorts/short1.mp4
cat > manifest.json <<JSON
{"status":"done","title":"Demo set","video":{"file":"video/main.mp4","title":"Main video"}}
JSON
printf '%s\n' '{"type":"result","subtype":"success","is_error":false,"result":"done","session_id":"sess-1"}'
)";

class ProjectScan : public Workspace {
protected:
    static void SetUpTestSuite()
    {
        root = new QTemporaryDir;
        const QString bin = root->filePath("standin");
        writeFile(bin + "/claude", kStandIn, true);
        env = new testing_support::StandInAgentEnv(bin, root->filePath("home"));
    }
    static void TearDownTestSuite()
    {
        delete env;
        delete root;
    }
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty() || QStandardPaths::findExecutable("sqlite3").isEmpty())
            GTEST_SKIP() << "ffmpeg or sqlite3 missing";
        Workspace::SetUp();
        QFile::remove(root->filePath("standin/release"));
        SetQueue::instance().setRunner(runSetJob);
    }
    // Rows of the videos table of the project's database, read by the sqlite3 program.
    static int videoRows(const QString& folder)
    {
        QProcess p;
        p.start("sqlite3", {folder + "/.clipforgenorvik/project.db", "select count(*) from videos"});
        p.waitForFinished(5000);
        return p.readAllStandardOutput().trimmed().toInt();
    }

    static inline QTemporaryDir* root = nullptr;
    static inline testing_support::StandInAgentEnv* env = nullptr;
};

TEST_F(ProjectScan, ImportsWhileTheAgentWritesAndOnceMoreWhenItEnds)
{
    const QString busy = project("busy");
    const QString idle = project("idle");
    addSet(idle, "old", SetStatus::done);
    writeFile(ProjectStore::of(idle).setDir("old") + "/video/old.mp4", "x");
    addSet(busy, "s1", SetStatus::queued);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    ui::ProjectScreenOptions options;
    options.scanEvery = std::chrono::milliseconds(100);
    auto* screen = new ui::ProjectScreen(busy, &window, options);
    auto* quiet = new ui::ProjectScreen(idle, &window, options);
    layout->addWidget(screen);
    layout->addWidget(quiet);
    EXPECT_FALSE(screen->scanning()); // only a queue notification starts it

    const auto job = enqueue(busy, "s1");
    EXPECT_TRUE(screen->scanning());
    ASSERT_TRUE(spinUntil([&] { return videoRows(busy) == 1; }, 30000)) << job->log.join('\n').toStdString();
    EXPECT_TRUE(job->active());
    EXPECT_GE(screen->imports(), 1);
    ASSERT_TRUE(spinUntil([&] { return screen->setList()->cards()->rowCount() == 1; }));

    writeFile(root->filePath("standin/release"), "");
    ASSERT_TRUE(spinUntil([&] { return !job->active(); }, 30000));
    EXPECT_EQ(job->status, SetStatus::done) << job->log.join('\n').toStdString();
    EXPECT_FALSE(screen->scanning());
    const int imports = screen->imports();
    spinUntil([] { return false; }, 400);
    EXPECT_EQ(screen->imports(), imports); // the timer is gone: no more scans
    EXPECT_EQ(videoRows(busy), 2);          // the short written last is in

    // The idle project's screen heard every notification and scanned nothing.
    EXPECT_FALSE(quiet->scanning());
    EXPECT_EQ(quiet->imports(), 0);
}

// The selected set has one view: after its run finished, after a restart of the screen,
// and while the imports its start causes notify the store.
TEST_F(ProjectScan, OneSetViewAfterTheSetFinishesAndAfterARestart)
{
    const QString folder = project("one");
    addSet(folder, "s1", SetStatus::queued);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    ui::ProjectScreenOptions options;
    options.scanEvery = std::chrono::milliseconds(100);
    auto* screen = new ui::ProjectScreen(folder, &window, options);
    layout->addWidget(screen);
    const auto views = [&] { return screen->findChildren<ui::SetView*>().size(); };

    const auto job = enqueue(folder, "s1");
    writeFile(root->filePath("standin/release"), "");
    ASSERT_TRUE(spinUntil([&] { return !job->active(); }, 120000));
    EXPECT_EQ(job->status, SetStatus::done) << job->log.join('\n').toStdString();
    spinUntil([] { return false; }, 400); // the last scan and the view's import land
    EXPECT_EQ(views(), 1);

    for (int restart = 0; restart < 3; ++restart) {
        delete screen;
        screen = new ui::ProjectScreen(folder, &window, options);
        layout->addWidget(screen);
        spinUntil([] { return false; }, 300);
        EXPECT_EQ(views(), 1) << "restart " << restart;
        EXPECT_EQ(screen->setView(), screen->findChildren<ui::SetView*>().value(0));
    }
}

} // namespace
