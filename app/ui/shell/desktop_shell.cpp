/*
 * Draws the main window's work area: a bar with the tabs and service buttons over a body that
 * holds either the calendar or the project screens. What is shown follows from the flags in _state
 * and from the list of open projects in ProjectsController. Handlers change one or the other and
 * then call sync(), which brings body, tabs, add button and icons in line, so it runs often and
 * has to be cheap to repeat. Project screens are built one at a time, the active one first, and
 * dropped when their tab closes or the calendar takes over. Dialogs are coroutines that can
 * outlive the shell, so they hold a QPointer to it and test it after waiting.
 */
#include "app/ui/shell/desktop_shell.h"

#include "app/core/app_settings.h"
#include "app/core/theme.h"
#include "app/data/failure_reason.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/gitignore.h"
#include "app/services/projects_controller.h"
#include "app/services/promo/sets/set_queue.h"
#include "app/services/ready_badges.h"
#include "app/services/yandex/yandex_account.h"
#include "app/ui/common/action.h"
#include "app/ui/common/dialogs.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/page_stack.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/pickers.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/common/ui_log.h"
#include "app/ui/publishing/calendar_screen.h"
#include "app/ui/cloud/cloud_screen.h"
#include "app/ui/shell/desktop_shell_tabs.h"
#include "app/ui/project/project_screen.h"
#include "app/ui/project/project_settings.h"
#include "app/ui/publishing/publish_top_button.h"
#include "app/ui/settings/settings_screen.h"
#include "app/ui/settings/update_dialogs.h"
#include "app/ui/settings/update_widgets.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

using namespace core;
using namespace data;
using namespace models;
using namespace promo;
using namespace services;

