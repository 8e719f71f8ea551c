#pragma once
// A QLockFile taken without waiting, where a crash, a link or a pipe may stand at its name.
#include <QLockFile>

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

} // namespace core
