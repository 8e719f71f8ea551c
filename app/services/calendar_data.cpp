#include "app/services/calendar_data.h"

#include "app/data/project_store.h"
#include "app/services/projects_controller.h"
#include "app/services/publish/publish_connections.h"

#include <QHash>
#include <QLoggingCategory>
#include <algorithm>

Q_LOGGING_CATEGORY(lcCalendar, "clipforge.calendar")

QString CalendarEntry::channelKey() const
{
    return channelKeyOf(channel, placement.channelId);
}

QString CalendarEntry::title() const
{
    if (!video)
        return placement.vid;
    return video->title.isEmpty() ? video->vid : video->title;
}

QString channelKeyOf(const std::optional<Channel>& channel, const QString& fallback)
{
    return channel ? PublishConnections::keyOf(*channel) : fallback;
}

namespace {

void addEntries(CalendarData& data, const QString& folder, const ProjectMeta& meta, ProjectStore& store,
                const QHash<QString, Channel>& channels, const QDateTime& from, const QDateTime& to)
{
    QHash<QString, VideoSet> sets;
    for (const VideoSet& set : store.sets())
        sets.insert(set.id, set);
    QHash<QString, SetVideo> videos;
    for (const SetVideo& video : store.videos())
        videos.insert(video.setId + u'/' + video.vid, video);
    PlacementQuery query;
    query.from = from;
    query.to = to;
    for (const Placement& placement : store.placements(query)) {
        CalendarEntry entry{folder, meta, placement, {}, {}, {}};
        if (const auto v = videos.constFind(placement.setId + u'/' + placement.vid); v != videos.constEnd())
            entry.video = *v;
        if (const auto s = sets.constFind(placement.setId); s != sets.constEnd())
            entry.set = *s;
        if (const auto c = channels.constFind(placement.channelId); c != channels.constEnd())
            entry.channel = *c;
        data.entries.append(std::move(entry));
    }
}

} // namespace

CalendarData loadCalendar(const QDateTime& from, const QDateTime& to, const std::optional<QSet<QString>>& onlyProjects)
{
    CalendarData data;
    QHash<QString, qsizetype> rowOf;
    for (const QString& folder : ProjectsController::instance().known()) {
        ProjectStore& store = ProjectStore::of(folder);
        ProjectMeta meta;
        try {
            meta = store.meta();
        } catch (const std::exception& e) {
            qCWarning(lcCalendar) << "left out" << folder << e.what();
            continue;
        }
        data.metas.insert(folder, meta);
        QHash<QString, Channel> channels;
        for (const Channel& channel : store.channels()) {
            channels.insert(channel.id, channel);
            const QString key = PublishConnections::keyOf(channel);
            auto row = rowOf.constFind(key);
            if (row == rowOf.constEnd()) {
                row = rowOf.insert(key, data.rows.size());
                data.rows.append(CalendarRow{key, channel, {}});
            }
            QStringList& projects = data.rows[*row].projects;
            if (!projects.contains(folder))
                projects.append(folder);
        }
        if (!onlyProjects || onlyProjects->contains(folder))
            addEntries(data, folder, meta, store, channels, from, to);
    }
    std::stable_sort(data.entries.begin(), data.entries.end(), [](const CalendarEntry& a, const CalendarEntry& b) {
        return a.placement.at < b.placement.at;
    });
    std::stable_sort(data.rows.begin(), data.rows.end(), [](const CalendarRow& a, const CalendarRow& b) {
        if (a.channel.platform != b.channel.platform)
            return a.channel.platform < b.channel.platform;
        return a.channel.name < b.channel.name;
    });
    return data;
}

QList<Channel> allKnownChannels()
{
    QList<Channel> out;
    QSet<QString> seen;
    for (const QString& folder : ProjectsController::instance().known())
        for (const Channel& channel : ProjectStore::of(folder).channels())
            if (!seen.contains(PublishConnections::keyOf(channel))) {
                seen.insert(PublishConnections::keyOf(channel));
                out.append(channel);
            }
    return out;
}

bool tooClose(const CalendarEntry& a, const CalendarEntry& b)
{
    return qAbs(a.placement.at.msecsTo(b.placement.at)) < 2 * 3600 * 1000;
}
