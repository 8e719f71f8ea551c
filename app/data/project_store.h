#pragma once
// The data folder and database of one project folder, and every read and write of its
// rows. One store per normalised folder path for the whole run; listeners get changed()
// synchronously after the writes that notify. Its parts stand in files of their own:
// project_store.cpp (opening, migrations, the folder's place, metadata), _meta (a compared
// metadata write), _sets (sets and
// videos), _placements, _channels (channels and uploads), _logs (run logs) and _outside
// (changes made by another program).
#include "app/core/platform/file_identity.h"
#include "app/data/database.h"
#include "app/models/channel.h"
#include "app/models/placement.h"
#include "app/models/project_meta.h"
#include "app/models/set_video.h"
#include "app/models/video_set.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace data {

// One file copied to the cloud by the backup.
struct UploadRecord {
    QString local;
    qint64 mtime = 0;
    qint64 size = 0;
    QString mark; // the MD5 of what was uploaded, lower-case hex; empty for an older version's record
    bool operator==(const UploadRecord&) const = default;
};

// A placement claimed for a post (ProjectStore::claimPlacement).
struct PostingClaim {
    QString id;
    QString run;          // the claiming run; empty for a mark of an older version
    bool mayBeOut = false; // a request that can make the post exist had started
    QString sent;         // that request (its key)
    bool operator==(const PostingClaim&) const = default;
};

struct LogLine {
    QDateTime at;
    QString line;
};

// Conditions of ProjectStore::placements; each one given narrows the result.
struct PlacementQuery {
    std::optional<QString> setId;
    std::optional<QDateTime> from; // at >= from
    std::optional<QDateTime> to;   // at < to
    // Only what is still to go or went out since then: no skipped placement, and no
    // published one whose publishing time (its time when it has none) is before it.
    std::optional<QDateTime> outSince;
    std::optional<QString> vid; // a video's of the set
    std::optional<QString> notSetId; // every set's but this one's
    std::optional<models::PlacementStatus> status; // only placements of this status
};

class ProjectStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char* dataFolderName = ".clipforgenorvik";
    // The run log of a set: a line is cut at `logLineBytes` (UTF-8) with "…"; past
    // `logTrimAbove` lines or `logTrimAboveBytes` the oldest lines go until `logKeep` lines
    // and `logKeepBytes` remain; `logTailAt` reads at most `logTail` lines and
    // `logTailBytes`.
    static constexpr int logTail = 800;
    static constexpr int logTrimAbove = 6000;
    static constexpr int logKeep = 5000;
    static constexpr qsizetype logLineBytes = 16 * 1024;
    static constexpr qint64 logTrimAboveBytes = 4 << 20;
    static constexpr qint64 logKeepBytes = 3 << 20;
    static constexpr qint64 logTailBytes = 256 * 1024;

    // The store of the folder; the same object for every path that normalises alike and for
    // every path that reaches the same folder (its file identity: a link, a bind mount, a
    // second spelling), which keeps the path it was first reached by. Opens no database.
    static ProjectStore& of(const QString& folder);
    // A store of the folder apart from the program's own (of()), with a connection and a
    // watch of its own, as a second running copy of the program has one: for what stands
    // in for another program on the same database.
    static std::unique_ptr<ProjectStore> apart(const QString& folder);
    // Lexical normalisation: separators unified, "." and trailing separators removed,
    // ".." resolved; letter case kept.
    static QString normalise(const QString& folder);
    // Whether project.db exists in the folder's data folder as a regular file, reached
    // without a link (a link there is no project). Reads nothing.
    static bool isProject(const QString& folder);
    // Why the folder's project.db cannot be used (a link, not a regular file), in the
    // interface language; empty when it can or is missing. Opens nothing.
    static QString databaseProblem(const QString& folder);
    // Closes every open database; the next operation of a store opens it again.
    static void closeAll();

    const QString& path() const { return _path; }
    QString dataDir() const;
    QString setsDir() const;
    QString textsDir() const;
    // The set's folder in setsDir(); empty when the id cannot name one (setIdProblem).
    QString setDir(const QString& setId) const;
    // Why `id` cannot be a set's id, in the interface language: it names the set's folder and
    // its texts' folder, so it must be one path component (support::isOneName). Empty when it
    // can. A stored set whose id is refused is not read: sets() leaves it out and setById()
    // finds none (both log why); saveSet() throws DbError with the reason.
    static QString setIdProblem(const QString& id);
    // The project folder of a set folder as setDir() gives it, <project>/.clipforgenorvik/
    // sets/<id>: the root from which every file of the set is reached through the guarded door
    // (support/link_guard.h), so that a link on the way leading out of the project (a linked
    // sets/ or set folder, delivery/, work/, ...) is refused like any link below the root.
    // Empty for any other path, which the door refuses.
    static QString projectOfSet(const QString& setDir);

    // The open database, opened, configured and migrated on first use. Throws DbError,
    // also when the folder is lost (see folderLost).
    Database& db();
    bool isOpen() const { return bool(_db); }

    // Whether the project folder went from where this store opened it (moved, renamed or
    // deleted: nothing or another folder stands at the path). Checked by every db() call
    // and whenever the watched folder changes; a lost store closes its database, emits
    // lost() once and refuses every later call, so nothing is made or written under the
    // old path again, until the same folder stands at the path again (renamed back): then
    // the store opens its database anew and notifies changed(). A database replaced while
    // its folder stays (a checkout, a sync tool, a restore) is no loss: the store opens it
    // again, as at a start, and notifies changed(); while the data folder holds no
    // database (being replaced) every call throws DbError with storeAwayText().
    bool folderLost() const { return _lost; }
    // The identity of the database file as it was opened; none before the first open.
    const std::optional<platform::FileIdentity>& openedIdentity() const { return _opened; }
    // Checks the folder now; throws DbError with folderLostText() when it is lost.
    void requireFolder();
    static QString folderLostText();
    static QString storeAwayText();
    // What every write into a set's folder asks first (a screen's save, a render, an
    // export): the folder is where it was (requireFolder) and the set is still in the
    // store, since a set another copy deleted gets no folder made again either. Throws
    // DbError with folderLostText() or setGoneText().
    void requireSet(const QString& setId);
    static QString setGoneText();
    // The project folder's real path when the store opened (links resolved); the path
    // itself before.
    QString openedRealPath() const { return _realPath.isEmpty() ? _path : _realPath; }

    // After the user chose where a lost project went (this store is the new place's):
    // in one transaction every record that names a file under one of `oldRoots` (a set's
    // folder, a video's file, poster and recipe, an uploaded file) names it under this
    // store's folder instead, and the sets of `interrupted` that were queued or running
    // become interrupted with the error `movedError`. Notifies once.
    void rebase(const QStringList& oldRoots, const QStringList& interrupted);
    // The user chose the lost folder's own path as its new place (it was put back): the
    // store forgets the loss and opens the database found there at its next call.
    void takeBack();
    static constexpr const char* movedError = "moved";

    // Metadata.
    models::ProjectMeta meta();
    // The metadata as stored, read without opening the store while it is not open yet (its
    // schema is not made and its identity not settled, so it writes nothing): what a list
    // of folders shows before a store's first use. As meta() when it is open, lost, or when
    // meta() would have to write (no id or name stored yet).
    models::ProjectMeta peekMeta();
    void saveMeta(const models::ProjectMeta& meta); // notifies
    // The metadata `change` makes of the stored one, read and written in one transaction that
    // holds the write lock from the read on, so what `change` compared stays true until it is
    // written; only the keys whose values differ are written. `change` gives none to write
    // nothing. Gives what the store holds afterwards; none when `change` gave none. Notifies
    // when something was written.
    std::optional<models::ProjectMeta> updateMeta(
        const std::function<std::optional<models::ProjectMeta>(const models::ProjectMeta&)>& change);
    void setMeta(const QString& key, const QString& value);
    QString metaValue(const QString& key, const QString& fallback = {});

    // Sets.
    QList<models::VideoSet> sets(); // newest first
    std::optional<models::VideoSet> setById(const QString& id);
    void saveSet(const models::VideoSet& set); // an existing set keeps its id and created time
    // The set `change` makes of the stored one, saved with saveSet(); none when there is no
    // such set. A set that `change` gives back unchanged is neither written nor notified.
    std::optional<models::VideoSet> updateSet(const QString& id,
                                              const std::function<models::VideoSet(const models::VideoSet&)>& change);
    // Deletes the set with its videos, placements, log and texts folder. Refused, nothing
    // deleted, while one of its placements is claimed for a post (claimPlacement): gives
    // that placement's id then, none once the set is gone.
    std::optional<QString> deleteSet(const QString& id);

    // Videos.
    QList<models::SetVideo> videos(const std::optional<QString>& setId = std::nullopt);
    // Every video of every set in the order of videos(), in one query with only what a list
    // of sets shows of them: set, vid, kind, order and poster (the rest stays empty).
    QList<models::SetVideo> videoMarks();
    std::optional<models::SetVideo> video(const QString& setId, const QString& vid);
    void saveVideo(const models::SetVideo& video, bool notify = true);
    // Deletes the set's videos whose id `keep` lacks, without notifying; gives how many went.
    int deleteVideosExcept(const QString& setId, const QSet<QString>& keep);

    // Channels.
    QList<models::Channel> channels();
    void saveChannel(const models::Channel& channel);
    // Deletes the channel with its planned placements; refused as deleteSet is while one of
    // them is claimed for a post.
    std::optional<QString> deleteChannel(const QString& id);

    // Placements.
    QList<models::Placement> placements(const PlacementQuery& query = {}); // by time
    qsizetype placementCount(const PlacementQuery& query = {});
    void savePlacement(const models::Placement& placement, bool notify = true);
    // In one transaction: deletes the set's planned placements except those of `keepIds`,
    // then saves the list.
    void replacePlacements(const QString& setId, const QList<models::Placement>& list, const QSet<QString>& keepIds = {});
    void deletePlacement(const QString& id);
    // The posting queue's writes: each changes a placement that still exists and inserts
    // nothing, so a row the plan, a channel deletion or the user removed stays removed.
    // Each gives false when there is no such row.
    // The outcome (status, url, published time, error, attempts, retry time, remote id,
    // post note, what may be out). Releases the posting claim of `run` when it holds one
    // (another run's claim stays); an `upload` given replaces the resumable upload's state
    // (empty: forgets it).
    bool savePlacementOutcome(const models::Placement& placement, const QString& run = {},
                              const std::optional<QString>& upload = std::nullopt);
    // The resumable upload's state.
    bool savePlacementUpload(const QString& id, const QString& upload);
    // Claims a planned placement for a post of `run` in one conditional write: of all
    // programs on this database only one gets it. False when the row is gone, no longer
    // planned or claimed already. The claim stays if the program ends before the outcome.
    bool claimPlacement(const QString& id, const QString& run);
    // Notes on the claim of `run` that a request that can make the post exist goes out now
    // (`sent` names it); false when the claim is no longer that run's.
    bool markPostMayBeOut(const QString& id, const QString& run, const QString& sent);
    // The claimed placements.
    QList<PostingClaim> postingClaims();
    // Ends the claim of `run` on the placement: as the row stands when `error` is empty,
    // else with `error` and no retry time; `sent` replaces what may be out when given.
    // False when the claim is no longer that run's.
    bool endClaim(const QString& id, const QString& run, const QString& error,
                  const std::optional<QString>& sent = std::nullopt);

    // Cloud uploads: only the records this installation made (data::Installation), by remote
    // name. recordUpload notes one as this installation's.
    QHash<QString, UploadRecord> uploads();
    void recordUpload(const QString& remote, const UploadRecord& record);
    qint64 uploadedBytes();
    void forgetUploads();

    // Run log. Control characters of a line (terminal escapes, BEL, bidirectional overrides
    // such as U+202E) are kept as visible escapes ("\x1B", "\u202E": visibleControls).
    void appendLog(const QString& setId, const QStringList& lines);
    static QString visibleControls(const QString& line);
    QList<LogLine> logTailAt(const QString& setId); // newest lines, oldest first

    // Tells the listeners of writes made without notifying (`notify` false) that no
    // notifying write followed.
    void notify();

    // How often an open database is asked whether another program (another copy of the
    // program, a tool) committed to it; such a commit is told as changed().
    static constexpr int outsideCheckMs = 1000;

