/*
 * Turns the first termination signal into an exit of the event loops: the handler writes the
 * signal number to a pipe, and a notifier in the main loop reads it. The pipe is made before the
 * handlers are installed, since they write to it.
 */
#include "app/core/platform/termination_signals.h"

#ifndef Q_OS_WIN
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

int wakeFds[2] = {-1, -1};
volatile sig_atomic_t asked = 0;
constexpr int handled[] = {SIGTERM, SIGINT, SIGHUP};

// Only async-signal-safe calls.
void onSignal(int signal)
{
    if (asked) { // the quit path did not end the program: end it as the signal would
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    asked = 1;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(wakeFds[1], &byte, 1);
}

} // namespace

void quitOnTerminationSignals()
{
    // A repeated call changes nothing. When the pipe cannot be made, the signals keep their
    // earlier action.
    if (wakeFds[0] >= 0 || ::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        unsigned char byte = 0;
        // The exit code follows the shell convention: SIGTERM, 15, gives 143.
        if (::read(wakeFds[0], &byte, 1) == 1)
            QCoreApplication::exit(128 + byte);
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : handled)
        ::sigaction(signal, &action, nullptr);
}

} // namespace platform

#else

namespace platform {

void quitOnTerminationSignals() {}

} // namespace platform

#endif
