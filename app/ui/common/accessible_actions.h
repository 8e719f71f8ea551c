#pragma once
// What assistive technology can do with the program's controls, installed once for the
// whole program with the names (installAccessibleNames, accessible_names.h). Each control's
// first action is the one a screen reader runs, and it does what a click does:
// - a row of a list given row actions (setRowActions) presses as a click on it does (a set,
//   video, screenshot, placement or queue tile opens), then offers the row's further
//   actions (the controls drawn in it); it reads selected while the list's selection or its
//   model's accessibleSelectedRole says so;
// - a widget made pressable (keyboard.h: a tab, a calendar cell, a card) presses, and the
//   things it draws (setDrawnItems: a cell's chips) do what a click on each does;
//   one given a role (setAccessibleRole) reads as that role, a page tab selected while
//   setAccessibleSelected says so;
// - a button clicks on its press or toggle action (a checkable button of an exclusive
//   group, such as a segment, reads as a radio button) and opens its menu on showMenu;
// - a tab of a tab bar (a set's Videos, Log, Plan and Files) becomes the current tab.
// An action runs on the next turn of the event loop (the screen reader's call returns
// before a menu or dialog it opens waits in a loop of its own). No action of these reaches
// a control while a modal dialog stands over its window (behindModal), nor a disabled
// one: it does nothing then. Qt's own interfaces of the other controls (fields, combo
// boxes, sliders) are left as they are.
#include <QAccessible>
#include <QList>
#include <QRect>
#include <QString>
#include <functional>

class QListView;
class QModelIndex;
class QWidget;

namespace ui {

// The model role a row answers true to while it is the one its list shows as chosen (the
// open set, the shown video), for lists whose selection model does not hold it.
inline constexpr int accessibleSelectedRole = Qt::UserRole + 0x100;

// One thing a screen reader can do with a row: its name (the first one's is
// QAccessibleActionInterface::pressAction()) and what it runs.
struct RowAction {
    QString name;
    std::function<void()> run;
};

// The rows of `view` as assistive technology sees them: each a list item named by the
// model's Qt::AccessibleTextRole (else its display text) and described by
// Qt::AccessibleDescriptionRole, with the actions `actionsOf` gives it (none: a row that
// does nothing, such as a caption).
void setRowActions(QListView* view, std::function<QList<RowAction>(const QModelIndex&)> actionsOf);

// The things a widget draws itself that a screen reader acts on one by one (a calendar
// cell's chips): how many there are now, each one's name, place in the widget and actions.
// They are the widget's children, each a push button.
struct DrawnItems {
    std::function<int()> count;
    std::function<QString(int)> name;
    std::function<QRect(int)> rect;
    std::function<QList<RowAction>(int)> actionsOf;
};
void setDrawnItems(QWidget* w, DrawnItems items);

// A widget made by the program as assistive technology sees it: a control of `role` (a
// page tab, say), set before the widget is first shown; a page tab is selectable, and
// selected while setAccessibleSelected says so (told as a state change).
void setAccessibleRole(QWidget* w, QAccessible::Role role);
void setAccessibleSelected(QWidget* w, bool selected);

// Whether a modal dialog that `w` is not in blocks `w`'s window now, so that no action may
// reach it.
bool behindModal(const QWidget* w);

// Drops the interface made for `w` so far, so that the next one shows what `w` is now (a
// widget just made pressable, given a role or row actions).
void renewAccessible(QWidget* w);

void installAccessibleActions();

} // namespace ui
