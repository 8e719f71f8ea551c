// Every screen that writes into a project, with unsaved edits, while the project folder is
// moved, deleted (a copy kept elsewhere) or made read-only: nothing is made again at the
// old path, a lost folder shows the notice in place of the screen, and the edit reaches
// the folder's new place (kept in the screen, or as a version of its file there).
#include "app/data/lost_projects.h"
#include "app/data/md_texts.h"
#include "app/data/project_store.h"
#include "app/services/project_relocation.h"
#include "app/services/projects_controller.h"
#include "app/services/promo/render/render_queue.h"
#include "app/ui/common/action.h"
#include "app/ui/common/page_stack.h"
#include "app/ui/common/pickers.h"
#include "app/ui/common/project_lost_notice.h"
#include "app/ui/editing/cut_screen.h"
#include "app/ui/editing/export_dialog.h"
#include "app/ui/editing/video_editor.h"
#include "app/ui/editing/video_texts.h"
#include "app/ui/project/files_tab.h"
#include "app/ui/project/project_screen.h"
#include "app/ui/project/set_view.h"
#include "support/json.h"
#include "testing/locked_folder.h"
#include "testing/shots.h"
#include "testing/ui/looks.h"
#include "testing/ui/page_window.h"
#include "testing/ui/workspace_fixture.h"

#include <QLineEdit>
#include <QPointer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>

using namespace data;
using namespace models;
using namespace promo;
using namespace workspace_testing;
using testing_support::readFile;
using testing_support::spinUntil;
using testing_support::writeFile;

namespace {

// readOnly shares the enum so that one loop can drive the three cases, but it is no loss: the
// folder stays where it is, lose() gives an empty place for it, and the tests take a separate
// branch.
enum class Loss { moved, deleted, readOnly };

struct LossCase {
    const char* name;
    Loss loss;
};
// The order counts. The cut screen test takes the position in this array as a number, and
// read-only comes last because GTEST_SKIP leaves the whole test, by which time the moved and
// deleted cases have already run.
constexpr LossCase lossCases[] = {{"moved", Loss::moved}, {"deleted", Loss::deleted}, {"read-only", Loss::readOnly}};

// Puts a project with one set and one video on disk, and gives the tests lose() and putBack() to
// take the folder away and bring it back. A looped test calls them as a pair, so that the next
// case finds the project at `folder` again.
class LostProjectScreens : public DiskWorkspace {
protected:
    void SetUp() override
    {
        DiskWorkspace::SetUp();
        folder = project("product");
        set = withVideo(folder);
        video = *ProjectStore::of(folder).video(set.id, "a");
        // The recipe lies inside the project folder, so its absolute path goes stale when the
        // folder moves. That makes it a good probe of whether a screen follows the project to its
        // new place.
        video.recipe = set.dir + "/work/a/recipe.json";
        writeFile(video.recipe, R"({"duration":10,"fps":10,"size":"320x180","source":"video/a.mp4"})");
        ProjectStore::of(folder).saveVideo(video);
        window = ui_testing::pageWindow();
    }
    // lose() replaces the folder picker for the whole program, so the standard one is put back
    // here; otherwise a later test would be handed this test's folder. The window goes first,
    // while the workspace under its screens still exists.
    void TearDown() override
    {
        window.reset();
        ui::pickers() = ui::Pickers::standard();
        DiskWorkspace::TearDown();
    }

