/*
 * Drives the Files tab of a video set through its buttons and checks the widgets, the plan file on
 * disk and the snack messages. Most tests write files into a temporary project, build the tab
 * directly on the store and click the plan button, which switches between editing and saving. One
 * test opens the whole set pane instead, because the import of the agent's plan starts there.
 */
#include "app/ui/desktop/files_tab.h"
#include "app/ui/desktop/set_view.h"
#include "set_view_fixture.h"

#include "app/ui/common/widgets.h"
#include "rill_markdown/rill_markdown.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>

using namespace set_view_testing;
using detail::FilesTab;

namespace {

class FilesTest : public SetViewFixture {
protected:
    void SetUp() override
    {
        SetViewFixture::SetUp();
        // Each test starts with a finished set "s1" already saved, since the tab is built from the
        // store and this set.
        _set = saveSet("s1", SetStatus::done);
    }
    FilesTab* tab() { return show(new FilesTab(store(), _set, &_window)); }
    // Where the saved plan lands, apart from the plan.md that the agent leaves in the set's own
    // folder.
    QString planFile() const { return _project + "/.clipforgenorvik/texts/s1/plan.md"; }
    // A missing plan view gives an empty string here, so a failed comparison is reported instead
    // of a crash on null.
    static QString planText(FilesTab* t)
    {
        auto* view = qobject_cast<rill::RillMarkdown*>(t->planView());
        return view ? view->text() : QString();
    }
    // A copy: a test that changes it must pass it to the tab's sync() to have an effect.
    VideoSet _set;
};

TEST_F(FilesTest, EditThenSaveWithoutAPlanWritesAnEmptyPlan)
{
    FilesTab* t = tab();
    EXPECT_TRUE(t->noPlan()->isVisibleTo(t));
    EXPECT_EQ(t->noPlan()->text(), "No plan yet");
    EXPECT_EQ(t->planButton()->text(), "Edit");
    EXPECT_EQ(t->findChild<ui::CopyBlock*>("filesWishes")->findChildren<QLabel*>()[1]->text(),
              "A tour of the app's main screens");
    t->planButton()->click();
    ASSERT_TRUE(t->editor());
    EXPECT_EQ(t->planButton()->text(), "Save");
    // Saving the untouched editor still creates the file, but an empty plan continues to count as
    // no plan.
    t->planButton()->click();
    EXPECT_TRUE(QFileInfo(planFile()).isFile());
    EXPECT_EQ(QFileInfo(planFile()).size(), 0);
    EXPECT_EQ(snackText(), "Saved");
    EXPECT_FALSE(t->editor());
    EXPECT_TRUE(t->noPlan()->isVisibleTo(t));
}

TEST_F(FilesTest, BlankPlanSaysNoPlanYetAndItsEditorKeepsTheBlanks)
{
    // Blanks alone show no plan view, yet the editor must load them exactly as they are on disk.
    testing_support::writeFile(planFile(), "  \n\n ");
    FilesTab* t = tab();
    EXPECT_TRUE(t->noPlan()->isVisibleTo(t));
    EXPECT_FALSE(t->planView());
    t->planButton()->click();
    EXPECT_EQ(t->editor()->toPlainText(), "  \n\n ");
    t->editor()->setPlainText("# Plan\n- day 1: main video");
    t->planButton()->click();
    EXPECT_EQ(planText(t), "# Plan\n- day 1: main video");
    EXPECT_FALSE(t->noPlan()->isVisibleTo(t));
}

TEST_F(FilesTest, IconAndScreenshotsAreTheImagesDirectlyInTheirFolders)
{
    const QString dir = _set.dir;
    // Two of the icon names and two of the screenshots qualify. The others fail by name
    // (app-icon.png), by type (svg, gif, txt) or by lying a folder deeper (art/icon.png,
    // screenshots/old/c.png).
    for (const char* name : {"icon.png", "icon.jpg", "app-icon.png", "icon.svg", "art/icon.png", "screenshots/b.png",
                             "screenshots/a.webp", "screenshots/anim.gif", "screenshots/notes.txt",
                             "screenshots/old/c.png"})
        testing_support::writeFile(dir + '/' + name, "x");
    FilesTab* t = tab();
    EXPECT_EQ(t->iconCandidates(), QStringList({dir + "/icon.jpg", dir + "/icon.png"}));
    EXPECT_EQ(t->screenshots(), QStringList({dir + "/screenshots/a.webp", dir + "/screenshots/b.png"}));
    EXPECT_TRUE(t->findChild<QLabel*>("filesIcon")->isVisibleTo(t));
    QStringList titles;
    for (auto* title : t->findChildren<ui::SectionTitle*>())
        if (title->isVisibleTo(t))
            titles << title->text();
    EXPECT_EQ(titles, QStringList({"BRIEF", "PUBLISHING PLAN", "ICON", "SCREENSHOTS (2)", "FOLDERS"}));

    // The lower-case files go first, as on a case-insensitive file system ICON.PNG would be the
    // same file as icon.png. No sync() comes before the check, so the list has to follow the
    // folder itself.
    QFile::remove(dir + "/icon.jpg");
    QFile::remove(dir + "/icon.png");
    testing_support::writeFile(dir + "/ICON.PNG", "x");
    EXPECT_EQ(t->iconCandidates(), QStringList({dir + "/ICON.PNG"}));

    _set.dir = _tmp.filePath("missing");
    t->sync(_set);
    EXPECT_FALSE(t->findChild<QLabel*>("filesIcon")->isVisibleTo(t));
    _set.wishes.clear();
    t->sync(_set);
    EXPECT_EQ(t->findChild<ui::CopyBlock*>("filesWishes")->findChildren<QLabel*>()[1]->text(), "—");
}

TEST_F(FilesTest, AnEditSurvivesReopeningUntilTheAgentRewritesItsPlan)
{
    testing_support::writeFile(_set.dir + "/plan.md", "# agent");
    // Opens the set's pane, waits for the import it starts, then shows the Files tab.
    const auto open = [&] {
        int changes = 0;
        // Connected before the pane is created, so that a change reported during its construction
        // is counted too.
        const auto c = QObject::connect(&store(), &ProjectStore::changed, [&] { ++changes; });
        auto* v = show(new SetView(_project, "s1", &_window));
        EXPECT_TRUE(spinUntil([&] { return changes > 0; }, 5000));
        // The lambda refers to the local counter, so it must be disconnected before this function
        // returns.
        QObject::disconnect(c);
        v->tabBar()->setCurrentIndex(3);
        return std::unique_ptr<SetView>(v);
    };
    auto first = open();
    auto* files = qobject_cast<FilesTab*>(first->page());
    ASSERT_TRUE(files);
    EXPECT_EQ(planText(files), "# agent");
    files->planButton()->click();
    files->editor()->setPlainText("# mine");
    files->planButton()->click();
    // Closing the pane makes the next open() read the plan afresh, not from a live widget.
    first.reset();

    auto second = open();
    EXPECT_EQ(planText(qobject_cast<FilesTab*>(second->page())), "# mine");
    second.reset();

    // New content in the agent's file replaces the user's edit, whereas the unchanged file above
    // did not.
    testing_support::writeFile(_set.dir + "/plan.md", "# agent, rewritten");
    auto third = open();
    EXPECT_EQ(planText(qobject_cast<FilesTab*>(third->page())), "# agent, rewritten");
}

TEST_F(FilesTest, AFailedWriteIsToldAndTheEditorKeepsTheText)
{
    // A file where the set's texts folder goes: the plan cannot be written (even as root).
    testing_support::writeFile(_project + "/.clipforgenorvik/texts/s1", "not a folder");
    FilesTab* t = tab();
    t->planButton()->click();
    t->editor()->setPlainText("# keep me");
    t->planButton()->click();
    EXPECT_TRUE(snackText().startsWith("Could not save the plan: ")) << snackText().toStdString();
    // The tab must stay in editing mode, so the text is not lost and Save can be pressed again.
    ASSERT_TRUE(t->editing());
    EXPECT_EQ(t->editor()->toPlainText(), "# keep me");
    EXPECT_EQ(t->planButton()->text(), "Save");
}

} // namespace
