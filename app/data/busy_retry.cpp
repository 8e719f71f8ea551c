#include "app/data/busy_retry.h"

#include "app/data/database.h"

#include <sqlite3.h>
#include <qcoro/qcorotimer.h>

namespace data {

bool isBusy(const DbError& error)
{
    const int primary = error.code() & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

std::chrono::milliseconds busyPause(int tries)
{
    constexpr std::chrono::milliseconds longest{30000};
    std::chrono::milliseconds pause{500};
    for (int i = 1; i < tries && pause < longest; ++i)
        pause *= 2;
    return std::min(pause, longest);
}

bool busyBudgetSpent(int tries)
{
    std::chrono::milliseconds waited{0};
    for (int i = 1; i < tries; ++i)
        waited += busyPause(i);
    return waited + busyPause(tries) > busyBudget;
}

QCoro::Task<void> whileBusy(std::function<void()> write)
{
    for (int tries = 1;; ++tries) {
        try {
            write();
            co_return;
        } catch (const DbError& e) {
            if (!isBusy(e) || busyBudgetSpent(tries))
                throw;
        }
        co_await QCoro::sleepFor(busyPause(tries));
    }
}

} // namespace data
