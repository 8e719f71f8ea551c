#include "runner/app_loader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <climits>
#include <cstdlib>
#endif

static std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

static std::string programFile(const std::string& argv0)
{
#ifdef _WIN32
    wchar_t buf[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    std::string out;
    for (DWORD i = 0; i < n; ++i)
        out.push_back(char(buf[i]));
    return n ? out : argv0;
#else
    char buf[PATH_MAX];
    if (realpath("/proc/self/exe", buf))
        return buf;
    return argv0;
#endif
}

AppEntry loadApp(const std::string& programPath, std::string& error)
{
    const std::string data = folderOf(programFile(programPath)) + "/data/";
#ifdef _WIN32
    const std::string file = data + "app.dll";
    HMODULE module = LoadLibraryA(file.c_str());
    if (!module) {
        error = "cannot load " + file;
        return nullptr;
    }
    auto entry = reinterpret_cast<AppEntry>(GetProcAddress(module, "clipforge_main"));
#else
    const std::string file = data + "libapp.so";
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = dlerror();
        error = why ? why : ("cannot load " + file);
        return nullptr;
    }
    auto entry = reinterpret_cast<AppEntry>(dlsym(module, "clipforge_main"));
#endif
    if (!entry)
        error = "clipforge_main not found in " + file;
    return entry;
}
