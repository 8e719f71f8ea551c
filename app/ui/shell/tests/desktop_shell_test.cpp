/*
 * Drives a DesktopShell with key and mouse events, button clicks and direct calls, then checks its
 * tabs, calendar, badges, menus and project screens. The shell follows shared singletons such as
 * ProjectsController, ReadyBadges and SetQueue, so the tests change those and watch the shell
 * react. Folder pickers and dialogs are answered by coroutines put into ui::pickers() and
 * ShellHooks. What must hold at once is checked right after the call; what the shell or the queue
 * does on a later turn of the event loop is awaited with spinUntil.
 */
#include "app/ui/shell/desktop_shell.h"

#include "app/core/theme.h"
#include "app/ui/common/accessible_names.h"
#include "app/ui/common/action.h"
#include "app/ui/common/app_style.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/pickers.h"
#include "app/ui/common/project_lost_notice.h"
#include "app/ui/common/widgets.h"
#include "app/ui/common/page_stack.h"
#include "app/ui/publishing/calendar_screen.h"
#include "app/ui/cloud/cloud_screen.h"
#include "app/ui/shell/desktop_shell_tabs.h"
#include "app/ui/project/project_screen.h"
#include "app/ui/project/project_settings.h"
#include "app/ui/project/set_view.h"
#include "testing/ui/workspace_fixture.h"
#include "testing/shots.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QWidgetAction>
#include <unistd.h>

using namespace core;
using namespace data;
using namespace models;
using namespace promo;
using namespace services;

using namespace workspace_testing;
using shell_detail::ProjectTab;
using testing_support::spinUntil;

namespace {

// Records the key presses that reach it.
class KeySink : public QWidget {
public:
    QList<int> seen;

protected:
    void keyPressEvent(QKeyEvent* e) override { seen << e->key(); }
};

// Adds to the workspace a shell builder and a key sink. The sink is no child of the shell, so a
// key press that fails to reach it was caught before delivery, not passed up from a widget inside
// the shell.
class Shell : public Workspace {
protected:
    void TearDown() override
    {
        // The pickers are shared by the whole program, and tests put in lambdas that hold
        // references to their own locals. Those locals are gone by now, so the standard pickers
        // must return before another test can call them.
        ui::pickers() = ui::Pickers::standard();
        Workspace::TearDown();
    }
    std::unique_ptr<ui::DesktopShell> make(ui::ShellHooks hooks = {})
    {
        auto shell = std::make_unique<ui::DesktopShell>(nullptr, std::move(hooks));
        shell->resize(1200, 800);
        // Gives the shell a place for notices; the .gitignore test reads the text back through
        // SnackHost::of().
        ui::SnackHost::install(shell.get());
        return shell;
    }
    // Sends a key press to the sink; true when the sink did not see it (the shell took it).
    bool taken(int key, Qt::KeyboardModifiers modifiers, bool repeat = false)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), repeat);
        // The sink's count before and after decides, and sendEvent delivers before it returns, so
        // no waiting is needed. With two keys seen before, a press that gets through makes three
        // and the answer is false; a press that is caught leaves two and the answer is true.
        const qsizetype before = sink.seen.size();
        QApplication::sendEvent(&sink, &press);
        return sink.seen.size() == before;
    }
    QList<ProjectTab*> tabs(ui::DesktopShell& shell) const { return shell.tabStrip()->tabs(); }
    // Gives the index of the selected tab, or -1 when none is, which is the state while the
    // calendar shows.
    static int selectedTab(ui::DesktopShell& shell)
    {
        const auto list = shell.tabStrip()->tabs();
        for (int i = 0; i < list.size(); ++i)
            if (list[i]->data().selected)
                return i;
        return -1;
    }
    static void focus(ui::DesktopShell& shell, bool on)
    {
        // The activation event is sent by hand, so the tests do not depend on a window system
        // granting focus, and the shell need not even be shown.
        QEvent e(on ? QEvent::WindowActivate : QEvent::WindowDeactivate);
        QApplication::sendEvent(&shell, &e);
    }

    KeySink sink;
    ProjectsController& pc = ProjectsController::instance();
};

