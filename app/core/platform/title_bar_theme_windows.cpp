// The Win32 half of the title bar theme; it uses no Qt, so the runner's checks build it alone.
#include "app/core/platform/title_bar_theme.h"

#ifdef _WIN32
#include <dwmapi.h>
#include <windows.h>

namespace platform {

std::optional<bool> systemWantsDarkTitleBar()
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    return value == 0;
}

bool applyTitleBarTheme(void* hwnd)
{
    const std::optional<bool> dark = systemWantsDarkTitleBar();
    if (!dark)
        return false;
    const BOOL on = *dark ? TRUE : FALSE;
    constexpr DWORD immersiveDarkMode = 20; // DWMWA_USE_IMMERSIVE_DARK_MODE
    DwmSetWindowAttribute(static_cast<HWND>(hwnd), immersiveDarkMode, &on, sizeof(on));
    return true;
}

} // namespace platform
#endif
