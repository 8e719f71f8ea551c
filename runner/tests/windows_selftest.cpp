// Checks of the runner's Windows code, run under Wine: prints "N passed, M failed".
#include "app/core/platform/title_bar_theme.h"
#include "runner/app_loader.h"
#include "runner/windows_args.h"

#include <cstdio>
#include <string>
#include <vector>
#include <windows.h>

namespace {

int passed = 0;
int failed = 0;

// A failed check is printed and counted but does not stop the run, so the later checks still
// report.
void check(bool ok, const char* what)
{
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAILED: %s\n", what);
    }
}

const wchar_t* personalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Type and size are left to the caller so that a value of the wrong type can be written as well.
// This changes the current user's real registry.
void setTheme(DWORD type, const void* data, DWORD size)
{
    RegSetKeyValueW(HKEY_CURRENT_USER, personalize, L"AppsUseLightTheme", type, data, size);
}

} // namespace

int main()
{
    using Args = std::vector<std::string>;
    // 0xD800 opens a surrogate pair and L'a' cannot close it; the whole text must then give "",
    // not just the part that is valid.
    const wchar_t lone[] = {0xD800, L'a', 0};
    check(utf8FromUtf16(lone).empty(), "an unpaired surrogate gives \"\"");
    check(utf8FromUtf16(nullptr).empty(), "no text gives \"\"");
    check(utf8FromUtf16(L"\x041F\x0440\x0438\x0432\x0435\x0442") == "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
          "Cyrillic becomes UTF-8");
    check(argumentsOf(L"clipforge.exe a \"\"") == Args{"a", ""}, "a \"\" gives [a, \"\"]");
    check(argumentsOf(L"clipforge.exe").empty(), "no arguments give []");
    // The program's quoted path has a blank in it and must be dropped as one argument, leaving
    // two.
    check(argumentsOf(L"\"C:\\Program Files\\c.exe\" \"x y\" z") == Args{"x y", "z"}, "quoted arguments stay whole");

    const std::wstring full = modulePath(260);
    // The size test comes before substr, since size() - 4 would wrap around on a shorter path and
    // make substr throw.
    check(!full.empty() && full.size() > 4 && full.substr(full.size() - 4) == L".exe", "the program path is read");
    // Four units cannot hold a path that ends in ".exe" and its terminator, so this forces the
    // buffer to grow.
    check(modulePath(4) == full, "a path longer than the first buffer is read whole");

    const DWORD dark = 0, light = 1;
    setTheme(REG_DWORD, &dark, sizeof(dark));
    check(platform::systemWantsDarkTitleBar() == true, "value 0 gives a dark title bar");
    setTheme(REG_DWORD, &light, sizeof(light));
    check(platform::systemWantsDarkTitleBar() == false, "value 1 gives a light title bar");
    RegDeleteKeyValueW(HKEY_CURRENT_USER, personalize, L"AppsUseLightTheme");
    check(!platform::systemWantsDarkTitleBar(), "a missing value changes nothing");
    const wchar_t text[] = L"0";
    // L"0" with its terminator takes 4 bytes, the same as a DWORD, so only the type tells this
    // value from a valid one.
    setTheme(REG_SZ, text, sizeof(text));
    check(!platform::systemWantsDarkTitleBar(), "a REG_SZ value changes nothing");
    // The REG_SZ value must still be in place here: it is what makes the setting unreadable.
    check(!platform::applyTitleBarTheme(GetDesktopWindow()), "nothing is set while the value cannot be read");
    RegDeleteKeyValueW(HKEY_CURRENT_USER, personalize, L"AppsUseLightTheme");

    std::printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
