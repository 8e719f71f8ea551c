/*
 * Turns the system's UTF-16 command line into UTF-8 strings: the system splits the line, and each
 * part after the program's path goes through utf8FromUtf16.
 */
#include "runner/windows_args.h"

#ifdef _WIN32
#include <cwchar>
#include <windows.h>
#include <shellapi.h>

std::string utf8FromUtf16(const wchar_t* text)
{
    if (!text)
        return {};
    const int units = int(wcsnlen(text, 32767));
    if (units == 0)
        return {};
    // The first call only measures. The length leaves out the terminator, so the result has no
    // trailing null.
    const int needed = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return {};
    std::string out(size_t(needed), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, out.data(), needed, nullptr, nullptr) != needed)
        return {};
    return out;
}

std::vector<std::string> argumentsOf(const wchar_t* commandLine)
{
    std::vector<std::string> out;
    int count = 0;
    wchar_t** parts = CommandLineToArgvW(commandLine, &count);
    if (!parts)
        return out;
    for (int i = 1; i < count; ++i)
        out.push_back(utf8FromUtf16(parts[i]));
    // The list and its strings are one block owned here; the arguments were converted into strings
    // of their own before it goes.
    LocalFree(parts);
    return out;
}

std::vector<std::string> commandLineArguments()
{
    return argumentsOf(GetCommandLineW());
}
#endif
