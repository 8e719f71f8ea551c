#include "app/ui/project/files_tab.h"
#include "app/ui/project/set_view.h"
#include "testing/ui/set_view_fixture.h"

#include "app/core/theme.h"
#include "app/ui/common/app_style.h"
#include "app/ui/common/first_frame_wait.h"
#include "app/ui/common/poster.h"
#include "app/ui/common/accessible_names.h"
#include "app/ui/common/keyboard.h"
#include "app/ui/common/widgets.h"
#include "app/ui/project/screenshot_list.h"
#include "testing/held_workers.h"
#include "testing/keys.h"
#include "testing/ui/dialog_driver.h"
#include "boxes/selection_area.h"
#include "rill_markdown/incremental_md_view.h"
#include "rill_markdown/rill_markdown.h"
#include "rill_markdown/segment_stack_box.h"
#include "testing/shots.h"
#include "testing/base/source_paths.h"

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace core;
using namespace data;
using namespace models;

using namespace set_view_testing;
using project_detail::FilesTab;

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

// Many screenshots: the title counts them all; each is a row of the list in the folder's
// order, nothing of them a widget; the tab's column tells the whole length and, dragged to
// the end, shows the last one painted in its place. Files that come and go while the tab
// is scrolled are rows inserted and removed, the scroll position kept.
TEST_F(FilesTest, ManyScreenshotsScrollWithTheTab)
{
    constexpr int count = 2000;
    for (int i = 0; i < count; ++i)
        testing_support::writeFile(_set.dir + QString("/screenshots/%1.png").arg(i, 4, 10, QChar('0')), "x");
    FilesTab* t = tab();
    QStringList titles;
    for (auto* title : t->findChildren<ui::SectionTitle*>())
        titles << title->text();
    EXPECT_TRUE(titles.contains("SCREENSHOTS (2000)")) << titles.join(", ").toStdString();
    ui::ScreenshotList* list = t->screenshotList();
    EXPECT_EQ(list->shots()->rows(), t->screenshots());
    EXPECT_TRUE(t->findChildren<ui::PosterBox*>().isEmpty());
    const int perRow = (list->width() + 8) / 208;
    ASSERT_GE(perRow, 2);
    const auto cell = [&](int i) { return list->visualRect(list->shots()->index(i)); };
    EXPECT_EQ(cell(0).topLeft(), QPoint(0, 0));
    EXPECT_EQ(cell(perRow - 1).topLeft(), QPoint((perRow - 1) * 208, 0));
    EXPECT_EQ(cell(perRow).topLeft(), QPoint(0, 121));
    const int rows = (count + perRow - 1) / perRow;
    EXPECT_EQ(list->height(), rows * 121 - 8);

    auto* scroll = t->findChild<QScrollArea*>();
    QScrollBar* bar = scroll->verticalScrollBar();
    EXPECT_GT(bar->maximum() + bar->pageStep(), rows * 121);
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    const QRect last = list->hitRect(list->shots()->index(count - 1));
    const QRect shown(list->viewport()->mapTo(scroll->viewport(), last.topLeft()), last.size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << shown.y();
    // The focus comes to a screenshot the tab shows, not to the first one far above.
    list->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(list->shownRect().intersects(list->visualRect(list->currentIndex()))) << list->currentIndex().row();
    EXPECT_GT(list->currentIndex().row(), count / 2);

    int inserted = 0, removed = 0, reset = 0;
    QObject::connect(list->shots(), &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(list->shots(), &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    QObject::connect(list->shots(), &QAbstractItemModel::modelReset, [&] { ++reset; });
    bar->setValue(bar->maximum() / 2);
    const int middle = bar->value();
    testing_support::writeFile(_set.dir + "/screenshots/1500a.png", "x");
    QFile::remove(_set.dir + "/screenshots/0003.png");
    t->sync(_set);
    QApplication::processEvents();
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(reset, 0);
    EXPECT_EQ(list->shots()->rows(), t->screenshots());
    EXPECT_EQ(bar->value(), middle);
}

// A screenshot opens on a click, or on Enter or Space while it is the current one (the
// arrows move between them); the gap between two is none. Each is named by its file; a
// row holds as many as the grid held at that width.
TEST_F(FilesTest, AScreenshotOpensByMouseAndKeyboard)
{
    ui::installKeyboardAids();
    QScrollArea column;
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* list = new ui::ScreenshotList(content);
    layout->addWidget(list);
    column.setWidget(content);
    column.setWidgetResizable(true);
    column.resize(900, 400);
    QStringList paths;
    for (int i = 0; i < 9; ++i)
        paths << _set.dir + QString("/screenshots/%1.png").arg(i);
    list->setShots(paths);
    column.show();
    ASSERT_TRUE(testing_support::activate(&column));
    QStringList opened;
    QObject::connect(list, &ui::ScreenshotList::opened, [&](const QString& path) { opened << path; });
    const QModelIndex second = list->shots()->index(1);
    EXPECT_EQ(second.data(Qt::AccessibleTextRole).toString(), "1.png");
    EXPECT_EQ(ui::accessibleNameOf(list), "Screenshots");

    testing_support::clickAt(list->viewport(), list->hitRect(second).center());
    EXPECT_EQ(opened, QStringList({paths[1]}));
    const QRect cell = list->visualRect(second);
    testing_support::clickAt(list->viewport(), QPoint(cell.right() - 2, cell.center().y())); // the gap
    EXPECT_EQ(opened.size(), 1);

    list->setFocus(Qt::TabFocusReason);
    testing_support::pressKey(list, Qt::Key_Right);
    testing_support::pressKey(list, Qt::Key_Return);
    testing_support::pressKey(list, Qt::Key_Right);
    testing_support::pressKey(list, Qt::Key_Space);
    EXPECT_EQ(opened, QStringList({paths[1], paths[2], paths[3]}));

    // As the grid wrapped: as many 200 px boxes 8 px apart as the width holds.
    for (const auto& [width, perRow] : {std::pair{615, 2}, {616, 3}, {823, 3}, {824, 4}, {1032, 5}}) {
        list->setFixedWidth(width);
        QApplication::processEvents();
        list->layoutNow();
        EXPECT_EQ(list->visualRect(list->shots()->index(perRow)).topLeft(), QPoint(0, 121)) << width;
        EXPECT_EQ(list->visualRect(list->shots()->index(perRow - 1)).top(), 0) << width;
    }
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

// A screenshot is checked again when it is opened, as the icon is: one swapped for a link
// after the listing is not handed to the system, one still in place is.
TEST_F(FilesTest, AScreenshotSwappedForALinkAfterTheListingIsNotOpened)
{
    const QString dir = _set.dir;
    QTemporaryDir outside;
    testing_support::writeFile(outside.filePath("secret.png"), "x");
    QTemporaryDir bin;
    const QString record = bin.filePath("opened");
    testing_support::writeFile(bin.filePath("xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.toUtf8() + "'\n", true);
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ":" + savedPath);
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QDir().mkpath(dir + "/screenshots");
    for (const char* name : {"screenshots/a.png", "screenshots/b.png", "icon.png"})
        ASSERT_TRUE(picture.save(dir + '/' + name, "PNG"));
    FilesTab* t = tab();
    ASSERT_EQ(t->screenshots(), QStringList({dir + "/screenshots/a.png", dir + "/screenshots/b.png"}));
    for (const char* name : {"screenshots/b.png", "icon.png"}) {
        QFile::remove(dir + '/' + name);
        ASSERT_TRUE(QFile::link(outside.filePath("secret.png"), dir + '/' + name));
    }
    Q_EMIT t->screenshotList()->opened(dir + "/screenshots/b.png");
    testing_support::clickAt(t->findChild<QLabel*>("filesIcon"), QPoint(4, 4));
    Q_EMIT t->screenshotList()->opened(dir + "/screenshots/a.png");
    EXPECT_TRUE(testing_support::spinUntil([&] { return QFileInfo::exists(record); }, 10000));
    testing_support::spinUntil([] { return false; }, 300); // what else was started has had its time
    qputenv("PATH", savedPath);
    EXPECT_EQ(testing_support::readFile(record), dir.toUtf8() + "/screenshots/a.png\n");
}

// Made while start-up waits for the window's first frame, the pane reads its folder only
// after that frame; a pane closed before it reads nothing.
TEST_F(FilesTest, AtStartTheFolderIsReadAfterTheFirstFrame)
{
    testing_support::writeFile(_set.dir + "/plan.md", "# agent");
    int changes = 0;
    const auto c = QObject::connect(&store(), &ProjectStore::changed, [&] { ++changes; });
    ui::FirstFrameWait& wait = ui::FirstFrameWait::instance();
    wait.hold();
    delete new ui::SetView(_project, "s1", &_window);
    std::unique_ptr<ui::SetView> view(show(new ui::SetView(_project, "s1", &_window)));
    EXPECT_FALSE(spinUntil([&] { return changes > 0; }, 300));
    wait.release();
    EXPECT_FALSE(wait.held());
    EXPECT_TRUE(spinUntil([&] { return changes > 0; }, 5000)); // the plan is copied
    EXPECT_EQ(changes, 1);
    QObject::disconnect(c);
}

TEST_F(FilesTest, AnEditSurvivesReopeningUntilTheAgentRewritesItsPlan)
{
    testing_support::writeFile(_set.dir + "/plan.md", "# agent");
    // Opens the set's pane, waits for the import it starts (which notifies only when it
    // copies the plan), then shows the Files tab.
    const auto open = [&](bool copies) {
        int changes = 0;
        const auto c = QObject::connect(&store(), &ProjectStore::changed, [&] { ++changes; });
        auto* v = show(new ui::SetView(_project, "s1", &_window));
        if (copies)
            EXPECT_TRUE(spinUntil([&] { return changes > 0; }, 5000));
        else
            EXPECT_FALSE(spinUntil([&] { return changes > 0; }, 400));
        QObject::disconnect(c);
        v->tabBar()->setCurrentIndex(3);
        return std::unique_ptr<ui::SetView>(v);
    };
    auto first = open(true);
    auto* files = qobject_cast<FilesTab*>(first->page());
    ASSERT_TRUE(files);
    EXPECT_EQ(planText(files), "# agent");
    files->planButton()->click();
    files->editor()->setPlainText("# mine");
    files->planButton()->click();
    first.reset();

    auto second = open(false);
    EXPECT_EQ(planText(qobject_cast<FilesTab*>(second->page())), "# mine");
    second.reset();

    testing_support::writeFile(_set.dir + "/plan.md", "# agent, rewritten");
    auto third = open(true);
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

    // Switched live, in each language and theme; a theme changes only colours, so the plan
    // is repainted as it is: no segment is built or laid out again.
    ASSERT_TRUE(testing_support::spinUntil([&] { return !view->view().stack()->hasPendingLayout(); }, 30000));
    const int builds = view->view().stack()->buildCount(), layouts = view->view().stack()->layoutCount();
    for (const bool ru : {false, true})
        for (const Brightness b : {Brightness::light, Brightness::dark}) {
            l10n::setUiRu(ru);
            ui::announceLanguageChange();
            ui::applyTheme(buildTheme(b));
            QApplication::processEvents();
            EXPECT_EQ(t->planButton()->text(), ru ? "Править" : "Edit");
            EXPECT_EQ(view->layoutContext().colors.surface, buildTheme(b).cs.surface);
            EXPECT_EQ(view->layoutContext().brightness() == boxes::Brightness::dark, b == Brightness::dark);
            EXPECT_EQ(view->view().stack()->buildCount(), builds);
            EXPECT_EQ(view->view().stack()->layoutCount(), layouts);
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
    // The plan is laid out a screen at a time; the selection needs all of it.
    ASSERT_TRUE(testing_support::spinUntil([&] { return !t->planMarkdown()->view().stack()->hasPendingLayout(); }, 30000));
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
    scroll->verticalScrollBar()->setValue(t->planView()->mapTo(scroll->widget(), QPoint()).y());
    t->planMarkdown()->setScrollTop(a.top() - 40);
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

// Runs `act` when `widget` is disabled, in the event that disables it.
class OnDisabled : public QObject {
public:
    OnDisabled(QWidget* widget, std::function<void()> act) : _act(std::move(act)) { widget->installEventFilter(this); }
    bool fired = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange && !static_cast<QWidget*>(watched)->isEnabled() && !fired) {
            fired = true;
            _act();
        }
        return false;
    }

private:
    std::function<void()> _act;
};

// A plan over a mebibyte is read and decoded on a worker: the tab holds its plan button and
// says nothing of a missing plan until the text arrives. An edit made while an outside change
// is read is kept, and Save asks.
TEST_F(FilesTest, ALargePlanIsReadOnAWorkerAndAnEditMadeMeanwhileIsKept)
{
    const QString large = "# Plan\n\n" + QStringLiteral("A day of posts. ").repeated(80000);
    testing_support::writeFile(planFile(), large.toUtf8());
    testing_support::HeldWorkers held;
    auto* t = new FilesTab(store(), _set, &_window);
    EXPECT_FALSE(t->planButton()->isEnabled());
    EXPECT_TRUE(t->noPlan()->isHidden());
    held.release(); // before the first paint, which fills on the pool's workers too
    show(t);
    ASSERT_TRUE(spinUntil([&] { return t->planMarkdown() != nullptr; }, 10000));
    EXPECT_EQ(planText(t), large);
    EXPECT_TRUE(t->planButton()->isEnabled());

    t->planButton()->click();
    ASSERT_TRUE(t->editing());
    OnDisabled typing(t->planButton(), [&] { t->editor()->setPlainText("# mine"); });
    testing_support::writeFile(planFile(), (large + "Rewritten.").toUtf8());
    ASSERT_TRUE(spinUntil([&] { return typing.fired && t->planButton()->isEnabled(); }, 10000));
    EXPECT_EQ(t->editor()->toPlainText(), "# mine");
    t->planButton()->click();
    QDialog* ask = dialog_testing::shown("outsideChangeDialog");
    ASSERT_TRUE(ask);
    dialog_testing::press(ask, "keepMine");
    EXPECT_EQ(testing_support::readFile(planFile()), "# mine");
}

// A plan over the size read at once grows on disk: the worker that reads it cuts it again
// from its last segment on, and the view takes what it cut, the segments before the very
// strings it showed (its caches keep hitting).
TEST_F(FilesTest, ALargePlanThatGrowsIsCutAgainFromItsEndOnly)
{
    const QString large = "# Plan\n\n" + (QStringLiteral("A day of posts. ").repeated(64) + "\n\n").repeated(1100);
    testing_support::writeFile(planFile(), large.toUtf8());
    FilesTab* t = tab();
    ASSERT_TRUE(spinUntil([&] { return planText(t) == large; }, 10000));
    rill::RillMarkdown* view = t->planMarkdown();
    const QStringList before = view->view().segments();
    ASSERT_EQ(before.size(), 1101);
    testing_support::writeFile(planFile(), (large + "The agent's new day.\n").toUtf8());
    ASSERT_TRUE(spinUntil([&] { return planText(t).endsWith("The agent's new day.\n"); }, 10000));
    EXPECT_EQ(t->planMarkdown(), view);
    const QStringList after = view->view().segments();
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.last(), "The agent's new day.");
    EXPECT_EQ(after[1000].constData(), before[1000].constData());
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

// The agent appends to the plan while the user reads its middle with a word selected and
// the focus in it: the file rewritten, the tab hands the new text to the same view, which
// keeps the place, the selection and the focus; the appended paragraph arrives below.
TEST_F(FilesTest, APlanGrownOnDiskKeepsThePlaceSelectionAndFocus)
{
    QFile plan(testing_support::sourceDir() + "/bench/plans/plan30k.md");
    ASSERT_TRUE(plan.open(QIODevice::ReadOnly));
    const QByteArray text = plan.readAll();
    testing_support::writeFile(planFile(), text);
    FilesTab* t = tab();
    rill::RillMarkdown* view = t->planMarkdown();
    ASSERT_TRUE(view);
    ASSERT_TRUE(spinUntil([&] { return !view->view().stack()->hasPendingLayout(); }, 30000));
    auto* area = dynamic_cast<boxes::SelectionArea*>(t->planView());
    auto* scroll = t->findChild<QScrollArea*>();
    QScrollBar* bar = scroll->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    ASSERT_TRUE(view->scrolls()); // taller than the tab: the plan scrolls itself, to its middle
    view->setScrollTop(view->maxScrollTop() / 2);
    QApplication::processEvents();
    area->setFocus();
    // A word on the middle line of the screen that has one.
    const QPoint middle = view->mapFrom(scroll->viewport(), scroll->viewport()->rect().center());
    QString selected;
    for (int dy = 0; dy < 300 && selected.trimmed().isEmpty(); dy += 7) {
        area->selectWord(view->toContent(QPointF(middle.x() / 4, middle.y() + dy)));
        selected = area->selectedText();
    }
    ASSERT_FALSE(selected.trimmed().isEmpty());
    const int place = bar->value();
    const double planPlace = view->scrollTop();
    ASSERT_GT(place, 0);
    ASSERT_GT(planPlace, 0);

    QString grown = QString::fromUtf8(text);
    for (int n = 1; n <= 3; ++n) {
        grown += QString("\n\nParagraph %1 the agent wrote.\n").arg(n);
        testing_support::writeFile(planFile(), grown.toUtf8());
        ASSERT_TRUE(spinUntil([&] { return planText(t).endsWith(QString("Paragraph %1 the agent wrote.\n").arg(n)); }, 10000));
        ASSERT_TRUE(spinUntil([&] { return !view->view().stack()->hasPendingLayout(); }, 30000));
        EXPECT_EQ(t->planMarkdown(), view); // the same view, not a new one
        EXPECT_EQ(bar->value(), place);
        EXPECT_EQ(view->scrollTop(), planPlace);
        EXPECT_EQ(area->selectedText(), selected);
        EXPECT_EQ(QApplication::focusWidget(), area);
    }
    area->selectAll();
    EXPECT_TRUE(area->selectedText().endsWith("Paragraph 3 the agent wrote.")) << area->selectedText().right(80).toStdString();

    // Emptied while the agent writes it again: the view stays, hidden, and shows the text again.
    testing_support::writeFile(planFile(), "");
    ASSERT_TRUE(spinUntil([&] { return t->noPlan()->isVisibleTo(t); }, 10000));
    EXPECT_EQ(t->planMarkdown(), view);
    EXPECT_FALSE(t->planView()->isVisibleTo(t));
    testing_support::writeFile(planFile(), grown.toUtf8());
    ASSERT_TRUE(spinUntil([&] { return t->planView()->isVisibleTo(t); }, 10000));
    EXPECT_EQ(t->planMarkdown(), view);
    EXPECT_FALSE(t->noPlan()->isVisibleTo(t));
}

// Home and End, alone or with Ctrl, go to the top and the end of the plan; a plan file that
// grows past the cap says so and the plan shown stays.
TEST_F(FilesTest, HomeAndEndGoToThePlansEndsAndAPlanOverTheCapKeepsWhatWasShown)
{
    QFile plan(testing_support::sourceDir() + "/bench/plans/plan30k.md");
    ASSERT_TRUE(plan.open(QIODevice::ReadOnly));
    const QByteArray text = plan.readAll();
    testing_support::writeFile(planFile(), text);
    FilesTab* t = tab();
    ASSERT_TRUE(t->planMarkdown());
    auto* scroll = t->findChild<QScrollArea*>();
    QScrollBar* bar = scroll->verticalScrollBar();
    QWidget* view = t->planView();
    view->setFocus();
    const auto planTop = [&] { return view->mapTo(scroll->widget(), QPoint()).y(); };
    const auto planBottom = [&] { return planTop() + view->height(); };
    for (const Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        testing_support::pressKey(nullptr, Qt::Key_End, mods);
        EXPECT_TRUE(spinUntil([&] { return bar->value() + scroll->viewport()->height() == planBottom(); }, 5000))
            << bar->value() + scroll->viewport()->height() << " " << planBottom();
        testing_support::pressKey(nullptr, Qt::Key_Home, mods);
        EXPECT_TRUE(spinUntil([&] { return bar->value() == planTop(); }, 5000)) << bar->value() << " " << planTop();
    }
    EXPECT_FALSE(t->overCap()->isVisibleTo(t));

    QByteArray huge = text;
    huge.append(QByteArray((16 << 20) + 1 - huge.size(), 'a'));
    testing_support::writeFile(planFile(), huge);
    ASSERT_TRUE(spinUntil([&] { return t->overCap()->isVisibleTo(t); }, 10000));
    EXPECT_EQ(t->overCap()->text(), "The plan grew over 16 MB: it is shown as it was last read.");
    EXPECT_EQ(planText(t), QString::fromUtf8(text));
    EXPECT_FALSE(t->noPlan()->isVisibleTo(t));
    testing_support::writeFile(planFile(), "# Back under the cap");
    ASSERT_TRUE(spinUntil([&] { return planText(t) == "# Back under the cap"; }, 10000));
    EXPECT_FALSE(t->overCap()->isVisibleTo(t));
}

TEST_F(FilesTest, APlanOverTheCapAtOpenSaysSoInPlaceOfNoPlan)
{
    testing_support::writeFile(planFile(), QByteArray((16 << 20) + 1, 'a'));
    FilesTab* t = tab();
    ASSERT_TRUE(spinUntil([&] { return t->overCap()->isVisibleTo(t); }, 10000));
    EXPECT_EQ(t->overCap()->text(), "The plan is over 16 MB and is not shown.");
    EXPECT_FALSE(t->noPlan()->isVisibleTo(t));
    EXPECT_FALSE(t->planView());
    testing_support::saveShot(&_window, QStringLiteral("files-plan-over-cap"));
}

// A plan taller than a widget can be (six hundred thousand short lines): the plan view is no
// taller than the tab shows and scrolls itself. End shows its last line at the bottom of the
// tab, in each language and theme switched live, and so does its scroll bar dragged to the
// end; Home goes back to the first line. The wheel scrolls the plan while the tab shows it
// whole, and the tab at the plan's end or while the plan is cut.
TEST_F(FilesTest, APlanTallerThanAWidgetCanBeReachesItsLastLine)
{
    constexpr int kLines = 600'000;
    QStringList lines;
    lines.reserve(kLines);
    for (int i = 0; i < kLines; ++i)
        lines << QStringLiteral("Line %1").arg(i);
    testing_support::writeFile(planFile(), lines.join(QStringLiteral("\n\n")).toUtf8());
    ui::applyTheme(buildTheme(Brightness::light));
    FilesTab* t = tab();
    ASSERT_TRUE(testing_support::spinUntil([&] { return t->planMarkdown() && t->planMarkdown()->scrolls(); }, 30000));
    rill::RillMarkdown* view = t->planMarkdown();
    auto* area = dynamic_cast<boxes::SelectionArea*>(t->planView());
    auto* scroll = t->findChild<QScrollArea*>();
    QScrollBar* bar = scroll->verticalScrollBar();
    EXPECT_LE(t->planView()->height(), scroll->viewport()->height());
    EXPECT_GT(view->maxScrollTop(), double(QWIDGETSIZE_MAX));
    area->setFocus();
    const auto planBottom = [&] { return t->planView()->mapTo(scroll->widget(), QPoint(0, t->planView()->height())).y(); };
    const auto atEnd = [&] {
        view->repaint();
        return view->scrollTop() == view->maxScrollTop() && bar->value() + scroll->viewport()->height() == planBottom();
    };
    // The line a triple click selects at the bottom of the plan view (or just above it).
    const auto lastShown = [&] {
        for (double y = view->height() - 1; y > 0; y -= 3) {
            area->selectParagraph(view->toContent(QPointF(40, y)));
            if (!area->selectedText().isEmpty())
                return area->selectedText();
        }
        return QString();
    };
    const QString last = QStringLiteral("Line %1").arg(kLines - 1);

    testing_support::pressKey(nullptr, Qt::Key_End);
    ASSERT_TRUE(testing_support::spinUntil(atEnd, 10000)) << view->scrollTop() << " " << view->maxScrollTop();
    EXPECT_EQ(lastShown(), last);
    area->clearSelection();
    for (const bool ru : {false, true})
        for (const Brightness b : {Brightness::light, Brightness::dark}) {
            l10n::setUiRu(ru);
            ui::announceLanguageChange();
            ui::applyTheme(buildTheme(b));
            EXPECT_TRUE(testing_support::spinUntil(atEnd, 10000));
            testing_support::saveShot(&_window, QStringLiteral("files-plan-tall-end-%1-%2").arg(b == Brightness::dark ? "dark" : "light",
                                                                                            ru ? "ru" : "en"));
        }
    l10n::setUiRu(false);
    ui::announceLanguageChange();
    ui::applyTheme(buildTheme(Brightness::light));

    testing_support::pressKey(nullptr, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_TRUE(testing_support::spinUntil([&] { return view->scrollTop() == 0; }, 5000));
    testing_support::saveShot(&_window, QStringLiteral("files-plan-tall-top"));
    QScrollBar* planBar = view->verticalScrollBar();
    ASSERT_TRUE(testing_support::spinUntil([&] {
        planBar->setValue(planBar->maximum());
        return atEnd();
    }, 10000));
    EXPECT_EQ(lastShown(), last);

    // The wheel scrolls the plan; at its end it is left to the tab's scroll area (which Qt
    // hands the user's wheel on to).
    const QPointF at(100, view->height() / 2);
    const auto turn = [&](int angle) {
        QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
        return wheel.isAccepted();
    };
    const double end = view->scrollTop();
    EXPECT_TRUE(turn(120));
    EXPECT_LT(view->scrollTop(), end);
    EXPECT_TRUE(turn(-240));
    EXPECT_FALSE(turn(-120));
    // Cut by the tab (the brief above it shows), the plan leaves the wheel to the tab, which
    // brings it whole first.
    bar->setValue(0);
    EXPECT_FALSE(turn(120));
    EXPECT_EQ(view->scrollTop(), view->maxScrollTop());
    EXPECT_EQ(view->scrollTop(), view->maxScrollTop());
}

} // namespace
