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

namespace {

// COM as a single-threaded apartment for the scope, left again on every way out.
class ComApartment {
public:
    ComApartment() : _entered(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComApartment()
    {
        if (_entered)
            CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool _entered;
};

} // namespace

// The graphical-subsystem entry: the console of the parent when there is one, COM as a
// single-threaded apartment around the application, and every argument as UTF-8.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    attachConsole();
    const ComApartment com;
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
    return entry(int(args.size()), argv.data());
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
