// The cut screen with the real framegrab and ffmpeg on a 10-second lavfi clip: playback
// over a cut, re-rendering through the render queue, a failing render and versions.
#include "app/core/child_process.h"
#include "app/core/shell_env.h"
#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "app/services/promo/render/recipe_preview.h"
#include "app/services/promo/render/render_queue.h"
#include "app/ui/common/action.h"
#include "app/ui/common/app_style.h"
#include "app/ui/common/page_stack.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/editing/cut_preview.h"
#include "app/ui/editing/cut_screen.h"
#include "testing/ui/dialog_driver.h"
#include "testing/shots.h"
#include "testing/video_edit_project.h"

#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

using namespace core;
using namespace data;
using namespace promo;

using support::Json;
using testing_support::await;
using testing_support::readFile;
using testing_support::spinUntil;
using testing_support::writeFile;

namespace cut_screen_run_test {

// Drives the cut screen through real previews and renders in a temporary project. The fixture puts
// a screen on a PageStack, starts render and restore through ui::runAction, and spins the event
// loop until a snack text, a dialog or the end of the job shows the outcome. Results are then read
// from the screen's history and from disk: recipe, manifest, project database and kept versions.
// One snack line serves one action after another, so a notice has to be hidden before the same
// text is awaited again. PATH and language belong to the whole process and are put back after a
// change.
class CutScreenRun : public testing_support::VideoEditProject {
protected:
    void SetUp() override
    {
        // The gate stands before the base SetUp, so an ordinary run skips without building the
        // project. TearDown still runs after a skip, with window null.
        if (qEnvironmentVariable("CF_CUT_RUN_TESTS") != "1")
            GTEST_SKIP() << "run by the ctest entry app_ui_editing_cut_run";
        VideoEditProject::SetUp();
        // A skip or a fatal failure inside the base SetUp only returns from that function, so it
        // has to be asked about here; otherwise the window would be built on a project that is not
        // ready.
        if (IsSkipped() || HasFatalFailure())
            return;
        l10n::setUiRu(false);
        window = std::make_unique<ui::PageStack>(new QWidget);
        window->resize(1200, 820);
        ui::SnackHost::install(window.get());
    }
    void TearDown() override
    {
        // The window goes first and takes its screens with it, pending events then run, and only
        // after that are the stores closed, so that no screen is left using a closed store.
        window.reset();
        QApplication::processEvents();
        ProjectStore::closeAll();
    }
    ui::CutScreen* openScreen()
    {
        auto* screen = new ui::CutScreen(project, video);
        window->push(screen);
        window->show();
        QApplication::processEvents();
        return screen;
    }
    QString snackText() const
    {
        ui::SnackHost* host = ui::SnackHost::of(window.get());
        return host ? host->currentText() : QString();
    }
    static QDialog* shown(const char* name) { return dialog_testing::shown(name, 20000); }
    // Renders the screen's recipe and waits for the done notice.
    void renderAndWait(ui::CutScreen* s)
    {
        ui::runAction(s, s->render(), "render");
        // activeJob() is null before the job is queued as well as after it ends, so the notice
        // must be asked for too. A failed ASSERT leaves only this helper; the calling test goes
        // on.
        ASSERT_TRUE(spinUntil([&] { return !s->activeJob() && snackText() == "The video is rendered"; }, 120000))
            << s->stripText().toStdString();
        // Hidden so that the next wait for the same text cannot be met by this old notice.
        ui::SnackHost::of(window.get())->hideCurrent();
    }

