#pragma once
// Runs work on a thread with a small stack, so that a recursion that input drives shows at
// once as a crash instead of passing on the main thread's 8 MB. The tests of the TeX engine
// and its view, and the engine's fuzz targets, run their hostile inputs this way.
#include <QThread>

#include <functional>
#include <memory>

namespace testing_support {

// The stack every engine stage must do with: a thread pool's worker can have no more.
inline constexpr unsigned kSmallStack = 256 * 1024;

// Runs `work` on a new thread with a stack of `stackSize` bytes and waits for it; false when
// it did not end within `timeoutMs`.
inline bool runOnThread(const std::function<void()>& work, unsigned stackSize = kSmallStack, int timeoutMs = 120000)
{
    std::unique_ptr<QThread> thread(QThread::create(work));
    thread->setStackSize(stackSize);
    thread->start();
    return thread->wait(timeoutMs);
}

} // namespace testing_support
