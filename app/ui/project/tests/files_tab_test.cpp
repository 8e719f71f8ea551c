#include "app/ui/project/files_tab.h"
#include "app/ui/project/set_view.h"
#include "testing/ui/set_view_fixture.h"

#include "app/core/theme.h"
#include "app/ui/common/app_style.h"
#include "app/ui/common/poster.h"
#include "app/ui/common/widgets.h"
#include "testing/ui/dialog_driver.h"
#include "boxes/selection_area.h"
#include "rill_markdown/incremental_md_view.h"
#include "rill_markdown/rill_markdown.h"
#include "testing/shots.h"
#include "testing/source_paths.h"

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>

using namespace core;
using namespace data;
using namespace models;

using namespace set_view_testing;
using detail::FilesTab;

namespace {

class FilesTest : public SetViewFixture {
protected:
    void SetUp() override
    {
        SetViewFixture::SetUp();
        _set = saveSet("s1", SetStatus::done);
    }
    FilesTab* tab() { return show(new FilesTab(store(), _set, &_window)); }
    QString planFile() const { return _project + "/.clipforgenorvik/texts/s1/plan.md"; }
    static QString planText(FilesTab* t)
    {
        rill::RillMarkdown* view = t->planMarkdown();
        return view ? view->source() : QString();
    }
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
    EXPECT_EQ(t->editor()->accessibleName(), "Publishing plan");
    EXPECT_EQ(t->planButton()->shortcut(), QKeySequence(QKeySequence::Save)); // only while it saves
    t->planButton()->click();
    EXPECT_EQ(t->planButton()->shortcut(), QKeySequence());
    EXPECT_TRUE(QFileInfo(planFile()).isFile());
    EXPECT_EQ(QFileInfo(planFile()).size(), 0);
    EXPECT_EQ(snackText(), "Saved");
    EXPECT_FALSE(t->editor());
    EXPECT_TRUE(t->noPlan()->isVisibleTo(t));
}

TEST_F(FilesTest, BlankPlanSaysNoPlanYetAndItsEditorKeepsTheBlanks)
{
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

// Many screenshots: the title counts them all, a batch of grid rows is built at first and
// the rest as the tab scrolls near them, in the folder's order.
TEST_F(FilesTest, ManyScreenshotsAreBuiltAsTheTabScrolls)
{
    constexpr int count = 300;
    for (int i = 0; i < count; ++i)
        testing_support::writeFile(_set.dir + QString("/screenshots/%1.png").arg(i, 3, 10, QChar('0')), "x");
    FilesTab* t = tab();
    const auto boxes = [t] { return t->findChildren<ui::PosterBox*>(); };
    const int first = int(boxes().size());
    EXPECT_GT(first, 0);
    EXPECT_LT(first, count);
    QStringList titles;
    for (auto* title : t->findChildren<ui::SectionTitle*>())
        titles << title->text();
    EXPECT_TRUE(titles.contains("SCREENSHOTS (300)")) << titles.join(", ").toStdString();
    QScrollBar* bar = t->findChild<QScrollArea*>()->verticalScrollBar();
    EXPECT_GT(bar->maximum() + bar->pageStep(), count / 4 * 113); // the room of the rest is kept

    for (int step = 0; step < 30 && boxes().size() < count; ++step) {
        bar->setValue(bar->maximum());
        QApplication::processEvents();
    }
    EXPECT_EQ(boxes().size(), count);
    EXPECT_FALSE(t->findChild<QWidget*>("filesUnbuiltShots")->isVisibleTo(t));
    const QStringList shots = t->screenshots();
    const QList<ui::PosterBox*> built = boxes();
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(built[i]->property("openPath").toString(), shots[i]) << i;
}

TEST_F(FilesTest, IconAndScreenshotsAreTheImagesDirectlyInTheirFolders)
{
    const QString dir = _set.dir;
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
        const auto c = QObject::connect(&store(), &ProjectStore::changed, [&] { ++changes; });
        auto* v = show(new ui::SetView(_project, "s1", &_window));
        EXPECT_TRUE(spinUntil([&] { return changes > 0; }, 5000));
        QObject::disconnect(c);
        v->tabBar()->setCurrentIndex(3);
        return std::unique_ptr<ui::SetView>(v);
    };
    auto first = open();
    auto* files = qobject_cast<FilesTab*>(first->page());
    ASSERT_TRUE(files);
    EXPECT_EQ(planText(files), "# agent");
    files->planButton()->click();
    files->editor()->setPlainText("# mine");
    files->planButton()->click();
    first.reset();

    auto second = open();
    EXPECT_EQ(planText(qobject_cast<FilesTab*>(second->page())), "# mine");
    second.reset();

    testing_support::writeFile(_set.dir + "/plan.md", "# agent, rewritten");
    auto third = open();
    EXPECT_EQ(planText(qobject_cast<FilesTab*>(third->page())), "# agent, rewritten");
}

TEST_F(FilesTest, APlanShowsAsMarkdownInTheSelectionAreaAndFollowsTheTheme)
{
    QFile full(testing_support::sourceDir() + "/rill_markdown/tests/plans/full.md");
    ASSERT_TRUE(full.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(full.readAll());
    testing_support::writeFile(planFile(), text.toUtf8());
    ui::applyTheme(buildTheme(Brightness::light));
    FilesTab* t = tab();
    rill::RillMarkdown* view = t->planMarkdown();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->source(), text);
    auto* area = dynamic_cast<boxes::SelectionArea*>(t->planView());
    ASSERT_TRUE(area);
    EXPECT_EQ(area->host(), view);
    EXPECT_EQ(view->layoutContext().colors.primary, currentTheme().cs.primary);
    EXPECT_EQ(view->layoutContext().selectionColor, withOpacity(currentTheme().cs.primary, 0.3));

    area->selectAll();
    EXPECT_TRUE(area->selectedText().startsWith("Plan for www.example.com\n")) << area->selectedText().toStdString();
    EXPECT_TRUE(area->selectedText().contains("E = mc^2"));

    // Switched live, in each language and theme; a theme renders the plan again, so the
    // selection is made anew for the picture.
    for (const bool ru : {false, true})
        for (const Brightness b : {Brightness::light, Brightness::dark}) {
            l10n::setUiRu(ru);
            ui::announceLanguageChange();
            ui::applyTheme(buildTheme(b));
            QApplication::processEvents();
            EXPECT_EQ(t->planButton()->text(), ru ? "Править" : "Edit");
            EXPECT_EQ(view->layoutContext().colors.surface, buildTheme(b).cs.surface);
            EXPECT_EQ(view->layoutContext().brightness() == boxes::Brightness::dark, b == Brightness::dark);
            area->selectAll();
            testing_support::saveShot(&_window, QStringLiteral("files-plan-%1-%2").arg(b == Brightness::dark ? "dark" : "light",
                                                                                   ru ? "ru" : "en"));
        }
    l10n::setUiRu(false);
    ui::announceLanguageChange();
    ui::applyTheme(buildTheme(Brightness::light));
}

// A 30 KB plan, partly selected across text, a table and code, for looking at.
TEST_F(FilesTest, ALargePlanShowsAtOnceWithASelectionAcrossBlocks)
{
    QFile plan(testing_support::sourceDir() + "/bench/plans/plan30k.md");
    ASSERT_TRUE(plan.open(QIODevice::ReadOnly));
    testing_support::writeFile(planFile(), plan.readAll());
    FilesTab* t = tab();
    ASSERT_TRUE(t->planMarkdown());
    auto* area = dynamic_cast<boxes::SelectionArea*>(t->planView());
    ASSERT_TRUE(area);
    EXPECT_GT(t->planMarkdown()->view().segments().size(), 100);
    // From the middle of day 3's text to the middle of its code block, past its table.
    const QList<boxes::Selectable*> parts = area->ordered();
    const auto find = [&](const QString& text) -> boxes::Selectable* {
        for (boxes::Selectable* s : parts) {
            s->dispatchSelectionEvent(boxes::SelectionEvent::selectAll());
            const bool hit = s->getSelectedContent().value_or(QString()).contains(text);
            s->dispatchSelectionEvent(boxes::SelectionEvent::clear());
            if (hit)
                return s;
        }
        return nullptr;
    };
    boxes::Selectable* from = find("On day 3 the channel");
    boxes::Selectable* to = find("\"channel\": \"youtube\"");
    ASSERT_TRUE(from && to);
    const QRectF a = from->boundingBoxes().front().translated(from->hostOrigin());
    const QList<QRectF> codeLines = to->boundingBoxes();
    ASSERT_GE(codeLines.size(), 4);
    const QRectF b = codeLines[3].translated(to->hostOrigin()); // the title's line
    area->startDrag(QPointF(a.left() + 120, a.center().y()));
    area->dragTo(QPointF(b.left() + 60, b.center().y()));
    const QString copied = area->selectedText();
    EXPECT_TRUE(copied.contains("YouTube")) << copied.toStdString();
    EXPECT_TRUE(copied.contains("Day 3 in a minute")) << copied.toStdString();
    EXPECT_TRUE(copied.contains("{\n  \"day\": 3,\n  \"channel\": \"youtube\",\n  \"")) << copied.toStdString();
    auto* scroll = t->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    scroll->verticalScrollBar()->setValue(int(t->planMarkdown()->mapTo(scroll->widget(), a.topLeft().toPoint()).y()) - 40);
    testing_support::saveShot(&_window, QStringLiteral("files-plan30k-selection"));
}

// A display formula of eight thousand nested conditionals: shown with its error, selectable.
TEST_F(FilesTest, APlanWithAFormulaNestedPastTheLimitsShowsItsError)
{
    const QString formula = "\\[" + QStringLiteral("\\ifnum").repeated(8000) + "\\]";
    testing_support::writeFile(planFile(), ("# Plan\n\nBefore.\n\n" + formula + "\n\nAfter.\n").toUtf8());
    FilesTab* t = tab();
    ASSERT_TRUE(t->planMarkdown());
    auto* area = dynamic_cast<boxes::SelectionArea*>(t->planView());
    ASSERT_TRUE(area);
    area->selectAll();
    EXPECT_TRUE(area->selectedText().contains("After.")) << area->selectedText().left(200).toStdString();
    testing_support::saveShot(&_window, QStringLiteral("files-plan-nested-formula"));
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
    ASSERT_TRUE(t->editing());
    EXPECT_EQ(t->editor()->toPlainText(), "# keep me");
    EXPECT_EQ(t->planButton()->text(), "Save");
}

// The plan rewritten outside (the agent's import, an editor): the tab shows it while
// nothing is edited, and Save over it asks and keeps the other text as a version.
TEST_F(FilesTest, APlanChangedOutsideIsShownOrAskedAbout)
{
    testing_support::writeFile(planFile(), "# first");
    FilesTab* t = tab();
    testing_support::writeFile(planFile(), "# from the agent");
    ASSERT_TRUE(spinUntil([&] { return planText(t) == "# from the agent"; }, 5000));

    t->planButton()->click();
    EXPECT_EQ(t->editor()->toPlainText(), "# from the agent");
    t->editor()->setPlainText("# mine");
    testing_support::writeFile(planFile(), "# again from the agent");
    t->planButton()->click();
    QDialog* ask = dialog_testing::shown("outsideChangeDialog");
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->windowTitle(), "The plan was changed outside this screen");
    EXPECT_EQ(testing_support::readFile(planFile()), "# again from the agent");
    dialog_testing::press(ask, "keepMine");
    EXPECT_EQ(testing_support::readFile(planFile()), "# mine");
    EXPECT_FALSE(t->editing());
    const QDir versions(QFileInfo(planFile()).dir().filePath(".versions/plan"));
    const QStringList kept = versions.entryList({"*.md"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(testing_support::readFile(versions.filePath(kept[0])), "# again from the agent");
}

} // namespace
