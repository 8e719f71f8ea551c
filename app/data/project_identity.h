#pragma once
// Who a project is on this machine. A project's id names its cloud folder and the remote
// names of its backup (ProjectMeta::cloudFolder) and keys the machine's records of it (the
// posts it allows, what went out). A store can come from elsewhere: a second checkout or a
// worktree with its committed data folder, a copy, a forged project.db with another
// project's name and id. So the id a store holds is taken only when no other folder of this
// machine is that project; the data folder records which folder holds which id
// (project_ids.json) and each store the folder it was made for (meta "folder").
//
// ensureOwnId() runs at each opening of a store (ProjectStore::open), before anything reads
// the id:
// - the folder is recorded with the store's id: it stays;
// - another recorded folder has the id and no longer holds a store with it: the project
//   moved here and keeps its id; the record follows it;
// - another recorded folder holds a store with the id, a recorded id of another folder
//   begins with the same six characters (one cloud folder name for both), or the store was
//   made for another folder that this machine does not record with the id: the folder gets
//   an id of its own, whose first six characters no recorded id has, and the store forgets
//   the upload records it came with (they name another project's remote files); the ids it
//   came with stay noted (meta "came_with"), so this machine's record of sent posts still
//   knows the copy's posts for the original's.
// A store without an id gets one as above; one without a folder (made by an earlier
// version) is taken as made for its own. Without a data folder (AppSettings not loaded)
// nothing is recorded and the id stays as stored.
//
// Errors: a record that cannot be read counts as empty (logged); one that cannot
// be written is logged, the store's own changes stay. A store that cannot take the folder's
// note (read-only) opens without it; one that cannot take an id of its own does not open. Two copies of the program opening one
// folder at once decide alike; two opening a copy and its original at once may record
// either first.
#include <QMap>
#include <QString>

namespace data {

class Database;

class ProjectIdentity {
public:
    // The meta key of the folder the store was made for.
    static constexpr const char* folderKey = "folder";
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
    // Folder -> id, as recorded in the data folder.
    static QMap<QString, QString> recorded(const QString& dataDir);
};

} // namespace data
