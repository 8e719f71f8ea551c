#pragma once
// The title bar of top-level windows follows the system's dark or light app setting
// (Windows; elsewhere the window manager decides and these do nothing).
#include <optional>

namespace platform {

// Whether apps should be dark: the user's AppsUseLightTheme value read as a 32-bit number
// (0 = dark). Nothing when it cannot be read (missing, another type) or off Windows.
std::optional<bool> systemWantsDarkTitleBar();

// Sets the immersive dark mode attribute of the window `hwnd` from that setting; nothing
// is set (and false given) when the setting cannot be read.
bool applyTitleBarTheme(void* hwnd);

// Applies the theme to every top-level window when it is created and again when the
// system's colours change.
void followSystemTitleBarTheme();

} // namespace platform
