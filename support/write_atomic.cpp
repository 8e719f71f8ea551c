#include "support/write_atomic.h"

#include "support/link_guard.h"
#include "support/system_reason.h"
#include "support/texts_language.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <algorithm>
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <QDeadlineTimer>
#include <QThread>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace support {

namespace {

bool failWrite(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

// The error texts, in the language pick() chooses.
QString cannotCreateText(const QString& path) { return pick(u"cannot create %1", u"не удалось создать %1").arg(path); }
QString cannotWriteText(const QString& path) { return pick(u"cannot write %1", u"не удалось записать %1").arg(path); }
QString cannotReplaceText(const QString& path)
{
    return pick(u"cannot replace %1", u"не удалось заменить %1").arg(path);
}

#ifdef Q_OS_WIN
const wchar_t* wide(const QString& path) { return reinterpret_cast<const wchar_t*>(path.utf16()); }

QString systemError(DWORD code, const QString& what)
{
    if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL)
        return diskFullError();
    return pick(u"%1 (error %2)", u"%1 (ошибка %2)").arg(what, QString::number(code));
}

// Writes the temporary file, created new without following a reparse point.
bool writeNew(const QString& tmp, const QByteArray& data, QString* error)
{
    const QString name = native(tmp);
    if (GetFileAttributesW(wide(name)) != INVALID_FILE_ATTRIBUTES && !DeleteFileW(wide(name)))
        RemoveDirectoryW(wide(name)); // a link to a folder; a real folder stays and fails below
    HANDLE file = CreateFileW(wide(name), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return failWrite(error, systemError(GetLastError(), cannotCreateText(name)));
    qint64 done = 0;
    DWORD code = 0;
    while (done < data.size()) {
        DWORD wrote = 0;
        const DWORD chunk = DWORD(std::min<qint64>(data.size() - done, 1 << 30));
        if (!WriteFile(file, data.constData() + done, chunk, &wrote, nullptr) || wrote == 0) {
            code = GetLastError();
            break;
        }
        done += wrote;
    }
    if (done == data.size() && !FlushFileBuffers(file))
        code = GetLastError();
    CloseHandle(file);
    if (done != data.size() || code != 0) {
        DeleteFileW(wide(name));
        return failWrite(error, systemError(code, cannotWriteText(name)));
    }
    return true;
}
#else
// Why the system refused, in the language pick() chooses for the usual refusals of a write.
QString reasonOf(int code)
{
    switch (code) {
    case EACCES:
    case EPERM:
        return pick(u"no permission to write there", u"нет прав на запись");
    case ENOENT:
        return pick(u"the folder is not there any more", u"папки больше нет");
    case EISDIR:
    case ENOTEMPTY:
    case EEXIST:
        return pick(u"a folder stands at that name", u"на этом месте папка");
    default:
        return systemReason(code);
    }
}

QString systemError(int code, const QString& what)
{
    if (code == ENOSPC || code == EDQUOT)
        return diskFullError();
    return what + QStringLiteral(": ") + reasonOf(code);
}

// Writes the temporary file `tmp` in the open folder `dir`: whatever stands at its name is
// unlinked (a folder is not), and the file is created new (O_EXCL), never through a link.
bool writeNew(int dir, const QString& tmp, const QByteArray& data, QString* error)
{
    const QByteArray name = QFile::encodeName(QFileInfo(tmp).fileName());
    struct stat st;
    if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
        ::unlinkat(dir, name.constData(), 0);
    const int fd = ::openat(dir, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return failWrite(error, systemError(errno, cannotCreateText(tmp)));
    qint64 done = 0;
    int code = 0;
    while (done < data.size()) {
        const ssize_t wrote = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            code = wrote < 0 ? errno : EIO;
            break;
        }
        done += wrote;
    }
    if (code == 0 && ::fsync(fd) != 0 && errno != EINVAL)
        code = errno;
    if (::close(fd) != 0 && code == 0 && errno != EINTR)
        code = errno;
    if (code != 0) {
        ::unlinkat(dir, name.constData(), 0);
        return failWrite(error, systemError(code, cannotWriteText(tmp)));
    }
    return true;
}

// Takes the open folder's write lock, which the folder's descriptor holds until it is
// closed: one whole write a folder at a time, across threads and programs, so two writers
// of one file never remove or rename each other's ".tmp". A file system without such locks
// is written as before.
bool lockFolder(int dir, const QString& path, QString* error)
{
    constexpr int waitMs = 10'000; // a write of a state file takes milliseconds
    const QDeadlineTimer deadline(waitMs);
    while (::flock(dir, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return true;
        if (deadline.hasExpired())
            return failWrite(error, pick(u"another write beside %1 did not end",
                                         u"другая запись рядом с %1 не закончилась").arg(native(path)));
        QThread::msleep(2);
    }
    return true;
}

// The whole write in the folder opened from the root: what is written and renamed stays in
// that folder even when a folder on the way is swapped for a link meanwhile.
bool writeInFolder(int dir, const QString& path, const QByteArray& data, QString* error)
{
    if (!lockFolder(dir, path, error))
        return false;
    const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
    struct stat st;
    if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return failWrite(error, linkedFileError(path));
    const QString tmp = path + QStringLiteral(".tmp");
    if (!writeNew(dir, tmp, data, error))
        return false;
    const QByteArray tmpName = name + ".tmp";
    if (::renameat(dir, tmpName.constData(), dir, name.constData()) != 0) {
        const int code = errno;
        ::unlinkat(dir, tmpName.constData(), 0);
        return failWrite(error, systemError(code, cannotReplaceText(path)));
    }
    return true;
}
#endif

} // namespace

QString diskFullError() { return QStringLiteral("the disk is full"); }

bool replaceFile(const QString& from, const QString& to, QString* error)
{
#ifdef Q_OS_WIN
    const bool moved = MoveFileExW(wide(native(from)), wide(native(to)), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
#else
    const bool moved = std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
    if (moved)
        return true;
#ifdef Q_OS_WIN
    return failWrite(error, systemError(GetLastError(), cannotReplaceText(to)));
#else
    return failWrite(error, systemError(errno, cannotReplaceText(to)));
#endif
}

bool setAside(const QString& path, QString* error)
{
    return replaceFile(path, path + QStringLiteral(".unreadable"), error);
}

bool writeAtomic(const QString& path, const QByteArray& data, QString* error, const QString& root)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
#ifdef Q_OS_WIN
    if (!root.isEmpty()) {
        if (!confineFolder(root, folder, true, error))
            return false;
    } else if (!QDir().mkpath(folder)) {
        return failWrite(error, folderNotCreatedError(folder));
    }
    if (isLink(path))
        return failWrite(error, linkedFileError(path));
    const QString tmp = path + QStringLiteral(".tmp");
    if (!writeNew(tmp, data, error))
        return false;
    if (!replaceFile(tmp, path)) {
        QFile::remove(tmp);
        return failWrite(error, cannotReplaceText(path));
    }
    return true;
#else
    if (root.isEmpty() && !QDir().mkpath(folder))
        return failWrite(error, folderNotCreatedError(folder));
    const int dir = openFolderInside(root.isEmpty() ? folder : root, folder, true, error);
    if (dir < 0)
        return false;
    const bool written = writeInFolder(dir, path, data, error);
    ::close(dir);
    return written;
#endif
}

bool writeAtomic(const QString& path, const QString& text, QString* error, const QString& root)
{
    return writeAtomic(path, text.toUtf8(), error, root);
}

} // namespace support
