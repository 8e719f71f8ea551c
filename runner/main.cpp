// clipforge: loads the application library from the data folder beside it and runs it.
// Exit codes: the application's (0 after the window closed), 1 when it cannot be loaded.
#include "runner/app_loader.h"

#ifdef _WIN32
#include "runner/windows_args.h"
#include "runner/windows_console.h"
#include <objbase.h>
#include <vector>
#include <windows.h>
#else
#include <cstdio>
#endif

#ifdef _WIN32

// The graphical-subsystem entry: the console of the parent when there is one, COM as a
// single-threaded apartment around the application, and every argument as UTF-8.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    attachConsole();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::string error;
    const AppEntry entry = loadApp({}, error);
    if (!entry) {
        writeError("clipforge: " + error + "\n");
        return 1;
    }
    std::vector<std::string> args = commandLineArguments();
    args.insert(args.begin(), utf8FromUtf16(modulePath().c_str()));
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int code = entry(int(args.size()), argv.data());
    CoUninitialize();
    return code;
}

#else

int main(int argc, char** argv)
{
    std::string error;
    const AppEntry entry = loadApp(argc > 0 ? argv[0] : "clipforge", error);
    if (!entry) {
        std::fprintf(stderr, "clipforge: %s\n", error.c_str());
        return 1;
    }
    return entry(argc, argv);
}

#endif
