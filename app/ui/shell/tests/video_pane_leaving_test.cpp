// The shell asks the shown video pane to save its texts before it shows the calendar or
// closes the project's tab: a save that fails keeps the project with the pane.
#include "app/data/md_texts.h"
#include "app/ui/shell/clipforge_app.h"
#include "app/ui/editing/cut_screen.h"
#include "app/ui/common/page_stack.h"
#include "testing/ui/dialog_driver.h"
#include "support/json.h"
#include "app/ui/shell/desktop_shell.h"
#include "app/ui/project/project_screen.h"
#include "app/ui/project/set_view.h"
#include "app/ui/project/set_view_videos.h"
#include "testing/ui/workspace_fixture.h"
#include "app/ui/editing/video_editor.h"
#include "app/ui/editing/video_texts.h"

#include <QLineEdit>
#include <QProcess>

using namespace core;
using namespace data;
using namespace models;
using namespace promo;

using testing_support::spinUntil;

namespace video_pane_leaving_test {

// Runs the real shell or the whole program over a project on disk. A save is made to fail by
// putting a directory where its temporary file belongs, and the result is read back from the
// project's database, so the checks don't rest on what the widgets say.
class PaneLeaving : public workspace_testing::Workspace {
protected:
    // A project "a" with set s1 and its video "main" titled "Before".
    QString projectWithVideo()
    {
        const QString folder = project("a");
        addSet(folder, "s1");
        SetVideo v;
        v.setId = "s1";
        v.vid = "main";
        v.title = "Before";
        ProjectStore::of(folder).saveVideo(v);
        return folder;
    }
    // The texts' file name with ".tmp" added. While a directory stands at this path the save of
    // the texts fails; removing it lets the next try through.
    static QString blockerOf(const QString& folder)
    {
        return MdTexts::fileFor(ProjectStore::of(folder).textsDir(), "s1", "main") + ".tmp";
    }
    // Walks from the project's screen to its set view, the videos page and the editor, and gives
    // null as soon as one step isn't there. That lets spinUntil poll it while the shell is still
    // building its pages, and a null after leaving tells that the pane is gone.
    ui::VideoEditor* paneOf(ui::DesktopShell& shell, const QString& folder)
    {
        ui::ProjectScreen* screen = shell.screenOf(folder);
        auto* view = screen ? qobject_cast<ui::SetView*>(screen->setView()) : nullptr;
        auto* tab = view ? qobject_cast<project_detail::VideosTab*>(view->page()) : nullptr;
        return tab ? tab->editor() : nullptr;
    }
    // Asks the sqlite3 program instead of the store, so it sees what reached the database file and
    // not a value held in memory. trimmed() drops the newline sqlite3 prints after the row.
    QString title(const QString& folder)
    {
        QProcess p;
        p.start("sqlite3", {ProjectStore::of(folder).dataDir() + "/project.db", "select title from videos where vid='main'"});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
};

TEST_F(PaneLeaving, TheCalendarWaitsForTheTextsToBeSaved)
{
    const QString folder = projectWithVideo();
    ui::DesktopShell shell;
    shell.resize(1200, 800);
    ui::SnackHost::install(&shell);
    shell.show();
    ASSERT_TRUE(spinUntil([&] { return paneOf(shell, folder) != nullptr; }, 3000));
    editing_detail::VideoTexts* texts = paneOf(shell, folder)->texts();
    texts->edit();
    texts->titleField()->setText("After");
    const QString blocker = blockerOf(folder);
    QDir().mkpath(blocker);

    shell.showCalendar();
    EXPECT_FALSE(shell.state().calendar);
    ASSERT_TRUE(paneOf(shell, folder));
    // Compares just the start of the message; the reason after it is left open.
    EXPECT_TRUE(ui::SnackHost::of(&shell)->currentText().startsWith("The texts were not saved: "));
    EXPECT_EQ(title(folder), "Before");

    // Nothing is typed again before the second try, so "After" can reach the database only if the
    // refused leaving kept the edit.
    QDir(blocker).removeRecursively();
    shell.showCalendar();
    EXPECT_TRUE(shell.state().calendar);
    EXPECT_EQ(title(folder), "After");
}

TEST_F(PaneLeaving, QuittingWaitsForTheTextsToBeSaved)
{
    const QString folder = projectWithVideo();
    AppSettings::instance().setWizardDone(true);
    auto* app = new ui::ClipforgeApp;
    // The test holds no ownership: closing is expected to delete the program, and the QPointer
    // turning null is how the test sees that it ended.
    QPointer<ui::ClipforgeApp> guard(app);
    app->show();
    ui::DesktopShell* shell = app->root()->shell();
    ASSERT_TRUE(shell);
    ASSERT_TRUE(spinUntil([&] { return paneOf(*shell, folder) != nullptr; }, 3000));
    editing_detail::VideoTexts* texts = paneOf(*shell, folder)->texts();
    texts->edit();
    texts->titleField()->setText("Kept at quit");
    QDir().mkpath(blockerOf(folder));

    app->close();
    // On success this waits out the full 500 ms, which gives a deletion queued by close() time to
    // show up before the assert.
    spinUntil([&] { return guard.isNull(); }, 500);
    ASSERT_FALSE(guard.isNull());
    EXPECT_EQ(title(folder), "Before");

    QDir(blockerOf(folder)).removeRecursively();
    app->close();
    ASSERT_TRUE(spinUntil([&] { return guard.isNull(); }, 5000));
    EXPECT_EQ(title(folder), "Kept at quit");
}

// The close button with unsaved cut-screen edits asks first: Cancel keeps the program and
// the edits, Save writes the recipe and the program ends.
TEST_F(PaneLeaving, QuittingAsksAboutUnsavedCuts)
{
    const QString folder = projectWithVideo();
    SetVideo v = *ProjectStore::of(folder).video("s1", "main");
    // The recipe path must be stored with the video and the file must exist before the cut screen
    // opens on them.
    v.recipe = ProjectStore::of(folder).setDir("s1") + "/work/main/recipe.json";
    ProjectStore::of(folder).saveVideo(v);
    testing_support::writeFile(v.recipe, R"({"duration": 10})");
    AppSettings::instance().setWizardDone(true);
    auto* app = new ui::ClipforgeApp;
    QPointer<ui::ClipforgeApp> guard(app);
    app->show();
    auto* cut = new ui::CutScreen(folder, v);
    app->pages()->push(cut);
    QApplication::processEvents();
    // The file on disk says 10 and the edit 4, so the last check can tell a written recipe from an
    // untouched one.
    cut->edit(std::nullopt, [](Recipe& r) { r.setDuration(4); });

    app->close();
    // close() has returned with the question still open, so the test can answer it from here.
    QDialog* ask = dialog_testing::shown<QDialog>("leaveDialog");
    ASSERT_TRUE(ask);
    ask->reject(); // Cancel
    spinUntil([&] { return guard.isNull(); }, 500);
    ASSERT_FALSE(guard.isNull());
    EXPECT_TRUE(cut->history()->dirty());

    app->close();
    // The first dialog was answered, so the second close has to bring up a question of its own.
    ask = dialog_testing::shown<QDialog>("leaveDialog");
    ASSERT_TRUE(ask);
    ask->findChild<QPushButton*>("save")->click();
    ASSERT_TRUE(spinUntil([&] { return guard.isNull(); }, 5000));
    EXPECT_EQ((*support::parseJson(testing_support::readFile(v.recipe)))["duration"], 4);
}

} // namespace video_pane_leaving_test
