/*
 * Builds real project screens over project folders on disk and checks what the column of set
 * cards, the set pane, the banner, the notices and the Disk button show. A test changes
 * ProjectStore, SetQueue or AppSettings, then reads the screen's accessors or the list's model;
 * clicks and keys go to the list itself. A store change is expected to reach the screen before the
 * saving call returns, while runs, scans and layout need spinUntil, await or processEvents first.
 * Language, theme and the folder picker are shared by the whole process, so a test that switches
 * them puts them back at its end.
 */
#include "app/ui/project/project_screen.h"

#include "app/core/utils.h"
#include "app/l10n/tr.h"
#include "app/services/yandex/cloud_sync.h"
#include "app/services/yandex/yandex_account.h"
#include "app/services/projects_controller.h"
#include "app/services/promo/prompts/prompt_library.h"
#include "app/services/set_creation.h"
#include "app/ui/common/elided_label.h"
#include "app/ui/common/keyboard.h"
#include "app/ui/common/pickers.h"
#include "app/ui/common/status_chip.h"
#include "app/ui/common/widgets.h"
#include "app/ui/project/composer.h"
#include "app/ui/common/project_lost_notice.h"
#include "app/core/theme.h"
#include "app/ui/common/accessible_names.h"
#include "app/ui/common/app_style.h"
#include "app/ui/project/files_tab.h"
#include "app/ui/project/screenshot_list.h"
#include "app/ui/project/set_list.h"
#include "app/ui/project/set_view.h"
#include "testing/ui/workspace_fixture.h"
#include "support/json.h"
#include "testing/keys.h"
#include "testing/shots.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace core;
using namespace data;
using namespace models;
using namespace promo;

using namespace workspace_testing;
using testing_support::await;
using testing_support::spinUntil;

namespace {

// Gives each test a project named "product" and turns set ids into what the screen holds for them:
// card data, model index or rectangle. The tests name sets by id because rows shift as sets come
// and go.
class ProjectPage : public DiskWorkspace {
protected:
    void SetUp() override
    {
        DiskWorkspace::SetUp();
        folder = project("product");
    }
    // An empty path means the test's own project. The screen is built without a parent and
    // inWindow puts it in a window. The options carry plain pointers, so the fixture's account and
    // cloud have to outlive the screen.
    ui::ProjectScreen* make(const QString& path = {})
    {
        ui::ProjectScreenOptions options;
        options.account = account.get();
        options.sync = cloud.get();
        return inWindow(new ui::ProjectScreen(path.isEmpty() ? folder : path, nullptr, options));
    }
    // Syncs first, so a change that notified no one, such as a bare language switch, is in the
    // card. It returns a copy that later syncs cannot change. A missing card fails the test but
    // gives empty data, so the caller goes on without a null pointer.
    ui::SetCardData card(ui::ProjectScreen* screen, const QString& id)
    {
        screen->sync();
        const ui::SetCardData* c = screen->cardOf(id);
        EXPECT_TRUE(c) << id.toStdString();
        return c ? *c : ui::SetCardData{};
    }
    // The ids of the list's rows, in their order.
    static QStringList rowIds(ui::ProjectScreen* screen)
    {
        QStringList ids;
        for (const ui::SetCardRow& row : screen->setList()->cards()->rows())
            ids << row.card.setId;
        return ids;
    }
    // Take a new index after each insert or removal: a plain QModelIndex keeps its row number and
    // would then point at another set.
    static QModelIndex indexOf(ui::ProjectScreen* screen, const QString& id)
    {
        ui::SetListModel* model = screen->setList()->cards();
        return model->index(model->rowOf(id));
    }
    // A click on the middle of the set's card.
    static void clickCard(ui::ProjectScreen* screen, const QString& id)
    {
        ui::SetListView* list = screen->setList();
        testing_support::clickAt(list->viewport(), list->hitRect(indexOf(screen, id)).center());
    }
    // The card's rectangle in the column's viewport.
    static QRect shownCard(ui::ProjectScreen* screen, const QString& id)
    {
        ui::SetListView* list = screen->setList();
        const QRect r = list->hitRect(indexOf(screen, id));
        // The list lies inside the scrolled column, so the corner is mapped from one viewport to
        // the other; the size needs no mapping. A card scrolled off the top gets a negative y,
        // which lets a test ask with contains() whether the whole card is in view.
        return QRect(list->viewport()->mapTo(screen->leftColumn()->viewport(), r.topLeft()), r.size());
    }
    // Writes only the row of the video into the store and makes no file. Without a poster argument
    // the video has none, which the poster test uses.
    void video(const QString& set, const QString& vid, VideoKind kind, int ord, const QString& poster = {})
    {
        SetVideo v;
        v.setId = set;
        v.vid = vid;
        v.kind = kind;
        v.ord = ord;
        v.poster = poster;
        ProjectStore::of(folder).saveVideo(v);
    }

