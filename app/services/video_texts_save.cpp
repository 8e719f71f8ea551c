/*
 * Writes a video's texts to their file and to the project's database row. Both saving paths first
 * merge the texts into the row as stored now, so fields changed elsewhere survive. saveVideoTexts
 * reports failures of either write in its result, while keepVideoTexts lets exceptions reach its
 * caller.
 */
#include "app/services/video_texts_save.h"

#include "app/data/busy_retry.h"
#include "app/data/md_texts.h"
#include "app/data/project_store.h"
#include "app/data/failure_reason.h"

using namespace data;

namespace services {

namespace {

// The row to write: the stored one with the texts of `video`.
models::SetVideo rowToWrite(ProjectStore& store, const models::SetVideo& video)
{
    const std::optional<models::SetVideo> stored = store.video(video.setId, video.vid);
    return stored ? withTextsOf(*stored, video) : video;
}

} // namespace

models::SetVideo withTextsOf(models::SetVideo row, const models::SetVideo& texts)
{
    // A text field added to SetVideo must be listed here too, or saving drops its edits and
    // sameTexts overlooks them.
    row.title = texts.title;
    row.description = texts.description;
    row.tags = texts.tags;
    row.pinned = texts.pinned;
    row.hook = texts.hook;
    row.posts = texts.posts;
    row.edited = texts.edited;
    return row;
}

bool sameTexts(const models::SetVideo& a, const models::SetVideo& b)
{
    // Puts a's texts into a copy of b: if that changes nothing, the texts were equal, whatever the
    // other fields hold.
    return withTextsOf(b, a) == b;
}

TextsSaved saveVideoTexts(const QString& projectDir, const models::SetVideo& video, bool notify)
{
    return saveVideoTexts(ProjectStore::of(projectDir), video, notify);
}

TextsSaved saveVideoTexts(ProjectStore& store, const models::SetVideo& video, bool notify)
{
    TextsSaved saved;
    QString error;
    saved.fileWritten = MdTexts::write(store.textsDir(), video, &error);
    // Returning here leaves the row untouched when the file could not be written.
    if (!saved.fileWritten) {
        saved.failure = failureReason(error);
        return saved;
    }
    try {
        // Covers the read inside rowToWrite as well as the save.
        const NoBusyWait hurry;
        store.saveVideo(rowToWrite(store, video), notify);
    } catch (const std::exception& e) {
        // fileWritten stays true here, so a failure beside it means that just the row is behind.
        saved.failure = failureReason(e);
    }
    return saved;
}

void keepVideoTexts(const QString& projectDir, const models::SetVideo& video)
{
    const NoBusyWait hurry;
    ProjectStore& store = ProjectStore::of(projectDir);
    store.saveVideo(rowToWrite(store, video));
}

} // namespace services
