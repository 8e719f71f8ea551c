/*
 * Stores a record as a whole file plus a journal of lines added since. Appending, probing and
 * compacting hold the record's lock; compacting folds the lines into a new whole and removes the
 * journal. Reading through readSince takes no lock: it compares the whole's state before and after
 * and starts over when that changed. A mark holds that state, the journal's first line and an
 * offset, so the next read can return just the later lines. The random name in the first line
 * tells a new journal from an earlier one at the same path.
 */
#include "app/core/record_journal.h"

#include "app/core/data_folder.h"
#include "app/core/lock_file.h"
#include "app/core/utils.h"
#include "app/l10n/tr.h"
#include "support/link_guard.h"
#include "support/system_reason.h"
#include "support/write_atomic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace core {

namespace {

// Readers take no lock, so a compaction can spoil an attempt. After 8 spoiled attempts the read
// gives up with an error.
constexpr int readTries = 8;

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Gives false so that a caller can report and return in one statement; a null `error` drops the
// text.
bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

QString linkText(const QString& path)
{
    return l10n::tr(QStringLiteral("%1 — ссылка"), QStringLiteral("%1 is a link")).arg(native(path));
}

QString notAFileText(const QString& path)
{
    return l10n::tr(QStringLiteral("на месте %1 стоит не обычный файл"), QStringLiteral("%1 is not a regular file"))
        .arg(native(path));
}

// A failure of `file` in the words the user reads; a full disk as support names it.
QString fileText(const QFile& file, const QString& path)
{
    if (file.error() == QFileDevice::ResourceError)
        return support::diskFullError();
    return native(path) + QStringLiteral(": ") + support::systemReasonIn(file.errorString());
}

// The default value stands for a missing file: its size of -1 differs from the 0 of an empty one.
struct WholeState {
    std::optional<platform::FileIdentity> identity;
    qint64 size = -1;
    qint64 time = 0;
    bool operator==(const WholeState&) const = default;
};

// What stands at the whole's name; an error when it is there and is not a regular file.
std::optional<WholeState> wholeState(const QString& path, QString* error)
{
    const QFileInfo info(path);
    // Links are tested first because exists() follows them and would call a dangling link missing.
    if (info.isSymLink()) {
        fail(error, linkText(path));
        return std::nullopt;
    }
    // A missing whole is a valid state, not an error: a new record may have only a journal.
    if (!info.exists())
        return WholeState{};
    if (!info.isFile()) {
        fail(error, notAFileText(path));
        return std::nullopt;
    }
    return WholeState{platform::fileIdentity(path), info.size(), info.lastModified().toMSecsSinceEpoch()};
}

// The journal opened as a regular file, never through a link nor waiting on a pipe; null
// when it is missing (`missing` set) or refused (`error`).
std::unique_ptr<QFile> openJournal(const QString& path, bool write, QString* error, bool* missing = nullptr)
{
    if (missing)
        *missing = false;
    const QFileInfo info(path);
    if (info.isSymLink()) {
        fail(error, linkText(path));
        return nullptr;
    }
    if (!info.exists() && !write) {
        if (missing)
            *missing = true;
        return nullptr;
    }
    auto file = std::make_unique<QFile>();
#ifdef Q_OS_WIN
    if (info.exists() && !info.isFile()) {
        fail(error, notAFileText(path));
        return nullptr;
    }
    file->setFileName(path);
    if (!file->open(write ? QIODevice::ReadWrite : QIODevice::ReadOnly)) {
        fail(error, fileText(*file, path));
        return nullptr;
    }
#else
    // The flags repeat the checks above at the moment of opening: a link put there since then
    // fails with ELOOP. The kind of file is then asked of the descriptor, so what was checked is
    // what gets read.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          (write ? O_RDWR | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        // A compaction may remove the journal between the check and the open. For a reader that
        // counts as missing, not as a failure.
        if (errno == ENOENT && !write && missing)
            *missing = true;
        else
            fail(error, errno == ELOOP ? linkText(path) : native(path) + QStringLiteral(": ") + support::systemReason(errno));
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fail(error, notAFileText(path));
        return nullptr;
    }
    // From a successful open on, QFile closes the descriptor; until then each way out must close
    // it by hand.
    if (!file->open(fd, write ? QIODevice::ReadWrite : QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        fail(error, fileText(*file, path));
        return nullptr;
    }
#endif
    return file;
}

QByteArray readAt(QFile& file, qint64 at, qint64 size)
{
    if (size <= 0 || !file.seek(at))
        return {};
    return file.read(size);
}

// Flushed to the disk, not only to the system.
bool flushed(QFile& file)
{
    // QFile's own buffer goes to the system first, or the sync below would miss those bytes.
    if (!file.flush())
        return false;
#ifdef Q_OS_WIN
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle())));
#else
    // EINVAL means that the file cannot be synced at all, which is accepted as success.
    return ::fsync(file.handle()) == 0 || errno == EINVAL;
#endif
}

// The new journal's name in its folder reaches the disk too.
void flushFolder(const QString& folder)
{
#ifndef Q_OS_WIN
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
#else
    Q_UNUSED(folder);
#endif
}

// The journal's first line, which names it; empty when it has none whole yet.
QByteArray headOf(QFile& file)
{
    // The name line must end within the first 256 bytes; otherwise the journal counts as unnamed
    // and none of its lines are read.
    const QByteArray head = readAt(file, 0, 256);
    const qsizetype end = head.indexOf('\n');
    return end < 0 ? QByteArray() : head.left(end);
}

} // namespace