    QString folder;
};

TEST_F(ProjectPage, WithoutSetsTheColumnAndPaneSayWhatComes)
{
    ui::ProjectScreen* screen = make();
    EXPECT_EQ(screen->nameLabel()->text(), "product");
    // isVisibleTo asks whether the label would show along with the screen, so the check does not
    // depend on the window being on the display.
    EXPECT_TRUE(screen->noSets()->isVisibleTo(screen));
    EXPECT_EQ(screen->noSets()->text(), "Video sets will appear here");
    EXPECT_FALSE(screen->setView());
    EXPECT_TRUE(screen->emptyState()->isVisibleTo(screen));
    EXPECT_EQ(screen->emptyState()->title(), "No sets yet");
    EXPECT_FALSE(screen->toDiskButton()->isVisibleTo(screen)); // signed out
    EXPECT_FALSE(screen->banner()->isVisibleTo(screen));
}

TEST_F(ProjectPage, SelectionFollowsTheSets)
{
    // The last argument is the set's age: the larger, the older. The old set is added first, so
    // the order of adding cannot pass for the newest-first order.
    addSet(folder, "old", SetStatus::done, 10);
    addSet(folder, "new", SetStatus::done, 1);
    ui::ProjectScreen* screen = make();
    EXPECT_EQ(rowIds(screen), QStringList({"new", "old"})); // newest first
    EXPECT_FALSE(screen->noSets()->isVisibleTo(screen));
    EXPECT_EQ(screen->state().selected, "new");
    ASSERT_TRUE(screen->setView());
    EXPECT_TRUE(screen->cardOf("new")->selected);

    // A click changes two cards: the clicked one gains the mark and the former one loses it. Both
    // are checked, since a stale mark would show two selected sets.
    clickCard(screen, "old");
    EXPECT_EQ(screen->state().selected, "old");
    EXPECT_TRUE(screen->cardOf("old")->selected);
    EXPECT_FALSE(screen->cardOf("new")->selected);
    // The gap between two cards is no card.
    ui::SetListView* list = screen->setList();
    const QRect first = list->hitRect(indexOf(screen, "new"));
    // QRect::bottom() is the card's last pixel row, so this point lies 4 pixels below the upper
    // card. If the click still counted for that card, the selection would move from "old" to
    // "new".
    testing_support::clickAt(list->viewport(), QPoint(first.center().x(), first.bottom() + 4));
    EXPECT_EQ(screen->state().selected, "old");

    // Deleting the selected set passes the selection to the one that is left; deleting the last
    // set leaves none, and then the pane goes and both empty texts come back. There is no sync()
    // here: the store's own notification has to do it.
    ProjectStore::of(folder).deleteSet("old");
    EXPECT_EQ(screen->state().selected, "new");
    ProjectStore::of(folder).deleteSet("new");
    EXPECT_FALSE(screen->state().selected);
    EXPECT_FALSE(screen->setView());
    EXPECT_TRUE(screen->emptyState()->isVisibleTo(screen));
    EXPECT_TRUE(screen->noSets()->isVisibleTo(screen));
    EXPECT_FALSE(list->isVisibleTo(screen));
}

// The list is one Tab stop named for what it holds; the arrows move between the cards,
// each named by its title and line, and Enter or Space selects the one with the focus, as
// a click does. The focus comes to the list on the selected card.
TEST_F(ProjectPage, ACardIsSelectedFromTheKeyboard)
{
    ui::installKeyboardAids();
    addSet(folder, "old", SetStatus::done, 10);
    addSet(folder, "mid", SetStatus::done, 5);
    addSet(folder, "new", SetStatus::done, 1);
    ui::ProjectScreen* screen = make();
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // focus checks below mean nothing unless the activation succeeded.
    ASSERT_TRUE(testing_support::activate(screen->window()));
    ui::SetListView* list = screen->setList();
    EXPECT_TRUE(list->focusPolicy() & Qt::TabFocus);
    EXPECT_EQ(ui::accessibleNameOf(list), "Sets");
    const ui::SetCardData old = *screen->cardOf("old");
    // The expected name is put together from the card's own fields, so the test fixes their order
    // and separators without repeating texts that depend on the date.
    const QString oldName = old.title + ", " + old.info + ", " + old.made;
    EXPECT_EQ(indexOf(screen, "old").data(Qt::AccessibleTextRole).toString(), oldName);
    QAccessibleInterface* named = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(named);
    ASSERT_EQ(named->childCount(), 3);
    // Children follow the rows, newest first: "new" is 0, "mid" is 1 and "old" is 2.
    EXPECT_EQ(named->child(2)->text(QAccessible::Name), oldName);

    // Tab comes to the list from the control before it in the column.
    QWidget* before = list->previousInFocusChain();
    // The focus chain also holds widgets that Tab skips, such as hidden ones and plain containers.
    // The walk goes back past them to the control from which one Tab press really leads to the
    // list.
    while (!(before->focusPolicy() & Qt::TabFocus) || !before->isVisibleTo(screen))
        before = before->previousInFocusChain();
    before->setFocus(Qt::TabFocusReason);
    testing_support::pressKey(before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(list->currentIndex(), indexOf(screen, "new"));
    // Each pass starts and ends with "new" selected and focused: two Downs go over "mid" to "old",
    // two Ups come back. So the second key meets the same state as the first.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        testing_support::pressKey(list, Qt::Key_Down);
        testing_support::pressKey(list, Qt::Key_Down);
        EXPECT_EQ(list->currentIndex(), indexOf(screen, "old"));
        EXPECT_EQ(screen->state().selected, "new"); // moving is not selecting
        testing_support::pressKey(list, key);
        ASSERT_EQ(screen->state().selected, "old");
        EXPECT_EQ(QApplication::focusWidget(), list);
        testing_support::pressKey(list, Qt::Key_Up);
        testing_support::pressKey(list, Qt::Key_Up);
        testing_support::pressKey(list, key);
        EXPECT_EQ(screen->state().selected, "new");
    }
    // Tab goes on past the list, not through its cards.
    testing_support::pressKey(list, Qt::Key_Tab);
    // The focus must leave both the list and anything inside it; focus on a child of the list
    // would satisfy the first check alone.
    EXPECT_NE(QApplication::focusWidget(), list);
    EXPECT_FALSE(list->isAncestorOf(QApplication::focusWidget()));
}

// A change of one set in the store changes one row of the list's model: no reset, no
// insert or removal, no other row.
TEST_F(ProjectPage, AChangeOfOneSetChangesOneRow)
{
    // Ages run from 50 for s00 down to 1 for s49, so the newest, s49, is row 0 and a set numbered
    // n is row 49 - n. The ids are padded to two digits.
    for (int i = 0; i < 50; ++i)
        addSet(folder, QString("s%1").arg(i, 2, 10, QChar('0')), SetStatus::done, 50 - i);
    ui::ProjectScreen* screen = make();
    ui::SetListModel* model = screen->setList()->cards();
    // Each dataChanged signal is kept as its first and last row, so a signal over a wide range or
    // a second signal for the same row also fails the comparison. Resets, layout changes, inserts
    // and removals are only counted, as none is allowed.
    QList<std::pair<int, int>> changed;
    int structural = 0;
    QObject::connect(model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& a, const QModelIndex& b) {
        changed << std::pair{a.row(), b.row()};
    });
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++structural; });
    QObject::connect(model, &QAbstractItemModel::layoutChanged, [&] { ++structural; });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { ++structural; });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, [&] { ++structural; });

    VideoSet set = *ProjectStore::of(folder).setById("s20");
    set.title = "Renamed";
    ProjectStore::of(folder).saveSet(set);
    const int row = model->rowOf("s20");
    EXPECT_EQ(changed, (QList<std::pair<int, int>>{{row, row}}));
    EXPECT_EQ(structural, 0);
    EXPECT_EQ(screen->cardOf("s20")->title, "Renamed");

    // A store change that changes nothing visible changes no row.
    changed.clear();
    // The same set is saved a second time. Whatever the store reports, the model has to find the
    // card equal to the one it holds and stay silent.
    ProjectStore::of(folder).saveSet(set);
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(structural, 0);

    // A new set is one row inserted at the top; a deleted one is one row removed.
    QList<int> inserted, removed;
    // The counters above stay connected and count these signals too, so structural is not read
    // again after this point.
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int a, int b) { inserted << a << b; });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int a, int b) { removed << a << b; });
    addSet(folder, "fresh", SetStatus::done, 0);
    EXPECT_EQ(inserted, QList<int>({0, 0}));
    // Before the insert s10 was row 49 - 10 = 39; "fresh" at the top pushed it to 40. The recorded
    // pair holds the first and last removed row, both 40.
    ProjectStore::of(folder).deleteSet("s10");
    EXPECT_EQ(removed, QList<int>({40, 40}));
    EXPECT_EQ(rowIds(screen).size(), 50);
    EXPECT_TRUE(changed.isEmpty());
}