TEST_F(Shell, WithoutTabsTheCalendarShowsAndOnlyCtrlZeroIsTaken)
{
    ui::ShellHooks hooks;
    // Answers in place of the dialog with a ready result, so opening a folder that holds no
    // project yet runs to its end without a user.
    hooks.newProject = [](QWidget*, QString) -> QCoro::Task<std::optional<ui::NewProjectResult>> {
        co_return ui::NewProjectResult{"Fresh", 2, false};
    };
    auto shell = make(hooks);
    EXPECT_FALSE(shell->projectAreaShown());
    ASSERT_TRUE(shell->calendar());
    EXPECT_EQ(shell->calendar()->emptyState()->title(), "Welcome to Clipforge");
    EXPECT_TRUE(shell->homeTab()->chosen());
    // There is no first tab to go to, so Ctrl+1 is passed on, while Ctrl+0 is taken even though
    // the calendar is already in front.
    EXPECT_FALSE(taken(Qt::Key_1, Qt::ControlModifier));
    EXPECT_TRUE(taken(Qt::Key_0, Qt::ControlModifier));
    EXPECT_TRUE(shell->calendar());

    // Opening a folder switches to its project; without a tab the picker starts at home,
    // not in the process's working folder.
    const QString folder = tmp.filePath("fresh");
    QDir().mkpath(folder);
    QString start;
    ui::pickers().folder = [&start, folder](QWidget*, QString, QString from) -> QCoro::Task<std::optional<QString>> {
        start = from;
        co_return folder;
    };
    testing_support::await(shell->openFolder());
    EXPECT_EQ(start, QDir::homePath());
    EXPECT_TRUE(shell->projectAreaShown());
    EXPECT_EQ(selectedTab(*shell), 0);
    // The folder was only an empty directory before, so this shows that opening it also created
    // the project.
    EXPECT_TRUE(ProjectStore::isProject(folder));
}

// Assistive technology sees the tabs as page tabs of a tab list, the chosen one selected.
TEST_F(Shell, TheTabsArePageTabsAndTheChosenOneIsSelected)
{
    ui::installAccessibleNames(); // as the program's style does at its start
    project("a");
    project("b");
    auto shell = make();
    // The order in which findChildren lists the tabs does not matter, because each one is compared
    // with its own data.
    const QList<shell_detail::ProjectTab*> tabs = shell->findChildren<shell_detail::ProjectTab*>();
    ASSERT_EQ(tabs.size(), 2);
    for (shell_detail::ProjectTab* tab : tabs) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(tab);
        ASSERT_TRUE(face);
        EXPECT_EQ(face->role(), QAccessible::PageTab);
        EXPECT_EQ(face->text(QAccessible::Name), tab->data().name);
        EXPECT_EQ(face->state().selected, tab->data().selected) << tab->data().name.toStdString();
        EXPECT_EQ(QAccessible::queryAccessibleInterface(tab->parentWidget())->role(), QAccessible::PageTabList);
    }
    auto* home = shell->findChild<shell_detail::HomeTab*>("homeTab");
    ASSERT_TRUE(home);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(home)->role(), QAccessible::PageTab);
}

// "Choose its new place" on a moved project: its tab stays where it was, now naming the new
// place, and the screen it makes there shows the set and tab the user had open (not the
// newest set).
TEST_F(Shell, ARelocatedProjectComesBackInItsTabOnItsSetAndTab)
{
    // A project ahead of the moved one gives the position a meaning: the order checked below would
    // differ if the relocated tab jumped to the front.
    const QString first = project("first");
    const QString product = project("product");
    addSet(product, "older", SetStatus::done, 5);
    addSet(product, "newest", SetStatus::done, 0);
    auto shell = make();
    // Compares folders as exact text, so a new place has to be passed in its normalised form, as
    // the calls below do. It gives null while no such screen exists, which lets spinUntil wait for
    // one.
    const auto screenOf = [&](const QString& folder) -> ui::ProjectScreen* {
        for (ui::ProjectScreen* s : shell->findChildren<ui::ProjectScreen*>())
            if (s->folder() == folder)
                return s;
        return nullptr;
    };
    ui::ProjectScreen* screen = screenOf(product);
    ASSERT_TRUE(screen);
    screen->select("older");
    auto* view = qobject_cast<ui::SetView*>(screen->setView());
    ASSERT_TRUE(view);
    view->showTab(project_detail::SetTab::plan);

    const QString place = tmp.filePath("moved");
    // The folder is renamed behind the store's back. The store has to find that out first, and the
    // screen then has to show its notice, hence two waits before the button can be clicked.
    ASSERT_TRUE(QDir().rename(product, place));
    ASSERT_TRUE(spinUntil([&] { return ProjectStore::of(product).folderLost(); }, 5000));
    // The shell is never shown in this test, so isVisible() would be false for everything in it;
    // isVisibleTo(screen) asks whether the notice would show if the screen did.
    ASSERT_TRUE(spinUntil([&] { return screen->lostNotice()->isVisibleTo(screen); }));
    ui::pickers().folder = [place](QWidget*, QString, QString) -> QCoro::Task<std::optional<QString>> { co_return place; };
    screen->lostNotice()->relocateButton()->click();
    ASSERT_TRUE(spinUntil([&] { return screenOf(ProjectStore::normalise(place)) != nullptr; }));
    EXPECT_EQ(pc.open(), QStringList({first, ProjectStore::normalise(place)}));
    EXPECT_EQ(pc.active(), 1);
    // The screen for the new place is looked up afresh; the earlier pointer belongs to the old
    // folder and is not used after the move.
    ui::ProjectScreen* moved = screenOf(ProjectStore::normalise(place));
    EXPECT_EQ(moved->state().selected, "older");
    auto* shown = qobject_cast<ui::SetView*>(moved->setView());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->state().tab, project_detail::SetTab::plan);
}

