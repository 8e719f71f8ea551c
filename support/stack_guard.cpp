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

struct StackRange {
    uintptr_t low = 0, high = 0; // both 0 where it is not known
};

// This thread's stack as the system gave it.
StackRange findStack()
{
#if defined(_WIN32)
    ULONG_PTR low = 0, high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    return {uintptr_t(low), uintptr_t(high)};
#elif defined(__APPLE__)
    pthread_t self = pthread_self();
    const auto high = uintptr_t(pthread_get_stackaddr_np(self));
    return {high - pthread_get_stacksize_np(self), high};
#else
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return {};
    void* address = nullptr;
    size_t size = 0;
    const bool known = pthread_attr_getstack(&attr, &address, &size) == 0;
    pthread_attr_destroy(&attr);
    return known ? StackRange{uintptr_t(address), uintptr_t(address) + size} : StackRange{};
#endif
}

} // namespace

size_t stackLeft()
{
    // Asked once per thread (the main thread's answer reads the process's memory map).
    thread_local const StackRange stack = findStack();
    const auto here = uintptr_t(__builtin_frame_address(0));
    // Outside the system's stack the thread runs on one it switched to, of a size not known.
    if (stack.low == 0 || here <= stack.low || here > stack.high)
        return SIZE_MAX;
    return size_t(here - stack.low);
}

} // namespace support
