#pragma once
// Saving a video's texts: its texts file under the project's texts/ folder, then its row.
// The row is written inside a NoBusyWait: a database another program holds refuses at once,
// so the window never waits for it and the edits stay to be saved again.
#include "app/models/set_video.h"

#include <QString>
#include <optional>

namespace data {
class ProjectStore;
}

namespace services {

struct TextsSaved {
    bool fileWritten = false;       // the texts file holds the video's texts now
    std::optional<QString> failure; // why the file or the row was not written
};

// A row's texts (title, description, tags, pinned comment, hook, posts and the edited
// flag) are the only fields these writes take from `video`: every other field is the
// stored row's as it stands at the write, so a file, poster or recipe another window or a
// render changed since the screen read the row is never written back. A row that is gone
// is written as given.
//
// Writes the texts file, then the row.
TextsSaved saveVideoTexts(const QString& projectDir, const models::SetVideo& video, bool notify = true);
// The same through `store` (a store apart from the program's own: another copy's).
TextsSaved saveVideoTexts(data::ProjectStore& store, const models::SetVideo& video, bool notify = true);
// Writes the row only, for texts just read from the file.
void keepVideoTexts(const QString& projectDir, const models::SetVideo& video);
// `row` with the texts of `texts`.
models::SetVideo withTextsOf(models::SetVideo row, const models::SetVideo& texts);
// Whether the two rows hold the same texts.
bool sameTexts(const models::SetVideo& a, const models::SetVideo& b);

} // namespace services
