/*
 * Offers two ways to wait for a held SQLite database: blocking sleeps inside SQLite's busy
 * handler, and timer pauses between tries in a coroutine. The hurried counter links them: while it
 * is raised, onBusy refuses, the write fails with a DbError, and whileBusy decides whether to
 * pause or rethrow. The counters are per thread.
 */
#include "app/data/busy_retry.h"

#include "app/data/database.h"

#include <sqlite3.h>
#include <qcoro/qcorotimer.h>

namespace data {

namespace {

// A count instead of a flag, so that scopes can nest.
thread_local int hurried = 0; // NoBusyWait scopes alive on this thread
thread_local int slept = 0;   // busy waits taken on this thread

// SQLite's own schedule of its busy timeout: short sleeps first, then 100 ms each.
int onBusy(void*, int count)
{
    if (hurried > 0)
        return 0;
    static constexpr int delays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    constexpr int steps = int(std::size(delays));
    // SQLite passes how often it has already called for this lock, so the time slept so far is
    // recomputed from that count.
    int waited = 0;
    for (int i = 0; i < std::min(count, steps); ++i)
        waited += delays[i];
    if (count > steps)
        waited += (count - steps) * delays[steps - 1];
    const int limit = int(busyTimeout.count());
    // The last sleep is cut to fit the limit. The table sums to 328 ms; at count 38 that makes
    // 2928 ms waited and a sleep of 72, and at count 39 the handler gives up.
    const int delay = std::min(count < steps ? delays[count] : delays[steps - 1], limit - waited);
    if (delay <= 0)
        return 0;
    ++slept;
    sqlite3_sleep(delay);
    return 1;
}

} // namespace

void waitWhileBusy(Database& db)
{
    sqlite3_busy_handler(db.handle(), &onBusy, nullptr);
}

int busyWaitsTaken()
{
    return slept;
}

NoBusyWait::NoBusyWait() { ++hurried; }

NoBusyWait::~NoBusyWait() { --hurried; }

bool isBusy(const DbError& error)
{
    // Extended result codes keep the primary code in the low byte.
    const int primary = error.code() & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

std::chrono::milliseconds busyPause(int tries)
{
    constexpr std::chrono::milliseconds longest{30000};
    std::chrono::milliseconds pause{500};
    // Stopping at the cap also prevents overflow for large counts. Try 6 gives 16 s; try 7 reaches
    // 32 s and is cut to 30.
    for (int i = 1; i < tries && pause < longest; ++i)
        pause *= 2;
    return std::min(pause, longest);
}

bool busyBudgetSpent(int tries)
{
    std::chrono::milliseconds waited{0};
    for (int i = 1; i < tries; ++i)
        waited += busyPause(i);
    // The coming pause counts too: ten pauses make 151.5 s, and an eleventh would pass 180, so the
    // eleventh failure is final.
    return waited + busyPause(tries) > busyBudget;
}

QCoro::Task<void> whileBusy(std::function<void()> write)
{
    return whileBusy(std::move(write), {});
}

namespace {
thread_local int waitingNow = 0;
}

int writesWaiting()
{
    return waitingNow;
}

QCoro::Task<void> whileBusy(std::function<void()> write, std::function<void()> waiting)
{
    // Takes the write off the count on each way out: success, exception, or the coroutine
    // destroyed while it sleeps.
    struct Counted {
        bool on = false;
        ~Counted()
        {
            if (on)
                --waitingNow;
        }
    } counted;
    for (int tries = 1;; ++tries) {
        try {
            // Ends with the try block, before the co_await below.
            const NoBusyWait hurry;
            write();
            co_return;
        } catch (const DbError& e) {
            if (!isBusy(e) || busyBudgetSpent(tries))
                throw;
        }
        if (tries == 1) {
            counted.on = true;
            ++waitingNow;
            if (waiting)
                waiting();
        }
        co_await QCoro::sleepFor(busyPause(tries));
    }
}

} // namespace data
