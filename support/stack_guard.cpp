#include "support/stack_guard.h"

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <pthread.h>
#else
#include <pthread.h>
#endif

namespace support {

namespace {

// The lowest address of this thread's stack, or 0 where it is not known.
uintptr_t findStackLow()
{
#if defined(_WIN32)
    ULONG_PTR low = 0, high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    return uintptr_t(low);
#elif defined(__APPLE__)
    pthread_t self = pthread_self();
    return uintptr_t(pthread_get_stackaddr_np(self)) - pthread_get_stacksize_np(self);
#else
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return 0;
    void* address = nullptr;
    size_t size = 0;
    const bool known = pthread_attr_getstack(&attr, &address, &size) == 0;
    pthread_attr_destroy(&attr);
    return known ? uintptr_t(address) : 0;
#endif
}

} // namespace

size_t stackLeft()
{
    // Asked once per thread (the main thread's answer reads the process's memory map).
    thread_local const uintptr_t low = findStackLow();
    const auto here = uintptr_t(__builtin_frame_address(0));
    if (low == 0)
        return SIZE_MAX;
    return here > low ? size_t(here - low) : 0;
}

} // namespace support