    // Renders on a new screen (in `screen`) with a stand-in node whose rebuild runs the
    // shell commands `rebuild`; the failure dialog, or null.
    QDialog* failedRender(const QByteArray& rebuild, ui::CutScreen** screen)
    {
        writeRecipe("Caption");
        const QString node = QStandardPaths::findExecutable("node");
        const QString bin = dir.filePath("bin");
        // The script joins its arguments with spaces and runs the given commands when rebuild
        // stands among them with a space on both sides. Any other call goes on to the real node
        // with its arguments intact. The commands have to end with exit, or the script falls
        // through to the real rebuild.
        writeFile(bin + "/node",
                  "#!/bin/sh\ncase \"$*\" in *' rebuild '*) " + rebuild + ";;\nesac\nexec '" + node.toUtf8() + "' \"$@\"\n",
                  true);
        const QByteArray savedPath = qgetenv("PATH");
        qputenv("PATH", bin.toUtf8() + ':' + savedPath);
        ShellEnv::resetPath();
        *screen = openScreen();
        ui::runAction(*screen, (*screen)->render(), "render");
        // The render goes on while the event loop turns, so PATH may be put back only after the
        // wait for the dialog. A null dialog is returned and not asserted on here, so PATH is put
        // back in that case too.
        QDialog* failed = shown("renderFailed");
        qputenv("PATH", savedPath);
        ShellEnv::resetPath();
        return failed;
    }
    // Brings back the newest version, answering the question; the recipes it kept.
    QStringList restoreFirstVersion(ui::CutScreen* s)
    {
        // Taken before the restore, to tell the files it adds from those already there. versions()
        // must hold at least one entry.
        const QStringList before = keptRecipes();
        ui::runAction(s, s->restore(s->versions()[0]), "restore");
        QDialog* ask = shown("confirmDialog");
        EXPECT_TRUE(ask);
        if (!ask)
            return {};
        // The button is found by its English text, which relies on SetUp having set the language.
        for (QPushButton* b : ask->findChildren<QPushButton*>())
            if (b->text() == "Bring back")
                b->click();
        EXPECT_TRUE(spinUntil([&] { return snackText().startsWith("The version is back"); }, 60000)) << snackText().toStdString();
        // What is left after taking away the earlier files is what this restore kept: one file
        // when the recipe differed from the rendered one, as in the tests below.
        QStringList added = keptRecipes();
        for (const QString& path : before)
            added.removeAll(path);
        if (!added.isEmpty())
            EXPECT_TRUE(snackText().contains(QFileInfo(added[0]).fileName())) << snackText().toStdString();
        ui::SnackHost::of(window.get())->hideCurrent();
        return added;
    }
    // The recipe files kept as versions beside the recipe.
    QStringList keptRecipes() const
    {
        // A missing folder lists as empty, so this also works before anything was kept.
        const QDir folder(QFileInfo(video.recipe).dir().filePath(".versions/recipe"));
        QStringList files;
        // rendered.json lies in the same folder but is not counted as a kept version.
        for (const QString& name : folder.entryList({"*.json"}, QDir::Files, QDir::Name))
            if (name != "rendered.json")
                files << folder.filePath(name);
        return files;
    }

