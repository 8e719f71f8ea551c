#pragma once
// Pictures of widgets for looking at: saved only when CF_SHOT_DIR names a folder.
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <QWidget>

namespace testing_support {

// True when CF_SHOT_DIR names a folder; a test that only makes pictures skips otherwise.
inline bool shotsWanted()
{
    return !qEnvironmentVariableIsEmpty("CF_SHOT_DIR");
}

// Saves `widget->grab()` as $CF_SHOT_DIR/<name>.png. Under a real display (Xvfb with
// QT_QPA_PLATFORM=xcb) it also shows the widget at 1360 × 860 and saves the screen as
// <name>-screen.png.
inline void saveShot(QWidget* widget, const QString& name)
{
    const QString dir = qEnvironmentVariable("CF_SHOT_DIR");
    if (dir.isEmpty() || !widget)
        return;
    QDir().mkpath(dir);
    QApplication::processEvents();
    widget->grab().save(dir + QStringLiteral("/") + name + QStringLiteral(".png"));
    if (QGuiApplication::platformName() != u"xcb")
        return;
    QWidget* window = widget->window();
    const QSize old = window->size();
    const bool wasVisible = window->isVisible();
    window->resize(1360, 860);
    window->move(0, 0);
    window->show();
    window->raise();
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(dir + QStringLiteral("/") + name + QStringLiteral("-screen.png"));
    if (!wasVisible)
        window->hide();
    window->resize(old);
}

} // namespace testing_support