TEST_F(Shell, TabsRestoredAfterTheShellWasMadeOpenOnTheActiveProject)
{
    const QString a = project("a"), b = project("b");
    // project() leaves the newest project active, here b. Moving to index 0 first makes the
    // selection checked after the restore differ from the last tab.
    pc.setActive(0);
    // Loading an empty list takes both tabs away while the projects stay on disk, so the shell
    // below starts with the calendar and has to react when the second load() brings them back.
    AppSettings::instance().setOpenProjects({});
    pc.load();
    auto shell = make();
    EXPECT_FALSE(shell->projectAreaShown());
    AppSettings::instance().setOpenProjects({a, b});
    pc.load(); // as the start restores them after the window exists
    EXPECT_TRUE(shell->projectAreaShown());
    EXPECT_EQ(selectedTab(*shell), 0);
    // Once the user chose the calendar, a later change keeps it.
    shell->showCalendar();
    pc.setActive(1);
    EXPECT_FALSE(shell->projectAreaShown());
}

TEST_F(Shell, CtrlDigitsSwitchTabsAndPassOnWhatIsNoShortcut)
{
    const QString a = project("a"), b = project("b");
    auto shell = make();
    EXPECT_TRUE(shell->projectAreaShown()); // restored tabs open on the active project
    EXPECT_EQ(selectedTab(*shell), 1);

    // A digit is the tab's position counted from one: Ctrl+1 selects index 0 and Ctrl+2 index 1.
    // Ctrl+0 is the calendar, where no tab is selected and selectedTab() gives -1.
    EXPECT_TRUE(taken(Qt::Key_1, Qt::ControlModifier));
    EXPECT_EQ(pc.activePath(), a);
    EXPECT_EQ(selectedTab(*shell), 0);
    EXPECT_TRUE(taken(Qt::Key_0, Qt::ControlModifier));
    EXPECT_FALSE(shell->projectAreaShown());
    EXPECT_EQ(selectedTab(*shell), -1);
    EXPECT_TRUE(taken(Qt::Key_2, Qt::ControlModifier));
    EXPECT_TRUE(shell->projectAreaShown());
    EXPECT_EQ(pc.activePath(), b);

    EXPECT_FALSE(taken(Qt::Key_3, Qt::ControlModifier));                        // beyond the tabs
    EXPECT_FALSE(taken(Qt::Key_1, Qt::ControlModifier | Qt::KeypadModifier));   // number pad
    EXPECT_FALSE(taken(Qt::Key_1, Qt::NoModifier));                             // no Ctrl
    EXPECT_FALSE(taken(Qt::Key_1, Qt::ControlModifier, true));                  // auto-repeat
    EXPECT_FALSE(taken(Qt::Key_A, Qt::ControlModifier));
    EXPECT_EQ(pc.activePath(), b);
    // taken() sends presses only, so the release is sent directly. Were it handled like a press, a
    // would become active instead of b.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_1, Qt::ControlModifier);
    QApplication::sendEvent(&sink, &release);
    EXPECT_EQ(pc.activePath(), b);
}

