#pragma once
// Writes that meet a database another connection holds. SQLite waits out a held lock for
// the store's busy timeout (busyTimeout) on the calling thread, and a second program or a
// sqlite shell may hold it far longer; on the interface thread that wait freezes the window.
// So a write that may meet a held store runs inside a NoBusyWait: it is refused at once
// (SQLITE_BUSY), and its caller tries it again after a growing pause (busyPause) on a timer
// until the pauses add up to busyBudget. Other failures reach the caller at once.
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

namespace data {

class Database;
class DbError;

// How long a store call outside a NoBusyWait waits for a held database.
constexpr std::chrono::milliseconds busyTimeout{3000};
// Gives the connection the store's busy wait: up to busyTimeout, none inside a NoBusyWait.
void waitWhileBusy(Database& db);
// The sleeps this thread's store calls took waiting for a held database (the interface
// thread's count staying put is what "the window did not wait for the lock" means).
int busyWaitsTaken();

// While one lives, the store calls of this thread do not wait for a held database: they
// fail with SQLITE_BUSY at once. It must not live across a co_await (another coroutine of
// the thread would inherit it).
class NoBusyWait {
public:
    NoBusyWait();
    ~NoBusyWait();
    NoBusyWait(const NoBusyWait&) = delete;
    NoBusyWait& operator=(const NoBusyWait&) = delete;
};

// SQLITE_BUSY or SQLITE_LOCKED: another connection holds the database.
bool isBusy(const DbError& error);

// The pause before try n + 1 of a busy write (n counted from 1): 0.5 s, doubled up to 30 s.
std::chrono::milliseconds busyPause(int tries);
// The longest a write waits in all.
constexpr std::chrono::milliseconds busyBudget{std::chrono::minutes(3)};
// Whether a write that failed busy `tries` times has waited its budget.
bool busyBudgetSpent(int tries);

// Runs `write` inside a NoBusyWait until it does not fail busy, pausing on a timer between
// the tries, within the budget (see above); `waiting` is called once, at the first refusal
// (a screen says that the write waits). Throws what `write` throws otherwise, and its last
// busy failure once the budget is spent.
QCoro::Task<void> whileBusy(std::function<void()> write);
QCoro::Task<void> whileBusy(std::function<void()> write, std::function<void()> waiting);
// The whileBusy writes of this thread that wait for a held database now (the quit sequence
// asks before it drops them).
int writesWaiting();

} // namespace data
