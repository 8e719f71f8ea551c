#pragma once
// The program's own data folder (AppSettings::dataDir) and the folders inside it where the
// program keeps its records (publish/, bin/, the set queue). Every file the program writes
// there goes through here: its folder is made first, below the data folder, and no folder on
// the way may lead out of it through a link, so a fresh install writes each record at its
// first chance.
//
// Errors: nothing throws; false, with `error` saying why.
#include <QByteArray>
#include <QString>

namespace core::data_folder {

// Makes `folder` when it is missing: the data folder or a folder inside it, made below the
// data folder (made again when it went since the start); any other folder (a test's)
// below its nearest existing parent.
bool make(const QString& folder, QString* error = nullptr);
// Writes `data` whole to `path` (support::writeAtomic) once its folder is made.
bool write(const QString& path, const QByteArray& data, QString* error = nullptr);

} // namespace core::data_folder