TEST_F(Shell, ClosingTheSelectedMiddleTabSelectsItsRightNeighbourAndTheLastShowsTheCalendar)
{
    const QString a = project("a"), b = project("b"), c = project("c");
    // The middle tab has a neighbour on each side, so the outcome tells which one is chosen. From
    // a, b, c with index 1 active, closing b leaves a, c, and c has moved into index 1.
    pc.setActive(1);
    auto shell = make();
    ASSERT_TRUE(shell->screenOf(b));
    // The close button is offered on the selected tab and not on its unselected neighbour.
    ASSERT_TRUE(tabs(*shell)[1]->closeButton()->isVisibleTo(tabs(*shell)[1]));
    EXPECT_FALSE(tabs(*shell)[0]->closeButton()->isVisibleTo(tabs(*shell)[0]));

    // Cancelled: nothing changes.
    tabs(*shell)[1]->closeButton()->click();
    answerConfirm(false);
    // The result is not used: this only gives the cancelled dialog time to go, so that the next
    // click and answer meet a dialog of their own.
    spinUntil([] { return !dialogNamed("confirmDialog"); }, 500);
    EXPECT_EQ(pc.open(), (QStringList{a, b, c}));

    tabs(*shell)[1]->closeButton()->click();
    answerConfirm(true);
    ASSERT_TRUE(spinUntil([&] { return pc.open().size() == 2; }));
    EXPECT_EQ(pc.activePath(), c);
    EXPECT_EQ(selectedTab(*shell), 1);
    EXPECT_FALSE(shell->screenOf(b));
    EXPECT_TRUE(shell->screenOf(c));
    EXPECT_TRUE(ProjectStore::isProject(b)); // the project stays on disk and known
    EXPECT_TRUE(pc.known().contains(b));

    // The unselected tab a shows no close button to click, so closeTab() is started directly. It
    // asks for the same confirmation, which has to be answered once for each tab.
    ui::runAction(shell.get(), shell->closeTab(a), "close");
    answerConfirm(true);
    ui::runAction(shell.get(), shell->closeTab(c), "close");
    answerConfirm(true);
    ASSERT_TRUE(spinUntil([&] { return pc.open().isEmpty(); }));
    EXPECT_FALSE(shell->projectAreaShown());
    EXPECT_TRUE(shell->calendar());
    EXPECT_TRUE(shell->state().calendar);
}

TEST_F(Shell, TabColoursWrapAroundThePalette)
{
    // The expected colours fit a palette of eleven entries: 11 wraps to 0, -1 wraps to 10 and 3
    // stays 3. A bare C++ remainder would give -1 for the negative colour, an index outside the
    // palette.
    project("eleven", 11);
    project("minus", -1);
    project("three", 3);
    auto shell = make();
    ASSERT_EQ(tabs(*shell).size(), 3);
    EXPECT_EQ(tabs(*shell)[0]->data().color, ui::projectColors[0]);
    EXPECT_EQ(tabs(*shell)[1]->data().color, ui::projectColors[10]);
    EXPECT_EQ(tabs(*shell)[2]->data().color, ui::projectColors[3]);
    EXPECT_EQ(tabs(*shell)[0]->data().name, "eleven");
    for (ProjectTab* tab : tabs(*shell)) {
        EXPECT_GE(tab->sizeHint().width(), ProjectTab::minWidth);
        EXPECT_LE(tab->sizeHint().width(), ProjectTab::maxWidth);
    }
}

// A tab whose store is not open shows what its store holds; a change the store tells shows
// at once.
TEST_F(Shell, ATabOfAClosedStoreShowsItsNameAndFollowsItsStore)
{
    const QString a = project("a", 4);
    project("b"); // the active tab
    auto shell = make();
    ASSERT_EQ(tabs(*shell).size(), 2);
    ProjectStore::closeAll();
    shell->sync();
    // Refreshing the tabs must not open the store again just to read a name and a colour.
    EXPECT_FALSE(ProjectStore::of(a).isOpen());
    EXPECT_EQ(tabs(*shell)[0]->data().name, "a");
    EXPECT_EQ(tabs(*shell)[0]->data().color, ui::projectColors[4]);

    // The whole record is read, changed in one field and saved, so the colour stays as it was.
    // There is no sync() afterwards: the tab has to follow the store's own signal.
    ProjectMeta meta = ProjectStore::of(a).meta();
    meta.name = QStringLiteral("Запуск");
    ProjectStore::of(a).saveMeta(meta);
    EXPECT_EQ(tabs(*shell)[0]->data().name, "Запуск");
}