    std::unique_ptr<ui::PageStack> window;
};

TEST_F(CutScreenRun, PlaybackSkipsTheCutAndStopsAtTheEnd)
{
    // The cut takes 2 to 3 s and play starts at 1.5, so the frames asked for must jump from below
    // 2 to 3 or later.
    Json r = {{"source", "work/main/source.mp4"}, {"duration", 10}, {"size", "320x180"}, {"fps", 10},
              {"output", "video/main.mp4"}, {"cuts", Json::array({{{"from", 2}, {"to", 3}}})}};
    writeFile(video.recipe, QByteArray::fromStdString(r.dump()));
    ui::CutScreen* s = openScreen();
    RecipePreview* preview = s->preview();
    ASSERT_TRUE(spinUntil([&] { return preview->ready() && preview->frame(); }, 30000)) << preview->error().toStdString();
    s->seek(1.5);
    // Lets the frame at 1.5 finish before the listener is connected, so it is not counted among
    // the frames of playback.
    ASSERT_TRUE(spinUntil([&] { return !preview->busy() && !preview->hasPending(); }, 20000));
    QList<double> times;
    QStringList clocks;
    // The signal can come more than once for one frame: equal neighbours are recorded once, while
    // the clock is read at each signal.
    QObject::connect(preview, &RecipePreview::changed, s, [&] {
        // (the screen, heard first, has already asked for the next frame)
        if (times.isEmpty() || times.last() != preview->frameTime())
            times << preview->frameTime();
        clocks << s->previewPane()->clock();
    });
    s->togglePlay();
    ASSERT_TRUE(s->playing());
    ASSERT_TRUE(spinUntil([&] { return !s->playing(); }, 60000));
    // Keeps the checks in the loop below from passing on an empty or nearly empty list.
    ASSERT_GT(times.size(), 3);
    EXPECT_GT(times.first(), 1.5); // the frame shown when play was pressed is not asked for again
    for (double t : times)
        EXPECT_TRUE(t < 2 || t >= 3) << t;
    EXPECT_GE(times.last(), 3);
    for (const QString& clock : clocks) {
        const QStringList parts = clock.split(" / ");
        ASSERT_EQ(parts.size(), 2);
        EXPECT_LE(parts[0], parts[1]) << clock.toStdString(); // same width: text order is time order
    }
}

// Play pressed while the frame it starts from is still being made waits for that frame: it
// is made once, and play goes on from it.
TEST_F(CutScreenRun, PlayWhileItsFirstFrameIsMadeAsksForItOnce)
{
    Json r = {{"source", "work/main/source.mp4"}, {"duration", 10}, {"size", "320x180"}, {"fps", 10},
              {"output", "video/main.mp4"}};
    writeFile(video.recipe, QByteArray::fromStdString(r.dump()));
    ui::CutScreen* s = openScreen();
    RecipePreview* preview = s->preview();
    ASSERT_TRUE(spinUntil([&] { return preview->ready() && preview->frame(); }, 30000)) << preview->error().toStdString();
    ASSERT_TRUE(spinUntil([&] { return !preview->busy() && !preview->hasPending(); }, 20000));
    QList<double> answers; // one `changed` an answer while it plays
    QObject::connect(preview, &RecipePreview::changed, s, [&] { answers << preview->frameTime(); });
    s->seek(4);
    // The case exists only if the frame is still being made when Play is pressed, so this must
    // hold with no turn of the event loop in between.
    ASSERT_TRUE(preview->busy());
    s->togglePlay();
    ASSERT_TRUE(spinUntil([&] { return answers.size() >= 3 || !s->playing(); }, 60000));
    s->stop();
    EXPECT_EQ(answers.first(), 4);
    EXPECT_EQ(answers.count(4.0), 1);
    EXPECT_GT(answers.last(), 4);
}

TEST_F(CutScreenRun, RenderWaitsInTheQueueThenUpdatesRecordManifestAndVersions)
{
    writeRecipe("First caption");
    ui::CutScreen* s = openScreen();
    RenderSubmitOptions sleep;
    // A three-second job is put in the queue first, so the screen's render has to wait and its
    // waiting text can be seen.
    sleep.command = "sleep 3";
    RenderQueue::instance().submit(std::nullopt, dir.path(), "sleep", "other", sleep);
    QStringList strip;
    // Records the strip text at each change of the queue, without equal neighbours, because these
    // texts are gone by the time the render ends.
    QObject::connect(&RenderQueue::instance(), &RenderQueue::changed, s, [&] {
        if (strip.isEmpty() || strip.last() != s->stripText())
            strip << s->stripText();
    });
    s->edit(std::nullopt, [](Recipe& recipe) { recipe.texts()[0].setText("Second caption"); });
    ui::runAction(s, s->render(), "render");
    // The recipe is saved before the job is queued, so the job is waited for and not expected at
    // once.
    ASSERT_TRUE(spinUntil([&] { return s->activeJob() != nullptr; }, 20000));
    EXPECT_FALSE(s->history()->dirty()); // saved first
    EXPECT_FALSE(s->renderButton()->isEnabled());
    EXPECT_FALSE(s->versionsButton()->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !s->activeJob() && snackText() == "The video is rendered"; }, 120000));
    ASSERT_GE(strip.size(), 2);
    EXPECT_TRUE(strip.contains("Waiting in the render queue")) << strip.join('|').toStdString();
    EXPECT_TRUE(strip.filter(QRegularExpression("^Rendering… [0-9]+%$")).size() > 0) << strip.join('|').toStdString();
    EXPECT_EQ(s->stripText(), "");

    // Asks the database file through the sqlite3 program, so the check does not go through the
    // store that wrote it.
    ChildSpec query{"sqlite3", {QDir(project).filePath(".clipforgenorvik/project.db"),
                                "select duration from videos where vid='main'"}};
    const ChildResult db = await(ChildProcess::run(std::move(query), 20000));
    const double stored = QString::fromUtf8(db.out).trimmed().toDouble();
    EXPECT_NEAR(stored, Recipe::load(video.recipe)->length(), 0.15); // 7.5 s of output
    const Json manifest = *support::readJsonFile(QDir(set.dir).filePath("manifest.json"), 64 << 20);
    // The manifest holds the length rounded to hundredths: 7.523 would stand there as 7.52.
    EXPECT_EQ(manifest["video"]["duration"], std::round(stored * 100) / 100);
    EXPECT_TRUE(s->versions().isEmpty());

    // A second render keeps the first as a version; bringing it back empties undo.
    s->edit(std::nullopt, [](Recipe& recipe) { recipe.texts()[0].setText("Third caption"); });
    // The first render's notice may still be up; with no job queued yet, renderAndWait would take
    // it for the second one's.
    ui::SnackHost::of(window.get())->hideCurrent();
    renderAndWait(s);
    ASSERT_EQ(s->versions().size(), 1);
    // Left unsaved, so the restore below has to keep this 9-second recipe as a version.
    s->edit(std::nullopt, [](Recipe& recipe) { recipe.setDuration(9); });
    const QStringList kept = restoreFirstVersion(s);
    EXPECT_EQ(s->history()->recipe().json()["texts"][0]["text"], "Second caption");
    EXPECT_FALSE(s->history()->canUndo());
    EXPECT_FALSE(s->history()->dirty());
    EXPECT_EQ(s->textEditor("title")->toPlainText(), "Second caption");
    // The unsaved edit went into a version of the recipe, not away.
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(Recipe::load(kept[0])->duration(), 9);
}

