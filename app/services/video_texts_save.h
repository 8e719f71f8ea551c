#pragma once
// Saving a video's texts: its texts file under the project's texts/ folder, then its row.
// The row is written inside a NoBusyWait: a database another program holds refuses at once,
// so the window never waits for it and the edits stay to be saved again.
#include "app/models/set_video.h"

#include <QString>
#include <optional>

namespace services {

struct TextsSaved {
    bool fileWritten = false;       // the texts file holds the video's texts now
    std::optional<QString> failure; // why the file or the row was not written
};

// Writes the texts file, then the row.
TextsSaved saveVideoTexts(const QString& projectDir, const models::SetVideo& video, bool notify = true);
// Writes the row only, for texts just read from the file.
void keepVideoTexts(const QString& projectDir, const models::SetVideo& video);

} // namespace services
