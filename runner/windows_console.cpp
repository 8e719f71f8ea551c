/*
 * Gives a program without a console of its own somewhere to write. attachConsole is meant to run
 * before output, and writeError then picks the way to write by what the standard error handle
 * turns out to be.
 */
#include "runner/windows_console.h"

#ifdef _WIN32
#include <cstdio>
#include <io.h>
#include <iostream>
#include <windows.h>

void attachConsole()
{
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent())
        attachDebugConsole();
}

void attachDebugConsole()
{
    if (!AllocConsole())
        return;
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio(true);
}

namespace {

// Text for a console: UTF-16, so any code page (866 included) shows it as written.
bool writeConsoleText(HANDLE console, const std::string& text)
{
    // With no flags set, malformed UTF-8 is replaced instead of failing the call. Empty text gives
    // 0 units and so false.
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    if (units <= 0)
        return false;
    std::wstring wide(size_t(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), units);
    DWORD written = 0;
    return WriteConsoleW(console, wide.data(), DWORD(wide.size()), &written, nullptr) != 0;
}

} // namespace

void writeError(const std::string& text)
{
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0, written = 0;
    if (err && err != INVALID_HANDLE_VALUE) {
        // GetConsoleMode succeeds only for a console, so files and pipes go on to WriteFile with
        // the bytes unchanged; so does a console whose wide write failed.
        if (GetConsoleMode(err, &mode) && writeConsoleText(err, text))
            return;
        if (WriteFile(err, text.data(), DWORD(text.size()), &written, nullptr))
            return;
    }
    // Reached when there is no usable handle or WriteFile failed.
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}
#endif
