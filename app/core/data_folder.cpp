/*
 * Each record write goes through update: the folder is made first, then the lock is taken, and
 * only then are the bytes produced and written. write is an update whose merge step ignores what
 * the file holds. Folders are compared as cleaned absolute text, so make and lockFolderOf agree on
 * what lies inside the data folder.
 */
#include "app/core/data_folder.h"

#include "app/core/app_settings.h"
#include "app/core/lock_file.h"
#include "support/link_guard.h"
#include "support/write_atomic.h"

#include <QDir>
#include <QFileInfo>

namespace core::data_folder {

namespace {

// The added slash keeps /data2 from counting as inside /data; an empty root contains nothing.
bool inside(const QString& root, const QString& folder)
{
    return !root.isEmpty() && (folder == root || folder.startsWith(root + u'/'));
}

QString dataFolder()
{
    const QString dir = AppSettings::instance().dataDir();
    return dir.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
}

// The folder the making starts from: the data folder, else the nearest one that exists.
QString rootOf(const QString& folder)
{
    const QString data = dataFolder();
    if (inside(data, folder))
        return data;
    QString root = folder;
    // With only /tmp present, /tmp/a/b climbs to /tmp. A link stops the climb even when its target
    // is gone, so it is never stepped over unnoticed.
    while (!QFileInfo(root).isDir() && !support::isLink(root)) {
        const QString parent = QFileInfo(root).path();
        if (parent == root)
            break;
        root = parent;
    }
    return root;
}

QString folderOf(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absolutePath());
}

} // namespace

bool make(const QString& folder, QString* error)
{
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString root = rootOf(clean);
    // The program's own folder, made at the start, is made again when it went since.
    if (!QFileInfo::exists(root) && !support::isLink(root))
        QDir().mkpath(root);
    return support::confineFolder(root, clean, true, error);
}

QString lockFolderOf(const QString& path)
{
    const QString folder = folderOf(path);
    const QString data = dataFolder();
    return inside(data, folder) ? data : folder;
}

bool update(const QString& path, const std::function<std::optional<QByteArray>()>& merged, QString* error)
{
    const QString folder = folderOf(path);
    if (!make(folder, error))
        return false;
    // Taken after make, since the lock file needs its folder to exist, and held until return, so
    // that reading, merging and writing form one step.
    const RecordLock lock(lockFolderOf(path));
    if (!lock.held()) {
        if (error)
            *error = lock.error();
        return false;
    }
    const std::optional<QByteArray> data = merged();
    return !data || support::writeAtomic(path, *data, error, folder);
}

bool write(const QString& path, const QByteArray& data, QString* error)
{
    return update(path, [&] { return std::optional<QByteArray>(data); }, error);
}

} // namespace core::data_folder
