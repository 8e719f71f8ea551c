// "Choose its new place" from each screen that shows the lost notice (the project screen,
// the cut screen, the export dialog), to a new place, back to the earlier path, and to its
// own path once the folder was put back there:
// the project comes back on the set and tab the user had open, the tab where it was, and
// the screen that asked works at the chosen place.
#include "app/data/lost_projects.h"
#include "app/data/project_store.h"
#include "app/services/projects_controller.h"
#include "app/ui/common/pickers.h"
#include "app/ui/common/project_lost_notice.h"
#include "app/ui/editing/cut_screen.h"
#include "app/ui/editing/export_dialog.h"
#include "app/ui/project/project_screen.h"
#include "app/ui/project/set_view.h"
#include "testing/ui/page_window.h"
#include "testing/ui/workspace_fixture.h"

#include <QPushButton>

using namespace data;
using namespace models;
using namespace workspace_testing;
using testing_support::spinUntil;
using testing_support::writeFile;

namespace {

enum class Asking { projectScreen, cutScreen, exportDialog };

struct AskingCase {
    const char* name;
    Asking asking;
};
constexpr AskingCase askingCases[] = {
    {"project screen", Asking::projectScreen}, {"cut screen", Asking::cutScreen}, {"export dialog", Asking::exportDialog}};

class RelocationPlace : public DiskWorkspace {
protected:
    void SetUp() override
    {
        DiskWorkspace::SetUp();
        other = project("other"); // a tab before the project's
        folder = project("product");
        elsewhere = ProjectStore::normalise(tmp.filePath("elsewhere/product"));
        QDir().mkpath(tmp.filePath("elsewhere"));
        set = withVideo(folder); // s1, not the newest: the project would open on s9
        addSet(folder, "s9", SetStatus::done, -1);
        video = *ProjectStore::of(folder).video(set.id, "a");
        video.recipe = set.dir + "/work/a/recipe.json";
        // As the program writes one: its output names the video, so the set view's import,
        // which finds a video's recipe by its output, keeps it.
        writeFile(video.recipe,
                  R"({"duration":10,"fps":10,"size":"320x180","source":"video/a.mp4","output":"video/a.mp4"})");
        ProjectStore::of(folder).saveVideo(video);
    }
    void TearDown() override
    {
        ui::pickers() = ui::Pickers::standard();
        DiskWorkspace::TearDown();
    }
    // The project's screen as its tab makes it, showing what it shows first.
    ui::ProjectScreen* projectScreen(const QString& path)
    {
        windows.clear(); // the tab's earlier screen goes with it
        ui::ProjectScreenOptions options;
        options.account = account.get();
        options.sync = cloud.get();
        return inWindow(new ui::ProjectScreen(path, nullptr, options));
    }
    static ui::SetView* viewOf(ui::ProjectScreen* screen) { return qobject_cast<ui::SetView*>(screen->setView()); }
    // Moves the project's folder from `from` to `to` and waits until its store knows; the
    // folder picker then answers `to`.
    void move(const QString& from, const QString& to)
    {
        ASSERT_TRUE(QDir().rename(from, to));
        ASSERT_TRUE(spinUntil([&] { return ProjectStore::of(from).folderLost(); }, 5000));
        QApplication::processEvents(); // the store tells its listeners on the next turn
        ui::pickers().folder = [to](QWidget*, QString, QString) -> QCoro::Task<std::optional<QString>> { co_return to; };
    }
    // The project's tab names `path`, in the place the project's tab had, and is active.
    void expectTab(const QString& path)
    {
        const services::ProjectsController& tabs = services::ProjectsController::instance();
        EXPECT_EQ(tabs.open(), QStringList({other, path}));
        EXPECT_EQ(tabs.activePath(), path);
    }
    // The screen of the project's tab at `path` shows the set and tab the user had open.
    ui::ProjectScreen* expectPlace(const QString& path)
    {
        ui::ProjectScreen* screen = projectScreen(path);
        EXPECT_EQ(screen->state().selected, set.id);
        ui::SetView* view = viewOf(screen);
        EXPECT_TRUE(view);
        if (view) {
            EXPECT_EQ(view->state().set->id, set.id);
            EXPECT_EQ(view->state().tab, project_detail::SetTab::plan);
        }
        return screen;
    }