// A recipe saved after the last render, or changed outside and loaded since, differs from
// the rendering's own: bringing back a version keeps it as a version too.
TEST_F(CutScreenRun, RestoreKeepsARecipeSavedOrLoadedAfterTheRender)
{
    writeRecipe("First caption");
    ui::CutScreen* s = openScreen();
    renderAndWait(s);
    s->edit(std::nullopt, [](Recipe& recipe) { recipe.texts()[0].setText("Second caption"); });
    renderAndWait(s);
    ASSERT_TRUE(spinUntil([&] { return s->versions().size() == 1; }, 20000));

    s->edit(std::nullopt, [](Recipe& recipe) { recipe.texts()[0].setText("Saved after the render"); });
    ASSERT_TRUE(s->save());
    // The first rendering comes back and the second takes its place as the version. That is why
    // the list has one entry again for the next restore, which brings back "Second caption".
    QStringList kept = restoreFirstVersion(s);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(Recipe::load(kept[0])->texts()[0].text(), "Saved after the render");
    EXPECT_EQ(s->history()->recipe().texts()[0].text(), "First caption");

    Recipe outside = *Recipe::load(video.recipe);
    outside.texts()[0].setText("Changed outside");
    writeFile(video.recipe, outside.fileText());
    ASSERT_TRUE(spinUntil([&] { return s->history()->recipe().texts()[0].text() == "Changed outside"; }, 10000));
    ASSERT_TRUE(spinUntil([&] { return s->versions().size() == 1; }, 20000));
    kept = restoreFirstVersion(s);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(Recipe::load(kept[0])->texts()[0].text(), "Changed outside");
    EXPECT_EQ(s->history()->recipe().texts()[0].text(), "Second caption");
}

// A stand-in node that fails the rebuild with 20 lines, blank ones among them.
TEST_F(CutScreenRun, AFailedRenderShowsTheLastFourteenLines)
{
    ui::CutScreen* s = nullptr;
    QDialog* failed = failedRender("i=1; while [ $i -le 20 ]; do\n"
                                   "  if [ $((i % 5)) -eq 0 ]; then echo '   '; else echo \"out $i\"; fi; i=$((i+1)); done; exit 3",
                                   &s);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->windowTitle().startsWith("Render failed: ")) << failed->windowTitle().toStdString();
    const QStringList lines = failed->findChild<QPlainTextEdit*>("failureLines")->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 14);
    EXPECT_EQ(lines.front(), "out 3");
    EXPECT_EQ(lines.back(), "out 19");
    EXPECT_EQ(failed->findChild<QPlainTextEdit*>("failureLines")->accessibleName(), "The render's last output lines");
    failed->reject();
    EXPECT_FALSE(s->history()->dirty());
    EXPECT_TRUE(spinUntil([&] { return s->renderButton()->isEnabled(); }, 5000));
}

