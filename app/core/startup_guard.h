#pragma once
// Guards the program's start-up. Until the main window is shown, a fatal Qt message (no
// platform plugin, no display) ends the program with that message on standard error and
// exit code 1 instead of an abort; an exception thrown out of start-up is written to
// standard error, handed to `show` and gives exit code 1.
#include <QString>
#include <functional>

namespace startup {

// Installs the fatal-message guard; call before the QApplication is made.
void installFatalGuard();
// From here on fatal messages take Qt's usual course.
void windowShown();
// Runs `start` (start-up and the event loop) and answers its exit code, or 1 when it throws.
int run(const std::function<int()>& start, const std::function<void(const QString&)>& show);

} // namespace startup
