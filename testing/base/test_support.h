#pragma once
// Helpers shared by the test executables.
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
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

// Whether `sender` emits `signal` within `ms`, the events running meanwhile.
template <typename Sender, typename Signal>
bool emitted(Sender* sender, Signal signal, int ms = 10000)
{
    bool got = false;
    const QMetaObject::Connection c = QObject::connect(sender, signal, [&got] { got = true; });
    const bool ok = spinUntil([&got] { return got; }, ms);
    QObject::disconnect(c);
    return ok;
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

// Whether any file below `folder` holds `text` (as UTF-8).
inline bool anyFileHolds(const QString& folder, const QString& text)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text.toUtf8()))
            return true;
    }
    return false;
}

// Sets (or, with a null value, unsets) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : _name(name), _had(qEnvironmentVariableIsSet(name))
    {
        _old = qgetenv(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (_had)
            qputenv(_name, _old);
        else
            qunsetenv(_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* _name;
    bool _had;
    QByteArray _old;
};

// No session bus for one scope, so the Secret Service cannot be reached: the bus address,
// the display and a runtime folder (`runtime`, without a bus socket in it) taken away.
class NoSessionBus {
public:
    explicit NoSessionBus(const QString& runtime)
        : _bus("DBUS_SESSION_BUS_ADDRESS", QByteArray()), _display("DISPLAY", QByteArray()),
          _runtime("XDG_RUNTIME_DIR", runtime.toUtf8())
    {
    }

private:
    ScopedEnv _bus;
    ScopedEnv _display;
    ScopedEnv _runtime;
};

} // namespace testing_support
