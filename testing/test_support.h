#pragma once
// Helpers shared by the test executables.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>
#include <functional>

namespace testing_support {

// Runs a coroutine to completion on a nested event loop and returns its value.
template <typename T>
T await(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

inline void await(QCoro::Task<void>&& task)
{
    QCoro::waitFor(std::move(task));
}

// Spins the event loop until `done` holds or `ms` pass; returns whether it held.
inline bool spinUntil(const std::function<bool()>& done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace testing_support
