/*
 * Opens, reads, lists and removes files and folders below a root the caller names, and refuses a
 * path that leaves the root by its text or through a link. On POSIX systems openFolder walks down
 * from the opened root one name at a time, and the file functions go on from the descriptor it
 * returns instead of resolving the whole path again. On Windows the same functions test the path
 * name by name in confineFolder and regularInside, then open it by path. A refusal puts its reason
 * in `error`; the POSIX helpers also carry a `missing` flag, so that something merely absent is
 * not logged as refused.
 */
#include "support/link_guard.h"

#include "support/system_reason.h"
#include "support/texts_language.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <algorithm>

#ifdef Q_OS_WIN
#include <QDirIterator>
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace support {

namespace {

Q_LOGGING_CATEGORY(lcFiles, "clipforge.files")

bool refuse(QString* error, const QString& why)
{
    if (error)
        *error = why;
    // The constant result lets a bool function refuse in one statement, `return refuse(...)`.
    return false;
}

QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

// Works on the text alone: "." and ".." are folded without a look at the disk, and a relative path
// is taken from the current folder. atOrInside relies on this form, since a ".." left in place
// would pass its prefix test.
QString absoluteClean(const QString& path) { return QDir::cleanPath(QDir(path).absolutePath()); }

// The error texts, in the language pick() chooses.
QString outsideText(const QString& path, const QString& root)
{
    return pick(u"%1 lies outside %2", u"%1 находится вне папки %2").arg(shown(path), shown(root));
}
QString linkOutText(const QString& folder, const QString& root)
{
    return pick(u"the folder %1 is a link that leads outside %2", u"папка %1 — ссылка, ведущая за пределы %2")
        .arg(shown(folder), shown(root));
}
QString cannotOpenFolderText(const QString& folder, const QString& why)
{
    return pick(u"cannot open the folder %1: %2", u"не удалось открыть папку %1: %2").arg(shown(folder), why);
}
QString noRootText(const QString& path)
{
    return pick(u"%1 belongs to no folder it may be reached from", u"для %1 не задана папка, из которой к нему идти")
        .arg(shown(path));
}
QString notFolderText(const QString& path) { return pick(u"%1 is not a folder", u"%1 — не папка").arg(shown(path)); }
QString notRegularText(const QString& path)
{
    return pick(u"%1 is not a regular file", u"%1 — не обычный файл").arg(shown(path));
}
QString cannotReadText(const QString& path, const QString& why)
{
    return pick(u"cannot read %1: %2", u"не удалось прочитать %1: %2").arg(shown(path), systemReasonIn(why));
}
QString overCapText(const QString& path, qint64 cap)
{
    // One arg() call, so that a "%2" in the path stays as it is.
    return pick(u"%1 is larger than %2 bytes", u"%1 больше %2 байт").arg(shown(path), QString::number(cap));
}

// On Windows C:/Data and c:/data count as one folder, elsewhere as two.
constexpr Qt::CaseSensitivity pathCase =
#ifdef Q_OS_WIN
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif

// `path` is `base` or lies inside it; both absolute and clean.
bool atOrInside(const QString& path, const QString& base)
{
    if (path.compare(base, pathCase) == 0)
        return true;
    // The slash keeps a sibling with the same beginning out: /data/settings starts with /data/set
    // but not with /data/set/. A base of "/" already ends in one and gets no second.
    const QString prefix = base.endsWith(u'/') ? base : base + u'/';
    return path.startsWith(prefix, pathCase);
}

#ifndef Q_OS_WIN
QString systemText(int code) { return systemReason(code); }

// A descriptor closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : _fd(fd) {}
    ~Fd()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    // The source is left with -1, so one of the two objects closes the descriptor, not both.
    Fd(Fd&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        // The old descriptor passes to `other`, which closes it when it dies. In walk, `current =
        // Fd(next)` thus closes the parent folder at the end of that statement.
        std::swap(_fd, other._fd);
        return *this;
    }
    int get() const { return _fd; }
    // Ownership goes to the caller; the destructor then finds -1 and closes nothing.
    int release() { return std::exchange(_fd, -1); }

private:
    int _fd;
};

// O_NOFOLLOW refuses a link in the last component of a path only, which is why walk hands openat a
// single name each time.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens `names` one at a time below the open folder `from`, following no link; the missing
// folders made with `create`. A link is reported by errno ELOOP (or ENOTDIR), the name at
// which the walk stopped in `stopped`.
Fd walk(int from, const QStringList& names, bool create, int* stopped)
{
    // A duplicate, so that `from` stays open for openFolder to start another walk from it. With no
    // names to follow, the duplicate itself is the result.
    Fd current(::fcntl(from, F_DUPFD_CLOEXEC, 0));
    for (int i = 0; i < names.size() && current.get() >= 0; ++i) {
        const QByteArray name = QFile::encodeName(names[i]);
        int next = ::openat(current.get(), name.constData(), folderFlags);
        // EEXIST counts as made, because another process may have created the name after the first
        // openat. The second openat then decides what stands there, and fails on a link or a file.
        if (next < 0 && errno == ENOENT && create
            && (::mkdirat(current.get(), name.constData(), 0777) == 0 || errno == EEXIST))
            next = ::openat(current.get(), name.constData(), folderFlags);
        // errno still holds the reason of the last failed call, and openFolder tells a missing
        // name from a link or another failure by it.
        if (next < 0) {
            *stopped = i;
            return Fd();
        }
        current = Fd(next);
    }
    return current;
}

#endif

#ifndef Q_OS_WIN
// Removes the entry `name` of the open folder `parent`: a folder is opened without
// following a link and emptied first; anything else, links included, is unlinked.
bool removeEntry(int parent, const char* name)
{
    // Opening comes first and its failure sorts the entry: ENOENT means it is already gone, which
    // is the aim; ENOTDIR or ELOOP means a file or a link, to be unlinked. Another error, such as
    // a folder without read permission, ends in failure.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        if (errno != ENOTDIR && errno != ELOOP)
            return false;
        return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT;
    }
    // On success the stream owns `fd` and closedir closes it; on failure it must be closed by
    // hand. Until closedir the number remains valid as the parent of the children removed below.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (const dirent* entry = ::readdir(dir)) {
        const char* child = entry->d_name;
        // Following ".." would carry the removal up into the parent folder.
        if (qstrcmp(child, ".") == 0 || qstrcmp(child, "..") == 0)
            continue;
        // The call stands before `&& ok`, so that one entry that cannot be removed does not stop
        // the attempt on the others.
        ok = removeEntry(fd, child) && ok;
    }
    ::closedir(dir);
    return ok && (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
}
#else
bool removeEntry(const QString& path)
{
    const QFileInfo info(path);
    // Removes the link and leaves what it points to: a link to a folder goes as a folder, one to a
    // file as a file. This must precede the isDir test below, which looks through the link and
    // would lead to emptying its target.
    if (isLink(path))
        return info.isDir() ? QDir().rmdir(path) : QFile::remove(path);
    // A file that vanished in the meantime counts as removed.
    if (!info.isDir())
        return QFile::remove(path) || !QFileInfo::exists(path);
    bool ok = true;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // As above, the call comes first, so that the remaining entries are still tried after a
    // failure.
    while (it.hasNext())
        ok = removeEntry(it.next()) && ok;
    return ok && QDir().rmdir(path);
}
#endif

} // namespace