    QString other;
    QString folder;
    QString elsewhere;
    VideoSet set;
    SetVideo video;
};

TEST_F(RelocationPlace, EachScreenBringsTheUserBackWhereTheyWere)
{
    for (const AskingCase& c : askingCases) {
        SCOPED_TRACE(c.name);
        ui::ProjectScreen* screen = projectScreen(folder);
        screen->select(set.id);
        ASSERT_TRUE(viewOf(screen));
        viewOf(screen)->showTab(project_detail::SetTab::plan);
        auto window = ui_testing::pageWindow();
        ui::CutScreen* cut = nullptr;
        editing_detail::ExportDialog* dialog = nullptr;
        if (c.asking == Asking::cutScreen) {
            cut = new ui::CutScreen(folder, video);
            window->push(cut);
        } else if (c.asking == Asking::exportDialog) {
            dialog = new editing_detail::ExportDialog(folder, video, window.get());
            dialog->show();
        }
        QApplication::processEvents();
        const auto relocate = [&](const QString& to) {
            ui::ProjectLostNotice* notice = cut ? cut->lostNotice() : dialog ? dialog->lostNotice() : screen->lostNotice();
            ASSERT_TRUE(notice);
            ASSERT_TRUE(spinUntil([&] { return notice->isVisibleTo(notice->window()); }));
            if (dialog) // as tall as the notice, not as the body it stands in for
                EXPECT_LE(dialog->height(), dialog->sizeHint().height());
            notice->relocateButton()->click();
            ASSERT_TRUE(spinUntil([&] { return services::ProjectsController::instance().open().contains(to); }));
            // The screens take the new place as the events of the move reach them.
            if (cut) {
                EXPECT_TRUE(spinUntil([&] { return !cut->showsLost(); }));
                EXPECT_TRUE(cut->video().recipe.startsWith(to + "/"));
            }
            if (dialog) {
                EXPECT_TRUE(spinUntil([&] { return !dialog->showsLost(); }));
                EXPECT_TRUE(dialog->target().startsWith(to + "/"));
            }
        };
        // To a new place.
        move(folder, elsewhere);
        relocate(elsewhere);
        expectTab(elsewhere);
        screen = expectPlace(elsewhere);
        // Back to the earlier path.
        move(elsewhere, folder);
        relocate(folder);
        expectTab(folder);
        screen = expectPlace(folder);
        // A folder put back at its path: the screens there show the project again, on their place.
        move(folder, elsewhere);
        ASSERT_TRUE(spinUntil([&] { return screen->lostNotice()->isVisibleTo(screen); }));
        ASSERT_TRUE(QDir().rename(elsewhere, folder));
        ui::pickers().folder = [back = folder](QWidget*, QString, QString) -> QCoro::Task<std::optional<QString>> { co_return back; };
        relocate(folder);
        // The screen shows the project again, then takes its place, as the events reach it.
        ASSERT_TRUE(spinUntil([&] {
            return !screen->lostNotice()->isVisibleTo(screen) && viewOf(screen) && screen->state().selected == set.id
                && viewOf(screen)->state().tab == project_detail::SetTab::plan;
        }));
        expectTab(folder);
        EXPECT_EQ(screen->state().selected, set.id);
        EXPECT_EQ(viewOf(screen)->state().tab, project_detail::SetTab::plan);
        EXPECT_FALSE(LostProjects::instance().isLost(folder));
        EXPECT_FALSE(LostProjects::instance().isLost(elsewhere));
        delete dialog;
        window.reset();
        windows.clear();
        QApplication::processEvents();
    }
}

// A store change told while the folder is lost (another copy, a job's end) finds no sets to
// read: the screen keeps the set and tab the user had for the folder's return.
TEST_F(RelocationPlace, AStoreChangeDuringTheLossKeepsThePlace)
{
    ui::ProjectScreen* screen = projectScreen(folder);
    screen->select(set.id);
    ASSERT_TRUE(viewOf(screen));
    viewOf(screen)->showTab(project_detail::SetTab::plan);
    move(folder, elsewhere);
    ASSERT_TRUE(spinUntil([&] { return screen->lostNotice()->isVisibleTo(screen); }));
    Q_EMIT ProjectStore::of(folder).changed();
    ASSERT_TRUE(QDir().rename(elsewhere, folder));
    ui::pickers().folder = [back = folder](QWidget*, QString, QString) -> QCoro::Task<std::optional<QString>> { co_return back; };
    screen->lostNotice()->relocateButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !screen->lostNotice()->isVisibleTo(screen) && viewOf(screen); }));
    EXPECT_EQ(screen->state().selected, set.id);
    EXPECT_EQ(viewOf(screen)->state().set->id, set.id);
    EXPECT_EQ(viewOf(screen)->state().tab, project_detail::SetTab::plan);
}

} // namespace
