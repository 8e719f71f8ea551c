#pragma once
// A screen reader's acts, run in the process through Qt's accessibility interfaces as the
// at-spi bridge runs them: the interface of a widget or of a list's row, its actions (the
// first is the one a screen reader runs), and an action done and its effect waited for.
#include "testing/base/test_support.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QListView>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <functional>

namespace ui_testing {

inline QAccessibleInterface* accessibleOf(QWidget* w)
{
    QAccessible::setActive(true);
    return w ? QAccessible::queryAccessibleInterface(w) : nullptr;
}

// The interface of the list's row `row`, as the list's children give it.
inline QAccessibleInterface* accessibleRow(QListView* list, int row)
{
    QAccessibleInterface* face = accessibleOf(list);
    return face ? face->child(row) : nullptr;
}

inline QStringList actionsOf(QAccessibleInterface* face)
{
    QAccessibleActionInterface* actions = face ? face->actionInterface() : nullptr;
    return actions ? actions->actionNames() : QStringList();
}

// Does the action and lets the turn it is run on pass.
inline void doAccessibleAction(QAccessibleInterface* face, const QString& name)
{
    if (QAccessibleActionInterface* actions = face ? face->actionInterface() : nullptr)
        actions->doAction(name);
    QApplication::processEvents();
    QApplication::processEvents();
}

// One control a screen reader acts on: how it is found, the action it runs and what that does.
struct ReaderAct {
    QString control;
    std::function<QAccessibleInterface*()> find;
    QString action;                // the default one: first among the control's actions
    std::function<bool()> effect;  // true once the action did what a click does
    QAccessible::Role role = QAccessible::NoRole; // none: not looked at
};

} // namespace ui_testing
