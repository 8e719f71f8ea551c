#pragma once
// Keys and clicks as the platform delivers them: through QApplication, to the widget
// given (a key to the focus widget when none is given).
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace testing_support {

inline void pressKey(QWidget* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    if (!w)
        w = QApplication::focusWidget();
    if (!w)
        return;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(w, &release);
}

// A left click at `at` in `w`: a press and a release.
inline void clickAt(QWidget* w, QPointF at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Each character of `text` as one key to whatever has the focus at that moment, with a
// turn of the event loop after each.
inline void typeIntoFocus(const QString& text)
{
    for (const QChar c : text) {
        pressKey(nullptr, c.isLetter() ? Qt::Key_A + (c.toLower().unicode() - u'a') : Qt::Key_unknown, Qt::NoModifier,
                 QString(c));
        QApplication::processEvents();
    }
}

// Shows `w` as the active window; false when the platform does not activate it.
inline bool activate(QWidget* w)
{
    w->show();
    w->activateWindow();
    QApplication::setActiveWindow(w);
    for (int i = 0; i < 50 && !w->isActiveWindow(); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return w->isActiveWindow();
}

} // namespace testing_support
