#pragma once
// One placement together with what posting it needs (its project folder, channel, video
// and set), and the snapshot the posting views show of the publish queue.
#include "app/models/channel.h"
#include "app/models/placement.h"
#include "app/models/set_video.h"
#include "app/models/video_set.h"
#include "app/services/publish/publish_types.h"
#include "app/services/publish/queue/post_life.h"

#include <QList>
#include <QString>
#include <chrono>
#include <optional>
#include <utility>

namespace publish {

struct PublishJob {
    QString projectDir;
    models::Placement placement;
    models::Channel channel;
    models::SetVideo video;
    std::optional<models::VideoSet> set; // none when the set record is missing
    // The post's life while the queue holds it (post_life.h): its outcome waits for the
    // store, or it runs; none otherwise (the placement is as its store row says).
    std::optional<PostLife> life;
    // A planned post the project's folder brought that waits for the user's allowance
    // (held_posts.h); set in the overview's lists.
    bool held = false;

    // The post's key (PostLife::keyOf).
    QString key() const { return PostLife::keyOf(projectDir, placement.id); }
    // What the publisher is given for this job; the text is the channel platform's.
    PublishItem item() const;

    bool operator==(const PublishJob&) const = default;
};

struct PublishOverview {
    std::optional<PublishJob> current;
    QList<PublishJob> queued;
    QList<PublishJob> attention; // an error, or missed
    QList<PublishJob> next;      // planned, not more than 30 minutes late (a held one marked `held`)
    QList<PublishJob> uploaded;  // scheduled without an error
    QList<PublishJob> published; // out in the last 7 days, newest first

    // queued, plus 1 while a job runs.
    int active() const { return int(queued.size()) + (current ? 1 : 0); }
    // Channel label to the number of jobs, the running one first, then the queued ones
    // in queue order; labels in the order they first appear.
    QList<std::pair<QString, int>> destinations() const;
};

// The running upload's pace.
struct PublishSpeed {
    std::chrono::seconds left;
    double bytesPerSecond = 0;
};

} // namespace publish
