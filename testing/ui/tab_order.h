#pragma once
// The order in which Tab reaches the controls of a window: its focus chain from a widget
// on, as QWidget::focusNextPrevChild walks it (widgets that take Tab, shown and enabled).
#include <QStringList>
#include <QWidget>

namespace ui_testing {

// The object names of the next `count` Tab stops after `from`.
inline QStringList tabStops(QWidget* from, int count)
{
    QStringList names;
    QWidget* window = from->window();
    for (QWidget* w = from->nextInFocusChain(); w && w != from && names.size() < count; w = w->nextInFocusChain()) {
        if (w->window() == window && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window) && w->isEnabled()
            && !w->focusProxy())
            names << w->objectName();
    }
    return names;
}

} // namespace ui_testing
