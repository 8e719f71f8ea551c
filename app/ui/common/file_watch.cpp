#include "app/ui/common/file_watch.h"

#include <QFileInfo>

namespace ui {

FileWatch::FileWatch(QObject* parent) : QObject(parent)
{
    _quiet.setSingleShot(true);
    _quiet.setInterval(quietMs);
    connect(&_quiet, &QTimer::timeout, this, [this] {
        rewatch();
        Q_EMIT touched();
    });
    connect(&_watcher, &QFileSystemWatcher::fileChanged, &_quiet, qOverload<>(&QTimer::start));
    connect(&_watcher, &QFileSystemWatcher::directoryChanged, &_quiet, qOverload<>(&QTimer::start));
}

void FileWatch::watch(const QString& path)
{
    if (!_watcher.files().isEmpty())
        _watcher.removePaths(_watcher.files());
    if (!_watcher.directories().isEmpty())
        _watcher.removePaths(_watcher.directories());
    _path = path;
    rewatch();
}

// A file replaced by a rename, or made again after it went, is watched anew. Until the
// file's folder exists its nearest existing ancestor is watched, which sees it made.
void FileWatch::rewatch()
{
    if (_path.isEmpty())
        return;
    QString folder = QFileInfo(_path).absolutePath();
    while (!QFileInfo(folder).isDir()) {
        const QString up = QFileInfo(folder).absolutePath();
        if (up == folder)
            break;
        folder = up;
    }
    const QStringList watched = _watcher.directories();
    for (const QString& dir : watched)
        if (dir != folder)
            _watcher.removePath(dir);
    if (!watched.contains(folder) && QFileInfo(folder).isDir())
        _watcher.addPath(folder);
    if (!_watcher.files().contains(_path) && QFileInfo(_path).isFile())
        _watcher.addPath(_path);
}

} // namespace ui
