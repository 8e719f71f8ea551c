#pragma once
// Writes and deletes that stay inside the folder they belong to: a link planted inside
// (by a cloned repository, an agent's shell) must not lead them elsewhere. The root
// itself may be reached through a link; what lies below it is checked.
#include <QString>

namespace support {

// True when `path` itself is a symbolic link (dangling or not) or, on Windows, a reparse
// point; nothing is followed.
bool isLink(const QString& path);

// Checks the folders from `root` down to `folder`: `folder` must be `root` or lie inside
// it, and every folder on the way that exists must resolve inside root's real path (a
// link whose target stays inside is followed). With `create` the missing ones are made.
// False, with `error` saying why, when a folder leaves the root or cannot be made.
bool confineFolder(const QString& root, const QString& folder, bool create, QString* error = nullptr);

// Whether removeTree(folder, root) may go ahead: false, with `error` saying why, when
// `folder` is a link or not a folder, lies outside `root`, or a folder on the way leaves
// the root. True also when nothing stands at `folder`.
bool removableTree(const QString& folder, const QString& root, QString* error = nullptr);

// Deletes `folder` with everything in it, entering no link: a link found inside is
// removed as a link and its target stays. Refused as removableTree refuses; true when
// nothing stood there.
bool removeTree(const QString& folder, const QString& root, QString* error = nullptr);

} // namespace support
