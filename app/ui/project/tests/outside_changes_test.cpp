// Another program on the project's database (here a store apart from the program's own,
// reaching the same file through a link to the project folder, as a second copy of the
// program would): what it
// commits reaches the first store's screens within a tick of the check, and a set it
// deletes leaves them with the gone notice and reasons on what they disable.
#include "app/data/project_store.h"
#include "app/ui/common/widgets.h"
#include "app/ui/editing/cut_screen.h"
#include "app/ui/editing/export_dialog.h"
#include "app/ui/project/project_screen.h"
#include "app/ui/project/set_card.h"
#include "app/ui/project/set_view.h"
#include "testing/ui/looks.h"
#include "testing/ui/page_window.h"
#include "testing/ui/workspace_fixture.h"

#include <QFile>
#include <QPushButton>

using namespace data;
using namespace models;
using namespace workspace_testing;
using testing_support::spinUntil;
using testing_support::writeFile;

namespace {

class OutsideChanges : public DiskWorkspace {
protected:
    void SetUp() override
    {
        DiskWorkspace::SetUp();
        folder = project("product");
        set = withVideo(folder);
        addSet(folder, "s0", SetStatus::done, 5); // older: the set shown after s1 goes
        video = *ProjectStore::of(folder).video(set.id, "a");
        video.title = "Tour";
        video.recipe = set.dir + "/work/a/recipe.json";
        writeFile(video.recipe, R"({"duration":10,"fps":10,"size":"320x180","source":"video/a.mp4"})");
        ProjectStore::of(folder).saveVideo(video);
        const QString link = tmp.filePath("second-copy");
        ASSERT_TRUE(QFile::link(folder, link));
        ASSERT_EQ(&ProjectStore::of(link), &ProjectStore::of(folder)); // one folder, one store here
        apart = ProjectStore::apart(link);
        other = apart.get();
        ASSERT_TRUE(other->setById(set.id));
    }
    ui::ProjectScreen* projectScreen()
    {
        ui::ProjectScreenOptions options;
        options.account = account.get();
        options.sync = cloud.get();
        return inWindow(new ui::ProjectScreen(folder, nullptr, options));
    }
    // Within two checks of the store, as a screen's user would see it.
    static bool soon(const std::function<bool()>& done) { return spinUntil(done, 2 * ProjectStore::outsideCheckMs + 500); }

    QString folder;
    VideoSet set;
    SetVideo video;
    std::unique_ptr<ProjectStore> apart;
    ProjectStore* other = nullptr;
};

TEST_F(OutsideChanges, TheSetListAndTheSetViewFollowTheOtherCopy)
{
    ui::ProjectScreen* screen = projectScreen();
    ASSERT_EQ(screen->state().selected, set.id);
    auto* view = qobject_cast<ui::SetView*>(screen->setView());
    ASSERT_TRUE(view);
    view->showTab(project_detail::SetTab::videos);

    // An edit elsewhere: the view keeps its set and tab and shows the new title.
    ASSERT_TRUE(other->updateSet(set.id, [](VideoSet s) {
        s.title = "Renamed elsewhere";
        return s;
    }));
    ASSERT_TRUE(soon([&] { return view->state().set && view->state().set->title == "Renamed elsewhere"; }));
    EXPECT_EQ(screen->setView(), view);
    EXPECT_EQ(view->state().tab, project_detail::SetTab::videos);
    EXPECT_EQ(screen->cardOf(set.id)->title, "Renamed elsewhere");

    // A set made elsewhere joins the list; the selection stays.
    VideoSet made = set;
    made.id = "s2";
    made.dir = other->setDir("s2");
    other->saveSet(made);
    ASSERT_TRUE(soon([&] { return screen->state().sets.size() == 3; }));
    EXPECT_EQ(screen->state().selected, set.id);

    // The shown set deleted elsewhere leaves the list, and its view with it.
    other->deleteSet(set.id);
    ASSERT_TRUE(soon([&] { return screen->state().sets.size() == 2; }));
    EXPECT_FALSE(screen->cardOf(set.id));
    EXPECT_NE(screen->state().selected, set.id);
    auto* shown = qobject_cast<ui::SetView*>(screen->setView());
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->state().set->id, set.id);
}

TEST_F(OutsideChanges, TheCutScreenShowsTheGoneNoticeForASetDeletedElsewhere)
{
    auto window = ui_testing::pageWindow();
    auto* screen = new ui::CutScreen(folder, video);
    window->push(screen);
    QApplication::processEvents();
    ASSERT_TRUE(screen->readable());
    screen->edit(std::nullopt, [](promo::Recipe& r) { r.setDuration(6); });

    SetVideo renamed = *other->video(set.id, "a");
    renamed.title = "Renamed elsewhere";
    other->saveVideo(renamed);
    ASSERT_TRUE(soon([&] { return screen->video().title == "Renamed elsewhere"; }));
    EXPECT_TRUE(screen->history()->dirty()); // the edit stays

    other->deleteSet(set.id);
    ASSERT_TRUE(soon([&] { return screen->showsGone(); }));
    EXPECT_EQ(screen->goneNotice()->title(), ProjectStore::setGoneText());
    for (const char* name : {"save", "render", "undo"}) {
        auto* action = screen->findChild<QWidget*>(name);
        ASSERT_TRUE(action) << name;
        EXPECT_FALSE(action->isEnabled()) << name;
        EXPECT_EQ(action->accessibleDescription(), ProjectStore::setGoneText()) << name;
    }
    ui_testing::shootLive(window.get(), "cut-screen-set-gone");
    EXPECT_FALSE(screen->save());
    EXPECT_FALSE(QFileInfo::exists(set.dir + "/work/a/recipe.json.tmp"));
    screen->goneNotice()->actionButton()->click(); // Close
    QApplication::processEvents();
    EXPECT_NE(window->top(), screen);
}

TEST_F(OutsideChanges, TheExportDialogSaysWhyExportIsDisabled)
{
    auto window = ui_testing::pageWindow();
    auto* dialog = new editing_detail::ExportDialog(folder, video, window.get());
    dialog->show();
    spinUntil([&] { return !dialog->state().probing; }, 20000);
    auto* start = dialog->findChild<QPushButton*>("exportStart");
    ASSERT_TRUE(start);
    const bool couldStart = start->isEnabled();
    if (!couldStart) // the stand-in video is no playable file: Export says so
        EXPECT_FALSE(start->toolTip().isEmpty());
    other->deleteSet(set.id);
    ASSERT_TRUE(soon([&] { return dialog->state().setGone; }));
    EXPECT_FALSE(start->isEnabled());
    EXPECT_EQ(start->toolTip(), ProjectStore::setGoneText());
    EXPECT_EQ(start->accessibleDescription(), ProjectStore::setGoneText());
    auto* why = dialog->findChild<QLabel*>("exportWhyNot");
    ASSERT_TRUE(why);
    EXPECT_TRUE(why->isVisibleTo(dialog));
    EXPECT_EQ(why->text(), ProjectStore::setGoneText());
    ui_testing::shootLive(dialog, "export-dialog-set-gone");
    delete dialog;
    // Opened for the deleted set, it says so at once.
    auto* late = new editing_detail::ExportDialog(folder, video, window.get());
    EXPECT_TRUE(late->state().setGone);
    EXPECT_EQ(late->findChild<QPushButton*>("exportStart")->toolTip(), ProjectStore::setGoneText());
    delete late;
}

} // namespace
