#pragma once
// The safe opener of a set's video files, for every screen that offers "open the video".
// A path from a manifest, a recipe or the database is outside input: only a video file
// (isVideoFile) inside the set folder (setPathInside) is handed to its default program;
// anything else (a script, a file outside the set, a missing file) is only revealed in
// the file manager, never opened.
#include <QString>

class QWidget;

namespace ui {

// Opens or reveals `path` of the set in `setDir` without waiting; `context` is the screen
// whose notice shows a failure (none when it is gone).
void openVideoFile(QWidget* context, const QString& setDir, const QString& path);

// Whether openVideoFile opens `path` (true) or only reveals it (false).
bool opensAsVideo(const QString& setDir, const QString& path);

} // namespace ui