// A scan that finds a set's folder changed shows its files, also when the import changed
// no row and so notified no one: a new screenshot reaches the open Files tab.
TEST_F(ProjectPage, AScanShowsNewFilesOfAFolderThatChangedNoRow)
{
    const VideoSet set = addSet(folder, "s1", SetStatus::done, 1);
    ui::ProjectScreen* screen = make();
    auto* view = qobject_cast<ui::SetView*>(screen->setView());
    ASSERT_TRUE(view);
    // The Files tab has to be open before page() is asked for, since the cast below fails for the
    // page of any other tab.
    view->showTab(project_detail::SetTab::files);
    auto* files = qobject_cast<project_detail::FilesTab*>(view->page());
    ASSERT_TRUE(files);
    // This scan sets the state that later scans compare with. Only then does the picture saved
    // below count as a change of the folder.
    await(screen->scan()); // the folder's first stamp
    EXPECT_EQ(files->screenshotList()->shots()->rowCount(), 0);

    QImage picture(32, 18, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QDir().mkpath(set.dir + "/screenshots");
    ASSERT_TRUE(picture.save(set.dir + "/screenshots/1.png"));
    int changes = 0;
    // The connection ends with this object. It is declared after the counter and so destroyed
    // before it, which keeps a later store change from writing to a variable that is gone.
    QObject guard;
    QObject::connect(&ProjectStore::of(folder), &ProjectStore::changed, &guard, [&] { ++changes; });
    await(screen->scan());
    // No store notification came, so the new row in the tab can only be the work of the scan
    // itself.
    EXPECT_EQ(changes, 0);
    ASSERT_EQ(files->screenshotList()->shots()->rowCount(), 1);
    EXPECT_EQ(files->screenshotList()->shots()->row(0), set.dir + "/screenshots/1.png");
}

// A change of the set queue (a run's new log line) changes only the cards it changed.
TEST_F(ProjectPage, AQueueChangeRedrawsOnlyTheCardsItChanged)
{
    addSet(folder, "idle", SetStatus::done, 2);
    addSet(folder, "run", SetStatus::queued, 1);
    ui::ProjectScreen* screen = make();
    const auto run = enqueue(folder, "run");
    // The start of the run changes its card as well. Waiting for it before connecting to the model
    // keeps that change out of the recorded rows.
    ASSERT_TRUE(spinUntil([&] { return run->status == SetStatus::running; }));
    ui::SetListModel* model = screen->setList()->cards();
    QList<int> changed;
    QObject::connect(model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& a, const QModelIndex& b) { changed << a.row() << b.row(); });
    // The line goes straight into the job's log and not through SetQueue::log, so the onQueue()
    // call below is what brings it to the card.
    run->log << "recording the tour";
    screen->onQueue();
    EXPECT_EQ(screen->cardOf("run")->progress, "recording the tour");
    const int row = model->rowOf("run");
    EXPECT_EQ(changed, QList<int>({row, row}));
    changed.clear();
    screen->onQueue(); // nothing new
    EXPECT_TRUE(changed.isEmpty());
}

