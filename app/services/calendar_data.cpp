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
    return channelKeyOf(channel.get(), placement.channelId);
}

QString CalendarEntry::title() const
{
    if (!video)
        return placement.vid;
    return video->title.isEmpty() ? video->vid : video->title;
}

QString channelKeyOf(const Channel* channel, const QString& fallback)
{
    return channel ? PublishConnections::keyOf(*channel) : fallback;
}

namespace {

template <typename Record, typename KeyOf>
QHash<QString, std::shared_ptr<const Record>> sharedBy(QList<Record> records, KeyOf keyOf)
{
    QHash<QString, std::shared_ptr<const Record>> out;
    out.reserve(records.size());
    for (Record& record : records) {
        const QString key = keyOf(record);
        out.insert(key, std::make_shared<const Record>(std::move(record)));
    }
    return out;
}

QString videoKey(const QString& setId, const QString& vid) { return setId + u'/' + vid; }

// One project as a load reads it.
struct ProjectPart {
    QString folder;
    std::shared_ptr<const ProjectMeta> meta;
    QHash<QString, std::shared_ptr<const Channel>> channels;
};

// The part's placements of the range appended as entries, in the store's order.
void addEntries(QList<CalendarEntry>& entries, const ProjectPart& part, ProjectStore& store,
                const PlacementQuery& range)
{
    QList<Placement> placements = store.placements(range);
    if (placements.isEmpty())
        return;
    const auto sets = sharedBy(store.sets(), [](const VideoSet& set) { return set.id; });
    const auto videos = sharedBy(store.videos(), [](const SetVideo& v) { return videoKey(v.setId, v.vid); });
    for (Placement& placement : placements) {
        entries.append(CalendarEntry{part.folder, part.meta, {}, videos.value(videoKey(placement.setId, placement.vid)),
                                     sets.value(placement.setId), part.channels.value(placement.channelId)});
        entries.back().placement = std::move(placement);
    }
}

// Earliest first, equal times in their order. The order is worked out on the times alone and
// the entries then follow it in place, each moved once: moving thousands of entries at
// every step of a sort, or into a second list, cost more than reading them.
void sortByTime(QList<CalendarEntry>& entries)
{
    std::vector<std::pair<qint64, qsizetype>> order;
    order.reserve(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i)
        order.emplace_back(entries[i].placement.at.toMSecsSinceEpoch(), i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Place k takes the entry order[k].second; each cycle of places is followed once.
    std::vector<bool> placed(order.size(), false);
    for (size_t k = 0; k < order.size(); ++k) {
        if (placed[k] || size_t(order[k].second) == k)
            continue;
        CalendarEntry held = std::move(entries[qsizetype(k)]);
        size_t to = k;
        for (;;) {
            placed[to] = true;
            const size_t from = size_t(order[to].second);
            if (from == k) {
                entries[qsizetype(to)] = std::move(held);
                break;
            }
            entries[qsizetype(to)] = std::move(entries[qsizetype(from)]);
            to = from;
        }
    }
}

} // namespace

CalendarData loadCalendar(const QDateTime& from, const QDateTime& to, const std::optional<QSet<QString>>& onlyProjects)
{
    CalendarData data;
    QHash<QString, qsizetype> rowOf;
    const PlacementQuery range{.from = from, .to = to};
    std::vector<ProjectPart> parts; // the projects that give entries
    qsizetype count = 0;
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
        ProjectPart part{folder, std::make_shared<const ProjectMeta>(meta), {}};
        for (const Channel& channel : store.channels()) {
            part.channels.insert(channel.id, std::make_shared<const Channel>(channel));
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
        if (!onlyProjects || onlyProjects->contains(folder)) {
            count += store.placementCount(range);
            parts.push_back(std::move(part));
        }
    }
    data.entries.reserve(count); // made in place: growing a list of them costs dear
    for (const ProjectPart& part : parts)
        addEntries(data.entries, part, ProjectStore::of(part.folder), range);
    sortByTime(data.entries);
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
