#pragma once
// Another program holding a project's database.
// holdLock: a second connection on its own thread that begins with `begin` (BEGIN IMMEDIATE
// or BEGIN EXCLUSIVE), runs `write`, and commits `hold` later; it holds its lock when
// holdLock returns. Join the thread. StoreHolder: the same until it is let go (as `sqlite3`
// with BEGIN EXCLUSIVE would).
#include "app/data/database.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace testing_support {

inline std::thread holdLock(const QString& path, const QString& begin, std::chrono::milliseconds hold,
                            const QString& write = QStringLiteral("INSERT INTO meta(key,value) VALUES('holder','1')"))
{
    std::promise<void> locked;
    std::future<void> held = locked.get_future();
    std::thread holder([path, begin, write, hold, locked = std::move(locked)]() mutable {
        data::Database other(path);
        other.exec(begin);
        other.exec(write);
        locked.set_value();
        std::this_thread::sleep_for(hold);
        other.exec(QStringLiteral("COMMIT"));
    });
    held.wait();
    return holder;
}

class StoreHolder {
public:
    explicit StoreHolder(const QString& path)
        : _thread([this, path] {
              data::Database other(path);
              other.exec(QStringLiteral("BEGIN EXCLUSIVE"));
              other.exec(QStringLiteral("UPDATE meta SET value=value"));
              _holding.set_value();
              while (!_release)
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              other.exec(QStringLiteral("COMMIT"));
          })
    {
        _holding.get_future().wait();
    }
    ~StoreHolder() { letGo(); }
    StoreHolder(const StoreHolder&) = delete;
    StoreHolder& operator=(const StoreHolder&) = delete;
    void letGo()
    {
        _release = true;
        if (_thread.joinable())
            _thread.join();
    }

private:
    std::promise<void> _holding;
    std::atomic<bool> _release{false};
    std::thread _thread;
};

} // namespace testing_support
