#pragma once
// The program's own data folder (AppSettings::dataDir) and the folders inside it where the
// program keeps its records (publish/, bin/, the set queue). It is the one writer of those
// records: every file the program writes there goes through here. Its folder is made
// first, below the data folder, and no folder on the way may lead out of it through a
// link, so a fresh install writes each record at its first chance.
//
// Every record is one writer's at a time: a write, and a read-merge-write (update), runs
// under the lock of the records (core::RecordLock, records.lock in the data folder; for a
// folder outside it, a test's, in the record's own folder), across threads and running
// copies of the program, so no copy writes over what another wrote since it read.
//
// Errors: nothing throws; false, with `error` saying why (the lock kept by another copy
// past its deadline, a link or a folder at the record's name, a read-only folder, a full
// disk).
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace core::data_folder {

// Makes `folder` when it is missing: the data folder or a folder inside it, made below the
// data folder (made again when it went since the start); any other folder (a test's)
// below its nearest existing parent.
bool make(const QString& folder, QString* error = nullptr);
// The folder whose records.lock guards the record at `path`: the data folder when the
// record lies inside it, else the record's own folder.
QString lockFolderOf(const QString& path);
// Writes `data` whole to `path` (support::writeAtomic) once its folder is made, under the
// records' lock.
bool write(const QString& path, const QByteArray& data, QString* error = nullptr);
// A read-merge-write of the record at `path`: under the records' lock, `merged` reads what
// the file holds now (any reader; the lock keeps other writers out until it returns) and
// gives the whole to write, or none to write nothing (true). The way every record that two
// copies may change is written, e.g. the record of project ids:
//   data_folder::update(ProjectIdentity::recordPath(dataDir), [&]() -> std::optional<QByteArray> {
//       QMap<QString, QString> record = readRecord(dataDir); // as the file holds it now
//       ... apply this call's change to `record` ...
//       return recordText(record);
//   }, &error);
bool update(const QString& path, const std::function<std::optional<QByteArray>()>& merged, QString* error = nullptr);

} // namespace core::data_folder
