#include "app/services/video_texts_save.h"

#include "app/data/busy_retry.h"
#include "app/data/md_texts.h"
#include "app/data/project_store.h"
#include "app/data/failure_reason.h"

using namespace data;

namespace services {

TextsSaved saveVideoTexts(const QString& projectDir, const models::SetVideo& video, bool notify)
{
    ProjectStore& store = ProjectStore::of(projectDir);
    TextsSaved saved;
    QString error;
    saved.fileWritten = MdTexts::write(store.textsDir(), video, &error);
    if (!saved.fileWritten) {
        saved.failure = failureReason(error);
        return saved;
    }
    try {
        const NoBusyWait hurry;
        store.saveVideo(video, notify);
    } catch (const std::exception& e) {
        saved.failure = failureReason(e);
    }
    return saved;
}

void keepVideoTexts(const QString& projectDir, const models::SetVideo& video)
{
    const NoBusyWait hurry;
    ProjectStore::of(projectDir).saveVideo(video);
}

} // namespace services
