#pragma once
// The safe opener of a set's video files, for every screen that offers "open the video".
// A path from a manifest, a recipe or the database is outside input: only a video file
// (isVideoFile) of the set that is one (promo::setFileOf: a video inside the set folder,
// reached from the project folder without leaving it) is handed to its default program; anything else inside the set
// (a script, a missing file) is only revealed in the file manager, never opened, and a path
// elsewhere is neither.
#include <QString>

class QWidget;

namespace ui {

// Opens or reveals `path` of the set in `setDir` without waiting (or, for a path elsewhere,
// does nothing); `context` is the screen whose notice shows a failure (none when it is gone).
void openVideoFile(QWidget* context, const QString& setDir, const QString& path);

// Whether openVideoFile opens `path` (true) or only reveals it (false).
bool opensAsVideo(const QString& setDir, const QString& path);

} // namespace ui
