#include "app/services/publish/queue/publish_rows.h"

#include "app/core/local_times.h"
#include "app/data/project_store.h"

using namespace models;

namespace publish {

namespace {

// The rows of a read with `keep`, by the store's folder, and the database as they were read.
struct KeptRows {
    data::Database::ChangeState state;
    RowsToRead reading;
    ProjectRows rows;
};

QHash<QString, KeptRows>& keptRows()
{
    static QHash<QString, KeptRows> kept; // read on the interface thread only, as the stores are
    return kept;
}

// Whether rows read as `had` hold everything a read as `wanted` takes.
bool holds(const RowsToRead& had, const RowsToRead& wanted)
{
    if (wanted.claims && !had.claims)
        return false;
    if (!had.outSince)
        return true;
    return wanted.outSince && *had.outSince <= *wanted.outSince;
}

ProjectRows readRows(data::ProjectStore& store, const QString& projectDir, const RowsToRead& reading)
{
    const core::LocalTimes::Span span; // one zone look-up for all of the project's times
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
    rows.placements = store.placements(data::PlacementQuery{.outSince = reading.outSince});
    if (reading.claims)
        for (const data::PostingClaim& claim : store.postingClaims())
            rows.claimed.insert(claim.id);
    return rows;
}

} // namespace

ProjectRows ProjectRows::read(const QString& projectDir, const RowsToRead& reading)
{
    data::ProjectStore& store = data::ProjectStore::of(projectDir);
    if (!reading.keep)
        return readRows(store, projectDir, reading);
    // The state is taken before the reads, so a write during them is seen by the next read.
    data::Database& db = store.db();
    const data::Database::ChangeState state = db.changeState();
    const auto kept = keptRows().constFind(store.path());
    if (kept != keptRows().constEnd() && kept->state == state && holds(kept->reading, reading) && !db.inTransaction()) {
        ProjectRows rows = kept->rows;
        rows.projectDir = projectDir;
        return rows;
    }
    ProjectRows rows = readRows(store, projectDir, reading);
    if (db.inTransaction()) // its rows may yet be rolled back
        keptRows().remove(store.path());
    else
        keptRows().insert(store.path(), KeptRows{state, reading, rows});
    return rows;
}

PublishJob ProjectRows::job(const Row& row) const
{
    const auto set = sets.constFind(row.placement->setId);
    return PublishJob{projectDir, *row.placement, *row.channel, *row.video,
                      set == sets.constEnd() ? std::nullopt : std::optional<VideoSet>(*set)};
}

} // namespace publish