    // Takes the folder away as the case says and waits until the store knows; the new
    // place the user would choose (empty for a read-only folder, which is not lost).
    QString lose(Loss loss)
    {
        const QString elsewhere = tmp.filePath("elsewhere/product");
        // Makes the parent only. The rename and the copy both need it, while `elsewhere` itself
        // must not exist yet: cp -a into an existing folder would put the project one level too
        // deep, at elsewhere/product/product. putBack() frees the name after each case.
        QDir().mkpath(tmp.filePath("elsewhere"));
        if (loss == Loss::moved)
            EXPECT_TRUE(QDir().rename(folder, elsewhere));
        if (loss == Loss::deleted) {
            // A copy kept elsewhere (a backup put back there) is where the user finds it.
            EXPECT_EQ(QProcess::execute("cp", {"-a", folder, elsewhere}), 0);
            EXPECT_TRUE(QDir(folder).removeRecursively());
        }
        // Leaves before the wait, as the store would not report a folder that is still there as
        // lost. The caller does the locking, because each screen writes to a different folder.
        if (loss == Loss::readOnly)
            return {};
        // EXPECT rather than ASSERT, since gtest's ASSERT macros need a function that returns
        // void. A timeout is therefore recorded and the test carries on.
        EXPECT_TRUE(spinUntil([&] { return ProjectStore::of(folder).folderLost(); }, 5000));
        QApplication::processEvents(); // the store tells its listeners on the next turn
        // Answers the folder question without a dialog. The path is captured by value because the
        // relocate button is clicked after lose() has returned.
        ui::pickers().folder = [elsewhere](QWidget*, QString, QString) -> QCoro::Task<std::optional<QString>> {
            co_return elsewhere;
        };
        return ProjectStore::normalise(elsewhere);
    }
    // Swaps the old folder prefix for the new one. With folder "/t/product" (10 characters) and
    // place "/t/elsewhere/product", "/t/product/a.json" leaves "/a.json" and gives
    // "/t/elsewhere/product/a.json". The path must begin with `folder`; this is not checked.
    QString moved(const QString& path, const QString& place) const { return place + path.mid(folder.size()); }
    // The next case starts from the project at its old place again.
    void putBack(const QString& place)
    {
        // The rename needs the old path to be free, which the tests check just before they call
        // this. A failed ASSERT here leaves this helper but not the test that called it.
        ASSERT_TRUE(QDir().rename(place, folder));
        ProjectStore::closeAll();
        // The arguments run the other way from the user's relocation: from the new place back to
        // the old one, once the files are there and the stores are closed.
        ASSERT_TRUE(services::relocateProject(place, folder).ok);
    }

