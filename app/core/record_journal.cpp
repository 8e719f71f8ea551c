#include "app/core/record_journal.h"

#include "app/core/data_folder.h"
#include "app/core/lock_file.h"
#include "app/core/utils.h"
#include "app/l10n/tr.h"
#include "support/link_guard.h"
#include "support/write_atomic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

namespace {

constexpr int readTries = 8;

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

QString systemText(int code, const QString& path)
{
    if (code == ENOSPC || code == EDQUOT)
        return support::diskFullError();
    if (code == ELOOP)
        return l10n::tr(QStringLiteral("%1 — ссылка"), QStringLiteral("%1 is a link")).arg(native(path));
    return native(path) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code));
}

QString notAFileText(const QString& path)
{
    return l10n::tr(QStringLiteral("на месте %1 стоит не обычный файл"), QStringLiteral("%1 is not a regular file"))
        .arg(native(path));
}

struct WholeState {
    std::optional<platform::FileIdentity> identity;
    qint64 size = -1;
    qint64 time = 0;
    bool operator==(const WholeState&) const = default;
};

// What stands at the whole's name; an error when it is there and is not a regular file.
std::optional<WholeState> wholeState(const QString& path, QString* error)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        if (errno == ENOENT)
            return WholeState{};
        fail(error, systemText(errno, path));
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        fail(error, notAFileText(path));
        return std::nullopt;
    }
    return WholeState{platform::FileIdentity{quint64(st.st_dev), quint64(st.st_ino)}, qint64(st.st_size),
                      qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// Opens the journal as a regular file, never through a link nor waiting on a pipe; -1 when
// it is missing (errno ENOENT) or refused (`error`).
int openJournal(const QString& path, int flags, QString* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno != ENOENT || (flags & O_CREAT))
            fail(error, systemText(errno, path));
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        fail(error, notAFileText(path));
        return -1;
    }
    return fd;
}

