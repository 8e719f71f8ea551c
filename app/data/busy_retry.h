#pragma once
// Writes that wait out a database another connection holds: SQLite gives up on a lock
// after the store's busy timeout (3 s), and a second program or a sqlite shell may hold
// it longer. A busy write is tried again after a growing pause (busyPause) until the
// pauses add up to busyBudget; then its DbError reaches the caller. Other failures reach
// the caller at once.
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

namespace data {

class DbError;

// SQLITE_BUSY or SQLITE_LOCKED: another connection holds the database.
bool isBusy(const DbError& error);

// The pause before try n + 1 of a busy write (n counted from 1): 0.5 s, doubled up to 30 s.
std::chrono::milliseconds busyPause(int tries);
// The longest a write waits in all.
constexpr std::chrono::milliseconds busyBudget{std::chrono::minutes(3)};
// Whether a write that failed busy `tries` times has waited its budget.
bool busyBudgetSpent(int tries);

// Runs `write` until it does not fail busy, within the budget (see above).
QCoro::Task<void> whileBusy(std::function<void()> write);

} // namespace data
