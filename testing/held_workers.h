#pragma once
// Every worker of the global thread pool held until released: what a screen or a job runs on
// a worker (QtConcurrent::run) waits, however fast the machine is, so a test acts in
// between. Nothing may paint meanwhile (the raster engine fills on the same workers).
#include <QSemaphore>
#include <QThreadPool>
#include <memory>
#include <utility>

namespace testing_support {

class HeldWorkers {
public:
    HeldWorkers()
    {
        for (int k = 0; k < _count; ++k)
            QThreadPool::globalInstance()->start([gate = _gate] { gate->acquire(); });
    }
    ~HeldWorkers() { release(); }
    HeldWorkers(const HeldWorkers&) = delete;
    HeldWorkers& operator=(const HeldWorkers&) = delete;
    void release() { _gate->release(std::exchange(_count, 0)); }

private:
    std::shared_ptr<QSemaphore> _gate = std::make_shared<QSemaphore>();
    int _count = QThreadPool::globalInstance()->maxThreadCount();
};

} // namespace testing_support