    QString folder;
    VideoSet set;
    // A copy taken at the old place. Relocation does not change it, so the tests pass its recipe
    // path through moved() to get the path they expect.
    SetVideo video;
    std::unique_ptr<ui::PageStack> window;
};

TEST_F(LostProjectScreens, TheCutScreenKeepsItsEditForTheNewPlace)
{
    for (const LossCase& c : lossCases) {
        SCOPED_TRACE(c.name);
        auto* screen = new ui::CutScreen(folder, video);
        window->push(screen);
        QApplication::processEvents();
        ASSERT_TRUE(screen->readable());
        // Gives 4, 5 and 6 for the three cases. The recipe starts at 10 and keeps what the last
        // case saved, so repeating a length would leave nothing to edit. The subtraction works
        // because `c` is a reference into the array; a copy would have an unrelated address.
        const double length = 4 + double(&c - lossCases); // a new edit in each case
        screen->edit(std::nullopt, [length](Recipe& r) { r.setDuration(length); });
        const QByteArray before = readFile(video.recipe);
        // The queue is shared by the whole program, so the test compares with the count before the
        // attempt instead of expecting an empty queue.
        const qsizetype jobs = RenderQueue::instance().jobs().size();
        std::optional<testing_support::LockedFolder> locked;
        if (c.loss == Loss::readOnly) {
            // Locks the recipe's own folder, where both the recipe and its .tmp file would be
            // written. If the lock does not take, the save could succeed and the checks below
            // would mean nothing, hence the skip.
            locked.emplace(QFileInfo(video.recipe).path());
            if (!locked->locked())
                GTEST_SKIP() << "the folder cannot be made read-only here";
        }
        const QString place = lose(c.loss);

        EXPECT_FALSE(screen->save());
        ui::runAction(screen, screen->render(), "render");
        QApplication::processEvents();
        EXPECT_EQ(RenderQueue::instance().jobs().size(), jobs);
        EXPECT_TRUE(screen->history()->dirty());
        if (c.loss == Loss::readOnly) {
            EXPECT_FALSE(screen->showsLost());
            EXPECT_FALSE(ui::SnackHost::of(window.get())->currentText().isEmpty());
            // A refused save must leave the old recipe byte for byte as it was, with no
            // half-written file beside it.
            EXPECT_EQ(readFile(video.recipe), before);
            EXPECT_FALSE(QFileInfo::exists(video.recipe + ".tmp"));
            locked.reset();
            EXPECT_TRUE(screen->save()); // the edit was kept
        } else {
            ASSERT_TRUE(screen->showsLost());
            EXPECT_EQ(screen->lostNotice()->title(), "The project folder was moved or deleted");
            EXPECT_TRUE(screen->lostNotice()->text().contains("The unsaved changes of this screen are not lost"));
            if (c.loss == Loss::moved)
                ui_testing::shootLive(screen, "cut-screen-project-lost");
            // Checked after both the save and the render were tried, since either could have made
            // the old path again while creating its output folder.
            EXPECT_FALSE(QFileInfo::exists(folder));
            screen->lostNotice()->relocateButton()->click();
            ASSERT_TRUE(spinUntil([&] { return !screen->showsLost(); }));
            // The screen now holds the new path while the fixture's `video` still has the old one,
            // so the save below can be shown to land in the new place.
            EXPECT_EQ(screen->video().recipe, moved(video.recipe, place));
            EXPECT_TRUE(screen->history()->dirty()); // offered there
            EXPECT_TRUE(screen->save());
            EXPECT_EQ(support::parseJson(readFile(screen->video().recipe))->at("duration"), length);
            EXPECT_FALSE(QFileInfo::exists(folder));
            putBack(place);
        }
        window->pop();
        QApplication::processEvents();
    }
}

// A second copy deleted the set: the save makes no folder for it again.
TEST_F(LostProjectScreens, TheCutScreenMakesNoFolderForADeletedSet)
{
    auto* screen = new ui::CutScreen(folder, video);
    window->push(screen);
    QApplication::processEvents();
    screen->edit(std::nullopt, [](Recipe& r) { r.setDuration(6); });
    ProjectStore::of(folder).deleteSet(set.id);
    // The set's folder has to be gone before the save, whether deleteSet() removed it or this line
    // does. If it exists afterwards, the save made it.
    ASSERT_TRUE(QDir(set.dir).removeRecursively() || !QFileInfo::exists(set.dir));
    EXPECT_FALSE(screen->save());
    EXPECT_EQ(ui::SnackHost::of(window.get())->currentText(), ProjectStore::setGoneText());
    EXPECT_FALSE(QFileInfo::exists(set.dir));
    EXPECT_TRUE(screen->history()->dirty());
}

TEST_F(LostProjectScreens, TheExportDialogMakesNothingAndExportsAtTheNewPlace)
{
    for (const LossCase& c : lossCases) {
        SCOPED_TRACE(c.name);
        auto* dialog = new editing_detail::ExportDialog(folder, video, window.get());
        // The test deletes the dialog itself at the end of each turn. Were it to delete itself on
        // closing, the pointer would dangle and that delete would be a second one.
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        dialog->show();
        spinUntil([&] { return !dialog->state().probing; }, 20000);
        // Makes a choice to look for after the relocation: the same preset key must still be
        // selected at the new place.
        dialog->pick(dialog->state().presets.back());
        const QString chosen = dialog->state().spec.key;
        std::optional<testing_support::LockedFolder> locked;
        if (c.loss == Loss::readOnly) {
            // The lock is on the set's folder because the export folder would be made directly in
            // it.
            locked.emplace(set.dir);
            if (!locked->locked())
                GTEST_SKIP() << "the folder cannot be made read-only here";
        }
        const QString place = lose(c.loss);
        const qsizetype jobs = RenderQueue::instance().jobs().size();
        testing_support::await(dialog->start());
        EXPECT_EQ(RenderQueue::instance().jobs().size(), jobs);
        EXPECT_FALSE(QFileInfo::exists(set.dir + "/export"));
        if (c.loss == Loss::readOnly) {
            EXPECT_FALSE(dialog->showsLost());
            EXPECT_TRUE(dialog->state().error);
        } else {
            EXPECT_TRUE(dialog->showsLost());
            if (c.loss == Loss::moved)
                ui_testing::shootLive(dialog, "export-dialog-project-lost");
            EXPECT_FALSE(QFileInfo::exists(folder));
            dialog->lostNotice()->relocateButton()->click();
            ASSERT_TRUE(spinUntil([&] { return !dialog->showsLost(); }));
            // The slash keeps a sibling from passing: "/t/product2/x" starts with "/t/product" but
            // not with "/t/product/".
            EXPECT_TRUE(dialog->target().startsWith(place + "/"));
            EXPECT_EQ(dialog->state().spec.key, chosen);
            EXPECT_FALSE(QFileInfo::exists(folder));
            putBack(place);
        }
        delete dialog;
        QApplication::processEvents();
    }
}

// The texts editor goes with the set view when the folder goes: its edit becomes a version
// of its file in the new place.
TEST_F(LostProjectScreens, TheTextsBecomeAVersionInTheNewPlace)
{
    for (const LossCase& c : lossCases) {
        SCOPED_TRACE(c.name);
        ui::ProjectScreenOptions options;
        options.account = account.get();
        options.sync = cloud.get();
        ui::ProjectScreen* screen = inWindow(new ui::ProjectScreen(folder, nullptr, options));
        ASSERT_TRUE(screen->setView());
        static_cast<ui::SetView*>(screen->setView())->select("a");
        auto* editor = screen->findChild<ui::VideoEditor*>();
        ASSERT_TRUE(editor);
        editor->texts()->edit();
        // The case name makes each title unique. Versions from the moved case come back with the
        // folder, so the deleted case may find both "My title, moved" and "My title, deleted" and
        // must count its own alone.
        const QString title = QStringLiteral("My title, %1").arg(QString::fromLatin1(c.name));
        editor->texts()->titleField()->setText(title);
        const QString md = MdTexts::fileFor(ProjectStore::of(folder).textsDir(), set.id, "a");
        std::optional<testing_support::LockedFolder> locked;
        if (c.loss == Loss::readOnly) {
            // The texts folder may not exist yet, and there must be one to lock. The text file
            // itself is still absent, as the check after the failed save shows.
            QDir().mkpath(QFileInfo(md).path());
            locked.emplace(QFileInfo(md).path());
            if (!locked->locked())
                GTEST_SKIP() << "the folder cannot be made read-only here";
        }
        // Becomes null when the editor is destroyed, which is how the test sees that it went with
        // the set view. The plain `editor` pointer would dangle by then.
        QPointer<ui::VideoEditor> open(editor);
        const QString place = lose(c.loss);
        if (c.loss == Loss::readOnly) {
            // save() returns a value when it fails and nothing when it succeeds, so the two calls
            // in this branch expect opposite answers.
            EXPECT_TRUE(open->texts()->save().has_value()); // not written
            EXPECT_TRUE(open->texts()->state().changed);
            EXPECT_FALSE(QFileInfo::exists(md));
            locked.reset();
            EXPECT_FALSE(open->texts()->save().has_value()); // the edit was kept
            EXPECT_TRUE(QString::fromUtf8(readFile(md)).contains(title));
        } else {
            // The screen shows the notice in place of the project; the editor went with the set view.
            ASSERT_TRUE(spinUntil([&] { return screen->lostNotice()->isVisibleTo(screen); }));
            EXPECT_FALSE(screen->setView());
            EXPECT_FALSE(open);
            // Between the editor's end and the relocation, the edit lives in LostProjects, filed
            // under the old folder path.
            EXPECT_EQ(LostProjects::instance().heldEdits(folder), 1);
            EXPECT_FALSE(QFileInfo::exists(folder));
            screen->lostNotice()->relocateButton()->click();
            ASSERT_TRUE(spinUntil([&] { return services::ProjectsController::instance().open().contains(place); }));
            // Versions lie beside the text file, in .versions and then a folder named after the
            // video.
            const QDir versions(QFileInfo(moved(md, place)).dir().filePath(".versions/a"));
            const QStringList kept = versions.entryList({"*.md"}, QDir::Files);
            EXPECT_EQ(std::count_if(kept.begin(), kept.end(), [&](const QString& name) {
                          return QString::fromUtf8(readFile(versions.filePath(name))).contains(title);
                      }), 1);
            EXPECT_FALSE(QFileInfo::exists(folder));
            putBack(place);
        }
        windows.clear();
        QApplication::processEvents();
    }
}

// The plan being edited goes with the set view too, and its text with the project.
TEST_F(LostProjectScreens, ThePlanBeingEditedBecomesAVersionInTheNewPlace)
{
    ui::ProjectScreenOptions options;
    options.account = account.get();
    options.sync = cloud.get();
    ui::ProjectScreen* screen = inWindow(new ui::ProjectScreen(folder, nullptr, options));
    ASSERT_TRUE(screen->setView());
    static_cast<ui::SetView*>(screen->setView())->showTab(project_detail::SetTab::files);
    auto* files = screen->findChild<project_detail::FilesTab*>();
    ASSERT_TRUE(files);
    // Read before the loss, because the tab that knows the path is destroyed along with the set
    // view.
    const QString plan = files->planPath();
    files->togglePlan();
    ASSERT_TRUE(files->editing());
    files->editor()->setPlainText("Day 1: the teaser");
    const QString place = lose(Loss::moved);
    ASSERT_TRUE(spinUntil([&] { return screen->lostNotice()->isVisibleTo(screen); }));
    EXPECT_FALSE(screen->findChild<project_detail::FilesTab*>());
    EXPECT_FALSE(QFileInfo::exists(folder));
    screen->lostNotice()->relocateButton()->click();
    ASSERT_TRUE(spinUntil([&] { return services::ProjectsController::instance().open().contains(place); }));
    const QDir versions(QFileInfo(moved(plan, place)).dir().filePath(".versions/plan"));
    const QStringList kept = versions.entryList({"*.md"}, QDir::Files);
    // This test runs a single case in a fresh project, so exactly one version can be demanded,
    // without filtering by content as the texts test does.
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readFile(versions.filePath(kept[0])), "Day 1: the teaser");
    EXPECT_FALSE(QFileInfo::exists(folder));
}

} // namespace
