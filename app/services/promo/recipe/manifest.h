#pragma once
// The set manifest (manifest.json) as the program reads it, and the helpers that look
// at a set folder's files.
#include "app/models/set_video.h"
#include "app/models/video_set.h"
#include "support/json_text.h"

#include <QHash>
#include <QSet>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace promo {

// The largest manifest.json read; a real one takes a few kilobytes.
inline constexpr qint64 kMaxManifestBytes = 2 << 20;

struct Manifest {
    QString status;
    QString summary;
    QList<models::SetVideo> videos;
    QString plan; // absolute path inside the set folder, or empty
    // Why manifest.json was refused (a file over kMaxManifestBytes); empty otherwise.
    QString error;

    bool done() const { return status == u"done"; }
};

// The manifest of a JSON text; the empty manifest when the text is not a JSON object
// or a video's "duration" or "day" is present and not a number. Every path must lie
// inside the set folder (also after resolving links), else it counts as absent.
// Video ids are unique within the result: a repeated one gets "-2", "-3", ...
Manifest parseManifest(const QString& setId, const QString& setDir, const QByteArray& text);
// manifest.json of the set's folder; the empty manifest when missing, unreadable or not a
// regular file, and the empty manifest with its error (and a log line) when over
// kMaxManifestBytes. Touches the file system and parses: call it off the logic thread.
Manifest readManifest(const models::VideoSet& set);

// The video ids of one set, kept unique: `claim` answers `base` when it is free, else the
// first free of base-2, base-3, ..., and takes it. Each base remembers where its search
// stopped, so many videos of one base cost time linear in their number.
class VidNames {
public:
    void take(const QString& vid) { _taken.insert(vid); }
    QString claim(const QString& base);

private:
    QSet<QString> _taken;
    QHash<QString, int> _nextSuffix; // per base: every suffix below it is taken
};

// A path value of the manifest or a recipe: inside `setDir` (the folder itself does
// not count), also with links resolved; else empty.
QString setPathInside(const QString& setDir, const QString& value);

// Absolute paths of the regular files (no folders, no links, no pipes) directly in `folder`
// (inside `setDir`, reached without links leading out) that pass `filter`, sorted by plain
// text comparison; empty when the folder does not exist or is refused. Partial files (see
// isPartialFile) are never among them.
QStringList filesIn(const QString& setDir, const QString& folder, const std::function<bool(const QString&)>& filter);
bool isVideoFile(const QString& path);
// Whether the file's name is the hidden one a render or an export writes before its file is
// whole, ".<name>.tmp" or ".<name>.tmp.<suffix>" (partial_files.h): a file still being
// written, or one a killed job left.
bool isPartialFile(const QString& path);
bool isImageFile(const QString& path);

// The first image beside the video (same name, .png/.jpg/.jpeg/.webp) that is a regular
// file inside `setDir`; a link there counts as absent.
QString posterBeside(const QString& setDir, const QString& videoPath);

// The JSON of a recipe file inside `setDir`, read through the guarded door within the
// recipe cap; nullopt when refused or not JSON.
std::optional<support::Json> readRecipeJson(const QString& setDir, const QString& path);

// Normalised output path -> recipe file, from recipe.json / *.recipe.json files under
// work/ (and up to three levels of subfolders); the first recipe found wins.
QHash<QString, QString> findRecipes(const QString& setDir);

// A number that changes when the set folder's relevant files change.
qint64 setDirStamp(const QString& setDir);

} // namespace promo
