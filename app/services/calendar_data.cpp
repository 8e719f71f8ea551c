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

// The entries earliest first, equal times in their order. Sorted through their times and
// places, then moved once: an entry is large, and moving it at every step of the sort cost
// more than reading the placements.
QList<CalendarEntry> byTime(QList<CalendarEntry> entries)
{
    std::vector<std::pair<qint64, qsizetype>> order;
    order.reserve(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i)
        order.emplace_back(entries[i].placement.at.toMSecsSinceEpoch(), i);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<CalendarEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto& [at, i] : order)
        sorted.append(std::move(entries[i]));
    return sorted;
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
    data.entries = byTime(std::move(data.entries));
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
