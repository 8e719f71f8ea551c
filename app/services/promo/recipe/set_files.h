#pragma once
// The files of a set that the program hands on: posts, uploads and the backup take them,
// ffmpeg is given them. Each must be a regular file inside the set's folder, reached from the
// project folder through the guarded door (support/link_guard.h) without leaving the project,
// and of the kind the step takes. A path that names anything else, a file elsewhere included
// (an older version let one be named), is refused with the reason, in the interface language.
#include <QString>
#include <memory>

class QFile;

namespace promo {

enum class SetFileKind {
    any,   // a regular file of the set (ffmpeg, given it with MediaTools::input, checks the rest)
    video, // named as a video (isVideoFile) and holding an mp4/mov or matroska/webm container
    image, // named as an image (isImageFile) and holding a PNG, JPEG or WebP picture
};

// `path` (a relative one joined to `setDir`) when it is a file of `kind` of the set whose
// folder is `setDir`; empty, with `error` saying why, when it is empty, lies outside the
// folder, is reached through a link leading out of the project, is no regular file, or is not
// of the kind by its name and first bytes.
QString setFileOf(const QString& setDir, const QString& path, SetFileKind kind, QString* error = nullptr);

// The file setFileOf takes, opened for reading through the door (support::openInside), for
// a reader in this process; null, with `error` saying why, when setFileOf refuses it.
std::unique_ptr<QFile> openSetFile(const QString& setDir, const QString& path, SetFileKind kind,
                                   QString* error = nullptr);

// The set folder that `path` lies in by its shape, <project>/.clipforgenorvik/sets/<id>/...;
// empty when it lies in none. For a file that comes without its set (a poster to show).
QString setDirOf(const QString& path);

} // namespace promo
