#pragma once
// Work run on a small stack (256 KiB), so that a recursion which input drives past a fixed
// depth shows at once as a crash, instead of hiding in the 8 MB stack of a test's main thread.
//   runOnSmallThread(work)   on a new thread of kSmallStack bytes of stack; aborts the test
//                            when it does not end within a minute
//   runOnSmallStackHere(work) on this thread (the interface thread, which widgets need),
//                            switched to a stack of kSmallStack bytes below a guard page
// An exception that `work` throws is caught there and given back as a failure text.
#include <QString>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

namespace testing_support {

// AddressSanitizer's frames are about three times as large as the build's own (each
// local between red zones): under it the small stack is as much larger.
#if defined(__SANITIZE_ADDRESS__)
#define CF_SMALL_STACK_SCALE 3
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CF_SMALL_STACK_SCALE 3
#endif
#endif
#ifndef CF_SMALL_STACK_SCALE
#define CF_SMALL_STACK_SCALE 1
#endif
inline constexpr int kSmallStack = CF_SMALL_STACK_SCALE * 256 * 1024;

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

} // namespace detail

// Empty when `work` ended on the thread; else why it did not.
inline std::optional<QString> runOnSmallThread(const std::function<void()>& work)
{
    std::optional<QString> failure;
    std::unique_ptr<QThread> thread(QThread::create([&] { failure = detail::caught(work); }));
    thread->setStackSize(uint(kSmallStack));
    thread->start();
    if (!thread->wait(60000)) {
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
    } call{&work, std::nullopt, {}, {}};
    getcontext(&call.callee);
    call.callee.uc_stack.ss_sp = static_cast<char*>(memory) + page;
    call.callee.uc_stack.ss_size = size_t(kSmallStack);
    call.callee.uc_link = &call.caller;
    // makecontext passes int arguments: the pointer goes in two halves.
    const auto address = reinterpret_cast<std::uintptr_t>(&call);
    makecontext(&call.callee, reinterpret_cast<void (*)()>(+[](unsigned high, unsigned low) {
                    auto* c = reinterpret_cast<Call*>((std::uintptr_t(high) << 32) | low);
                    c->failure = detail::caught(*c->work);
                }),
                2, unsigned(address >> 32), unsigned(address & 0xffffffffu));
    swapcontext(&call.caller, &call.callee);
    munmap(memory, size);
    return call.failure;
}

} // namespace testing_support
