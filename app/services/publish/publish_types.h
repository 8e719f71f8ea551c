#pragma once
// The values that travel between the publish queue and the platform publishers: the
// channel's public connection (PublishTarget), one post (PublishItem), the outcome of
// a post or look-up (PublishResult) and of a connection check (CheckResult).
#include "app/models/text_map.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace net {
class CallStop;
}

namespace publish {

class PostGate;

struct PublishTarget {
    models::TextMap conn; // a copy of the channel's connection map
    // Ends the post's request in flight (the queue's Remove and Pause); none outside a post.
    net::CallStop* stop = nullptr;
    // Where the post's requests that can make it exist go through (post_gate.h); none
    // outside the queue's post.
    PostGate* gate = nullptr;
    bool operator==(const PublishTarget&) const = default;
};

// Immutable; withAt gives a copy with another time.
struct PublishItem {
    QString placementId;
    QString projectDir;
    QString setDir;   // empty when the set record is missing
    QString label;    // set title and video title (or vid), joined by " · "
    QString file;     // full path of the video file
    QString fileError; // why `file` is empty: the stored one is no video file of the set
    QString poster;   // full path of the poster; may be empty
    bool isShort = false;
    double duration = 0; // seconds; 0 when not measured
    QDateTime publishAt;
    QString title;
    QString description; // the video's text for the channel's platform
    QString hashtags;
    QStringList tags;
    models::TextMap upload; // state of an unfinished resumable upload; empty when none
    // The user chose to post it again although an earlier attempt may have put it out
    // (Placement::sent): a publisher that can ask the platform whether it holds that post
    // asks first; none starts over from a state the earlier attempt may have used.
    bool repost = false;

    PublishItem withAt(const QDateTime& time) const;
    bool operator==(const PublishItem&) const = default;
};

struct PublishResult {
    QString url;
    QString videoId;        // stored as the placement's remoteId
    bool scheduled = false; // taken but not out yet (the platform's own time, or a draft)
    QString note;
    bool operator==(const PublishResult&) const = default;
};

struct CheckResult {
    QString message; // what the connection reaches
    models::TextMap fields;  // facts the check found, added to the connection map
    bool operator==(const CheckResult&) const = default;
};

} // namespace publish