// Thousands of sets: every set has its row, in order; the column's range tells the whole
// length; dragged to the end and wheeled, the column shows the cards there, painted in
// their place. Selecting a far set scrolls its card into view and keeps it there.
TEST_F(ProjectPage, ALongListScrollsAsOneColumn)
{
    constexpr int count = 2000;
    {
        for (int i = 0; i < count; ++i) {
            VideoSet set;
            set.id = QString("s%1").arg(i, 4, 10, QChar('0'));
            // Each set is a minute older than the one before it, so the newest-first order is the
            // order of the numbers: s0000 is row 0 and s1999 is row 1999.
            set.created = QDateTime::currentDateTime().addSecs(-60 * i);
            set.lang = "en";
            set.status = SetStatus::done;
            set.templateId = "launch";
            set.title = QString("Set %1").arg(i);
            set.dir = ProjectStore::of(folder).setDir(set.id);
            ProjectStore::of(folder).saveSet(set);
        }
    }
    ui::ProjectScreen* screen = make();
    QApplication::processEvents();
    ASSERT_EQ(rowIds(screen).size(), count);
    EXPECT_EQ(rowIds(screen).first(), "s0000");
    EXPECT_EQ(rowIds(screen).last(), "s1999");
    QScrollBar* bar = screen->leftColumn()->verticalScrollBar();
    // A scroll bar's maximum plus its page step is the length of the whole content. With 2000
    // cards that must exceed 140000 pixels, so the range has to count cards that were never shown.
    EXPECT_GT(bar->maximum() + bar->pageStep(), count * 70); // the whole length

    bar->setValue(bar->maximum());
    QApplication::processEvents();
    const QRect viewport = screen->leftColumn()->viewport()->rect();
    EXPECT_TRUE(viewport.contains(shownCard(screen, "s1999"))) << shownCard(screen, "s1999").y();
    // The list's own idea of its visible part has to agree with the column's scroll position.
    EXPECT_TRUE(screen->setList()->shownRect().intersects(screen->setList()->hitRect(indexOf(screen, "s1999"))));

    // The wheel over the cards scrolls the column.
    const int end = bar->value();
    QWidget* port = screen->setList()->viewport();
    const QPoint at = screen->setList()->hitRect(indexOf(screen, "s1999")).center();
    // A vertical angle of 120 is one notch of the wheel away from the user, which scrolls up. The
    // event goes to the list's viewport, so the list has to let it through to the column; from the
    // very end the value can only fall.
    QWheelEvent wheel(at, port->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(port, &wheel);
    EXPECT_LT(bar->value(), end);

    // The keys move the focus through the cards and the column follows: End to the last
    // card, Page Up a column's height back, Home to the first.
    ui::installKeyboardAids();
    ASSERT_TRUE(testing_support::activate(screen->window()));
    ui::SetListView* list = screen->setList();
    list->setFocus(Qt::TabFocusReason);
    // Back at the top, End has to scroll the column over its whole length to show the last card.
    bar->setValue(0);
    testing_support::pressKey(list, Qt::Key_End);
    EXPECT_EQ(list->currentIndex().row(), count - 1);
    EXPECT_TRUE(viewport.contains(shownCard(screen, "s1999")));
    testing_support::pressKey(list, Qt::Key_PageUp);
    const int paged = list->currentIndex().row();
    EXPECT_LT(paged, count - 1);
    // One page may not skip more cards than fit in the column, counted at 60 pixels a card, fewer
    // than a card takes. With a viewport 600 pixels high the bound is 1999 - 10, so the row has to
    // be above 1989.
    EXPECT_GT(paged, count - 1 - viewport.height() / 60);
    EXPECT_TRUE(viewport.contains(shownCard(screen, rowIds(screen)[paged])));
    testing_support::pressKey(list, Qt::Key_Home);
    EXPECT_EQ(list->currentIndex().row(), 0);
    EXPECT_TRUE(viewport.contains(shownCard(screen, "s0000")));

    const QString far = "s1200";
    screen->select(far);
    EXPECT_TRUE(screen->cardOf(far)->selected);
    EXPECT_FALSE(screen->cardOf("s0000")->selected);
    // The place is read before any event is processed and compared again afterwards, so select()
    // must scroll at once and no delayed layout may move the card.
    const QRect shown = shownCard(screen, far);
    EXPECT_TRUE(viewport.contains(shown)) << shown.y() << " in " << viewport.height();
    QApplication::processEvents();
    EXPECT_EQ(shownCard(screen, far), shown); // and stays shown
}

// Sets added, changed and removed while the column is scrolled to the middle and a card
// has the focus: the focus stays on its set (on a neighbour when its set goes), the column
// stays where it was, and the cards show the changes.
TEST_F(ProjectPage, SetsChangeWhileTheColumnIsScrolledAndACardHasTheFocus)
{
    ui::installKeyboardAids();
    for (int i = 0; i < 300; ++i)
        addSet(folder, QString("s%1").arg(i, 3, 10, QChar('0')), SetStatus::done, i);
    ui::ProjectScreen* screen = make();
    ASSERT_TRUE(testing_support::activate(screen->window()));
    ui::SetListView* list = screen->setList();
    QScrollBar* bar = screen->leftColumn()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QApplication::processEvents();
    const QRect shown = list->shownRect();
    const QModelIndex focused = list->indexAt(shown.center());
    ASSERT_TRUE(focused.isValid());
    // The id is kept because the changes below shift rows; a row number would not tell whether the
    // focus stayed on the same set.
    const QString id = focused.data(ui::SetListModel::setIdRole).toString();
    // Focus comes first: on receiving it the list makes the selected card current, and that is the
    // one at the top. Choosing the middle card before it would be undone.
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentIndex(focused);
    QApplication::processEvents();
    // Read only after the events are processed, since making a card current may itself scroll the
    // column.
    const int at = bar->value();

    VideoSet renamed = *ProjectStore::of(folder).setById("s200");
    renamed.title = "Renamed below";
    ProjectStore::of(folder).saveSet(renamed);
    // One card above the focused one goes and a newer one comes in at the top, so the number of
    // cards above it ends as it was: row 150 becomes 149 and then 150 again. The same scroll value
    // therefore shows the same place.
    ProjectStore::of(folder).deleteSet("s001");
    addSet(folder, "fresh", SetStatus::done, -1);
    QApplication::processEvents();
    EXPECT_EQ(list->currentIndex().data(ui::SetListModel::setIdRole).toString(), id);
    EXPECT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(bar->value(), at);
    EXPECT_EQ(rowIds(screen).first(), "fresh");
    EXPECT_FALSE(screen->cardOf("s001"));
    EXPECT_EQ(screen->cardOf("s200")->title, "Renamed below");

    // The focused set goes: a neighbour takes the focus, and the column stays near.
    const int row = list->currentIndex().row();
    ProjectStore::of(folder).deleteSet(id);
    QApplication::processEvents();
    EXPECT_TRUE(list->currentIndex().isValid());
    // The next set moves up into the same row, the previous one is a row less; either counts as
    // the neighbour.
    EXPECT_LE(std::abs(list->currentIndex().row() - row), 1) << row << " now " << list->currentIndex().row();
    EXPECT_EQ(QApplication::focusWidget(), list);
    EXPECT_LE(std::abs(bar->value() - at), 200);
}

// The language and the theme switched with the column scrolled to its middle: the cards
// speak the new language, the column stays where it was and the cards are painted anew.
TEST_F(ProjectPage, ALiveSwitchMidScrollKeepsThePlace)
{
    // With one agent allowed, the running s099 takes the only place and s050 has to wait as number
    // 1, which gives the card a label that depends on the language.
    AppSettings::instance().setMaxAgents(1);
    for (int i = 0; i < 100; ++i)
        addSet(folder, QString("s%1").arg(i, 3, 10, QChar('0')), SetStatus::queued, i);
    ui::ProjectScreen* screen = make();
    const auto run = enqueue(folder, "s099");
    ASSERT_TRUE(spinUntil([&] { return run->status == SetStatus::running; }));
    enqueue(folder, "s050");
    QApplication::processEvents();
    ui::SetListView* list = screen->setList();
    QScrollBar* bar = screen->leftColumn()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QApplication::processEvents();
    const int at = bar->value();
    EXPECT_EQ(screen->cardOf("s050")->label, "Queued · #1");
    int paints = 0;
    // Counts the paint events of the object it watches and returns false, so that the painting
    // still takes place.
    struct Count : QObject {
        int* n;
        explicit Count(int* n) : n(n) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            *n += e->type() == QEvent::Paint;
            return false;
        }
    } count(&paints);
    list->viewport()->installEventFilter(&count);

    l10n::setUiRu(true);
    ui::announceLanguageChange();
    QApplication::processEvents();
    EXPECT_EQ(screen->cardOf("s050")->label, "В очереди · 1-й");
    EXPECT_EQ(ui::accessibleNameOf(list), "Наборы");
    EXPECT_EQ(bar->value(), at);
    // The language switch has painted too; starting from zero leaves only the paints that the
    // theme causes.
    paints = 0;
    ui::applyTheme(buildTheme(Brightness::dark));
    QApplication::processEvents();
    EXPECT_GT(paints, 0);
    EXPECT_EQ(bar->value(), at);
    l10n::setUiRu(false);
    ui::announceLanguageChange();
    ui::applyTheme(buildTheme(Brightness::light));
    QApplication::processEvents();
    EXPECT_EQ(screen->cardOf("s050")->label, "Queued · #1");
    EXPECT_EQ(bar->value(), at);
    list->viewport()->removeEventFilter(&count);
}

