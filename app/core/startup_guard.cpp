/*
 * Turns failures during start-up into a line on standard error and exit code 1.
 * installFatalGuard() puts guardedHandler in front of the earlier message handler, and run()
 * catches what start-up throws. The shared flag `shown` decides the course of a fatal message:
 * windowShown() sets it, and from then on the earlier handler gets fatal messages too.
 */
#include "app/core/startup_guard.h"

#include <QLoggingCategory>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace startup {

namespace {

std::atomic<bool> shown{false};
QtMessageHandler previous = nullptr;

void writeError(const QString& text)
{
    std::fprintf(stderr, "clipforge: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

void guardedHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg && !shown) {
        writeError(message);
        std::_Exit(1); // nothing half-made is torn down
    }
    if (previous) {
        previous(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

} // namespace

void installFatalGuard()
{
    shown = false;
    const QtMessageHandler before = qInstallMessageHandler(guardedHandler);
    // On a second install the handler before is this one; keeping it as `previous` would make it
    // call itself without end.
    if (before != guardedHandler)
        previous = before;
}

void windowShown() { shown = true; }

int run(const std::function<int()>& start, const std::function<void(const QString&)>& show)
{
    QString failure;
    try {
        return start();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    writeError(QStringLiteral("start-up failed: ") + failure);
    if (show)
        show(failure);
    return 1;
}

} // namespace startup
