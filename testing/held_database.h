#pragma once
// Another program holding a project's database: a second connection on its own thread that
// begins with `begin` (BEGIN IMMEDIATE or BEGIN EXCLUSIVE), runs `write`, and commits
// `hold` later; it holds its lock when holdLock returns. Join the thread.
#include "app/data/database.h"

#include <QString>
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

} // namespace testing_support