// A re-render that the disk stops (framegrab names the write that failed) says so in the
// interface's language, as Export and Save do.
TEST_F(CutScreenRun, AFullDiskDuringARenderIsNamedInTheInterfacesLanguage)
{
    l10n::setUiRu(true);
    ui::CutScreen* s = nullptr;
    QDialog* failed = failedRender("echo 'rebuild: 0.0 of 7.5 s'\n"
                                   "  echo 'framegrab: ffmpeg failed: Error writing trailer of video/.main.tmp.mp4: "
                                   "No space left on device' >&2; exit 1",
                                   &s);
    // Set back ahead of the checks, because a failed ASSERT would leave the test there. The dialog
    // keeps the title it was made with.
    l10n::setUiRu(false);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->windowTitle(), QString::fromUtf8("Пересборка не удалась: на диске нет места"));
    failed->reject();
}

// Every card kind with a real frame, switched live through both languages and themes.
TEST_F(CutScreenRun, ShotsOfEveryCardKind)
{
    const char* recipe = R"({"source": "work/main/source.mp4", "duration": 10, "size": "320x180", "fps": 10,
        "output": "video/main.mp4",
        "texts": [{"id": "hook", "label": "Hook", "start": 1, "end": 4, "text": "Clipforge in two minutes", "max": 30},
                  {"id": "long", "label": "Subtitle", "start": 4.5, "end": 8, "max": 20,
                   "text": "12345678901234567890\ud83d\ude00"},
                  {"id": "brand", "label": "Brand", "text": "Norvik"}],
        "transitions": [{"id": "t1", "label": "Into the demo", "type": "push", "types": ["fade", "push", "wipe"],
                         "at": 4, "dur": 0.5}],
        "params": [{"id": "accent", "label": "Accent colour", "type": "color", "value": "#3b82f6"},
                   {"id": "speed", "label": "Speed", "type": "number", "value": 1.25, "min": 0.5, "max": 2, "step": 0.05},
                   {"id": "grain", "label": "Film grain", "type": "bool", "value": true},
                   {"id": "font", "label": "Font", "type": "choice", "options": ["Inter", "Roboto"], "value": "Inter"},
                   {"id": "tagline", "label": "Tagline", "type": "text", "value": "Made in Norvik"}],
        "audio": [{"id": "music", "label": "Music", "volume": 0.8}, {"id": "vo", "label": "Voice over", "mute": true}],
        "cuts": [{"from": 8.5, "to": 9.2}]})";
    writeFile(video.recipe, recipe);
    ui::CutScreen* s = openScreen();
    ASSERT_TRUE(spinUntil([&] { return s->preview()->frame().has_value(); }, 30000)) << s->preview()->error().toStdString();
    ASSERT_TRUE(spinUntil([&] { return !s->preview()->busy(); }, 20000));
    s->select(ui::CutSelection{"hook", "text"});
    window->resize(1360, 860);
    const QStringList before = {s->bar()->title()};
    for (const bool ru : {false, true})
        for (const Brightness b : {Brightness::light, Brightness::dark}) {
            l10n::setUiRu(ru);
            ui::applyTheme(buildTheme(b));
            // The event goes to the widgets already there, so the checks cover texts changed in
            // place and not those of a newly opened screen.
            for (QWidget* w : window->findChildren<QWidget*>()) {
                QEvent change(QEvent::LanguageChange);
                QApplication::sendEvent(w, &change);
            }
            QApplication::processEvents();
            EXPECT_EQ(s->bar()->title(), ru ? "Монтаж: main" : "Edit: main");
            EXPECT_EQ(s->renderButton()->text(), ru ? "Пересобрать" : "Render");
            testing_support::saveShot(window.get(), QStringLiteral("cut-screen-%1-%2").arg(b == Brightness::dark ? "dark" : "light",
                                                                                           ru ? "ru" : "en"));
            s->select(ui::CutSelection{"0", "cut"}); // scrolls the inspector down to the cuts
            testing_support::saveShot(s->inspector(), QStringLiteral("cut-inspector-%1-%2").arg(b == Brightness::dark ? "dark" : "light",
                                                                                                ru ? "ru" : "en"));
            s->select(ui::CutSelection{"hook", "text"});
        }
    // Language and theme outlive this window, so both are put back for the tests that follow.
    l10n::setUiRu(false);
    ui::applyTheme(buildTheme(Brightness::light));
}

} // namespace cut_screen_run_test
