#include "support/link_guard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <QDirIterator>
#include <windows.h>
#else
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace support {

namespace {

bool refuse(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

QString absoluteClean(const QString& path) { return QDir::cleanPath(QDir(path).absolutePath()); }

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
    const QString prefix = base.endsWith(u'/') ? base : base + u'/';
    return path.startsWith(prefix, pathCase);
}

#ifndef Q_OS_WIN
// Removes the entry `name` of the open folder `parent`: a folder is opened without
// following a link and emptied first; anything else, links included, is unlinked.
bool removeEntry(int parent, const char* name)
{
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        if (errno != ENOTDIR && errno != ELOOP)
            return false;
        return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (const dirent* entry = ::readdir(dir)) {
        const char* child = entry->d_name;
        if (qstrcmp(child, ".") == 0 || qstrcmp(child, "..") == 0)
            continue;
        ok = removeEntry(fd, child) && ok;
    }
    ::closedir(dir);
    return ok && (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
}
#else
bool removeEntry(const QString& path)
{
    const QFileInfo info(path);
    if (isLink(path))
        return info.isDir() ? QDir().rmdir(path) : QFile::remove(path);
    if (!info.isDir())
        return QFile::remove(path) || !QFileInfo::exists(path);
    bool ok = true;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext())
        ok = removeEntry(it.next()) && ok;
    return ok && QDir().rmdir(path);
}
#endif

} // namespace

bool isLink(const QString& path)
{
#ifdef Q_OS_WIN
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<LPCWSTR>(shown(path).utf16()));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
#endif
}

bool confineFolder(const QString& root, const QString& folder, bool create, QString* error)
{
    const QString base = absoluteClean(root);
    const QString target = absoluteClean(folder);
    if (!atOrInside(target, base))
        return refuse(error, QStringLiteral("%1 lies outside %2").arg(shown(folder), shown(root)));
    if (!QFileInfo(base).isDir()) {
        if (!create)
            return true; // nothing below it exists
        if (!QDir().mkpath(base))
            return refuse(error, QStringLiteral("cannot create folder %1").arg(shown(base)));
    }
    const QString realBase = QFileInfo(base).canonicalFilePath();
    const QString rest = target.mid(base.size());
    QString current = base;
    for (const QString& name : rest.split(u'/', Qt::SkipEmptyParts)) {
        current += u'/' + name;
        const QFileInfo info(current);
        if (isLink(current)) {
            const QString real = info.canonicalFilePath();
            if (real.isEmpty() || !atOrInside(real, realBase))
                return refuse(error, QStringLiteral("the folder %1 is a link that leads outside %2")
                                         .arg(shown(current), shown(root)));
        } else if (!info.exists()) {
            if (!create)
                return true;
            if (!QDir().mkdir(current) && !QFileInfo(current).isDir())
                return refuse(error, QStringLiteral("cannot create folder %1").arg(shown(current)));
            continue;
        }
        if (!info.isDir())
            return refuse(error, QStringLiteral("%1 is not a folder").arg(shown(current)));
    }
    return true;
}

bool removableTree(const QString& folder, const QString& root, QString* error)
{
    const QString target = absoluteClean(folder);
    if (target.compare(absoluteClean(root), pathCase) == 0)
        return refuse(error, QStringLiteral("%1 is the folder it belongs to").arg(shown(folder)));
    if (!confineFolder(root, QFileInfo(target).path(), false, error))
        return false;
    if (isLink(target))
        return refuse(error, QStringLiteral("the folder %1 is a link").arg(shown(folder)));
    const QFileInfo info(target);
    if (info.exists() && !info.isDir())
        return refuse(error, QStringLiteral("%1 is not a folder").arg(shown(folder)));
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
    const int parent = ::open(QFile::encodeName(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool removed = parent >= 0 && removeEntry(parent, QFile::encodeName(info.fileName()).constData());
    if (parent >= 0)
        ::close(parent);
#endif
    return removed || refuse(error, QStringLiteral("cannot remove the folder %1").arg(shown(folder)));
}

} // namespace support