bool isLink(const QString& path)
{
#ifdef Q_OS_WIN
    // Reads the attributes of the name itself. Reparse points of whatever kind count as links
    // here, junctions as well as symbolic links.
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<LPCWSTR>(shown(path).utf16()));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
    // lstat looks at the entry and not at its target, so a link whose target is gone is still a
    // link, while a missing name is not.
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
#endif
}

#ifndef Q_OS_WIN
namespace {

// The root itself, opened (it may be reached through a link). It is never made: a write
// makes folders only below a root that exists, so a project, set or data folder that was
// moved or deleted is not made again at its old path by a late write. `missing` tells a
// root that does not exist from one that cannot be opened.
Fd openRoot(const QString& base, bool create, QString* error, bool* missing)
{
    Fd top(::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (top.get() >= 0)
        return top;
    // Saved because building the message may change errno, and put back for the caller. An absent
    // root sets `missing` for a read; with `create` it is a refusal.
    const int code = errno;
    *missing = code == ENOENT && !create;
    refuse(error, code == ENOENT ? missingFolderError(base) : cannotOpenFolderText(base, systemText(code)));
    errno = code;
    return Fd();
}

// The folder `folder` inside `root` opened as confineFolder describes; `missing` tells a
// folder that does not exist (nothing made) from a refusal.
Fd openFolder(const QString& root, const QString& folder, bool create, QString* error, bool* missing)
{
    *missing = false;
    // An empty root would otherwise be made absolute as the current folder, and whatever lies
    // below that would be allowed.
    if (root.isEmpty()) {
        refuse(error, noRootText(folder));
        errno = EINVAL;
        return Fd();
    }
    const QString base = absoluteClean(root);
    const QString target = absoluteClean(folder);
    // The comparison by text comes before the disk is touched. Links are dealt with later, during
    // the walk.
    if (!atOrInside(target, base)) {
        refuse(error, outsideText(folder, root));
        errno = EXDEV;
        return Fd();
    }
    Fd top = openRoot(base, create, error, missing);
    if (top.get() < 0)
        return Fd();
    // With base /data and target /data/a/b the names are a and b; a target equal to the base gives
    // none, and the walk returns the root.
    QStringList names = target.mid(base.size()).split(u'/', Qt::SkipEmptyParts);
    // Each round walks from the root again. walk stops at the first link, the code below replaces
    // that link by its real path, and the next round tests the new names just as strictly.
    for (int hops = 0;; ++hops) {
        int stopped = 0;
        Fd end = walk(top.get(), names, create, &stopped);
        if (end.get() >= 0)
            return end;
        const int code = errno;
        // The path up to and including the name that stopped the walk: for names a, b, c and
        // `stopped` 1 it is base/a/b.
        const QString at = base + u'/' + names.mid(0, stopped + 1).join(u'/');
        if (code == ENOENT) {
            *missing = !create;
            refuse(error, create ? folderNotCreatedError(at)
                                 : missingFolderError(at));
            errno = code;
            return Fd();
        }
        // ENOTDIR may stand for a plain file as well as for a link, so errno alone cannot tell
        // them apart.
        if (!isLink(at)) {
            refuse(error, code == ENOTDIR ? notFolderText(at)
                          : create        ? pick(u"cannot create folder %1: %2", u"не удалось создать папку %1: %2")
                                                .arg(shown(at), systemText(code))
                                          : cannotOpenFolderText(at, systemText(code)));
            errno = code;
            return Fd();
        }
        // A link whose real path stays inside is walked along that path, links again refused.
        const QString real = QFileInfo(at).canonicalFilePath();
        // The root may itself be reached through a link, so real paths are compared with its real
        // path. If /home/p leads to /mnt/p, a link inside it resolves to /mnt/p/x, which is not
        // below /home/p by its text.
        const QString realBase = QFileInfo(base).canonicalFilePath();
        // An empty `real` is a link whose target is missing. The limit on rounds ends a walk that
        // keeps meeting new links, for instance while the folders are being changed.
        if (hops >= 40 || real.isEmpty() || !atOrInside(real, realBase) || !QFileInfo(real).isDir()) {
            refuse(error, linkOutText(at, root));
            errno = ELOOP;
            return Fd();
        }
        // With root /data, names link and b, and link leading to /data/store/x, the next round
        // walks store, x, b.
        names = real.mid(realBase.size()).split(u'/', Qt::SkipEmptyParts) + names.mid(stopped + 1);
    }
}

// The folder of `path` opened from the root, with the file's name in it, when a regular
// file stands there; its entry is looked at, never opened (opening and closing a database
// file would drop the locks SQLite holds on it in this process).
Fd folderOfFile(const QString& root, const QString& path, QByteArray* name, QString* error, bool* missing)
{
    const QFileInfo info(absoluteClean(path));
    Fd dir = openFolder(root, info.path(), false, error, missing);
    if (dir.get() < 0)
        return Fd();
    *name = QFile::encodeName(info.fileName());
    struct stat st;
    // The entry is looked up in the opened folder, so renaming a folder further up does not lead
    // the check elsewhere. AT_SYMLINK_NOFOLLOW shows a link as a link.
    if (::fstatat(dir.get(), name->constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        *missing = errno == ENOENT;
        refuse(error, *missing ? missingFileError(path)
                               : cannotReadText(path, systemText(errno)));
        return Fd();
    }
    // A link in the file's place is refused even if its target lies inside the root, unlike a
    // linked folder on the way, which openFolder follows along its real path.
    if (!S_ISREG(st.st_mode)) {
        refuse(error, S_ISLNK(st.st_mode) ? linkedFileError(path) : notRegularText(path));
        return Fd();
    }
    return dir;
}

// The regular file at `path` opened for reading without blocking.
Fd openFile(const QString& root, const QString& path, QString* error, bool* missing)
{
    QByteArray name;
    const Fd dir = folderOfFile(root, path, &name, error, missing);
    if (dir.get() < 0)
        return Fd();
    // The name may have been replaced since folderOfFile looked at it: O_NOFOLLOW fails on a link
    // put there, and O_NONBLOCK keeps a FIFO from holding the open until a writer comes. The fstat
    // below judges what was really opened.
    Fd file(::openat(dir.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (file.get() < 0) {
        refuse(error, cannotReadText(path, systemText(errno)));
        return Fd();
    }
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) { // swapped since it was looked at
        refuse(error, notRegularText(path));
        return Fd();
    }
    return file;
}

// Logs what was refused (a missing file is no refusal).
void noteRefusal(bool missing, const QString* error, const QString& why)
{
    if (!missing)
        qCWarning(lcFiles).noquote() << "refused:" << (error ? *error : why);
}

} // namespace

int openFolderInside(const QString& root, const QString& folder, bool create, QString* error)
{
    bool missing = false;
    // The caller owns the descriptor and has to close it. -1 stands for a refusal and for a
    // missing folder alike; errno and `error` say which.
    return openFolder(root, folder, create, error, &missing).release();
}

bool confineFolder(const QString& root, const QString& folder, bool create, QString* error)
{
    bool missing = false;
    QString why;
    const Fd fd = openFolder(root, folder, create, &why, &missing);
    // A missing folder passes, since nothing there can lead out of the root, and `error` is left
    // untouched. With `create` set, `missing` stays false and the failure is a refusal.
    return fd.get() >= 0 || missing || refuse(error, why);
}

std::optional<QByteArray> readInside(const QString& root, const QString& path, qint64 cap, QString* error,
                                     bool* overCap)
{
    if (overCap)
        *overCap = false;
    bool missing = false;
    QString why;
    const Fd file = openFile(root, path, &why, &missing);
    struct stat st;
    // A file already over the cap is refused before a byte of it is read.
    if (file.get() >= 0 && ::fstat(file.get(), &st) == 0 && st.st_size > cap) {
        why = overCapText(path, cap);
        if (overCap)
            *overCap = true;
    }
    // `why` is filled either by openFile or by the size check above. A missing file still gets its
    // reason in `error`, but noteRefusal does not log it.
    if (file.get() < 0 || !why.isEmpty()) {
        noteRefusal(missing, nullptr, why);
        refuse(error, why);
        return std::nullopt;
    }
    // One byte past the cap, so that a file still growing is refused as well.
    QByteArray bytes(qsizetype(std::min<qint64>(qint64(st.st_size), cap) + 1), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A read may deliver less than asked, so the loop goes on until the end of the file or a
        // full buffer. An interrupted call is repeated.
        const ssize_t got = ::read(file.get(), bytes.data() + done, size_t(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            refuse(error, cannotReadText(path, systemText(errno)));
            return std::nullopt;
        }
        if (got == 0)
            break;
        done += got;
        // A full buffer means the file is longer than fstat said. With cap 100 and size 10 the
        // buffer has 11 bytes, then 23, 47, 95 and at last 101; filling the 101st byte proves the
        // file is over the cap.
        if (done == bytes.size() && done <= cap)
            bytes.resize(std::min<qint64>(cap, qint64(bytes.size()) * 2) + 1);
    }
    if (done > cap) {
        if (overCap)
            *overCap = true;
        why = overCapText(path, cap);
        noteRefusal(false, nullptr, why);
        refuse(error, why);
        return std::nullopt;
    }
    // Cuts off the tail that was never written, as the buffer starts uninitialized.
    bytes.resize(done);
    return bytes;
}

std::unique_ptr<QFile> openInside(const QString& root, const QString& path, QString* error)
{
    bool missing = false;
    QString why;
    // The descriptor comes back with O_NONBLOCK set, which was needed for the opening; it is
    // cleared before the QFile takes over.
    Fd fd = openFile(root, path, &why, &missing);
    if (fd.get() < 0) {
        noteRefusal(missing, nullptr, why);
        refuse(error, why);
        return nullptr;
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    auto file = std::make_unique<QFile>(absoluteClean(path));
    if (!file->open(fd.get(), QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        refuse(error, cannotReadText(path, file->errorString()));
        return nullptr;
    }
    // Only after a successful open does the QFile close the descriptor. Released earlier, it would
    // leak on failure; kept, it would be closed twice.
    fd.release();
    return file;
}

bool regularInside(const QString& root, const QString& path, QString* error)
{
    bool missing = false;
    QString why;
    QByteArray name;
    // The folder's descriptor is closed as soon as the test ends, so the answer describes this
    // moment; a later open by path looks the names up anew.
    if (folderOfFile(root, path, &name, &why, &missing).get() >= 0)
        return true;
    noteRefusal(missing, nullptr, why);
    return refuse(error, why);
}

QList<FolderEntry> entriesInside(const QString& root, const QString& folder)
{
    bool missing = false;
    QString why;
    Fd dirFd = openFolder(root, folder, false, &why, &missing);
    if (dirFd.get() < 0) {
        noteRefusal(missing, nullptr, why);
        return {};
    }
    DIR* dir = ::fdopendir(dirFd.get());
    if (!dir)
        return {};
    // Released once fdopendir has succeeded, because the stream now closes the descriptor; before
    // that `dirFd` still has to. The number stays usable for fstatat until closedir.
    const int fd = dirFd.release();
    const QString base = absoluteClean(folder);
    QList<FolderEntry> entries;
    while (const dirent* entry = ::readdir(dir)) {
        if (qstrcmp(entry->d_name, ".") == 0 || qstrcmp(entry->d_name, "..") == 0)
            continue;
        struct stat st;
        // An entry removed between the listing and this look is left out.
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        FolderEntry e;
        e.path = shown(base + u'/' + QFile::decodeName(entry->d_name));
        e.kind = S_ISREG(st.st_mode)   ? FolderEntry::Kind::file
                 : S_ISDIR(st.st_mode) ? FolderEntry::Kind::folder
                 : S_ISLNK(st.st_mode) ? FolderEntry::Kind::link
                                       : FolderEntry::Kind::other;
        e.size = qint64(st.st_size);
        // Seconds and nanoseconds joined as milliseconds: 5 s and 250000000 ns give 5250.
        e.modifiedMs = qint64(st.st_mtim.tv_sec) * 1000 + qint64(st.st_mtim.tv_nsec) / 1000000;
        entries << e;
    }
    ::closedir(dir);
    // readdir promises no order, so sorting by path makes the result repeatable.
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.path < b.path; });
    return entries;
}
#else
bool confineFolder(const QString& root, const QString& folder, bool create, QString* error)
{
    // As in openFolder's POSIX form, an empty root would otherwise mean the current folder.
    if (root.isEmpty())
        return refuse(error, noRootText(folder));
    const QString base = absoluteClean(root);
    const QString target = absoluteClean(folder);
    if (!atOrInside(target, base))
        return refuse(error, outsideText(folder, root));
    if (!QFileInfo(base).isDir()) {
        if (!create)
            return true; // nothing below it exists
        return refuse(error, missingFolderError(base)); // never made: see openRoot
    }
    const QString realBase = QFileInfo(base).canonicalFilePath();
    const QString rest = target.mid(base.size());
    // Grows by one name per round, so that C:/data/a is judged before C:/data/a/b and nothing is
    // created below a link that leads outside.
    QString current = base;
    for (const QString& name : rest.split(u'/', Qt::SkipEmptyParts)) {
        current += u'/' + name;
        const QFileInfo info(current);
        if (isLink(current)) {
            const QString real = info.canonicalFilePath();
            // Both sides are real paths, since the root may be reached through a link too. A link
            // that stays inside goes on to the isDir test below.
            if (real.isEmpty() || !atOrInside(real, realBase))
                return refuse(error, linkOutText(current, root));
        } else if (!info.exists()) {
            // The first missing name settles a check without `create`: nothing can exist below it.
            if (!create)
                return true;
            // mkdir also fails when another process has just made the folder, so its presence is
            // what counts.
            if (!QDir().mkdir(current) && !QFileInfo(current).isDir())
                return refuse(error, folderNotCreatedError(current));
            continue;
        }
        if (!info.isDir())
            return refuse(error, notFolderText(current));
    }
    return true;
}


std::optional<QByteArray> readInside(const QString& root, const QString& path, qint64 cap, QString* error,
                                     bool* overCap)
{
    if (overCap)
        *overCap = false;
    // Sets the reason in `error`, logs a refusal, and leaves `overCap` false, as the size played
    // no part.
    if (!regularInside(root, path, error))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        refuse(error, cannotReadText(path, file.errorString()));
        return std::nullopt;
    }
    // One byte more than allowed is asked for: with cap 100, getting 101 bytes shows the file is
    // too large, while exactly 100 are accepted.
    const QByteArray bytes = file.read(cap + 1);
    if (bytes.size() > cap) {
        if (overCap)
            *overCap = true;
        qCWarning(lcFiles).noquote() << "refused:" << shown(path) << "is larger than" << cap << "bytes";
        refuse(error, overCapText(path, cap));
        return std::nullopt;
    }
    return bytes;
}

std::unique_ptr<QFile> openInside(const QString& root, const QString& path, QString* error)
{
    if (!regularInside(root, path, error))
        return nullptr;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        refuse(error, cannotReadText(path, file->errorString()));
        return nullptr;
    }
    return file;
}

bool regularInside(const QString& root, const QString& path, QString* error)
{
    const QFileInfo info(absoluteClean(path));
    // exists() looks through a link and is false when the target is missing. The second test lets
    // such a link be refused as a link instead of being reported as absent.
    if (!info.exists() && !isLink(path))
        return refuse(error, missingFileError(path));
    QString why;
    // The reason is collected in `why` rather than `error`, so that it can be logged even when the
    // caller passed no `error`.
    const bool confined = confineFolder(root, info.path(), false, &why);
    if (confined && isLink(path))
        why = linkedFileError(path);
    else if (confined && !info.isFile())
        why = notRegularText(path);
    else if (confined)
        return true;
    qCWarning(lcFiles).noquote() << "refused:" << why;
    return refuse(error, why);
}

QList<FolderEntry> entriesInside(const QString& root, const QString& folder)
{
    QList<FolderEntry> entries;
    // A refused folder and a folder that is itself a link both give an empty list, which the
    // caller cannot tell from an empty folder.
    if (!confineFolder(root, folder, false) || isLink(folder))
        return entries;
    const QFileInfoList infos =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : infos) {
        FolderEntry e;
        e.path = shown(info.absoluteFilePath());
        // The link test comes first because isDir and isFile describe the target of a link.
        e.kind = isLink(info.absoluteFilePath()) ? FolderEntry::Kind::link
                 : info.isDir()                  ? FolderEntry::Kind::folder
                 : info.isFile()                 ? FolderEntry::Kind::file
                                                 : FolderEntry::Kind::other;
        e.size = info.size();
        e.modifiedMs = info.lastModified().toMSecsSinceEpoch();
        entries << e;
    }
    return entries;
}
#endif

QStringList filesInside(const QString& root, const QString& folder)
{
    QStringList files;
    // Subfolders are passed over silently and not entered; links and special files are left out
    // with a line in the log.
    for (const FolderEntry& entry : entriesInside(root, folder)) {
        if (entry.kind == FolderEntry::Kind::file)
            files << entry.path;
        else if (entry.kind != FolderEntry::Kind::folder)
            qCWarning(lcFiles).noquote() << "refused:" << entry.path
                                         << (entry.kind == FolderEntry::Kind::link ? "is a link" : "is not a regular file");
    }
    return files;
}

bool isOneName(const QString& name)
{
    // Both separators are refused on each platform. The length is counted in encoded bytes, not
    // characters: in UTF-8, 128 Cyrillic letters take 256 bytes and are too long.
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(u'\\')
           && !name.contains(QChar(0)) && QFile::encodeName(name).size() <= 255;
}

QString linkedFileError(const QString& path)
{
    return pick(u"the file %1 is a link", u"файл %1 — ссылка").arg(shown(path));
}

QString folderNotCreatedError(const QString& folder)
{
    return pick(u"cannot create folder %1", u"не удалось создать папку %1").arg(shown(folder));
}

QString missingFolderError(const QString& folder)
{
    return pick(u"the folder %1 does not exist", u"папки %1 нет").arg(shown(folder));
}

QString missingFileError(const QString& path)
{
    return pick(u"%1 does not exist", u"файла %1 нет").arg(shown(path));
}

bool removableTree(const QString& folder, const QString& root, QString* error)
{
    const QString target = absoluteClean(folder);
    // The root itself is never removed through this path, however its name is spelled, since both
    // sides are made absolute and clean first.
    if (target.compare(absoluteClean(root), pathCase) == 0)
        return refuse(error,
                      pick(u"%1 is the folder it belongs to", u"%1 — это сама корневая папка").arg(shown(folder)));
    // The parent is confined, not the folder itself: a link in the folder's own place then reaches
    // the next test and is refused there, instead of being followed.
    if (!confineFolder(root, QFileInfo(target).path(), false, error))
        return false;
    if (isLink(target))
        return refuse(error, pick(u"the folder %1 is a link", u"папка %1 — ссылка").arg(shown(folder)));
    const QFileInfo info(target);
    // A folder that does not exist passes, and removeTree reports it as done.
    if (info.exists() && !info.isDir())
        return refuse(error, notFolderText(folder));
    return true;
}

bool removeTree(const QString& folder, const QString& root, QString* error)
{
    if (!removableTree(folder, root, error))
        return false;
    const QString target = absoluteClean(folder);
    if (!QFileInfo::exists(target))
        return true;
#ifdef Q_OS_WIN
    const bool removed = removeEntry(target);
#else
    const QFileInfo info(target);
    bool missing = false;
    // The parent is opened anew and the entry removed relative to that descriptor. removeEntry
    // follows no link at the name, so a link put there after the check is unlinked and its target
    // left alone.
    const Fd parent = openFolder(root, info.path(), false, error, &missing);
    const bool removed = parent.get() >= 0 && removeEntry(parent.get(), QFile::encodeName(info.fileName()).constData());
#endif
    // The general text replaces a reason openFolder may have set, and entries already deleted
    // before the failure stay deleted.
    return removed
        || refuse(error, pick(u"cannot remove the folder %1", u"не удалось удалить папку %1").arg(shown(folder)));
}

} // namespace support