namespace ui {

using namespace shell_detail;

namespace {

QToolButton* barButton(const QString& objectName, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setAutoRaise(true);
    b->setIconSize(QSize(20, 20));
    b->setFixedSize(36, 36);
    return b;
}

// The project's name and palette colour; none when its store cannot be read.
std::optional<std::pair<QString, QColor>> readIdentity(const QString& folder)
{
    // An unreadable store must not keep the other tabs from being drawn, so the exception ends
    // here as a log line and an empty result, which the callers replace with unreadIdentity().
    try {
        const ProjectMeta meta = ProjectStore::of(folder).peekMeta();
        return std::pair{meta.name, ui::projectColor(meta.color)};
    } catch (const std::exception& e) {
        qCWarning(lcUi) << "project" << folder << "unreadable:" << e.what();
        return std::nullopt;
    }
}

// What stands for the identity of a store that cannot be read: the folder's name.
std::pair<QString, QColor> unreadIdentity(const QString& folder)
{
    // A store at /videos/trip that cannot be read shows as "trip" in palette colour 0.
    return {QFileInfo(folder).fileName(), ui::projectColor(0)};
}

std::pair<QString, QColor> identityOf(const QString& folder)
{
    return readIdentity(folder).value_or(unreadIdentity(folder));
}

// The shell whose `viewing` test ReadyBadges holds.
const DesktopShell* g_viewer = nullptr;

// Fills the hooks the caller left empty, so that the shell can call them without testing for null.
// A hook that was passed in stays as it is.
ShellHooks withDefaults(ShellHooks hooks)
{
    if (!hooks.newProject)
        hooks.newProject = [](QWidget* context, QString folder) { return showNewProjectDialog(context, folder); };
    if (!hooks.projectSettings)
        hooks.projectSettings = [](QWidget* context, QString folder) { return showProjectSettings(context, folder); };
    if (!hooks.openPage)
        hooks.openPage = [](QWidget* shell, QWidget* page) {
            if (ui::PageStack* stack = ui::PageStack::of(shell)) {
                stack->push(page);
                return;
            }
            qCWarning(lcUi) << "no page stack above the shell; the page opens as its own window";
            // Outside a page stack nothing else owns the page, so it deletes itself when its
            // window is closed.
            page->setAttribute(Qt::WA_DeleteOnClose);
            page->resize(960, 720);
            page->show();
        };
    if (!hooks.settingsPage)
        hooks.settingsPage = [] { return new SettingsScreen; };
    return hooks;
}

} // namespace

// The order matters: widgets first, then the connections, then the starting state, and
// retranslate() last, because it ends in the first sync(), which touches the bar, the tabs and the
// body.
DesktopShell::DesktopShell(QWidget* parent, ShellHooks hooks) : QWidget(parent), _hooks(withDefaults(std::move(hooks)))
{
    setObjectName(QStringLiteral("desktopShell"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new TopBar(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 8, 1);
    row->setSpacing(4);
    _home = new HomeTab(bar);
    row->addWidget(_home);

    _add = barButton(QStringLiteral("addButton"), bar);
    _add->setIcon(ui::materialIcon(QStringLiteral("add"), 20));
    _addMenu = new QMenu(_add);
    // The menu may already have been filled through addMenu(); fillAddMenu() then returns at once,
    // so entries are not doubled.
    connect(_addMenu, &QMenu::aboutToShow, this, &DesktopShell::fillAddMenu);
    _strip = new TabStrip(_add, bar);
    auto* scroll = new QScrollArea(bar);
    scroll->setObjectName(QStringLiteral("tabScroll"));
    scroll->setFocusPolicy(Qt::NoFocus); // a frame, not a stop
    scroll->setFrameShape(QFrame::NoFrame);
    // The strip is stretched to the width of the scroll area and starts to scroll only once it
    // needs more room than that.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidget(_strip);
    row->addWidget(scroll, 1);

    row->addWidget(new ui::UpdateTopButton(bar));
    row->addWidget(new PublishTopButton([this](const QString& folder) { showProject(folder); }, bar));
    _badge = new QueueBadge(bar);
    row->addWidget(_badge);
    _cloud = barButton(QStringLiteral("cloudButton"), bar);
    row->addWidget(_cloud);
    _settings = barButton(QStringLiteral("settingsButton"), bar);
    _settings->setIcon(ui::materialIcon(QStringLiteral("settings"), 20));
    row->addWidget(_settings);
    layout->addWidget(bar);

    _body = new QStackedWidget(this);
    _projects = new QStackedWidget(_body);
    _projects->setObjectName(QStringLiteral("projectArea"));
    _body->addWidget(_projects);
    layout->addWidget(_body, 1);

    connect(_home, &HomeTab::tapped, this, &DesktopShell::showCalendar);
    // The calendar flag is cleared before setActive(), since a change told by the controller runs
    // sync() and would otherwise still find the calendar chosen. The sync() at the end covers a
    // tap on the tab that is already active, where the controller may have nothing new to tell.
    connect(_strip, &TabStrip::tapped, this, [this](int index) {
        _state.calendar = false;
        ProjectsController::instance().setActive(index);
        sync();
    });
    connect(_strip, &TabStrip::closeRequested, this,
            [this](const QString& folder) { ui::runAction(this, closeTab(folder), QStringLiteral("closing a tab")); });
    connect(_strip, &TabStrip::propertiesRequested, this, [this](const QString& folder) {
        ui::runAction(this, _hooks.projectSettings(this, folder), QStringLiteral("project properties"));
    });
    connect(_strip, &TabStrip::reorderRequested, this, [this](int from, int to) {
        ui::runAction(this, [=] { ProjectsController::instance().reorder(from, to); }, QStringLiteral("moving a tab"));
    });
    // While there are candidates the button carries a menu that opens on press. Only without them
    // does a click go straight to the folder picker.
    connect(_add, &QToolButton::clicked, this, [this] {
        if (_candidates.isEmpty())
            ui::runAction(this, openFolder(), QStringLiteral("opening a folder"));
    });
    connect(_cloud, &QToolButton::clicked, this, &DesktopShell::openCloud);
    connect(_settings, &QToolButton::clicked, this, &DesktopShell::openSettings);

    // After a start without tabs, the first project to open moves the view from the calendar to
    // the project area. This happens once: both flags drop together, and showArea() drops
    // awaitingTabs as well, so a calendar the user has asked for is not taken away by tabs that
    // arrive later.
    connect(&ProjectsController::instance(), &ProjectsController::changed, this, [this] {
        if (_state.awaitingTabs && !ProjectsController::instance().open().isEmpty())
            _state.calendar = _state.awaitingTabs = false;
        sync();
    });
    connect(&SetQueue::instance(), &SetQueue::changed, this, &DesktopShell::sync);
    connect(&yandex::YandexAccount::instance(), &yandex::YandexAccount::changed, this, &DesktopShell::sync);
    connect(&ReadyBadges::instance(), &ReadyBadges::changed, this, &DesktopShell::sync);
    // The filter sits on the application, so Ctrl with a digit is seen whichever widget has the
    // focus.
    qApp->installEventFilter(this);
    // The callback holds a bare pointer to this shell; the destructor has to replace it, and
    // g_viewer tells whether it is still this shell's.
    ReadyBadges::instance().viewing = [this](const QString& folder) { return viewing(folder); };
    g_viewer = this;

    // With no project open yet both flags are set: the calendar is shown, but only until tabs
    // arrive.
    _state.calendar = _state.awaitingTabs = ProjectsController::instance().open().isEmpty();
    retranslate();
    // The notes of a new version, once, after the first frame.
    QTimer::singleShot(0, this, [this] { ui::runAction(this, ui::maybeShowWhatsNew(this), QStringLiteral("what's new")); });
}

DesktopShell::~DesktopShell()
{
    qApp->removeEventFilter(this);
    // A newer shell may have put in its own callback before this one is destroyed, because
    // DesktopRoot deletes a retired shell later. Only the shell that still holds the callback
    // resets it; otherwise the newer shell would lose its own.
    if (g_viewer == this) {
        ReadyBadges::instance().viewing = [](const QString&) { return false; };
        g_viewer = nullptr;
    }
}

bool DesktopShell::projectAreaShown() const
{
    // Both conditions are needed: with the calendar flag off but no tab open there is no project
    // to show, and the calendar stays up.
    return !_state.calendar && !ProjectsController::instance().open().isEmpty();
}

CalendarScreen* DesktopShell::calendar() const
{
    // Null while the project area is shown, and during the one turn in which syncBody() puts off
    // building it.
    return _calendarScreen;
}

ProjectScreen* DesktopShell::screenOf(const QString& folder) const
{
    // Null for a tab whose screen has not been built yet, which is normal shortly after the start.
    return _screens.value(folder);
}

void DesktopShell::retranslate()
{
    _cloud->setToolTip(l10n::tr(QStringLiteral("Яндекс Диск"), QStringLiteral("Yandex Disk")));
    _settings->setToolTip(l10n::tr(QStringLiteral("Настройки"), QStringLiteral("Settings")));
    _add->setToolTip(l10n::tr(QStringLiteral("Открыть папку проекта"), QStringLiteral("Open project folder")));
    // The entry exists only once the menu has been filled; before that there is nothing to
    // translate, and fillAddMenu() takes the current language by itself.
    if (auto* open = _addMenu->findChild<QAction*>(QStringLiteral("openFolderAction")))
        open->setText(l10n::tr(QStringLiteral("Открыть папку проекта"), QStringLiteral("Open project folder")));
    sync();
}

void DesktopShell::changeEvent(QEvent* event)
{
    if (_look.changed(event))
        retranslate();
    QWidget::changeEvent(event);
}

void DesktopShell::sync()
{
    const bool projects = projectAreaShown();
    syncBody(projects);
    syncTabs(projects);
    syncAddButton();
    _badge->sync();
    const bool signedIn = yandex::YandexAccount::instance().signedIn();
    _cloud->setIcon(signedIn ? ui::materialIcon(QStringLiteral("cloud_done"), 20, ui::green)
                             : ui::materialIcon(QStringLiteral("cloud_off"), 20, ui::IconTone::muted));
    // Clearing a badge can make ReadyBadges tell a change, which is connected to this method.
    // Waiting for the next turn keeps sync() from being entered again while it is still running.
    QTimer::singleShot(0, this, &DesktopShell::seen);
}

void DesktopShell::syncBody(bool projects)
{
    if (!projects) {
        for (const QPointer<ProjectScreen>& screen : std::as_const(_screens))
            if (screen) {
                _projects->removeWidget(screen);
                screen->deleteLater();
            }
        _screens.clear();
        // At the start the tabs are restored after the shell is made: a calendar built for
        // the moment before would be dropped at once. It waits one turn for them.
        if (!_calendarScreen && !_calendarWaited && _state.awaitingTabs && !isVisible()
            && !AppSettings::instance().openProjects().isEmpty()) {
            // The wait is allowed once. If the stored projects bring no tabs after all, the second
            // pass finds the flag set and builds the calendar instead of putting it off again.
            _calendarWaited = true;
            QTimer::singleShot(0, this, &DesktopShell::sync);
            return;
        }
        if (!_calendarScreen) {
            _calendarScreen = new CalendarScreen([this](const QString& folder) { showProject(folder); },
                                                 [this] { ui::runAction(this, openFolder(), QStringLiteral("opening a folder")); },
                                                 _body);
            _body->addWidget(_calendarScreen);
        }
        _body->setCurrentWidget(_calendarScreen);
        return;
    }
    if (_calendarScreen) {
        _body->removeWidget(_calendarScreen);
        // Deleted later, not at once: the calendar's own callback into showProject() may be what
        // led here, and its code is still running.
        _calendarScreen->deleteLater();
        _calendarScreen = nullptr;
    }
    const ProjectsController& pc = ProjectsController::instance();
    const QStringList open = pc.open();
    // Removes the screens of tabs that are no longer open, and entries whose screen has been
    // deleted elsewhere, so that buildScreen() can make a new one for that folder.
    for (auto it = _screens.begin(); it != _screens.end();) {
        if (open.contains(it.key()) && it.value()) {
            ++it;
            continue;
        }
        if (it.value()) {
            _projects->removeWidget(it.value());
            it.value()->deleteLater();
        }
        it = _screens.erase(it);
    }
    // Only the active tab's screen is built now; the others follow on the next turns of
    // the event loop, one a turn, and not before the shell has drawn, so the window shows
    // sooner.
    const auto active = pc.activePath();
    if (active)
        _projects->setCurrentWidget(buildScreen(*active));
    _body->setCurrentWidget(_projects);
    // While the shell is hidden nothing more is queued here; its first paint, seen in event(),
    // starts the rest.
    if (isVisible())
        startBuildingLater();
}

void DesktopShell::startBuildingLater()
{
    const QStringList open = ProjectsController::instance().open();
    // At most one build is queued at a time. With no tabs open, all_of answers true for the empty
    // list, so nothing is queued then either.
    if (_buildingLater || std::all_of(open.begin(), open.end(), [this](const QString& f) { return _screens.contains(f); }))
        return;
    _buildingLater = true;
    QTimer::singleShot(0, this, &DesktopShell::buildNextScreen);
}

ProjectScreen* DesktopShell::buildScreen(const QString& folder)
{
    // A null entry counts as missing here, and the insert below replaces it.
    if (ProjectScreen* screen = _screens.value(folder))
        return screen;
    auto* screen = new ProjectScreen(folder, _projects);
    _projects->addWidget(screen);
    _screens.insert(folder, screen);
    return screen;
}

void DesktopShell::buildNextScreen()
{
    // Cleared first, so that startBuildingLater() at the end can queue the next turn. With tabs A,
    // B and C and A active, the first turn builds B, the second C, and then nothing is missing and
    // the chain stops.
    _buildingLater = false;
    // The calendar may have been chosen since this turn was queued; a screen built now would only
    // be thrown away at the next sync.
    if (!projectAreaShown())
        return;
    const QStringList open = ProjectsController::instance().open();
    const auto missing = std::find_if(open.begin(), open.end(), [this](const QString& f) { return !_screens.contains(f); });
    if (missing == open.end())
        return;
    buildScreen(*missing);
    startBuildingLater();
}

bool DesktopShell::event(QEvent* event)
{
    if (event->type() == QEvent::Paint && projectAreaShown())
        startBuildingLater(); // the first frame is being drawn: the other tabs may follow
    return QWidget::event(event);
}

void DesktopShell::syncTabs(bool projects)
{
    const ProjectsController& pc = ProjectsController::instance();
    QSet<QString> running;
    // Normalised because the tabs are compared by the folder's text: the same folder spelled
    // another way would not be marked as running.
    for (const auto& job : SetQueue::instance().running())
        running.insert(ProjectStore::normalise(job->project));
    QList<TabData> tabs;
    const QStringList open = pc.open();
    // Forgets the identities of closed tabs, so a project opened again is read afresh.
    for (auto it = _peeked.begin(); it != _peeked.end();)
        it = open.contains(it.key()) ? std::next(it) : _peeked.erase(it);
    for (int i = 0; i < open.size(); ++i) {
        watchIdentity(open[i]);
        const auto [name, color] = tabIdentity(open[i]);
        tabs << TabData{open[i],
                        name,
                        color,
                        projects && i == pc.active(),
                        running.contains(open[i]),
                        ReadyBadges::instance().has(open[i])};
    }
    _strip->sync(tabs);
    _home->sync(!projects);
}

// Connects to the folder's store once, however many syncs ask for it. The QPointer turns null if
// the store is destroyed, and the next sync then connects to its successor. A change drops the
// kept identity and redraws only the tabs, not the body.
void DesktopShell::watchIdentity(const QString& folder)
{
    QPointer<ProjectStore>& watched = _watchedStores[folder];
    if (watched)
        return;
    watched = &ProjectStore::of(folder);
    connect(watched, &ProjectStore::changed, this, [this, folder] {
        _peeked.remove(folder);
        syncTabs(projectAreaShown());
    });
}

// An open store is asked at every sync (a query on its connection); a closed one is peeked
// once (a connection of its own, opened and closed), then kept until it opens or tells a
// change: a start syncs the tabs several times before the other tabs' screens open theirs.
std::pair<QString, QColor> DesktopShell::tabIdentity(const QString& folder)
{
    const ProjectStore& store = ProjectStore::of(folder);
    if (store.isOpen() || store.folderLost()) {
        _peeked.remove(folder);
        return identityOf(folder);
    }
    if (const auto it = _peeked.constFind(folder); it != _peeked.cend())
        return *it;
    const std::optional<std::pair<QString, QColor>> identity = readIdentity(folder);
    // A failed read is not kept, so the next sync tries again and the real name appears as soon as
    // the store can be read.
    if (!identity)
        return unreadIdentity(folder);
    _peeked.insert(folder, *identity);
    return *identity;
}

void DesktopShell::syncAddButton()
{
    const ProjectsController& pc = ProjectsController::instance();
    const QStringList open = pc.open();
    QStringList candidates;
    for (const QString& folder : pc.known())
        if (!open.contains(folder))
            candidates << folder;
    // Called at every sync, so it leaves early when nothing has changed and does not clear a menu
    // that may be open. The second test checks that the button carries a menu exactly when there
    // are candidates.
    if (candidates == _candidates && (_add->menu() != nullptr) == !candidates.isEmpty())
        return;
    _candidates = candidates;
    _addMenu->clear();
    _addMenuFilled = false;
    if (candidates.isEmpty()) {
        // Without a menu a press counts as a plain click, which the handler in the constructor
        // turns into the folder picker.
        _add->setMenu(nullptr);
        _add->setPopupMode(QToolButton::DelayedPopup);
        return;
    }
    _add->setMenu(_addMenu);
    _add->setPopupMode(QToolButton::InstantPopup);
}

// Gives the menu already filled, without waiting for it to be shown; null when the button has no
// menu because there are no candidates.
QMenu* DesktopShell::addMenu()
{
    if (!_add->menu())
        return nullptr;
    fillAddMenu();
    return _addMenu;
}

// Each entry reads its project's name and colour from the store: only when the menu opens.
void DesktopShell::fillAddMenu()
{
    if (_addMenuFilled || _candidates.isEmpty())
        return;
    _addMenuFilled = true;
    QAction* open0 = _addMenu->addAction(ui::materialIcon(QStringLiteral("folder_open"), 18),
                                         l10n::tr(QStringLiteral("Открыть папку проекта"), QStringLiteral("Open project folder")));
    open0->setObjectName(QStringLiteral("openFolderAction"));
    connect(open0, &QAction::triggered, this,
            [this] { ui::runAction(this, openFolder(), QStringLiteral("opening a folder")); });
    _addMenu->addSeparator();
    for (const QString& folder : std::as_const(_candidates)) {
        const auto [name, color] = identityOf(folder);
        auto* action = new QWidgetAction(_addMenu);
        action->setData(folder);
        action->setText(name);
        action->setDefaultWidget(new ProjectMenuItem(color, name, folder, action));
        connect(action, &QAction::triggered, this, [this, folder] {
            _state.calendar = false;
            ui::runAction(this, [folder] { ProjectsController::instance().openProject(folder); },
                          QStringLiteral("opening a project"));
            sync();
        });
        _addMenu->addAction(action);
    }
}

// An explicit choice of area, so it also ends the wait for the first tabs. Asking for projects
// while none is open still shows the calendar, through projectAreaShown(), until one opens.
void DesktopShell::showArea(bool projects)
{
    _state.awaitingTabs = false;
    _state.calendar = !projects;
    sync();
}

void DesktopShell::showCalendar()
{
    // The calendar ends the project screens.
    if (!saveBeforeLeaving())
        return;
    showArea(false);
}

bool DesktopShell::saveBeforeLeaving()
{
    // Stops at the first screen that cannot save. The caller then has to stay where it is:
    // showCalendar() keeps the project area, and the quit sequence in DesktopRoot keeps the window
    // open.
    for (const QPointer<ProjectScreen>& screen : std::as_const(_screens))
        if (screen && !screen->saveBeforeLeaving())
            return false;
    return true;
}

void DesktopShell::showProject(const QString& folder)
{
    ProjectsController& pc = ProjectsController::instance();
    // The list is searched by the normalised path; -1 means the project has no tab yet and is
    // opened instead of activated.
    const int index = int(pc.open().indexOf(ProjectStore::normalise(folder)));
    _state.calendar = false;
    // The action borrows the index and the folder by reference, so it has to run before this
    // method returns.
    ui::runAction(
        this,
        [&] {
            if (index >= 0)
                pc.setActive(index);
            else
                pc.openProject(folder);
        },
        QStringLiteral("showing a project"));
    sync();
}

QCoro::Task<void> DesktopShell::openFolder()
{
    QPointer<DesktopShell> self(this);
    ProjectsController& pc = ProjectsController::instance();
    QString start;
    // The picker starts beside the active project: for /videos/trip it opens at /videos. Without
    // an active project the start stays empty.
    if (const auto active = pc.activePath())
        start = QFileInfo(*active).absolutePath();
    const auto folder = co_await ui::pickFolder(
        this, l10n::tr(QStringLiteral("Папка для контента — можно пустую"), QStringLiteral("Content folder — may be empty")),
        start);
    if (!self || !folder)
        co_return;
    // An existing project keeps its own name and colour and opens without questions; any other
    // folder goes through the new project dialog first.
    if (ProjectStore::isProject(*folder)) {
        _state.calendar = false;
        pc.openProject(*folder);
    } else {
        // From here on the shell may be gone. The project is still opened, because the controller
        // does not belong to the shell; only the notice and the state, which do, are guarded by
        // self.
        const auto answer = co_await _hooks.newProject(this, *folder);
        if (!answer)
            co_return;
        if (answer->addToGitignore) {
            QString error;
            // A .gitignore that could not be written is only reported; the project opens all the
            // same.
            if (!ignoreDataDir(*folder, &error) && self)
                ui::snack(self, QStringLiteral(".gitignore: ") + data::failureReason(error));
        }
        if (self)
            _state.calendar = false;
        pc.openProject(*folder, answer->name, answer->color);
    }
    if (self)
        showArea(true);
}

// The folder is taken by value: the coroutine goes on after the signal that started it has
// returned, when a reference to its argument would no longer hold.
QCoro::Task<void> DesktopShell::closeTab(QString folder)
{
    QPointer<DesktopShell> self(this);
    const bool confirmed = co_await ui::confirm(
        this, l10n::tr(QStringLiteral("Закрыть вкладку?"), QStringLiteral("Close the tab?")),
        l10n::tr(QStringLiteral("Проект уберётся из вкладок. Файлы, ролики и история останутся на диске, а проект — в календаре."),
                 QStringLiteral("The project leaves the tabs. Files, videos and history stay on disk, and the project stays "
                                "in the calendar.")),
        l10n::tr(QStringLiteral("Закрыть"), QStringLiteral("Close")), false, ui::EnterPresses::cancel);
    if (!confirmed || !self)
        co_return;
    // Saved before anything is taken apart, so when saving fails the tab and its screen stay as
    // they were.
    if (ProjectScreen* open = _screens.value(folder); open && !open->saveBeforeLeaving())
        co_return;
    // The screen leaves the map before the controller closes the project, so a sync started by
    // that change no longer meets it.
    if (QPointer<ProjectScreen> screen = _screens.take(folder)) {
        _projects->removeWidget(screen);
        screen->deleteLater();
    }
    ProjectsController& pc = ProjectsController::instance();
    pc.close(folder);
    if (pc.open().isEmpty())
        _state.calendar = true;
    sync();
}

bool DesktopShell::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        return onKey(*static_cast<QKeyEvent*>(event));
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        // The filter sees these events for dialogs and child widgets too; only those of the
        // shell's own window say whether the user is looking at it.
        if (watched == window())
            onWindowFocus(event->type() == QEvent::WindowActivate);
        return false;
    default:
        return false;
    }
}

bool DesktopShell::onKey(const QKeyEvent& event)
{
    // A held key acts once, and digits on the number pad are left to the focused widget.
    if (event.isAutoRepeat() || !(event.modifiers() & Qt::ControlModifier) || (event.modifiers() & Qt::KeypadModifier))
        return false;
    if (event.key() < Qt::Key_0 || event.key() > Qt::Key_9)
        return false;
    const int n = event.key() - Qt::Key_0;
    if (n == 0) {
        showArea(false);
        return true;
    }
    ProjectsController& pc = ProjectsController::instance();
    // Returning false lets the key travel on: with two tabs open Ctrl+3 is not taken here. Ctrl+2
    // passes the test and activates index 1, since the digits count from one and the controller
    // from zero.
    if (n > pc.open().size())
        return false;
    _state.calendar = false;
    pc.setActive(n - 1);
    sync();
    return true;
}

void DesktopShell::onWindowFocus(bool focused)
{
    // Set before seen() is called, which tests it.
    _state.focused = focused;
    if (focused)
        seen();
}

bool DesktopShell::viewing(const QString& folder) const
{
    const auto active = ProjectsController::instance().activePath();
    // True only for the active tab of a focused window with the calendar down, the same conditions
    // under which seen() clears a badge. The folder is normalised because the caller may spell it
    // differently.
    return _state.focused && !_state.calendar && active && *active == ProjectStore::normalise(folder);
}

void DesktopShell::seen()
{
    // Tested here and not in sync(), because this runs a turn later and the focus or the area may
    // have changed in between.
    if (_state.calendar || !_state.focused)
        return;
    if (const auto active = ProjectsController::instance().activePath())
        ReadyBadges::instance().clear(*active);
}

void DesktopShell::openPage(QWidget* page)
{
    _hooks.openPage(this, page);
}

void DesktopShell::openCloud()
{
    // Made without a parent: the openPage hook takes the page over, by default into the page stack
    // or as a window of its own.
    openPage(new CloudScreen);
}

void DesktopShell::openSettings()
{
    openPage(_hooks.settingsPage());
}

} // namespace ui
