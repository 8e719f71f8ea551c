#include "rill_markdown/view_workers.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <mutex>

namespace rill::detail {

namespace {

struct Pool {
    std::mutex mutex;
    std::unique_ptr<QThreadPool> workers;
    // The application object the workers were finished for: none are made again for it.
    const QCoreApplication* finishedFor = nullptr;
    std::atomic<bool> stopping = false;
};

// Never destroyed: it is reached from the application's post routine and from any thread.
Pool& pool()
{
    static Pool* p = new Pool;
    return *p;
}

// Run from the application object's destructor, before the program's statics go.
void finish()
{
    Pool& p = pool();
    std::unique_ptr<QThreadPool> workers;
    {
        const std::lock_guard lock(p.mutex);
        workers = std::move(p.workers);
        p.finishedFor = QCoreApplication::instance();
        p.stopping = true;
    }
    if (!workers)
        return;
    workers->clear();
    workers->waitForDone();
}

} // namespace

bool ViewWorkers::start(std::function<void()> task)
{
    Pool& p = pool();
    const std::lock_guard lock(p.mutex);
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || app == p.finishedFor)
        return false;
    if (!p.workers) {
        p.workers = std::make_unique<QThreadPool>();
        p.stopping = false;
        qAddPostRoutine(finish);
    }
    p.workers->start(std::move(task));
    return true;
}

void ViewWorkers::startOrRun(std::function<void()> task)
{
    if (!start(task))
        task();
}

bool ViewWorkers::stopping()
{
    return pool().stopping.load(std::memory_order_relaxed);
}

void ViewWorkers::waitForDone()
{
    Pool& p = pool();
    QThreadPool* workers = nullptr;
    {
        const std::lock_guard lock(p.mutex);
        workers = p.workers.get();
    }
    // The pool goes only in the application's destructor, on this (the interface) thread.
    if (workers)
        workers->waitForDone();
}

} // namespace rill::detail
