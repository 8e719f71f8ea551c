/*
 * Two kinds of lock live here. takeLock makes one immediate attempt on a QLockFile, with a second
 * after clearing a lock that names no process. RecordLock opens a lock file and polls a system
 * lock on it until its deadline, while a per-thread count by path lets the same thread enter again
 * without touching the file. The platform functions openLock, tryLock and closeLock hide the
 * difference between Windows and the rest.
 */
#include "app/core/lock_file.h"

#include "app/l10n/tr.h"
#include "support/link_guard.h"
#include "support/system_reason.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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
    // The order matters: only a lock whose owner cannot be read is considered for removal, and
    // only after a successful removal is it tried again. One that names its owner goes straight to
    // the result below.
    if (!lock.getLockInfo(&pid, &host, &app) && lock.removeStaleLockFile() && lock.tryLock(0))
        return LockTaken::yes;
    return lock.error() == QLockFile::LockFailedError ? LockTaken::heldByAnother : LockTaken::failed;
}

namespace {

// The record locks this thread holds, by path, with how often it took each.
thread_local QHash<QString, int> heldHere;

QString notALockText(const QString& path)
{
    return l10n::tr(QStringLiteral("на месте %1 стоит не обычный файл"), QStringLiteral("%1 is not a regular file"))
        .arg(QDir::toNativeSeparators(path));
}

QString busyText()
{
    return l10n::tr(QStringLiteral("другая запущенная копия Clipforge не отпускает записи"),
                    QStringLiteral("another running copy of Clipforge keeps the records"));
}

#ifdef Q_OS_WIN

qintptr openLock(const QString& path, QString* error)
{
    // Full sharing lets several copies open the file at once, so they compete for the lock and not
    // for the open.
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                                 GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = l10n::tr(QStringLiteral("не создаётся %1"), QStringLiteral("cannot make %1")).arg(QDir::toNativeSeparators(path));
        return -1;
    }
    return reinterpret_cast<qintptr>(h);
}

bool tryLock(qintptr handle)
{
    // The zeroed structure places the lock at offset 0, one byte long; every copy has to lock this
    // same byte to exclude the others.
    OVERLAPPED at = {};
    return LockFileEx(reinterpret_cast<HANDLE>(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
}

void closeLock(qintptr handle)
{
    CloseHandle(reinterpret_cast<HANDLE>(handle)); // lets the lock go
}

#else

qintptr openLock(const QString& path, QString* error)
{
    // O_NOFOLLOW also catches a link that appears after the constructor's check. O_CLOEXEC matters
    // because an inherited descriptor would share the lock and keep it held after this one is
    // closed.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = errno == ELOOP ? notALockText(path)
                                : l10n::tr(QStringLiteral("не создаётся %1: %2"), QStringLiteral("cannot make %1: %2"))
                                      .arg(QDir::toNativeSeparators(path), support::systemReason(errno));
        return -1;
    }
    struct stat st;
    // Asks the open descriptor and not the name, so the answer is about the very file that will be
    // locked.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = notALockText(path);
        return -1;
    }
    return fd;
}

bool tryLock(qintptr handle)
{
    for (;;) {
        if (::flock(int(handle), LOCK_EX | LOCK_NB) == 0)
            return true;
        // A signal only interrupted the call, so it is repeated; other failures go back to the
        // constructor, which polls until its deadline.
        if (errno != EINTR)
            return false;
    }
}

void closeLock(qintptr handle)
{
    ::close(int(handle)); // lets the lock go
}

#endif

} // namespace

RecordLock::RecordLock(const QString& folder, std::chrono::milliseconds wait)
    : _path(QDir(folder).filePath(QString::fromLatin1(fileName)))
{
    // A second open of the file would conflict with this thread's own lock and wait out the
    // deadline, so a nested lock only raises the count. The key is the path's text, so nested
    // takers must spell the folder alike.
    if (int& depth = heldHere[_path]; depth > 0) {
        ++depth;
        _held = _nested = true;
        return;
    }
    // The lookup above inserted a zero entry; removing it leaves no trace if the lock is not
    // obtained.
    heldHere.remove(_path);
    if (support::isLink(_path)) {
        _error = notALockText(_path);
        return;
    }
    _handle = openLock(_path, &_error);
    if (_handle < 0)
        return;
    const QDeadlineTimer until(wait);
    // The attempt comes before the deadline check, so even a wait of zero gets one try.
    while (!tryLock(_handle)) {
        if (until.hasExpired()) {
            _error = busyText();
            closeLock(_handle);
            _handle = -1;
            return;
        }
        QThread::msleep(1);
    }
    _held = true;
    heldHere.insert(_path, 1);
}

RecordLock::~RecordLock()
{
    if (!_held)
        return;
    // With one nested lock the count goes 2, 1, 0, and the file is closed at 0. The count is per
    // thread, so a lock must be destroyed on the thread that took it.
    if (--heldHere[_path] > 0)
        return;
    heldHere.remove(_path);
    if (!_nested && _handle >= 0)
        closeLock(_handle);
}

} // namespace core
