/*
 * Maps a library by name at most once and looks functions up in it. A lookup goes through the same
 * mapping step, so it needs no earlier load(), and both leave their reason in one error string.
 */
#include "support/shared_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace support {

bool SharedLibrary::load()
{
    // A failed attempt counts too: later calls return false at once and the first error stands.
    if (_tried)
        return _handle != nullptr;
    _tried = true;
#ifdef _WIN32
    _handle = reinterpret_cast<void*>(LoadLibraryA(_fileName));
    if (!_handle)
        _error = QStringLiteral("cannot load %1 (error %2)").arg(QString::fromLocal8Bit(_fileName)).arg(GetLastError());
#else
    _handle = dlopen(_fileName, RTLD_NOW | RTLD_LOCAL);
    if (!_handle) {
        const char* why = dlerror();
        _error = why ? QString::fromLocal8Bit(why) : QStringLiteral("cannot load ") + QString::fromLocal8Bit(_fileName);
    }
#endif
    return _handle != nullptr;
}

void* SharedLibrary::symbol(const char* name)
{
    if (!load())
        return nullptr;
#ifdef _WIN32
    void* address = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(_handle), name));
#else
    void* address = dlsym(_handle, name);
#endif
    // Only the first failure is kept: with two names missing, error() still gives the first.
    if (!address && _error.isEmpty())
        _error = QStringLiteral("%1 has no function %2").arg(QString::fromLocal8Bit(_fileName), QString::fromLatin1(name));
    return address;
}

} // namespace support
