#pragma once
// Runs work on a small stack, so that a recursion that input drives past a fixed depth shows
// at once as a crash instead of passing on the main thread's 8 MB. The tests and fuzz targets
// of the TeX engine, the markdown renderer, the highlighter and the JSON reader run their
// hostile inputs this way.
//   runOnThread(work, size)   on a new thread of `size` bytes of stack; false when it did not end
//   runOnSmallThread(work)    the same at kSmallStack; aborts the test when it does not end
//                             within a minute
//   runOnSmallStackHere(work) on this thread (the interface thread, which widgets need),
//                             switched to a stack of kSmallStack bytes below a guard page
// An exception that `work` throws in the last two is caught there and given back as a text.
#include "support/stack_guard.h"

#include <QString>
#include <QThread>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <ucontext.h>

#if CF_STACK_FRAME_SCALE > 1
#include <sanitizer/common_interface_defs.h>
#endif

#if defined(__linux__)
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <ctime>
#endif

namespace testing_support {

// The stack every engine stage must do with: a thread pool's worker can have no more.
// Under AddressSanitizer, whose frames are larger, it is as much larger.
inline constexpr unsigned kSmallStack = CF_STACK_FRAME_SCALE * 256 * 1024;
// The Windows main thread's 1 MB, scaled the same way: the stack a test gives work that must
// reach the engine's own depth limits before the stack guard ends it.
inline constexpr unsigned kOneMegabyteStack = CF_STACK_FRAME_SCALE * 1024 * 1024;

namespace detail {

// `work` with what it throws turned into a text.
inline std::optional<QString> caught(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("an exception");
    }
    return std::nullopt;
}

// Tells AddressSanitizer which stack the thread runs on across a switch of contexts. Without
// it the sanitizer takes the switched-to stack for a part of the thread's own, skips clearing
// the marks that frames left when an exception unwinds them, and reports later frames that
// land on those marks as uses after scope.
struct SanitizerStack {
    const void* bottom = nullptr;
    size_t size = 0;
};

// Before a switch to `to`; `save` is null when the stack switched from is left for good.
inline void startSwitch(void** save, SanitizerStack to)
{
#if CF_STACK_FRAME_SCALE > 1
    __sanitizer_start_switch_fiber(save, to.bottom, to.size);
#else
    (void)save;
    (void)to;
#endif
}

// After a switch; gives back the stack switched from.
inline SanitizerStack finishSwitch(void* save)
{
    SanitizerStack from;
#if CF_STACK_FRAME_SCALE > 1
    __sanitizer_finish_switch_fiber(save, &from.bottom, &from.size);
#else
    (void)save;
#endif
    return from;
}

} // namespace detail

// Runs `work` on a new thread with a stack of `stackSize` bytes and waits for it; false when
// it did not end within `timeoutMs`.
inline bool runOnThread(const std::function<void()>& work, unsigned stackSize = kSmallStack, int timeoutMs = 120000)
{
#if defined(__linux__)
    // A stack of its own, with a guard page below it: for a stack size alone, glibc may hand
    // the thread a cached stack of up to four times that size.
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t size = (size_t(stackSize) + page - 1) / page * page;
    void* memory = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED)
        return false;
    mprotect(memory, page, PROT_NONE);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, static_cast<char*>(memory) + page, size);
    pthread_t thread;
    auto run = [](void* job) -> void* {
        (*static_cast<const std::function<void()>*>(job))();
        return nullptr;
    };
    const int created = pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work));
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        munmap(memory, size + page);
        return false;
    }
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += long(timeoutMs % 1000) * 1000000;
    if (deadline.tv_nsec >= 1000000000) {
        ++deadline.tv_sec;
        deadline.tv_nsec -= 1000000000;
    }
    // A thread still running keeps its stack: the caller fails on false.
    if (pthread_timedjoin_np(thread, nullptr, &deadline) != 0)
        return false;
    munmap(memory, size + page);
    return true;
#else
    std::unique_ptr<QThread> thread(QThread::create(work));
    thread->setStackSize(stackSize);
    thread->start();
    return thread->wait(timeoutMs);
#endif
}

// Empty when `work` ended on the thread; else why it did not.
inline std::optional<QString> runOnSmallThread(const std::function<void()>& work)
{
    std::optional<QString> failure;
    if (!runOnThread([&] { failure = detail::caught(work); }, kSmallStack, 60000)) {
        // A thread cannot be stopped safely: the test ends here.
        std::fprintf(stderr, "work on a small stack did not end within a minute\n");
        std::abort();
    }
    return failure;
}

inline std::optional<QString> runOnSmallStackHere(const std::function<void()>& work)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t size = page + size_t(kSmallStack);
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return QStringLiteral("no memory for the stack");
    mprotect(memory, page, PROT_NONE); // an overflow faults here instead of writing on

    struct Call {
        const std::function<void()>* work;
        std::optional<QString> failure;
        ucontext_t caller, callee;
        detail::SanitizerStack callerStack;
    } call{&work, std::nullopt, {}, {}, {}};
    getcontext(&call.callee);
    call.callee.uc_stack.ss_sp = static_cast<char*>(memory) + page;
    call.callee.uc_stack.ss_size = size_t(kSmallStack);
    call.callee.uc_link = &call.caller;
    // makecontext passes int arguments: the pointer goes in two halves.
    const auto address = reinterpret_cast<std::uintptr_t>(&call);
    makecontext(&call.callee, reinterpret_cast<void (*)()>(+[](unsigned high, unsigned low) {
                    auto* c = reinterpret_cast<Call*>((std::uintptr_t(high) << 32) | low);
                    c->callerStack = detail::finishSwitch(nullptr);
                    c->failure = detail::caught(*c->work);
                    detail::startSwitch(nullptr, c->callerStack); // back through uc_link
                }),
                2, unsigned(address >> 32), unsigned(address & 0xffffffffu));
    void* callerSave = nullptr;
    detail::startSwitch(&callerSave, {call.callee.uc_stack.ss_sp, call.callee.uc_stack.ss_size});
    swapcontext(&call.caller, &call.callee);
    detail::finishSwitch(callerSave);
    munmap(memory, size);
    return call.failure;
}

} // namespace testing_support
