#pragma once
// A top-level window that the window system destroys (xdotool windowclose, a window
// manager that kills the window) is closed as if its close button had been pressed, so the
// quit sequence runs and the program ends normally instead of running on without a window.
namespace platform {

// Installs the watcher on the application; call once after the QApplication is made.
void closeWindowsTheSystemDestroys();

} // namespace platform