// The composer card keeps its margin from the column's edge (the divider beside it) in both
// languages and themes, with "Create (2)" on its button, with and without the column's
// scroll bar and with a long template name: no part of it runs under the divider.
TEST_F(ProjectPage, TheComposerCardFitsItsColumn)
{
    // Two project languages mean two sets for one press of the button, which is where the "(2)" in
    // its text comes from.
    ProjectMeta meta = ProjectStore::of(folder).meta();
    meta.langs = {"ru", "en"};
    ProjectStore::of(folder).saveMeta(meta);
    const auto fits = [](ui::ProjectScreen* screen, const std::string& what) {
        QApplication::processEvents();
        QScrollArea* column = screen->leftColumn();
        ui::Composer* composer = screen->composer();
        const QRect card(composer->mapTo(column->viewport(), QPoint()), composer->size());
        EXPECT_LE(column->widget()->width(), column->viewport()->width()) << what;
        // right() is the card's last pixel, so at least 12 pixels stay free beside it. In a
        // viewport 300 wide the card may end at 287, leaving 288 to 299.
        EXPECT_LE(card.right() + 12, column->viewport()->width() - 1) << what;
        for (QWidget* part : composer->findChildren<QWidget*>()) {
            // findChildren also returns nested widgets. Only the card's direct, visible parts are
            // measured; a hidden part may keep an old geometry that means nothing.
            if (!part->isVisibleTo(composer) || part->parentWidget() != composer)
                continue;
            const QRect r(part->mapTo(composer, QPoint()), part->size());
            EXPECT_TRUE(composer->rect().adjusted(8, 0, -8, 0).contains(r))
                << what << " " << part->objectName().toStdString() << " ends at " << r.right() << " of "
                << composer->width();
            if (qobject_cast<QPushButton*>(part)) // its text whole or cut with an ellipsis, never clipped
                EXPECT_LE(part->sizeHint().width(), part->width()) << what << " " << part->objectName().toStdString();
        }
    };
    for (const bool ru : {true, false})
        for (const Brightness b : {Brightness::light, Brightness::dark}) {
            l10n::setUiRu(ru);
            AppSettings::instance().setLang(ru ? "ru" : "en");
            // Language and theme are set before the screen is made, so each pass checks a screen
            // built in that combination and not one switched to it.
            ui::applyTheme(buildTheme(b));
            ui::ProjectScreen* screen = make();
            const std::string what = std::string(ru ? "ru " : "en ") + (b == Brightness::dark ? "dark" : "light");
            EXPECT_TRUE(screen->composer()->findChild<QPushButton*>("composerCreate")->text().endsWith(" (2)"));
            fits(screen, what);
            for (int i = 0; i < 30; ++i)
                addSet(folder, QString("f%1").arg(i, 2, 10, QChar('0')), SetStatus::done, i);
            screen->sync();
            QApplication::processEvents();
            // Without a visible scroll bar the second measurement would only repeat the first one
            // at the same width.
            ASSERT_TRUE(screen->leftColumn()->verticalScrollBar()->isVisible()) << what;
            fits(screen, what + " with the scroll bar");
            // All passes share one project folder, so the sets go again and the next pass starts
            // with a column short enough to need no scroll bar.
            for (int i = 0; i < 30; ++i)
                ProjectStore::of(folder).deleteSet(QString("f%1").arg(i, 2, 10, QChar('0')));
        }
    AppSettings::instance().setCustomTemplates(
        {{{"id", "c_long"}, {"name", "A template with a long name that no column of this width can hold"}}});
    l10n::setUiRu(true);
    AppSettings::instance().setLang("ru");
    // The library is loaded after the custom template is stored and before the screen is made, so
    // that the composer finds the long name when it fills its list.
    await(PromptLibrary::load(QStringLiteral("ru")));
    ui::ProjectScreen* screen = make();
    auto* templates = screen->composer()->findChild<QComboBox*>("composerTemplate");
    ASSERT_TRUE(templates);
    const int last = templates->count() - 1;
    templates->setCurrentIndex(last);
    // QComboBox sends activated only for a choice made by the user, not for setCurrentIndex, so
    // the signal is sent by hand to make the composer treat this as such a choice.
    Q_EMIT templates->activated(last);
    fits(screen, "a long template name");
    l10n::setUiRu(false);
    AppSettings::instance().setLang("en");
    ui::applyTheme(buildTheme(Brightness::light));
}