Q_SIGNALS:
    void changed();
    void lost();

private:
    explicit ProjectStore(QString path);
    void open();
    std::unique_ptr<Database> openDatabase();
    // The tables and columns this version uses, made where missing; skipped when the
    // database holds this schema's stamp and every object and column it stands for.
    void makeSchema(Database& db);
    void migrate(Database& db);
    static models::ProjectMeta metaFrom(const QHash<QString, QString>& values);
    void writePlacement(Database& db, const models::Placement& placement);
    // "SELECT <what> FROM placements" with the query's conditions bound, then the tail.
    Statement selectPlacements(const QString& what, const PlacementQuery& query, const QString& tail);

    // The folder's place: noted once the database is open, checked before each use.
    void noteOpened();
    bool folderInPlace();
    void markLost();
    // The database at the path is another file: closes it and opens the one there (when
    // `present`), notifying changed().
    void readAgain(bool present);
    void dropRetired();

    // The outside commits: SQLite's data_version moves only with other connections' ones.
    void watchOutsideWrites();
    void checkOutsideWrites();

    // The bytes of a set's run log, summed once per open database, then kept up to date.
    qint64& logBytes(const QString& setId);
    qint64 logBytesUpTo(const QString& setId, qint64 seq);
    void trimLogBytes(const QString& setId, qint64& held);

    QHash<QString, qint64> _logBytes;

    QString _path;
    std::unique_ptr<Database> _db;
    std::vector<std::unique_ptr<Database>> _retired; // replaced connections, closed once unused
    std::optional<platform::FileIdentity> _opened; // of project.db when it was opened
    bool _hadFolder = false; // opened once in this run: its folder is never made again
    std::optional<platform::FileIdentity> _folderOpened; // of the folder then, links followed
    QString _realPath;                               // of the folder when it was opened
    bool _lost = false;
    QFileSystemWatcher* _watch = nullptr;
    QTimer* _outsideCheck = nullptr;
    std::optional<Database::ChangeState> _outsideSeen;
    bool _outsideUnknown = false; // the last check failed
};

} // namespace data