TEST_F(Shell, ARunningSetShowsTheSpinnerInsteadOfTheReadyBadge)
{
    const QString a = project("a");
    project("b"); // active, so a's badge is not cleared by looking at it
    addSet(a, "s1", SetStatus::queued);
    auto shell = make();
    // The badge is set before the job starts, so the spinner has something to take precedence
    // over.
    ReadyBadges::instance().mark(a);
    ASSERT_TRUE(ReadyBadges::instance().has(a));
    enqueue(a, "s1");
    ASSERT_TRUE(spinUntil([&] { return !SetQueue::instance().running().isEmpty(); }));
    spinUntil([&] { return tabs(*shell)[0]->showsSpinner(); }, 2000);
    EXPECT_TRUE(tabs(*shell)[0]->showsSpinner());
    EXPECT_FALSE(tabs(*shell)[0]->showsBadge());
    // The fixture keeps a job running until its id is in this list, which is what held the running
    // state still for the checks above.
    released << "s1";
    ASSERT_TRUE(spinUntil([&] { return SetQueue::instance().running().isEmpty(); }));
    ASSERT_TRUE(spinUntil([&] { return tabs(*shell)[0]->showsBadge(); }));
    EXPECT_FALSE(tabs(*shell)[0]->showsSpinner());
    EXPECT_FALSE(tabs(*shell)[1]->showsBadge());
}

// The shell tells ReadyBadges whether the user looks at a project: a set finishing in
// the project in front of a focused window leaves no badge.
TEST_F(Shell, ReadyBadgeFollowsWhatTheUserLooksAt)
{
    const QString a = project("a");
    ReadyBadges& badges = ReadyBadges::instance();
    {
        // The inner block ends the shell before the last check. By then it was focused with
        // project a in front, so if ReadyBadges still counted it as a viewer, the final mark would
        // be dropped.
        auto shell = make();
        focus(*shell, true);
        badges.mark(a);
        EXPECT_FALSE(badges.has(a));

        focus(*shell, false);
        badges.mark(a);
        EXPECT_TRUE(badges.has(a));
        // A condition that is never true turns this into a plain 50 ms run of the event loop,
        // enough for queued updates to happen before the badge is checked again.
        spinUntil([] { return false; }, 50);
        EXPECT_TRUE(badges.has(a)); // no rebuild clears it while unfocused
        focus(*shell, true);
        EXPECT_FALSE(badges.has(a));

        shell->showCalendar(); // the calendar hides the project: a finished set marks it
        badges.mark(a);
        EXPECT_TRUE(badges.has(a));
        EXPECT_TRUE(taken(Qt::Key_1, Qt::ControlModifier)); // looking at it again clears it
        ASSERT_TRUE(spinUntil([&] { return !badges.has(a); }));
    }
    // Without a shell nobody looks.
    badges.mark(a);
    EXPECT_TRUE(badges.has(a));
}

TEST_F(Shell, AddButtonOffersKnownProjectsThatAreClosedAndStillExist)
{
    const QString a = project("a"), b = project("b"), c = project("c");
    auto shell = make();
    // With every known project open there is nothing to offer, and the button then carries no menu
    // at all; the same holds at the end, once b is open again.
    EXPECT_TRUE(shell->addCandidates().isEmpty());
    EXPECT_FALSE(shell->addButton()->menu());

    pc.close(b);
    pc.close(c);
    QDir(c + "/.clipforgenorvik").removeRecursively(); // its database is gone
    shell->sync();
    // Of the three known projects, a is open, c is closed but has lost its data, and b is closed
    // and intact, so b alone is left.
    EXPECT_EQ(shell->addCandidates(), QStringList{b});
    QMenu* menu = shell->addButton()->menu();
    ASSERT_TRUE(menu);
    menu->popup(QPoint()); // its entries are made as it opens
    menu->close();
    EXPECT_EQ(shell->addMenu(), menu);
    QWidgetAction* item = nullptr;
    // Plain actions are skipped and the last widget action is kept; the check of its data below
    // ties it to b.
    for (QAction* action : menu->actions())
        if (auto* w = qobject_cast<QWidgetAction*>(action))
            item = w;
    ASSERT_TRUE(item);
    EXPECT_EQ(item->data().toString(), b);

    // Starting from the calendar shows that choosing an entry switches to the project area as well
    // as opening the project.
    shell->showCalendar();
    item->trigger();
    EXPECT_EQ(pc.activePath(), b);
    EXPECT_TRUE(shell->projectAreaShown());
    EXPECT_TRUE(shell->addCandidates().isEmpty());
    EXPECT_FALSE(shell->addButton()->menu());
}