bool readAt(int fd, qint64 at, qint64 size, QByteArray* out)
{
    out->resize(size);
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out->data() + done, size_t(size - done), off_t(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    out->resize(done);
    return done == size;
}

bool writeAt(int fd, qint64 at, const QByteArray& data)
{
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(fd, data.constData() + done, size_t(data.size() - done), off_t(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

// The journal's first line, which names it; empty when it has none whole yet.
QByteArray headOf(int fd)
{
    QByteArray head;
    readAt(fd, 0, 256, &head);
    const qsizetype end = head.indexOf('\n');
    return end < 0 ? QByteArray() : head.left(end);
}

} // namespace

RecordJournal::RecordJournal(QString wholePath)
    : _whole(QDir::cleanPath(QFileInfo(wholePath).absoluteFilePath())), _folder(QFileInfo(_whole).absolutePath())
{
}

QString RecordJournal::journalPath() const
{
    QString base = _whole;
    if (base.endsWith(QLatin1String(".json")))
        base.chop(5);
    return base + QStringLiteral(".journal");
}

std::optional<RecordJournal::Read> RecordJournal::readUnlocked(const Mark& mark, QString* error) const
{
    bool fresh = mark == Mark{};
    for (int attempt = 0; attempt < readTries; ++attempt) {
        const std::optional<WholeState> before = wholeState(_whole, error);
        if (!before)
            return std::nullopt;
        const WholeState had{mark.whole, mark.wholeSize, mark.wholeTime};
        Read read;
        read.fresh = fresh || !(*before == had);
        if (read.fresh && before->identity) {
            read.whole = support::readInside(_folder, _whole, support::readCap::stateFile, error);
            if (!read.whole)
                return std::nullopt;
        }
        read.mark = Mark{before->identity, before->size, before->time, {}, 0};
        const int fd = openJournal(journalPath(), O_RDONLY, error);
        if (fd < 0 && errno != ENOENT)
            return std::nullopt;
        bool again = false;
        if (fd >= 0) {
            struct stat st;
            ::fstat(fd, &st);
            const QByteArray head = headOf(fd);
            read.mark.journal = head;
            qint64 from = head.size() + 1;
            if (!read.fresh && head == mark.journal && mark.offset >= from)
                from = mark.offset;
            else if (!read.fresh && !head.isEmpty() && head != mark.journal && !mark.journal.isEmpty())
                again = true; // a new journal: a compaction wrote a new whole meanwhile
            const qint64 size = qint64(st.st_size);
            if (head.isEmpty()) {
                read.mark.offset = 0;
            } else if (size - from > journalCap) {
                ::close(fd);
                fail(error, l10n::tr(QStringLiteral("%1 больше допустимого"), QStringLiteral("%1 is over its size cap"))
                                .arg(native(journalPath())));
                return std::nullopt;
            } else {
                QByteArray tail;
                readAt(fd, from, std::max<qint64>(size - from, 0), &tail);
                const qsizetype end = tail.lastIndexOf('\n');
                if (end >= 0) {
                    tail.truncate(end);
                    read.lines = tail.split('\n');
                    read.lines.removeAll(QByteArray());
                }
                read.mark.offset = from + (end >= 0 ? end + 1 : 0);
            }
            ::close(fd);
        }
        const std::optional<WholeState> after = wholeState(_whole, error);
        if (!after)
            return std::nullopt;
        if (!again && *after == *before)
            return read;
        fresh = true; // compacted while it was read: everything again
    }
    fail(error, l10n::tr(QStringLiteral("%1 меняется при каждом чтении"), QStringLiteral("%1 changes at every read"))
                    .arg(native(_whole)));
    return std::nullopt;
}

std::optional<RecordJournal::Read> RecordJournal::readSince(const Mark& mark, QString* error) const
{
    return readUnlocked(mark, error);
}

bool RecordJournal::appendLocked(const QByteArray* line, QString* error) const
{
    const QString path = journalPath();
    if (support::isLink(path))
        return fail(error, systemText(ELOOP, path));
    const int fd = openJournal(path, O_RDWR | O_CREAT, error);
    if (fd < 0)
        return false;
    struct stat st;
    ::fstat(fd, &st);
    qint64 size = qint64(st.st_size);
    bool ok = true;
    if (size > 0 && line) {
        // A torn tail, as a writer killed mid-line leaves it, is cut.
        QByteArray last;
        readAt(fd, size - 1, 1, &last);
        if (last != "\n") {
            const qint64 window = std::min<qint64>(size, 1 << 20);
            QByteArray tail;
            readAt(fd, size - window, window, &tail);
            const qsizetype end = tail.lastIndexOf('\n');
            size = end < 0 ? 0 : size - window + end + 1;
            ok = ::ftruncate(fd, off_t(size)) == 0;
        }
    }
    if (ok && line) {
        QByteArray data;
        if (size == 0) // a new journal: its name first
            data = "{\"journal\":\"" + core::randomId(16).toLatin1() + "\"}\n";
        data += *line + '\n';
        ok = writeAt(fd, size, data);
        if (!ok) {
            const int code = errno;
            ::ftruncate(fd, off_t(size)); // nothing of the line stays
            errno = code;
        }
    }
    if (ok)
        ok = ::fsync(fd) == 0 || errno == EINVAL;
    const int code = errno;
    ::close(fd);
    if (!ok)
        return fail(error, systemText(code, path));
    if (size == 0 && line) { // the journal's name in its folder reaches the disk too
        const int dir = ::open(QFile::encodeName(_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return true;
}

bool RecordJournal::append(const QByteArray& line, QString* error) const
{
    if (!data_folder::make(_folder, error))
        return false;
    const RecordLock lock(data_folder::lockFolderOf(_whole));
    if (!lock.held())
        return fail(error, lock.error());
    if (!wholeState(_whole, error)) // a link or a folder at the whole: the record cannot be read back
        return false;
    return appendLocked(&line, error);
}

bool RecordJournal::probe(QString* error) const
{
    if (!data_folder::make(_folder, error))
        return false;
    const RecordLock lock(data_folder::lockFolderOf(_whole));
    if (!lock.held())
        return fail(error, lock.error());
    if (!wholeState(_whole, error))
        return false;
    return appendLocked(nullptr, error);
}

std::optional<RecordJournal::Mark> RecordJournal::compact(const std::function<QByteArray(const Read&)>& whole,
                                                          QString* error) const
{
    if (!data_folder::make(_folder, error))
        return std::nullopt;
    const RecordLock lock(data_folder::lockFolderOf(_whole));
    if (!lock.held()) {
        fail(error, lock.error());
        return std::nullopt;
    }
    const std::optional<Read> read = readUnlocked(Mark{}, error);
    if (!read)
        return std::nullopt;
    if (!support::writeAtomic(_whole, whole(*read), error, _folder))
        return std::nullopt;
    if (::unlink(QFile::encodeName(journalPath()).constData()) != 0 && errno != ENOENT) {
        fail(error, systemText(errno, journalPath()));
        return std::nullopt;
    }
    const std::optional<WholeState> now = wholeState(_whole, error);
    if (!now)
        return std::nullopt;
    return Mark{now->identity, now->size, now->time, {}, 0};
}

} // namespace core