TEST_F(ProjectPage, CreatingRuAndEnSelectsTheRussianSet)
{
    AppSettings::instance().setDefaultLangs({"ru", "en"});
    ui::ProjectScreen* screen = make();
    screen->composer()->findChild<QPlainTextEdit*>()->setPlainText("A launch video");
    screen->composer()->create();
    // create() may return before the sets exist, so the test waits for both rows; with only the
    // first one there, the order and the selection would not be final.
    ASSERT_TRUE(spinUntil([&] { return rowIds(screen).size() == 2; }));
    const VideoSet selected = *ProjectStore::of(folder).setById(*screen->state().selected);
    EXPECT_EQ(selected.lang, "ru");
    // The selected set is the second row, which shows that the selection follows the language and
    // is not simply the top card.
    EXPECT_EQ(rowIds(screen)[1], selected.id); // below the en card
    EXPECT_TRUE(screen->cardOf(rowIds(screen)[1])->info.startsWith("Русский · "));
    EXPECT_TRUE(screen->cardOf(rowIds(screen)[0])->info.startsWith("English · "));
}

TEST_F(ProjectPage, CardsLabelTheQueuePlaceAndTheRun)
{
    AppSettings::instance().setMaxAgents(1);
    addSet(folder, "run", SetStatus::queued, 3);
    addSet(folder, "first", SetStatus::queued, 2);
    addSet(folder, "second", SetStatus::queued, 1);
    addSet(folder, "restart", SetStatus::running, 4); // stored running, no job: interrupted
    ui::ProjectScreen* screen = make();
    // "run" is given the only agent before the others are queued, so the places are certain:
    // "first" is 1 and "second" is 2. They follow the order of queueing and not the cards' order,
    // in which "second" stands on top.
    const auto run = enqueue(folder, "run");
    ASSERT_TRUE(spinUntil([&] { return run->status == SetStatus::running; }));
    enqueue(folder, "first");
    enqueue(folder, "second");

    ui::SetCardData d = card(screen, "second");
    EXPECT_EQ(d.status, SetStatus::queued);
    EXPECT_EQ(d.label, "Queued · #2");
    l10n::setUiRu(true);
    EXPECT_EQ(card(screen, "second").label, "В очереди · 2-й");
    l10n::setUiRu(false);

    // The start time is overwritten with a fixed one, so that the label can be compared as a
    // whole.
    run->started = QDateTime(QDate::currentDate(), QTime(14, 5));
    SetQueue::instance().log(*run, "Recording the product");
    d = card(screen, "run");
    EXPECT_EQ(d.status, SetStatus::running);
    EXPECT_EQ(d.label, "Running since 14:05");
    // The card has to show the newest log line exactly as the job keeps it. The check after it
    // looks only at the ending, which leaves room for text that log() puts in front.
    EXPECT_EQ(d.progress, run->log.last());
    EXPECT_TRUE(d.progress.endsWith("Recording the product"));
    QApplication::processEvents(); // shown and painted: a running card's ring turns while it shows
    EXPECT_TRUE(screen->setList()->spinning());
    EXPECT_TRUE(card(screen, "first").progress.isEmpty());

    EXPECT_EQ(card(screen, "restart").status, SetStatus::interrupted);
    EXPECT_EQ(card(screen, "restart").label, "");

    SetQueue::instance().pauseQueue();
    // While the queue is paused the card says so instead of giving its place.
    EXPECT_EQ(card(screen, "second").label, "Queued · paused");
    testing_support::saveShot(windows.back().get(), "project-screen-cards");
}

