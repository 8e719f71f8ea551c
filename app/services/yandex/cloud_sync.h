#pragma once
// Backs a project's results up to the program's app folder on Yandex Disk, sending only
// the files whose size or modification time changed since their last upload (the
// project's `uploads` rows this installation made) or that the Disk no longer holds as they
// were sent, and keeps the project's index `project.json` there.
//
// Layout under the app folder: <cloud folder>/project.json and <cloud folder>/<set id>/
// with each video's file and poster (at their path inside the set folder; a file from
// elsewhere under its name with a short hash of its full path, so that two such files
// never meet), texts/<vid>.md and texts/plan.md.
//
// One backup per project at a time. Failures never throw: syncProject gives false with
// the progress's error ("auth" after the Disk rejected the token, which signs out),
// deleteFromCloud false, measure none; pushIndex swallows them (logged).
#include "support/json_text.h"

#include <QObject>
#include <QString>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>

namespace data {
class ProjectStore;
} // namespace data
namespace models {
struct ProjectMeta;
struct VideoSet;
} // namespace models

namespace yandex {

class YandexAccount;
class YandexDisk;

struct SyncProgress {
    bool running = false;
    qint64 done = 0;  // bytes sent in this run
    qint64 total = 0; // bytes this run sends
    QString current;  // file name being sent
    QString error;    // of the last run; empty after success

    // done / total within 0..1; 0 while total < 1.
    double fraction() const;
    // The error for the interface, after its headline ("Could not copy: "): the Disk refused
    // the sign-in, in the interface language, or what the Disk (or the system) said, as it
    // came. Empty when none.
    QString errorText() const;
    bool operator==(const SyncProgress&) const = default;
};

class CloudSync : public QObject {
    Q_OBJECT
public:
    static CloudSync& instance();
    explicit CloudSync(YandexAccount& account);

    SyncProgress progressOf(const QString& project);
    bool busy(const QString& project) const;
    // Bytes of the project's backup on the Disk, once measured or backed up (as the Disk
    // counts them after a run that sent anything).
    std::optional<qint64> remoteBytes(const QString& project) const;

    // Backs up one set (or every set) and rewrites the index; true when it ran to its end.
    QCoro::Task<bool> syncProject(QString project, std::optional<QString> setId = std::nullopt);
    // Rewrites the index of a project that has been backed up before.
    QCoro::Task<void> pushIndex(QString project);
    // The size of the project's cloud folder tree; none when signed out or on failure.
    QCoro::Task<std::optional<qint64>> measure(QString project);
    // Moves what the project sent to the Disk's trash and forgets its uploads: the files this
    // installation's upload records name inside its cloud folder, each only while the Disk
    // holds it as it was sent (its size and MD5), and its index. The folder itself stays,
    // with whatever else is in it (a store copied from another folder or machine may have
    // named it).
    QCoro::Task<bool> deleteFromCloud(QString project);

    // The index object of `project.json`.
    static support::Json buildIndex(data::ProjectStore& store, const models::ProjectMeta& meta);
    // The index as written: UTF-8, one space of indent per level.
    static QByteArray indexText(data::ProjectStore& store, const models::ProjectMeta& meta);
    // Where a set's file goes, relative to the project's cloud folder; empty for a file
    // outside the set's folder, which the backup never sends.
    static QString remoteName(const models::VideoSet& set, const QString& file);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> runBackup(QString project, std::optional<QString> setId, SyncProgress& progress);
    QCoro::Task<void> noteRemoteBytes(YandexDisk& disk, QString project, QString cloud);

    YandexAccount& _account;
    std::map<QString, SyncProgress> _progress; // references stay valid while others are added
    std::map<QString, qint64> _remoteBytes;
};

} // namespace yandex
