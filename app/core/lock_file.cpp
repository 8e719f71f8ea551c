#include "app/core/lock_file.h"

#include "support/link_guard.h"

#include <QFileInfo>

namespace core {

LockTaken takeLock(QLockFile& lock)
{
    const QString path = lock.fileName();
    if (support::isLink(path) || (QFileInfo::exists(path) && !QFileInfo(path).isFile()))
        return LockTaken::notALock;
    lock.setStaleLockTime(0);
    if (lock.tryLock(0))
        return LockTaken::yes;
    if (lock.error() != QLockFile::LockFailedError)
        return LockTaken::failed;
    qint64 pid = 0;
    QString host;
    QString app;
    if (!lock.getLockInfo(&pid, &host, &app) && lock.removeStaleLockFile() && lock.tryLock(0))
        return LockTaken::yes;
    return lock.error() == QLockFile::LockFailedError ? LockTaken::heldByAnother : LockTaken::failed;
}

} // namespace core