TEST_F(ProjectPage, CardsShowVideoMarksAndTheRightPoster)
{
    // Posters of the sets' own folders (a card shows no picture from elsewhere).
    const auto in = [&](const QString& set, const QString& file) { return ProjectStore::of(folder).setDir(set) + "/" + file; };
    addSet(folder, "full", SetStatus::done, 2);
    // A short is saved before the main video, so the poster has to be chosen by kind and not by
    // the order of saving. The shorts without posters still count, which makes three.
    video("full", "s1", VideoKind::short_, 1, in("full", "short1.jpg"));
    video("full", "main", VideoKind::main, 0, in("full", "main.jpg"));
    video("full", "s2", VideoKind::short_, 2);
    video("full", "s3", VideoKind::short_, 3);
    addSet(folder, "shorts", SetStatus::done, 1);
    video("shorts", "s1", VideoKind::short_, 1, in("shorts", "first-short.jpg"));
    video("shorts", "s2", VideoKind::short_, 2, in("shorts", "second-short.jpg"));
    ui::ProjectScreen* screen = make();
    const ui::SetCardData full = card(screen, "full");
    EXPECT_TRUE(full.hasMain);
    EXPECT_EQ(full.shorts, 3);
    EXPECT_EQ(full.poster, in("full", "main.jpg"));
    const ui::SetCardData shorts = card(screen, "shorts");
    EXPECT_FALSE(shorts.hasMain);
    EXPECT_EQ(shorts.shorts, 2);
    // Without a main video the poster comes from the short with the lowest order number.
    EXPECT_EQ(shorts.poster, in("shorts", "first-short.jpg"));
}

TEST_F(ProjectPage, PausedQueueBannerInEveryProjectResumesTheQueue)
{
    const QString other = project("other");
    addSet(folder, "a", SetStatus::queued);
    addSet(other, "b", SetStatus::queued);
    // The jobs are written to the queue file by hand, as an earlier run of the application would
    // have left them. The file has to be there before restore() reads it, and finding waiting jobs
    // in it is what pauses the queue.
    SetJob ja, jb;
    ja.project = folder;
    ja.set = "a";
    ja.queuedAt = QDateTime::currentDateTime();
    jb = ja;
    jb.project = other;
    jb.set = "b";
    support::Json list = support::Json::array();
    list.push_back(ja.toJson());
    list.push_back(jb.toJson());
    testing_support::writeFile(SetQueue::instance().queueFile(), support::dumpJson(list));
    await(SetQueue::instance().restore());
    ASSERT_TRUE(SetQueue::instance().paused());

    ui::ProjectScreen* mine = make();
    ui::ProjectScreen* theirs = make(other);
    for (ui::ProjectScreen* screen : {mine, theirs}) {
        ASSERT_TRUE(screen->banner()->isVisibleTo(screen));
        // Both screens count the whole queue: each project has one waiting set, yet each banner
        // says 2.
        EXPECT_EQ(screen->bannerText()->text(),
                  "The queue is paused after a restart: 2 waiting. Agents do not start without your command.");
    }
    EXPECT_EQ(mine->cardOf("a")->label, "Queued · paused");
    mine->resize(1100, 700);
    testing_support::saveShot(mine, QStringLiteral("paused-queue-banner"));
    // Made when the queue was found paused, the banner keeps its Tab place between the
    // composer and the list of sets.
    QList<QWidget*> chain;
    // The focus chain is a ring, so the walk ends when it is back at the screen or reaches a
    // widget outside it.
    for (QWidget* w = mine->nextInFocusChain(); w != mine && mine->isAncestorOf(w); w = w->nextInFocusChain())
        chain << w;
    const auto at = [&](const char* name) { return chain.indexOf(mine->findChild<QWidget*>(QString::fromLatin1(name))); };
    EXPECT_LT(at("composerCreate"), at("resumeQueueButton"));
    EXPECT_LT(at("resumeQueueButton"), chain.indexOf(mine->setList()));
    // The button is pressed on one screen, and the job of the other project starts and its banner
    // goes as well, because the queue is shared by all projects.
    theirs->resumeButton()->click();
    EXPECT_FALSE(SetQueue::instance().paused());
    ASSERT_TRUE(spinUntil([] { return SetQueue::instance().running().size() == 2; }));
    EXPECT_FALSE(mine->banner()->isVisibleTo(mine));
}