TEST_F(Shell, NewFolderGoesThroughTheNewProjectDialog)
{
    const QString a = project("a");
    QStringList asked;
    // Empty means the dialog was cancelled. The hook holds it by reference, so assigning a result
    // later changes the answer without making a new shell.
    std::optional<ui::NewProjectResult> answer;
    ui::ShellHooks hooks;
    hooks.newProject = [&](QWidget*, QString folder) -> QCoro::Task<std::optional<ui::NewProjectResult>> {
        asked << folder;
        co_return answer;
    };
    auto shell = make(hooks);
    const QString folder = tmp.filePath("new one");
    QDir().mkpath(folder);
    QStringList starts;
    ui::pickers().folder = [&](QWidget*, QString, QString start) -> QCoro::Task<std::optional<QString>> {
        starts << start;
        co_return folder;
    };

    // Cancelled: no project, no tab.
    testing_support::await(shell->openFolder());
    EXPECT_EQ(asked, QStringList{folder});
    EXPECT_EQ(starts, QStringList{tmp.path()}); // the parent of the active project
    EXPECT_FALSE(QFileInfo::exists(folder + "/.clipforgenorvik"));
    EXPECT_EQ(pc.open(), QStringList{a});

    // A .gitignore that cannot be written: the notice, and the project opens all the same.
    const QString ignore = folder + "/.gitignore";
    if (geteuid() == 0) {
        QDir().mkpath(ignore); // root writes read-only files; a folder refuses it too
    } else {
        testing_support::writeFile(ignore, "build/\n");
        QFile::setPermissions(ignore, QFile::ReadOwner | QFile::ReadUser);
    }
    answer = ui::NewProjectResult{"Launch", 4, true};
    shell->showCalendar();
    testing_support::await(shell->openFolder());
    EXPECT_TRUE(ui::SnackHost::of(shell.get())->currentText().startsWith(".gitignore: "))
        << ui::SnackHost::of(shell.get())->currentText().toStdString();
    EXPECT_EQ(pc.open().size(), 2);
    // The controller keeps normalised paths, so the picked folder is normalised before it is
    // compared.
    EXPECT_EQ(pc.activePath(), ProjectStore::normalise(folder));
    EXPECT_TRUE(shell->projectAreaShown());
    const ProjectMeta meta = ProjectStore::of(folder).meta();
    EXPECT_EQ(meta.name, "Launch");
    EXPECT_EQ(meta.color, 4);

    // A folder that holds a project opens without the dialog.
    asked.clear();
    ui::pickers().folder = [&](QWidget*, QString, QString) -> QCoro::Task<std::optional<QString>> { co_return a; };
    testing_support::await(shell->openFolder());
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(pc.activePath(), a);
}

