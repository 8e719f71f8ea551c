// The preview conversation against a stand-in `node` first on PATH, which runs a small
// script that logs what it receives and answers as the preview tool does.
#include "app/core/app_settings.h"
#include "app/core/shell_env.h"
#include "app/services/promo/render/recipe_preview.h"
#include "app/services/promo/render/video_edit.h"
#include "support/json.h"
#include "testing/settings_in.h"
#include "testing/base/test_support.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>

using namespace core;
using namespace promo;

using testing_support::await;
using testing_support::spinUntil;

namespace {

// Modes: "late" says ready after 300 ms; "die" and "silent" end at once.
const QByteArray kStandIn = R"JS(
const fs = require('fs');
const log = (s) => fs.appendFileSync(process.env.STANDIN_LOG, s + '\n');
const mode = process.env.STANDIN_MODE || '';
log('args ' + process.argv.slice(2).join(' '));
log('pid ' + process.pid);
if (mode === 'die') { process.stderr.write('early noise\nframegrab: the source is missing\n\n'); process.exit(2); }
if (mode === 'silent') process.exit(4);
setTimeout(() => process.stdout.write('{"ready":true}\n'), mode === 'late' ? 300 : 0);
let rest = '';
process.stdin.on('data', (d) => {
  rest += d;
  const lines = rest.split('\n');
  rest = lines.pop();
  for (const line of lines) {
    log(line);
    const m = JSON.parse(line);
    if (m.quit) continue;
    if (m.t === undefined) continue;
    setTimeout(() => {
      let reply;
      if (m.t === 99) reply = { error: 'bad time' };
      else if (m.t === 50) reply = { jpeg: Buffer.from('no time').toString('base64'), errors: [] };
      else reply = { jpeg: Buffer.from('frame ' + m.t).toString('base64'), t: m.t, errors: m.t === 7 ? ['text:title:max'] : [] };
      process.stdout.write(JSON.stringify(reply) + '\n');
    }, 50);
  }
});
process.stdin.on('end', () => { log('eof'); setInterval(() => {}, 1000); });
)JS";

// The script and its wrapper are built once for the suite, while each test gets a fresh folder
// holding its own log and settings. PATH is changed for the whole process, so the teardown has to
// put it back.
class RecipePreviewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Looked up before PATH changes: the wrapper holds this absolute path, so its exec reaches
        // the real node and not the wrapper again.
        const QString node = QStandardPaths::findExecutable("node");
        if (node.isEmpty())
            return;
        root = new QTemporaryDir;
        const QString bin = root->filePath("standin");
        const QString js = root->filePath("preview.js");
        testing_support::writeFile(js, kStandIn);
        // Because of exec, node keeps the process id of the shell that was started, so the pid in
        // the log is that of the launched process.
        testing_support::writeFile(bin + "/node",
                                   "#!/bin/sh\nexec '" + node.toUtf8() + "' '" + js.toUtf8() + "' \"$@\"\n", true);
        savedPath = qgetenv("PATH");
        qputenv("PATH", bin.toUtf8() + ':' + savedPath);
        ShellEnv::resetPath();
    }
    static void TearDownTestSuite()
    {
        // Without node the setup returned early and PATH was never touched, so there is nothing to
        // restore.
        if (!root)
            return;
        qputenv("PATH", savedPath);
        ShellEnv::resetPath();
        delete root;
        root = nullptr;
    }
    void SetUp() override
    {
        if (!root)
            GTEST_SKIP() << "node missing";
        AppSettings::instance().load(testing_support::settingsIn(dir.path()));
        // The child inherits these variables at launch, which is how the script learns where to
        // log and how to behave.
        qputenv("STANDIN_LOG", dir.filePath("log.txt").toUtf8());
        qputenv("STANDIN_MODE", "");
    }

    QStringList log() const
    {
        return QString::fromUtf8(testing_support::readFile(dir.filePath("log.txt"))).split('\n', Qt::SkipEmptyParts);
    }
    // The quote before t matters: a recipe line contains "output": but not "t": as a whole key, so
    // only frame requests are counted.
    QStringList requests() const { return log().filter(QStringLiteral("\"t\":")); }

    // The mode must be set before start(), since the script reads it once at launch. Returning
    // from here doesn't mean the preview is ready: in "late" mode that comes about 300 ms later.
    std::unique_ptr<RecipePreview> started(const char* mode = "")
    {
        qputenv("STANDIN_MODE", mode);
        auto preview = std::make_unique<RecipePreview>(dir.path(), dir.filePath("recipe.json"), dir.path());
        await(preview->start());
        return preview;
    }
    // All three conditions are needed: a seek made before the tool is ready leaves busy() false,
    // so an idle look alone would end the wait too early.
    static void settle(RecipePreview& p)
    {
        EXPECT_TRUE(spinUntil([&] { return p.ready() && !p.busy() && !p.hasPending(); }));
    }

    static inline QTemporaryDir* root = nullptr;
    static inline QByteArray savedPath;
    QTemporaryDir dir;
};

// The output is fixed, so the logged recipes of a test differ in their duration alone.
Recipe recipeOf(double duration)
{
    return Recipe{support::Json{{"duration", duration}, {"output", "video/main.mp4"}}};
}

} // namespace

