#pragma once
// Who a project is on this machine. A project's id names its cloud folder and the remote
// names of its backup (ProjectMeta::cloudFolder) and keys the machine's records of it (the
// posts it allows, what went out). A project is its folder, known by the folder's file
// identity (platform::folderIdentity), never by a spelling of its path: one folder reached
// through a link, a bind mount or another spelling is one project. A store can come from
// elsewhere: a second checkout or a worktree with its committed data folder, a copy, a store
// committed on another machine, a forged project.db with another project's name and id. So
// the data folder records which folder identity holds which id and where it was last seen
// (project_ids.json), and each store notes the installation that made its id (meta
// "made_by", data::Installation) and the folder it was last opened at (meta "folder").
//
// ensureOwnId() runs at each opening of a store (ProjectStore::open), before anything reads
// the id:
// - the record holds this folder's identity: the folder keeps the recorded id (a store put
//   back or checked out in place, a folder renamed or moved on its disk, another spelling);
//   a store that held another id or came from another installation takes it back;
// - else a store this installation made keeps its id only when no recorded folder has it
//   and it was last opened at this folder; one an older version made (no "made_by") only
//   when that version recorded this folder with the id here: a copy (a new identity) gets an id of its own,
//   and so does a folder whose id belongs to a recorded folder that is away. "Moved" is the
//   record's word only: an absent folder never lends its id to another;
// - a store another installation made (or an older version's this machine did not record)
//   gets an id of its own at its first opening here, and its backup starts in a Disk folder
//   of its own;
// - a store with an id whose first six characters a recorded id of another folder has (one
//   cloud folder name for both) gets an id of its own.
// A fresh id's first six characters no recorded id has; the store forgets this
// installation's upload records (they name another project's remote files; another
// installation's records are never read here: ProjectStore::uploads), and the ids it held stay noted
// (meta "came_with"), so this machine's record of sent posts still knows the copy's posts
// for the original's. Whenever the store was last opened, recorded or says its sets were at
// another path that no longer reaches this folder (renamed or moved while the program was
// closed, a copy), every path it keeps is rebased to the folder (rebasePaths), so every
// set's files are found at the new place without opening each set.
// Without a data folder (AppSettings not loaded) nothing is recorded and the id stays.
//
// Errors: a record that cannot be read counts as empty (logged); one that cannot be written
// is logged, the store's own changes stay. A store that cannot take the folder's note
// (read-only) opens without it; one that cannot take an id of its own does not open. Two
// copies of the program opening one folder at once decide alike.
#include "app/core/platform/file_identity.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace data {

class Database;

// One folder this machine saw, as project_ids.json keeps it.
struct RecordedFolder {
    QString id;
    QString path; // where it was last opened
    std::optional<platform::FileIdentity> identity;
    bool operator==(const RecordedFolder&) const = default;
};

// project_ids.json: the folders by identity, and what an older version kept (path -> id).
struct IdRecord {
    QList<RecordedFolder> folders;
    QMap<QString, QString> byPath;
    // The entry of the folder with `identity`; none when the record has no such entry.
    std::optional<RecordedFolder> of(const std::optional<platform::FileIdentity>& identity) const;
    bool operator==(const IdRecord&) const = default;
};

class ProjectIdentity {
public:
    // The meta key of the folder the store was last opened at.
    static constexpr const char* folderKey = "folder";
    // The meta key of the installation that made the store's id.
    static constexpr const char* madeByKey = "made_by";
    // The meta key of the ids the store held before it got its own, newest first, blank-separated.
    static constexpr const char* cameWithKey = "came_with";
    static constexpr int cameWithKept = 8;

    // Makes the store of `folder` (normalised), whose database `db` has just been opened and
    // migrated, hold an id of this machine's (above). Throws DbError when its writes fail.
    static void ensureOwnId(const QString& folder, Database& db);

    // What cloudFolder() takes of an id: two ids with the same key share a cloud folder
    // whenever the names do.
    static QString cloudKey(const QString& id);

    // The record's file in the data folder.
    static QString recordPath(const QString& dataDir);
    // The record as it stands (with the changes held back): every read of it goes here.
    static IdRecord recorded(const QString& dataDir);
    // Reads the record afresh under the records' lock (another running copy writes it too),
    // lets `change` change it and writes it when it changed: every write of it goes here.
    // While writes are held, `change` is kept (it holds what it needs by value) and applied
    // to the record this run reads; released, the kept changes are made in one write.
    static void updateRecord(const QString& dataDir, const std::function<void(IdRecord&)>& change);

    // Start-up holds the record's writes until the window's first frame: every project the
    // start opens is recorded in one write then, not one write each before that frame.
    static void holdRecordWrites();
    static void releaseRecordWrites();

private:
    static IdRecord readRecord(const QString& dataDir);
    static void writeRecord(const QString& dataDir, const QList<std::function<void(IdRecord&)>>& changes);
};

// In one transaction's statements (the caller holds it): every stored path of a project file
// (a set's folder, a video's file, poster and recipe, an uploaded file) under one of
// `oldRoots` is named under `newRoot` instead.
void rebasePaths(Database& db, const QStringList& oldRoots, const QString& newRoot);

} // namespace data
