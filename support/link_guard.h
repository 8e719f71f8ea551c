#pragma once
// Reads, scans, writes and deletes that stay inside the folder they belong to: a link
// planted inside (by a cloned repository, an agent's shell) must not lead them elsewhere,
// and a FIFO, a device or a huge file must not hold them. The root itself may be reached
// through a link; below it every folder is opened relative to the one before (openat
// without following links), so swapping a folder for a link meanwhile leads nowhere, and a
// folder link is followed only when its real path lies inside the root. A file itself is
// never taken through a link: a link at its name counts as absent. An empty root reaches
// nothing: every call with it is refused. Refusals other than a missing file are logged
// (category clipforge.files) with their path. The error texts are in the language
// support::pick chooses (texts_language.h).
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QFile;

namespace support {

// Size caps of the files read whole, by kind.
namespace readCap {
inline constexpr qint64 text = 4 << 20;      // a video's texts, a plan
inline constexpr qint64 recipe = 4 << 20;    // an edit recipe
inline constexpr qint64 stateFile = 16 << 20; // queue.json, channels.json and the like
inline constexpr qint64 settings = 1 << 20;  // the settings file
} // namespace readCap

// The whole regular file at `path` inside `root`, at most `cap` bytes; nullopt, with
// `error` saying why, when it is missing, a link, not a regular file (opened without
// blocking, so a FIFO is refused at once), larger than `cap`, or lies outside the root.
// `overCap` (when given) tells a file refused for its size.
std::optional<QByteArray> readInside(const QString& root, const QString& path, qint64 cap, QString* error = nullptr,
                                     bool* overCap = nullptr);

// Whether `path` is a regular file inside `root` reached as readInside reaches it: the
// check made before a path is handed to another program (ffmpeg) or uploaded. The file is
// looked at, not opened.
bool regularInside(const QString& root, const QString& path, QString* error = nullptr);

// The file opened for reading (unbuffered) as readInside opens it, no size cap; null, with
// `error` saying why, when readInside would refuse it.
std::unique_ptr<QFile> openInside(const QString& root, const QString& path, QString* error = nullptr);

// The regular files directly in `folder` (inside `root`), absolute paths in native
// separators, sorted; links and anything else are skipped (and logged). Empty when the
// folder is missing or refused.
QStringList filesInside(const QString& root, const QString& folder);

// One entry of a folder as it stands: nothing at its name is followed.
struct FolderEntry {
    enum class Kind { file, folder, link, other };
    QString path; // absolute, native separators
    Kind kind = Kind::other;
    qint64 size = 0;
    qint64 modifiedMs = 0; // since the epoch
};

// Every entry directly in `folder` (inside `root`, reached as filesInside reaches it),
// sorted by path; empty when the folder is missing or refused.
QList<FolderEntry> entriesInside(const QString& root, const QString& folder);

// Whether `name` can be one component of a path: not empty, not "." or "..", without "/",
// "\" or NUL, at most 255 bytes as the file system stores it. A name read from stored data
// (a set's id, a video's id) names a folder or a file only when it is one.
bool isOneName(const QString& name);

// The error text of a refused read whose file does not exist.
QString missingFileError(const QString& path);
// The error texts of a file that is a link, and of a folder that cannot be made, for the
// reads and the writes alike.
QString linkedFileError(const QString& path);
QString folderNotCreatedError(const QString& folder);

// True when `path` itself is a symbolic link (dangling or not) or, on Windows, a reparse
// point; nothing is followed.
bool isLink(const QString& path);

// Checks the folders from `root` down to `folder`: `folder` must be `root` or lie inside
// it, and every folder on the way that exists must resolve inside root's real path (a
// link whose target stays inside is followed). With `create` the missing ones are made.
// False, with `error` saying why, when a folder leaves the root or cannot be made.
bool confineFolder(const QString& root, const QString& folder, bool create, QString* error = nullptr);

#ifndef Q_OS_WIN
// `folder` (root or inside it) opened as a descriptor (O_DIRECTORY, close-on-exec), reached
// from `root` as confineFolder checks it, the missing folders made with `create`; -1, with
// `error` saying why, when that is refused or fails (errno then the system's reason: ENOENT
// for a folder that is missing, ELOOP for a link leading out). The caller closes it.
int openFolderInside(const QString& root, const QString& folder, bool create, QString* error = nullptr);
#endif

// Whether removeTree(folder, root) may go ahead: false, with `error` saying why, when
// `folder` is a link or not a folder, lies outside `root`, or a folder on the way leaves
// the root. True also when nothing stands at `folder`.
bool removableTree(const QString& folder, const QString& root, QString* error = nullptr);

// Deletes `folder` with everything in it, entering no link: a link found inside is
// removed as a link and its target stays. Refused as removableTree refuses; true when
// nothing stood there.
bool removeTree(const QString& folder, const QString& root, QString* error = nullptr);

} // namespace support