TEST_F(Shell, QueueBadgeCountsAndResumesAPausedQueue)
{
    const QString a = project("a");
    for (int i = 0; i < 5; ++i)
        addSet(a, QStringLiteral("s%1").arg(i), SetStatus::queued, i);
    auto shell = make();
    shell_detail::QueueBadge* badge = shell->queueBadge();
    EXPECT_EQ(badge->count(), "");
    EXPECT_TRUE(badge->isHidden());

    enqueue(a, "s0");
    enqueue(a, "s1");
    // Neither set is released yet, so both stay running and the badge shows a bare 2; the part for
    // waiting sets appears only once there are some.
    ASSERT_TRUE(spinUntil([] { return SetQueue::instance().running().size() == 2; }));
    EXPECT_EQ(badge->count(), "2");
    EXPECT_EQ(badge->toolTip(), "Agents working: 2 of 4, waiting: 0");

    released << "s0";
    // The limit drops before s2, s3 and s4 join. s0 is released, s1 still holds the single place,
    // and the other three have to wait, which gives the text "1 · +3".
    AppSettings::instance().setMaxAgents(1);
    for (const char* id : {"s2", "s3", "s4"})
        enqueue(a, id);
    ASSERT_TRUE(spinUntil([] { return SetQueue::instance().waiting().size() == 3; }));
    ASSERT_TRUE(spinUntil([] { return SetQueue::instance().running().size() == 1; }));
    EXPECT_EQ(badge->count(), "1 · +3");
    EXPECT_FALSE(badge->pausedMark());

    SetQueue::instance().pauseQueue();
    ASSERT_TRUE(badge->pausedMark());
    // A button release sent straight to the badge counts as the click. Delivery is synchronous, so
    // the queue is already running again when the next line asks.
    QMouseEvent click(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(badge, &click);
    EXPECT_FALSE(SetQueue::instance().paused());
    EXPECT_FALSE(badge->pausedMark());
}

TEST_F(Shell, DraggingATabStoresTheNewOrder)
{
    const QString a = project("a"), b = project("b"), c = project("c");
    pc.setActive(0);
    auto shell = make();
    shell->show();
    // Tabs have no useful positions until the shown window is laid out; a third tab away from the
    // left edge tells that this has happened.
    ASSERT_TRUE(spinUntil([&] { return tabs(*shell)[2]->x() > 0; }));
    ProjectTab* first = tabs(*shell)[0];
    const QPointF at(20, 20);
    auto send = [&](QEvent::Type type, QPointF pos, Qt::MouseButtons buttons) {
        // The global position is worked out anew for every event, from wherever the tab is at that
        // moment, since a dragged tab may have moved since the previous one.
        QMouseEvent e(type, pos, first->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(first, &e);
    };
    send(QEvent::MouseButtonPress, at, Qt::LeftButton);
    // The distance between the centres of the first and third tab, plus 10 pixels. With centres at
    // 50 and 250, say, it is 210, which carries the dragged tab past the last one.
    const int beyond = tabs(*shell)[2]->geometry().center().x() - first->geometry().center().x() + 10;
    send(QEvent::MouseMove, at + QPointF(4, 0), Qt::LeftButton);
    send(QEvent::MouseMove, at + QPointF(beyond, 0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at + QPointF(beyond, 0), Qt::NoButton);
    EXPECT_EQ(pc.open(), (QStringList{b, c, a}));
    // The active project follows its path, not its index: a was active at index 0 and is still
    // active at index 2.
    EXPECT_EQ(pc.activePath(), a);
    EXPECT_EQ(tabs(*shell)[2]->data().path, a);
    pc.load(); // as the next start reads it
    EXPECT_EQ(pc.open(), (QStringList{b, c, a}));

    // A tap activates without moving anything.
    ProjectTab* second = tabs(*shell)[1];
    // Press and release at one point, with no move between them. In the new order b, c, a the
    // second tab is c, so c becomes active and the order stays.
    QMouseEvent press(QEvent::MouseButtonPress, at, second->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, second->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(second, &press);
    QApplication::sendEvent(second, &release);
    EXPECT_EQ(pc.activePath(), c);
    EXPECT_EQ(pc.open(), (QStringList{b, c, a}));
}

TEST_F(Shell, RightClickOpensThePropertiesOfThatTabWithoutActivatingIt)
{
    const QString a = project("a");
    project("b");
    QStringList opened;
    ui::ShellHooks hooks;
    // A QCoro task starts running as soon as it is called and this one never suspends, so the
    // folder is recorded before sendEvent() returns.
    hooks.projectSettings = [&](QWidget*, QString folder) -> QCoro::Task<void> {
        opened << folder;
        co_return;
    };
    auto shell = make(hooks);
    auto* tab = tabs(*shell)[0];
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(10, 10), tab->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(tab, &menu);
    EXPECT_EQ(opened, QStringList{a});
    // Still index 1, the project b made last: the right click on a has not selected it.
    EXPECT_EQ(pc.active(), 1);
}

TEST_F(Shell, CloudAndSettingsButtonsPushTheirPages)
{
    ui::ShellHooks hooks;
    hooks.settingsPage = [] {
        auto* page = new QWidget;
        page->setObjectName("settingsStandIn");
        return page;
    };
    auto* shell = new ui::DesktopShell(nullptr, hooks);
    ui::PageStack stack(shell);
    shell->cloudButton()->click();
    EXPECT_TRUE(qobject_cast<ui::CloudScreen*>(stack.top()));
    stack.pop();
    shell->settingsButton()->click();
    EXPECT_EQ(stack.top()->objectName(), "settingsStandIn");
    // The shell itself is the bottom page, so one page opened over it makes two. The cloud page
    // was popped before and no longer counts.
    EXPECT_EQ(stack.depth(), 2);
}

TEST_F(Shell, CalendarEndsProjectScreensAndTabsKeepThem)
{
    const QString a = project("a"), b = project("b");
    auto shell = make();
    // The active tab's screen at once; the other's once the shell has drawn, a turn later.
    ASSERT_EQ(pc.activePath(), b);
    ASSERT_TRUE(shell->screenOf(b));
    EXPECT_FALSE(shell->screenOf(a));
    shell->show();
    ASSERT_TRUE(spinUntil([&] { return shell->screenOf(a) != nullptr; }, 2000));
    // A QPointer turns null when its object is destroyed, which tells a screen that has ended from
    // one that is merely hidden.
    QPointer<ui::ProjectScreen> screenA = shell->screenOf(a);
    EXPECT_TRUE(taken(Qt::Key_1, Qt::ControlModifier));
    EXPECT_EQ(shell->screenOf(a), screenA); // the same screen between tabs
    shell->showCalendar();
    // Objects given to deleteLater() live until this event is handled, so it is delivered by hand;
    // otherwise the screen could still exist at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(screenA);
    EXPECT_FALSE(shell->screenOf(a));
    // Asking for b brings back a's screen too, again on a later turn, while b stays the active
    // project.
    shell->showProject(b);
    ASSERT_TRUE(spinUntil([&] { return shell->screenOf(a) != nullptr; }, 2000));
    EXPECT_NE(shell->screenOf(a), screenA.data());
    EXPECT_EQ(pc.activePath(), b);
}

// Coming back from the calendar builds the project's screen again with one set view,
// though the view's import of the set folder notifies the store while it starts.
TEST_F(Shell, CalendarAndBackLeavesOneSetView)
{
    const QString a = project("a");
    const VideoSet set = addSet(a, "s1", SetStatus::done);
    // A video and a manifest naming it give the import something to take in, so that it does
    // change the store while the view starts.
    testing_support::writeFile(set.dir + "/video/main.mp4", "x");
    testing_support::writeFile(set.dir + "/manifest.json",
                               R"({"status":"done","video":{"file":"video/main.mp4","title":"Main"}})");
    auto shell = make();
    shell->show();
    // The second round leaves for the calendar from a screen that was itself rebuilt, so anything
    // left over from the first return would show.
    for (int round = 0; round < 2; ++round) {
        shell->showCalendar();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        shell->showProject(a);
        ASSERT_TRUE(spinUntil([&] { return shell->screenOf(a) != nullptr; }, 2000));
        // Lets the event loop run for the full 300 ms, so that the import can finish and a surplus
        // view has time to appear. Counting at once could miss it.
        spinUntil([] { return false; }, 300);
        EXPECT_EQ(shell->screenOf(a)->findChildren<ui::SetView*>().size(), 1) << "round " << round;
    }
}

} // namespace

namespace {

// Pictures of the shell over three projects (one running, one with its badge) in both
// themes and languages, saved when CF_SHOT_DIR names a folder.
TEST_F(Shell, Pictures)
{
    const QString a = project("Launch video", 7), b = project("Docs tour", 4);
    project("Release notes", 9);
    addSet(a, "s1", SetStatus::queued);
    addSet(b, "d1", SetStatus::done);
    pc.setActive(0);
    ReadyBadges::instance().mark(b);
    // One flag sets both theme and language, so the two rounds give a light English and a dark
    // Russian set, each with a project picture and a calendar picture.
    for (const bool dark : {false, true}) {
        l10n::setUiRu(dark);
        ui::applyTheme(buildTheme(dark ? Brightness::dark : Brightness::light));
        auto shell = make();
        // Queued in the first round only. The set is never released here, so it is still running
        // when the second shell is made, and that shell has to show the spinner from the start.
        if (!dark)
            enqueue(a, "s1");
        ASSERT_TRUE(spinUntil([&] { return tabs(*shell)[0]->showsSpinner(); }));
        EXPECT_TRUE(tabs(*shell)[1]->showsBadge());
        testing_support::saveShot(shell.get(), dark ? "shell-dark-ru" : "shell-light-en");
        shell->showCalendar();
        testing_support::saveShot(shell.get(), dark ? "shell-calendar-dark-ru" : "shell-calendar-light-en");
    }
    // Theme and style sheet belong to the whole application, so they are put back for the tests
    // that run after this one.
    ui::applyTheme(buildTheme(Brightness::light));
    qApp->setStyleSheet({});
}

} // namespace
