#pragma once
// Driving modal dialogs in tests: the dialog that is up, its children by name, and
// answers to its buttons.
#include "testing/base/test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QString>

namespace dialog_testing {

// The visible top-level window of that object name, as a T; null after `timeoutMs`.
template <typename T = QDialog>
T* shown(const char* name, int timeoutMs = 5000)
{
    T* found = nullptr;
    testing_support::spinUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String(name) && w->isVisible())
                    found = qobject_cast<T*>(w);
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

// The modal dialog of that object name once it is the one on top; null after 5 s.
inline QDialog* modal(const QString& name)
{
    QDialog* found = nullptr;
    testing_support::spinUntil(
        [&] {
            auto* top = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            found = top && top->objectName() == name && top->isVisible() ? top : nullptr;
            return found != nullptr;
        },
        5000);
    return found;
}

template <typename T = QWidget>
T* child(const QWidget* parent, const QString& name)
{
    T* w = parent ? parent->findChild<T*>(name) : nullptr;
    EXPECT_TRUE(w) << "no " << name.toStdString();
    return w;
}

// Clicks the named button of the dialog and lets the events run.
inline void press(QWidget* dialog, const QString& button)
{
    if (auto* b = child<QAbstractButton>(dialog, button))
        b->click();
    QApplication::processEvents();
}

} // namespace dialog_testing
