#pragma once
// One planned appearance of a video on a channel. An immutable value saved through the
// project store.
#include "app/models/placement_status.h"
#include "app/models/text_map.h"
#include "support/json_text.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace models {

struct Placement {
    QString id;
    QString setId;
    QString vid;
    QString channelId;
    QDateTime at;
    PlacementStatus status = PlacementStatus::planned;
    QString url;
    QString note;
    std::optional<QDateTime> publishedAt;
    QString error;
    int attempts = 0;
    std::optional<QDateTime> retryAt;
    QString remoteId;
    QString pubNote;
    QString upload; // JSON text of a resumable upload's state; empty when none
    // While the placement is planned: what of an earlier post may already be out on the
    // platform (the request past which the post may exist: its key, post_words.h), so that
    // posting it again is the user's decision; empty when nothing may be. Written only by
    // the posting queue.
    QString sent;

    // {"id","set_id","vid","channel_id","at","status"} and "url", "note" when not empty.
    support::Json toJson() const;
    // `upload` as a map of texts; empty when it is empty, not JSON or not an object.
    TextMap uploadState() const;

    bool operator==(const Placement&) const = default;
};

} // namespace models

// Its members move as their bytes do: a list of thousands grows by reallocating, not by
// moving each placement.
Q_DECLARE_TYPEINFO(models::Placement, Q_RELOCATABLE_TYPE);
