#pragma once
// Finds the shared library `app` in the `data` folder beside the program, loads it by its
// full path and resolves its entry point. Returns null and sets `error` (UTF-8, naming the
// file) when that fails.
#include <string>

using AppEntry = int (*)(int, char**);
AppEntry loadApp(const std::string& programPath, std::string& error);

#ifdef _WIN32
// The running program's full path, read into a buffer that starts at `initial` units and
// grows until the path fits (paths longer than MAX_PATH are read whole); "" on failure.
std::wstring modulePath(unsigned long initial = 260);
#endif
