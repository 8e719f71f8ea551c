#pragma once
// Helpers shared by the test executables.
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <exception>
#include <functional>
#include <optional>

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

// Runs a task to its end and gives what it threw, none when it did not throw
// (QCoro::waitFor never returns when the awaited task throws).
template <typename T>
std::exception_ptr failureOf(QCoro::Task<T> task)
{
    std::exception_ptr failure;
    QCoro::waitFor([](QCoro::Task<T> t, std::exception_ptr& out) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            out = std::current_exception();
        }
    }(std::move(task), failure));
    return failure;
}

// The exception of type E the task ended with; fails the test when it ended otherwise.
template <typename E, typename T>
std::optional<E> errorOf(QCoro::Task<T> task)
{
    const std::exception_ptr failure = failureOf(std::move(task));
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const E& e) {
        return e;
    } catch (...) {
    }
    ADD_FAILURE() << "the task did not end with the expected error";
    return std::nullopt;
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

// Writes a whole file, creating its folder; a failure fails the test.
inline void writeFile(const QString& path, const QByteArray& bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser);
}

// A file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace testing_support
