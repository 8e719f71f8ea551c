#pragma once
// One video of a set. An immutable value: change a copy and save it through the store.
#include "app/models/text_map.h"
#include "app/models/video_kind.h"
#include "support/json_text.h"

#include <QString>
#include <QStringList>

namespace models {

struct SetVideo {
    QString setId;
    QString vid;
    VideoKind kind = VideoKind::main;
    int ord = 0;
    QString file;
    QString poster;
    QString recipe;
    double duration = 0;
    QString title;
    QString description;
    QStringList tags;
    QString hook;
    QString pinned;
    int day = 0;
    QString time; // "HH:MM"; empty: the channel's default time for the kind
    QStringList platforms;
    TextMap posts; // post text per platform key
    QString note;
    bool edited = false;

    // "#tag" per tag with white space and "#" removed, empty tags dropped, joined by spaces.
    QString hashtags() const;
    // Title, description and hashtags, each when not empty, joined by a blank line.
    QString fullText() const;
    // The post of the platform when there is an entry (even an empty one), else the description.
    QString textFor(const QString& platform) const;
    // The cloud index form (without set id, files, note or edited flag).
    support::Json toJson() const;

    bool operator==(const SetVideo&) const = default;
};

} // namespace models
