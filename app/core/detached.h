#pragma once
// Starting a coroutine that nobody awaits. Whatever it throws is logged under
// clipforge.tasks, never lets an exception reach Qt's event loop.
#include <QLoggingCategory>
#include <QString>
#include <exception>
#include <qcoro/qcorotask.h>

namespace core {

Q_DECLARE_LOGGING_CATEGORY(lcTasks)

} // namespace core

namespace core_detail {

template <typename T>
QCoro::Task<void> guardedTask(QCoro::Task<T> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        qCWarning(core::lcTasks).noquote() << what << "failed:" << e.what();
    } catch (...) {
        qCWarning(core::lcTasks).noquote() << what << "failed";
    }
}

} // namespace core_detail

namespace core {

// Runs `task` to its end in the background, its result dropped (QCoro tasks start at
// once and keep their frame alive until they finish).
template <typename T>
void startDetached(QCoro::Task<T>&& task, const QString& what)
{
    core_detail::guardedTask(std::move(task), what);
}

} // namespace core
