#pragma once
// The projects whose folder went (moved, renamed or deleted while their store was open),
// program-wide, until the user chooses where the folder went:
// - every store's lost() reaches `lost` with the store's paths, so that the queues end
//   the project's jobs (an agent run, its render jobs, a re-render, an export) and free
//   the render queue for the other projects;
// - what could not be written meanwhile is held here in memory: the sets whose job ended
//   because the folder went, and the unsaved edits of screens that closed while it was
//   gone; the relocation takes them to the new place (services/project_relocation.h);
// - `found` tells the open screens where the project is now.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace data {

// An edit of a file of the lost project that could not be written: the file's path
// under the old folder and the bytes it was to hold.
struct HeldEdit {
    QString file;
    QByteArray bytes;
};

class LostProjects : public QObject {
    Q_OBJECT
public:
    static LostProjects& instance();

    // What is held for one lost project.
    struct Held {
        QString realPath;          // of the old folder when its store opened
        QStringList interrupted;   // sets whose job ended because the folder went
        QList<HeldEdit> edits;     // in the order they came
    };

    bool isLost(const QString& path) const { return _held.contains(path); }
    void noteInterrupted(const QString& path, const QString& setId);
    void holdEdit(const QString& path, HeldEdit edit);
    // The number of edits held for the project.
    qsizetype heldEdits(const QString& path) const;
    // What is held for the project; markFound forgets it.
    Held held(const QString& path) const { return _held.value(path); }

    // Called by a store that found its folder gone (ProjectStore::markLost).
    void markLost(const QString& path, const QString& realPath);
    // Called by the relocation once the project's records are at `newPath`.
    void markFound(const QString& oldPath, const QString& newPath);
    // Called by a lost store whose own database stands at its path again (the folder was
    // renamed back): tells `inPlace` when the project is held as lost.
    void markInPlace(const QString& path);

Q_SIGNALS:
    // `path` is the store's normalised path; `realPath` the real path it had when the
    // store opened (the same when no link led there).
    void lost(const QString& path, const QString& realPath);
    void found(const QString& oldPath, const QString& newPath);
    // The lost project's folder is back at `path` with its own database; the relocation to
    // that same path takes what is held there.
    void inPlace(const QString& path);

private:
    LostProjects() = default;
    QHash<QString, Held> _held;
};

} // namespace data
