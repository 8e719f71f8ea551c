#pragma once
#include <QByteArray>
#include <QString>

namespace support {

// The error text of a write that failed for lack of space (the disk or the quota is full).
// English in either language: callers recognise a full disk by it (and name it to the user
// in the interface's language); the other error texts are in the language support::pick
// chooses (texts_language.h).
QString diskFullError();

// Writes `data` whole: to `path` + ".tmp", flushed, then renamed over `path`.
// Whatever stands at the ".tmp" name is removed first (a link as a link) and the
// temporary file is created new, never through a link; a `path` that is a link is
// refused. With `root`, the folders below it down to the file's are made when missing and
// none may resolve outside it (see confineFolder); the root itself is never made, so a
// write into a project, set or data folder that was moved or deleted fails and makes
// nothing at the old path. Without a root the parent folder is made.
// The file's folder is opened once and the temporary file is created and renamed in that
// open folder, so a folder swapped for a link meanwhile leads the write nowhere else.
// Writes in one folder take turns (a lock on the open folder), so two writers of one file,
// in two threads or two programs, never meet at its ".tmp" name.
// On failure the old file is left as it was, the temporary file is removed, and `error`
// (when given) says why: diskFullError() when the disk is full.
bool writeAtomic(const QString& path, const QByteArray& data, QString* error = nullptr, const QString& root = {});
bool writeAtomic(const QString& path, const QString& text, QString* error = nullptr, const QString& root = {});

// Moves the file at `path` to `path` + ".unreadable" (an earlier one there is replaced): a
// state file the program cannot read is kept for the user instead of being overwritten by
// the next write of that file. False, with `error` saying why, when the move fails.
bool setAside(const QString& path, QString* error = nullptr);

// Renames `from` over `to` in one step (an existing `to` is replaced); false when that
// fails, `to` then left as it was and `error` (when given) saying why.
bool replaceFile(const QString& from, const QString& to, QString* error = nullptr);

} // namespace support