// The open project's folder moved away: the screen says so in place of the project, makes
// nothing at the old path, and offers to close the tab or to follow the folder.
TEST_F(ProjectPage, AMovedFolderShowsTheNoticeAndItsTabFollowsOrCloses)
{
    addSet(folder, "s1", SetStatus::done);
    ui::ProjectScreen* screen = make();
    ASSERT_TRUE(screen->setView());
    const QString moved = folder + " moved";
    ASSERT_TRUE(QDir().rename(folder, moved));
    // Nothing tells the screen about the move: it has to notice within five seconds that its
    // folder is gone.
    ASSERT_TRUE(spinUntil([&] { return screen->lostNotice()->isVisibleTo(screen); }, 5000));
    EXPECT_FALSE(screen->setView());
    EXPECT_FALSE(screen->composer()->isVisibleTo(screen));
    EXPECT_EQ(screen->lostNotice()->title(), "The project folder was moved or deleted");
    l10n::setUiRu(true);
    screen->sync();
    EXPECT_EQ(screen->lostNotice()->title(), QString::fromUtf8("Папку проекта переместили или удалили"));
    EXPECT_EQ(screen->lostNotice()->closeButton()->text(), QString::fromUtf8("Закрыть проект"));
    testing_support::saveShot(screen->window(), "project-folder-lost-ru");
    l10n::setUiRu(false);
    screen->sync();
    testing_support::saveShot(screen->window(), "project-folder-lost-en");

    // Creating a set there makes nothing again at the old path.
    EXPECT_THROW(services::createSets(AgentKind::claude, {"en"}, {}, folder, "launch", "wishes"), std::exception);
    screen->onQueue();
    EXPECT_FALSE(QFileInfo::exists(folder));

    // Stands in for the folder dialog and answers at once with the new place. The path is captured
    // by value and lives in the stored function, which has to stay in place until the answer is
    // used; that is why the standard pickers return only after the wait.
    ui::pickers().folder = [moved](QWidget*, QString, QString) -> QCoro::Task<std::optional<QString>> {
        co_return moved;
    };
    screen->lostNotice()->relocateButton()->click();
    // Open projects are kept under normalised paths, so the new path is normalised before it is
    // looked up.
    ASSERT_TRUE(spinUntil([&] { return services::ProjectsController::instance().open().contains(ProjectStore::normalise(moved)); }));
    EXPECT_FALSE(services::ProjectsController::instance().open().contains(folder));
    ui::pickers() = ui::Pickers::standard();
}

TEST_F(ProjectPage, ToDiskShowsTheSizeOnTheDisk)
{
    ui::ProjectScreen* screen = make();
    EXPECT_FALSE(screen->toDiskButton()->isVisibleTo(screen));
    AppSettings::instance().setYandexToken(R"({"access_token":"good-token"})");
    // Storing the token does not sign the account in by itself: load() reads it, and sync() then
    // lets the screen show the button.
    account->load();
    screen->sync();
    ASSERT_TRUE(screen->toDiskButton()->isVisibleTo(screen));
    EXPECT_EQ(screen->toDiskButton()->text(), "To Disk");

    const VideoSet set = withVideo(folder);
    screen->toDiskButton()->click();
    // The block takes the button's place within the click, before any event is processed, so a
    // second press cannot start another copy.
    EXPECT_TRUE(screen->copyingBlock()->isVisibleTo(screen));
    EXPECT_FALSE(screen->toDiskButton()->isVisibleTo(screen));
    ASSERT_TRUE(spinUntil([&] { return ui::SnackHost::of(screen)->currentText() == "Copied to Yandex Disk"; }));
    // What the Disk holds of the project: its files and the index.
    const qint64 onDisk = dirSize(fake.fileOf(ProjectStore::of(folder).meta().cloudFolder()));
    // The uploaded bytes cover the project's files without the index, so the size on the Disk has
    // to be larger, and the button must show that larger figure.
    EXPECT_GT(onDisk, ProjectStore::of(folder).uploadedBytes());
    EXPECT_EQ(screen->toDiskButton()->text(), "To Disk · " + formatBytes(onDisk, byteUnitsEn()));
    l10n::setUiRu(true);
    screen->sync();
    EXPECT_EQ(screen->toDiskButton()->text(), "На Диск · " + formatBytes(onDisk, byteUnitsRu()));

    // A failed backup tells the backup's own error.
    l10n::setUiRu(false);
    // The video gets new content so that the next backup has something to upload; the failure
    // below is given only to uploads.
    testing_support::writeFile(set.dir + "/video/a.mp4", QByteArray(2000, 'w'));
    fake.script = [](const yandex_testing::Seen& s) -> std::optional<yandex_testing::Answer> {
        if (s.path.startsWith("/upload/"))
            return yandex_testing::Answer{507, R"({"error":"DiskFull"})"};
        // An empty answer leaves the request to the fake Disk's usual handling, so everything
        // except the uploads works as before.
        return std::nullopt;
    };
    screen->toDiskButton()->click();
    ASSERT_TRUE(spinUntil([&] { return ui::SnackHost::of(screen)->currentText().startsWith("Could not copy: "); }));
    EXPECT_EQ(ui::SnackHost::of(screen)->currentText(), "Could not copy: " + cloud->progressOf(folder).errorText());
    // After the failure the button is back in place of the copying block, so the user can try
    // again.
    EXPECT_TRUE(screen->toDiskButton()->isVisibleTo(screen));
}

} // namespace
