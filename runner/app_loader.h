#pragma once
#include <string>

// Finds the shared library `app` in the `data` folder beside the program, loads it and
// resolves its entry point. Returns null and sets `error` when that fails.
using AppEntry = int (*)(int, char**);
AppEntry loadApp(const std::string& programPath, std::string& error);