TEST_F(RecipePreviewTest, SeeksWhileBusyCollapseToTheNewestAndRequestsWaitForReady)
{
    auto preview = started("late");
    ASSERT_TRUE(spinUntil([&] { return !log().isEmpty(); }));
    EXPECT_EQ(log().first(), "args " + VideoEdit::framegrab() + " __preview " + dir.filePath("recipe.json") + " --width 960");
    preview->seek(1); // held until the tool says it is ready
    EXPECT_FALSE(preview->busy());
    // The first request leaves once the tool is ready, and its answer takes 50 ms. The next three
    // seeks fall within that time, so each replaces the one waiting before it.
    ASSERT_TRUE(spinUntil([&] { return preview->busy(); }));
    preview->seek(2);
    preview->seek(3);
    preview->seek(4);
    settle(*preview);
    // Four seeks make two requests: 1 was already under way, 2 and 3 were replaced, and 4 followed
    // the first answer.
    EXPECT_EQ(requests(), QStringList({R"({"t":1.0,"id":1})", R"({"t":4.0,"id":2})"}));
    EXPECT_EQ(*preview->frame(), "frame 4");
    EXPECT_DOUBLE_EQ(preview->frameTime(), 4);
}

TEST_F(RecipePreviewTest, UpdatesTravelWithTheNextRequest)
{
    auto preview = started();
    preview->seek(2.5);
    settle(*preview);
    preview->update(recipeOf(8)); // nothing pending: asks again for the last time
    settle(*preview);
    preview->update(recipeOf(9)); // sent at once with the last time
    preview->seek(6);             // waits for that answer, then travels with the newer recipe
    preview->update(recipeOf(10));
    settle(*preview);
    // The pattern drops the args and pid lines. In what remains each recipe stands directly before
    // the request it belongs to, and the ids count requests only, so three recipes leave them
    // running from 1 to 4.
    QStringList sent = log().filter(QRegularExpression("^\\{\"(t|recipe)\""));
    EXPECT_EQ(sent, QStringList({R"({"t":2.5,"id":1})",
                                 R"({"recipe":{"duration":8.0,"output":"video/main.mp4"}})",
                                 R"({"t":2.5,"id":2})",
                                 R"({"recipe":{"duration":9.0,"output":"video/main.mp4"}})",
                                 R"({"t":2.5,"id":3})",
                                 R"({"recipe":{"duration":10.0,"output":"video/main.mp4"}})",
                                 R"({"t":6.0,"id":4})"}));
}

TEST_F(RecipePreviewTest, ErrorsAndFrameProblemsAreShown)
{
    auto preview = started();
    int notices = 0;
    QObject::connect(preview.get(), &RecipePreview::changed, [&] { ++notices; });
    preview->seek(99);
    settle(*preview);
    EXPECT_EQ(preview->error(), "bad time");
    // The answer for 99 carries an error and no image, so there is no frame to show.
    EXPECT_FALSE(preview->frame());
    preview->seek(7);
    settle(*preview);
    EXPECT_EQ(*preview->frame(), "frame 7");
    EXPECT_EQ(preview->error(), "The recipe has a fault: text:title:max");
    preview->seek(50); // a frame without "t" keeps the earlier time
    settle(*preview);
    EXPECT_EQ(*preview->frame(), "no time");
    // 7 is the time of the answer before, while the picture is already the new one.
    EXPECT_DOUBLE_EQ(preview->frameTime(), 7);
    // An answer with an empty errors list clears the fault left by the previous frame.
    EXPECT_EQ(preview->error(), "");
    // At least one notice for each of the three answers; becoming ready may add another.
    EXPECT_GE(notices, 3);
}

TEST_F(RecipePreviewTest, AnEndedProcessShowsItsLastErrorLineOrExitCode)
{
    auto dying = started("die");
    ASSERT_TRUE(spinUntil([&] { return !dying->error().isEmpty(); }));
    // The error output ends in blank lines and begins with noise: the last line with text is
    // taken, and its "framegrab: " prefix is dropped.
    EXPECT_EQ(dying->error(), "the source is missing");
    EXPECT_FALSE(dying->ready());

    auto silent = started("silent");
    ASSERT_TRUE(spinUntil([&] { return !silent->error().isEmpty(); }));
    // This mode prints nothing before it exits with 4, so the exit code is all there is to report.
    EXPECT_EQ(silent->error(), "The preview stopped (code 4)");
    silent->seek(1); // no process: nothing is sent and nothing fails
    EXPECT_FALSE(silent->busy());
}

TEST_F(RecipePreviewTest, DisposeSaysQuitClosesInputAndKillsTheTreeLater)
{
    auto preview = started();
    ASSERT_TRUE(spinUntil([&] { return preview->ready(); }));
    ASSERT_TRUE(spinUntil([&] { return log().size() >= 2; }));
    const QString pidLine = log().filter(QRegularExpression("^pid ")).value(0);
    // Skips the four characters of "pid ".
    const pid_t pid = pid_t(pidLine.mid(4).toLongLong());
    ASSERT_GT(pid, 0);
    int notices = 0;
    // Connected once the tool is ready, so a notice counted here could only come from dispose() or
    // later.
    QObject::connect(preview.get(), &RecipePreview::changed, [&] { ++notices; });
    preview->dispose();
    // After its input closes the script keeps itself alive with a timer, so its later end can only
    // come from being killed.
    ASSERT_TRUE(spinUntil([&] { return log().contains("eof"); }));
    EXPECT_TRUE(log().contains(R"({"quit":true})"));
    EXPECT_EQ(::kill(pid, 0), 0); // still alive until the delay has passed
    // Signal 0 delivers nothing and only asks whether the process exists. An ended child that
    // nobody has waited for still exists, so this also needs it to be reaped.
    ASSERT_TRUE(spinUntil([&] { return ::kill(pid, 0) != 0; }, 8000));
    // A disposed preview ignores the seek: no request reaches the log and no notice is sent.
    preview->seek(1);
    EXPECT_EQ(notices, 0);
    EXPECT_TRUE(requests().isEmpty());
}
