#pragma once
// The placements of all known projects as the publishing calendar and the plan views show
// them: entries of a time range joined with their project, video, set and channel, and one
// row per channel key (channels of different projects with the same platform and name are
// one channel). Reads only, synchronously; a project whose metadata cannot be read is left
// out (logged). The records an entry is joined with are read once per project and shared
// by its entries (a calendar holds thousands of entries; copies of the records cost more
// than reading them).
#include "app/models/channel.h"
#include "app/models/placement.h"
#include "app/models/project_meta.h"
#include "app/models/set_video.h"
#include "app/models/video_set.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <memory>
#include <optional>

namespace services {

enum class CalendarMode { week, twoWeeks, list };

struct CalendarEntry {
    QString projectDir;
    std::shared_ptr<const models::ProjectMeta> meta; // never null in a loaded calendar
    models::Placement placement;
    std::shared_ptr<const models::SetVideo> video;  // null when the video is gone
    std::shared_ptr<const models::VideoSet> set;    // null when the set is gone
    std::shared_ptr<const models::Channel> channel; // null when the channel is gone
    // A planned post the project's folder brought that waits for the user (held_posts.h);
    // set by the screen that shows it.
    bool held = false;
    // channelKey() as the load worked it out, once for each channel record; empty without
    // a channel record (the key follows the placement's channel id) and in an entry made
    // otherwise.
    QString loadedKey;

    // The channel key; the placement's channel id when the channel is gone.
    QString channelKey() const;
    // The video's title, else its vid; without a video the placement's vid.
    QString title() const;
    bool isShort() const { return video && video->kind == models::VideoKind::short_; }
};

struct CalendarRow {
    QString key;
    models::Channel channel;     // the first channel of this key met
    QStringList projects; // every project folder with a channel of this key, once each
};

struct CalendarData {
    QList<CalendarEntry> entries; // earliest first
    QList<CalendarRow> rows;      // by platform key, then channel name
    QMap<QString, models::ProjectMeta> metas;
};

// A set of one project, as a calendar load leaves it out.
struct SetOfProject {
    QString projectDir;
    QString setId;
};
// The placements with from <= at < to of the known projects (of `onlyProjects` only, when
// given; the rows and metas still cover every project), less those of `leftOut` when given.
CalendarData loadCalendar(const QDateTime& from, const QDateTime& to,
                          const std::optional<QSet<QString>>& onlyProjects = std::nullopt,
                          const std::optional<SetOfProject>& leftOut = std::nullopt);
// "<platform>:<name trimmed, lower case>"; the fallback without a channel.
QString channelKeyOf(const models::Channel* channel, const QString& fallback);
// The channel keys of many entries, each channel record's worked out once (the entries of
// a project share their channel records): for a pass over thousands of entries.
class ChannelKeys {
public:
    QString of(const CalendarEntry& entry);

private:
    QHash<const models::Channel*, QString> _keys;
};
// The first channel of each key across the known projects.
QList<models::Channel> allKnownChannels();
// Less than 2 hours apart.
bool tooClose(const CalendarEntry& a, const CalendarEntry& b);

} // namespace services
