#pragma once
// The main window's content once the setup is done: a 44 px top bar (the calendar home
// tab, one tab per open project, the add button, the update and posting buttons, the
// agents queue badge, the Yandex Disk and Settings buttons) over either the calendar or
// the screens of the open projects, of which the active tab's shows.
//
// The shell owns Ctrl+0 (calendar) and Ctrl+1…9 (a project tab), application-wide; it
// follows the main window's activation and tells ReadyBadges whether the user is looking
// at a project (its `viewing` test, put back to the default when the shell goes).
// Project screens live only while the project area shows; between tabs they stay alive.
// The active tab's screen is built at once, the other tabs' ones on the next turns of
// the event loop (screenOf gives null until then).
#include "app/ui/common/look_stamp.h"
#include <QColor>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QMenu;
namespace data {
class ProjectStore;
}
class QStackedWidget;
class QToolButton;
namespace ui {

class CalendarScreen;
class ProjectScreen;
struct NewProjectResult;

} // namespace ui

namespace shell_detail {
class HomeTab;
class QueueBadge;
class TabStrip;

struct DesktopShellState {
    bool calendar = true; // the home tab is the chosen view
    bool focused = true;  // the main window has the input focus
    // The calendar shows only because no tab was open at the start: tabs restored after
    // the shell was made open on the active project.
    bool awaitingTabs = false;
};

} // namespace shell_detail

namespace ui {

// The dialogs and pages the shell opens; empty members are the program's own.
struct ShellHooks {
    std::function<QCoro::Task<std::optional<NewProjectResult>>(QWidget* context, QString folder)> newProject;
    std::function<QCoro::Task<void>(QWidget* context, QString folder)> projectSettings;
    // Shows a page over the shell (the Disk screen, the settings); it takes the page.
    std::function<void(QWidget* shell, QWidget* page)> openPage;
    std::function<QWidget*()> settingsPage;
};

class DesktopShell : public QWidget {
    Q_OBJECT
public:
    explicit DesktopShell(QWidget* parent = nullptr, ShellHooks hooks = {});
    ~DesktopShell() override;

    void sync();
    const shell_detail::DesktopShellState& state() const { return _state; }

    // Switches to the project of `folder`, opening it as a new tab when needed.
    void showProject(const QString& folder);
    // Asks for a folder and opens it as a project (the new-project dialog for a new one).
    QCoro::Task<void> openFolder();
    // Asks, then closes the folder's tab; the calendar follows the last one.
    QCoro::Task<void> closeTab(QString folder);
    void showCalendar();
    // Asks every project screen to save its unsaved video texts; false when one must stay.
    bool saveBeforeLeaving();

    bool projectAreaShown() const;
    ProjectScreen* screenOf(const QString& folder) const;
    CalendarScreen* calendar() const;
    shell_detail::TabStrip* tabStrip() const { return _strip; }
    shell_detail::HomeTab* homeTab() const { return _home; }
    shell_detail::QueueBadge* queueBadge() const { return _badge; }
    QToolButton* addButton() const { return _add; }
    // The projects the add button's menu offers; empty while it is a plain button.
    QStringList addCandidates() const { return _candidates; }
    // The add button's menu with its entries, which are made when it is first shown after
    // the candidates changed (or when asked for here); none while it is a plain button.
    QMenu* addMenu();
    QToolButton* cloudButton() const { return _cloud; }
    QToolButton* settingsButton() const { return _settings; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The fixed texts in the current language, then sync().
    void retranslate();
    // Ctrl+0…9; true when the event was one of the shortcuts and was acted on.
    bool onKey(const QKeyEvent& event);
    void onWindowFocus(bool focused);
    void seen();
    bool viewing(const QString& folder) const;
    void showArea(bool projects);
    void syncBody(bool projects);
    // The screen of the open project `folder`, built when it has none yet.
    ProjectScreen* buildScreen(const QString& folder);
    // Builds one screen of an open tab that has none yet, then asks for the next turn.
    void buildNextScreen();
    void startBuildingLater();
    void syncTabs(bool projects);
    // A rename or a new colour of the open project `folder` shows on its tab at once.
    void watchIdentity(const QString& folder);
    // The name and colour a tab shows.
    std::pair<QString, QColor> tabIdentity(const QString& folder);
    void syncAddButton();
    void fillAddMenu();
    void openCloud();
    void openSettings();
    void openPage(QWidget* page);

    ShellHooks _hooks;
    ui::LookStamp _look;
    shell_detail::DesktopShellState _state;
    bool _calendarWaited = false; // for the tabs restored at the start
    QHash<QString, QPointer<ProjectScreen>> _screens;
    QHash<QString, QPointer<data::ProjectStore>> _watchedStores;
    QHash<QString, std::pair<QString, QColor>> _peeked; // tabs' identities read from closed stores
    bool _buildingLater = false; // a buildNextScreen is due
    QStringList _candidates;
    bool _addMenuFilled = false; // its entries are those of _candidates

    shell_detail::HomeTab* _home;
    shell_detail::TabStrip* _strip;
    QToolButton* _add;
    QMenu* _addMenu;
    shell_detail::QueueBadge* _badge;
    QToolButton* _cloud;
    QToolButton* _settings;
    QStackedWidget* _body;
    QStackedWidget* _projects;
    QPointer<CalendarScreen> _calendarScreen;
};

} // namespace ui
