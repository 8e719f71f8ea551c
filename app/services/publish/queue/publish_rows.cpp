#include "app/services/publish/queue/publish_rows.h"

#include "app/core/local_times.h"
#include "app/data/project_store.h"

using namespace models;

namespace publish {

ProjectRows ProjectRows::read(const QString& projectDir)
{
    const core::LocalTimes::Span span; // one zone look-up for all of the project's times
    data::ProjectStore& store = data::ProjectStore::of(projectDir);
    ProjectRows rows;
    rows.projectDir = projectDir;
    for (Channel& channel : store.channels())
        rows.channels.insert(channel.id, std::move(channel));
    QList<SetVideo> videos = store.videos();
    rows.videos.reserve(videos.size());
    for (SetVideo& video : videos)
        rows.videos.insert({video.setId, video.vid}, std::move(video));
    for (VideoSet& set : store.sets())
        rows.sets.insert(set.id, std::move(set));
    rows.placements = store.placements();
    for (const data::PostingClaim& claim : store.postingClaims())
        rows.claimed.insert(claim.id);
    return rows;
}

PublishJob ProjectRows::job(const Row& row) const
{
    const auto set = sets.constFind(row.placement->setId);
    return PublishJob{projectDir, *row.placement, *row.channel, *row.video,
                      set == sets.constEnd() ? std::nullopt : std::optional<VideoSet>(*set)};
}

} // namespace publish
