#pragma once
// The ways a checkable control changes: a click, the space key on its focus, the
// toggle a screen reader's action calls (at-spi's default action is QAbstractButton::toggle),
// the accessibility interface's own action, and a program's setChecked.
#include "testing/keys.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QString>
#include <array>

namespace testing_support {

enum class Activation { click, space, toggle, accessibleAction, setChecked };

inline constexpr std::array activations{Activation::click, Activation::space, Activation::toggle,
                                        Activation::accessibleAction, Activation::setChecked};

inline const char* activationName(Activation way)
{
    switch (way) {
    case Activation::click:
        return "click";
    case Activation::space:
        return "space";
    case Activation::toggle:
        return "toggle";
    case Activation::accessibleAction:
        return "accessible action";
    case Activation::setChecked:
        return "setChecked";
    }
    return "?";
}

// Changes `b` the given way; the effect of a change is whatever the control's owner does.
inline void activate(QAbstractButton* b, Activation way)
{
    switch (way) {
    case Activation::click:
        QApplication::processEvents(); // laid out, so the click lands on the control
        clickAt(b, QPointF(b->rect().center()));
        break;
    case Activation::space:
        b->setFocus(Qt::TabFocusReason);
        pressKey(b, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        break;
    case Activation::toggle:
        b->toggle();
        break;
    case Activation::accessibleAction: {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(b);
        QAccessibleActionInterface* actions = iface ? iface->actionInterface() : nullptr;
        if (!actions)
            break;
        // The first action is the one a screen reader runs.
        const QStringList names = actions->actionNames();
        if (!names.isEmpty())
            actions->doAction(names.first());
        break;
    }
    case Activation::setChecked:
        b->setChecked(!b->isChecked());
        break;
    }
    QApplication::processEvents();
}

} // namespace testing_support
