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

void writeError(const std::string& text)
{
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (err && err != INVALID_HANDLE_VALUE && WriteFile(err, text.data(), DWORD(text.size()), &written, nullptr))
        return;
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}
#endif
