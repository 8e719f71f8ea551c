#pragma once
// Runs work on a thread with a small stack, so that a recursion that input drives shows at
// once as a crash instead of passing on the main thread's 8 MB. The tests of the TeX engine
// and its view, and the engine's fuzz targets, run their hostile inputs this way.
#include <QThread>

#include <functional>
#include <memory>

#if defined(__linux__)
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <ctime>
#endif

namespace testing_support {

// The stack every engine stage must do with: a thread pool's worker can have no more.
inline constexpr unsigned kSmallStack = 256 * 1024;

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

} // namespace testing_support