// The path is made absolute once, so a later change of the current folder does not move the
// record.
RecordJournal::RecordJournal(QString wholePath)
    : _whole(QDir::cleanPath(QFileInfo(wholePath).absoluteFilePath())), _folder(QFileInfo(_whole).absolutePath())
{
}

QString RecordJournal::journalPath() const
{
    // clips.json gives clips.journal, while a name without that ending keeps it all: clips.dat
    // gives clips.dat.journal.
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
        // If the whole differs from the marked one, the caller's state is out of date, so it gets
        // the whole and the journal from its first line.
        read.fresh = fresh || !(*before == had);
        if (read.fresh && before->identity) {
            read.whole = support::readInside(_folder, _whole, support::readCap::stateFile, error);
            if (!read.whole)
                return std::nullopt;
        }
        read.mark = Mark{before->identity, before->size, before->time, {}, 0};
        bool missing = false;
        const std::unique_ptr<QFile> file = openJournal(journalPath(), false, error, &missing);
        if (!file && !missing)
            return std::nullopt;
        bool again = false;
        if (file) {
            const QByteArray head = headOf(*file);
            read.mark.journal = head;
            // Lines begin after the name line and its newline: a name of 40 bytes puts them at 41.
            // The marked offset is used only for the same journal. A mark without a journal name
            // was made when there was none, so reading starts at the first line.
            qint64 from = head.size() + 1;
            if (!read.fresh && head == mark.journal && mark.offset >= from)
                from = mark.offset;
            else if (!read.fresh && !head.isEmpty() && head != mark.journal && !mark.journal.isEmpty())
                again = true; // a new journal: a compaction wrote a new whole meanwhile
            const qint64 size = file->size();
            if (head.isEmpty()) {
                // An empty journal, as a probe can leave it, has no name yet. Offset 0 makes the
                // next read start at its first line.
                read.mark.offset = 0;
            } else if (size - from > journalCap) {
                fail(error, l10n::tr(QStringLiteral("%1 больше допустимого"), QStringLiteral("%1 is over its size cap"))
                                .arg(native(journalPath())));
                return std::nullopt;
            } else {
                QByteArray tail = readAt(*file, from, size - from);
                // A writer may be in the middle of a line, so only text up to the last newline is
                // taken. From 41, "a\nb\nc" gives a and b, and the offset becomes 41 + 3 + 1 = 45,
                // where c starts; with no newline it stays at 41.
                const qsizetype end = tail.lastIndexOf('\n');
                if (end >= 0) {
                    tail.truncate(end);
                    read.lines = tail.split('\n');
                    read.lines.removeAll(QByteArray());
                }
                read.mark.offset = from + (end >= 0 ? end + 1 : 0);
            }
        }
        // Compacting replaces the whole before it removes the journal, so comparing the whole
        // after the journal was read reveals a compaction in between.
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

// A null `line` is a probe: the journal is opened for writing, created if needed, and flushed, but
// no byte is added.
bool RecordJournal::appendLocked(const QByteArray* line, QString* error) const
{
    const QString path = journalPath();
    const std::unique_ptr<QFile> file = openJournal(path, true, error);
    if (!file)
        return false;
    qint64 size = file->size();
    bool ok = true;
    if (size > 0 && line && readAt(*file, size - 1, 1) != "\n") {
        // A torn tail, as a writer killed mid-line leaves it, is cut.
        const qint64 window = std::min<qint64>(size, 1 << 20);
        const qsizetype end = readAt(*file, size - window, window).lastIndexOf('\n');
        // With 100 bytes and the last newline at 79, the size becomes 100 - 100 + 79 + 1 = 80. If
        // no newline is found it becomes 0, and the journal starts again with a new name.
        size = end < 0 ? 0 : size - window + end + 1;
        ok = file->resize(size);
    }
    if (ok && line) {
        QByteArray data;
        if (size == 0) // a new journal: its name first
            data = "{\"journal\":\"" + core::randomId(16).toLatin1() + "\"}\n";
        data += *line + '\n';
        ok = file->seek(size) && file->write(data) == data.size() && file->flush();
        if (!ok) {
            // The reason is taken before the resize, which can change the file's error.
            const QString why = fileText(*file, path);
            file->resize(size); // nothing of the line stays
            return fail(error, why);
        }
    }
    if (!flushed(*file))
        return fail(error, fileText(*file, path));
    if (size == 0 && line)
        flushFolder(_folder);
    return true;
}

bool RecordJournal::append(const QByteArray& line, QString* error) const
{
    if (!data_folder::make(_folder, error))
        return false;
    // Held until the return, so no other writer using this lock can have its unfinished line cut
    // as a torn tail.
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
    // An empty mark asks for everything. The lock is already held, so what is read here cannot be
    // extended by an append before the journal is removed.
    const std::optional<Read> read = readUnlocked(Mark{}, error);
    if (!read)
        return std::nullopt;
    // The new whole must be in place before the journal goes. A stop in between loses nothing: the
    // old lines are then still in the journal as well as in the new whole.
    if (!support::writeAtomic(_whole, whole(*read), error, _folder))
        return std::nullopt;
    QFile journal(journalPath());
    // exists() follows links, so a dangling link is tested for separately; remove() deletes the
    // link and not its target.
    if ((journal.exists() || QFileInfo(journalPath()).isSymLink()) && !journal.remove()) {
        fail(error, fileText(journal, journalPath()));
        return std::nullopt;
    }
    const std::optional<WholeState> now = wholeState(_whole, error);
    if (!now)
        return std::nullopt;
    // With no journal name and offset 0, the next read from this mark skips the unchanged whole
    // and returns a new journal from its first line.
    return Mark{now->identity, now->size, now->time, {}, 0};
}

} // namespace core
