#include "app/core/data_folder.h"

#include "app/core/app_settings.h"
#include "support/link_guard.h"
#include "support/write_atomic.h"

#include <QDir>
#include <QFileInfo>

namespace core::data_folder {

namespace {

bool inside(const QString& root, const QString& folder)
{
    return !root.isEmpty() && (folder == root || folder.startsWith(root + u'/'));
}

// The folder the making starts from: the data folder, else the nearest one that exists.
QString rootOf(const QString& folder)
{
    const QString dir = AppSettings::instance().dataDir();
    const QString data = dir.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    if (inside(data, folder))
        return data;
    QString root = folder;
    while (!QFileInfo(root).isDir() && !support::isLink(root)) {
        const QString parent = QFileInfo(root).path();
        if (parent == root)
            break;
        root = parent;
    }
    return root;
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

bool write(const QString& path, const QByteArray& data, QString* error)
{
    const QString folder = QDir::cleanPath(QFileInfo(path).absolutePath());
    return make(folder, error) && support::writeAtomic(path, data, error, folder);
}

} // namespace core::data_folder
