/*
 * Finds the running program's folder, loads the application library from the data folder in it and
 * looks up clipforge_main. The Windows half asks the system for the path through modulePath; the
 * other half follows /proc/self/exe and falls back to the path it was given. The library is never
 * unloaded, since the returned entry points into it.
 */
#include "runner/app_loader.h"

#ifdef _WIN32
#include "runner/windows_args.h"
#include <windows.h>
#else
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#endif

#ifdef _WIN32

std::wstring modulePath(unsigned long initial)
{
    // At least one unit, because doubling a size of 0 would never grow the buffer.
    std::wstring buffer(initial ? initial : 1, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0)
            return {};
        // A path that does not fit fills the buffer and returns its full size, so only a smaller
        // count means the whole path was read.
        if (n < buffer.size()) {
            buffer.resize(n);
            return buffer;
        }
        // Ends the doubling: from 260 the sizes run 520, 1040 and so on to 33280 and 66560, and
        // the last is not doubled again.
        if (buffer.size() >= 65536)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

AppEntry loadApp(const std::string&, std::string& error)
{
    const std::wstring program = modulePath();
    if (program.empty()) {
        error = "cannot read the program's path";
        return nullptr;
    }
    const std::wstring data = program.substr(0, program.find_last_of(L"\\/")) + L"\\data";
    const std::wstring file = data + L"\\app.dll";
    // Libraries come from the system folders and `data`, never from the current folder.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    // Puts the folder among the default directories set above, so libraries loaded later by name
    // are found there too.
    AddDllDirectory(data.c_str());
    HMODULE module = LoadLibraryExW(file.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DEFAULT_DIRS | LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR);
    if (!module) {
        error = "cannot load " + utf8FromUtf16(file.c_str()) + " (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    auto entry = reinterpret_cast<AppEntry>(reinterpret_cast<void*>(GetProcAddress(module, "clipforge_main")));
    if (!entry)
        error = "clipforge_main not found in " + utf8FromUtf16(file.c_str());
    return entry;
}

#else

namespace {

std::string programFile(const std::string& argv0)
{
    char buf[PATH_MAX];
    // The link is resolved to the real file, so a program started through a symbolic link still
    // finds the data folder beside its target.
    if (realpath("/proc/self/exe", buf))
        return buf;
    return argv0;
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    // A bare "clipforge" gives ".", and "/clipforge" gives "", which still makes the right
    // "/data/libapp.so".
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

} // namespace

AppEntry loadApp(const std::string& programPath, std::string& error)
{
    const std::string file = folderOf(programFile(programPath)) + "/data/libapp.so";
    // Functions are bound on their first call: binding the library's thousands of calls
    // into Qt and the system libraries at once would hold back the first frame.
    void* module = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!module) {
        const char* why = dlerror();
        error = why ? why : ("cannot load " + file);
        return nullptr;
    }
    auto entry = reinterpret_cast<AppEntry>(dlsym(module, "clipforge_main"));
    if (!entry)
        error = "clipforge_main not found in " + file;
    return entry;
}

#endif
