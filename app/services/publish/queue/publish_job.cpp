/*
 * Turns a queued job into the flat item a publisher receives, and counts the running and queued
 * jobs by channel label. Neither changes the job or the snapshot.
 */
#include "app/services/publish/queue/publish_job.h"

#include "app/services/promo/recipe/set_files.h"
#include "app/services/publish/queue/upload_seal.h"

using namespace models;

namespace publish {

PublishItem PublishJob::item() const
{
    PublishItem out;
    out.placementId = placement.id;
    out.projectDir = projectDir;
    out.setDir = set ? set->dir : QString();
    const QString videoTitle = video.title.isEmpty() ? video.vid : video.title;
    out.label = set && !set->title.isEmpty() ? set->title + QStringLiteral(" · ") + videoTitle : videoTitle;
    // Only the video hands over a slot for its error; a poster that cannot be used leaves no
    // message in the item.
    out.file = promo::setFileOf(out.setDir, video.file, promo::SetFileKind::video, &out.fileError);
    out.poster = promo::setFileOf(out.setDir, video.poster, promo::SetFileKind::image);
    out.isShort = video.kind == VideoKind::short_;
    out.duration = video.duration;
    out.publishAt = placement.at;
    out.title = video.title;
    out.description = video.textFor(channel.platform);
    out.hashtags = video.hashtags();
    out.tags = video.tags;
    // Opened with the same placement id that PublishQueue::post() seals the state with.
    out.upload = UploadSeal::instance().opened(placement.id, placement.upload);
    out.repost = !placement.sent.isEmpty();
    return out;
}

QList<std::pair<QString, int>> PublishOverview::destinations() const
{
    QList<std::pair<QString, int>> out;
    auto count = [&out](const PublishJob& job) {
        const QString label = job.channel.label();
        // A linear search keeps the labels in order of first appearance: running A, then queued B
        // and A, gives A 2, B 1.
        for (auto& [text, n] : out)
            if (text == label) {
                ++n;
                return;
            }
        out.append({label, 1});
    };
    if (current)
        count(*current);
    for (const PublishJob& job : queued)
        count(job);
    return out;
}

} // namespace publish
