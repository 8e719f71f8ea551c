#pragma once
// Locks of the program's own files.
//
// takeLock: a QLockFile taken without waiting, where a crash, a link or a pipe may stand at
// its name (the lock a run holds for as long as it lasts).
//
// RecordLock: the lock of the records in a folder (records.lock beside them), held while
// one writer reads, merges and writes a record, across threads and running copies of the
// program. It waits at most its deadline for another writer. Its holder is the open file,
// not a name or a process number: when the holder ends in any way (a crash, kill -9) the
// system lets the lock go at once, so a lock is stale exactly when its holder is gone, and
// nothing is ever taken over from a writer that still runs. A thread that holds it may take
// it again (nested writes of one record). What stands at its name and is not a regular file
// (a link, a pipe, a folder) is never opened: the records are not written.
#include <QLockFile>
#include <QString>
#include <chrono>

namespace core {

enum class LockTaken {
    yes,
    heldByAnother, // a running copy of the program holds it
    notALock,      // a link or something other than a regular file stands at its name
    failed,        // it cannot be made (a read-only folder, …)
};

// Takes `lock` at once; a lock is stale only when its process is gone. What stands at its
// name and is not a regular file is never opened: QLockFile reads it with a blocking open
// (a pipe would stop the program) and follows a link. An empty or damaged lock, as a crash
// leaves it, names no process and would never turn stale: it is taken over unless a
// running copy still holds it.
LockTaken takeLock(QLockFile& lock);

class RecordLock {
public:
    // A writer holds the lock for the few milliseconds of one write (a compaction of the
    // largest record takes well under a second).
    static constexpr std::chrono::milliseconds deadline{10'000};
    static constexpr const char* fileName = "records.lock";

    // Takes the lock of the records in `folder` (made when missing is the caller's part),
    // waiting at most `wait`.
    explicit RecordLock(const QString& folder, std::chrono::milliseconds wait = deadline);
    ~RecordLock();
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

    bool held() const { return _held; }
    // Why it is not held: another writer kept it past the deadline, or the lock cannot be
    // made or opened (a read-only folder, a link at its name).
    const QString& error() const { return _error; }

private:
    QString _path;
    bool _held = false;
    bool _nested = false;
    qintptr _handle = -1;
    QString _error;
};

} // namespace core
