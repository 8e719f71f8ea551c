#pragma once
// Tells an editor that the file it shows may have been changed by someone else: the file
// and its folder (or, until that is made, its nearest existing ancestor) are watched (an
// atomic write replaces the file, which a watch of the file alone loses), and `touched`
// comes once the writes have been quiet for a moment.
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

namespace ui {

class FileWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int quietMs = 150;

    explicit FileWatch(QObject* parent = nullptr);
    // Watches `path` (and its folder) from now on; an empty path watches nothing.
    void watch(const QString& path);
    QString path() const { return _path; }

Q_SIGNALS:
    void touched();

private:
    void rewatch();

    QString _path;
    QFileSystemWatcher _watcher;
    QTimer _quiet;
};

} // namespace ui
