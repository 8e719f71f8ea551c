#pragma once
// The rows of one project that the publish queue's reads join: its channels, videos and
// sets by key and its placements in time order. A read makes a job only of the rows it
// keeps (a tick the few it enqueues, an overview those it lists), and each of those once:
// copying every placement's video, set and channel into a job cost more than reading them.
#include "app/services/publish/queue/publish_job.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <optional>
#include <utility>

namespace publish {

// What a read of a project's rows takes of its placements and claims: every placement, or
// only those still to go or out since `outSince` (data::PlacementQuery); the posting claims
// unless `claims` is false. With `keep` the rows read are kept, and a later read with `keep`
// takes them again while the project's database is unchanged (no write of this program or
// another since, no transaction open) and they hold all it asks for.
struct RowsToRead {
    std::optional<QDateTime> outSince;
    bool claims = true;
    bool keep = false;
};

struct ProjectRows {
    // A placement whose channel and video exist, with them.
    struct Row {
        const models::Placement* placement;
        const models::Channel* channel;
        const models::SetVideo* video;
    };

    QString projectDir;
    QHash<QString, models::Channel> channels;                      // by id
    QHash<std::pair<QString, QString>, models::SetVideo> videos;   // by set id and vid
    QHash<QString, models::VideoSet> sets;                         // by id
    QList<models::Placement> placements;                           // in time order
    QSet<QString> claimed;                                         // ids claimed for a post

    // The project's rows from its store (the folder must be a project).
    static ProjectRows read(const QString& projectDir, const RowsToRead& reading = {});

    // `visit(row)` for every placement whose channel and video exist, in time order.
    template <class Visit>
    void forEach(Visit&& visit) const
    {
        for (const models::Placement& p : placements) {
            const auto channel = channels.constFind(p.channelId);
            const auto video = videos.constFind({p.setId, p.vid});
            if (channel != channels.constEnd() && video != videos.constEnd())
                visit(Row{&p, &*channel, &*video});
        }
    }

    PublishJob job(const Row& row) const;
};

} // namespace publish
