#include "app/services/calendar_data.h"

#include "app/core/local_times.h"
#include "app/data/project_store.h"
#include "app/services/projects_controller.h"
#include "app/services/publish/publish_connections.h"

#include <QHash>
#include <QLoggingCategory>
#include <algorithm>

using namespace data;
using namespace models;

namespace services {

Q_LOGGING_CATEGORY(lcCalendar, "clipforge.calendar")

QString CalendarEntry::channelKey() const
{
    return loadedKey.isEmpty() ? channelKeyOf(channel.get(), placement.channelId) : loadedKey;
}

QString CalendarEntry::title() const
{
    if (!video)
        return placement.vid;
    return video->title.isEmpty() ? video->vid : video->title;
}

QString channelKeyOf(const Channel* channel, const QString& fallback)
{
    return channel ? publish::PublishConnections::keyOf(*channel) : fallback;
}

QString ChannelKeys::of(const CalendarEntry& entry)
{
    if (!entry.loadedKey.isEmpty())
        return entry.loadedKey;
    const Channel* channel = entry.channel.get();
    if (!channel)
        return entry.placement.channelId;
    auto known = _keys.constFind(channel);
    if (known == _keys.constEnd())
        known = _keys.insert(channel, publish::PublishConnections::keyOf(*channel));
    return *known;
}

namespace {

template <typename Key, typename Record, typename KeyOf>
QHash<Key, std::shared_ptr<const Record>> sharedBy(QList<Record> records, KeyOf keyOf)
{
    QHash<Key, std::shared_ptr<const Record>> out;
    out.reserve(records.size());
    for (Record& record : records) {
        const Key key = keyOf(record);
        out.insert(key, std::make_shared<const Record>(std::move(record)));
    }
    return out;
}

// A video by its set id and vid (a pair, so that a look-up makes no text).
using VideoKey = std::pair<QString, QString>;

// What loads keep of one project while its database stays unchanged: everything but the
// placements, which are read at every load.
struct ProjectRecords {
    Database::ChangeState state;
    std::shared_ptr<const ProjectMeta> meta;
    QList<Channel> channels; // in the store's order
    QStringList channelKeys; // the channels' keys, in the same order
    struct KeyedChannel {
        std::shared_ptr<const Channel> record;
        QString key;
    };
    QHash<QString, KeyedChannel> channelsById;
    bool joinsRead = false; // sets and videos, read when the project first gives entries
    QHash<QString, std::shared_ptr<const VideoSet>> sets;
    QHash<VideoKey, std::shared_ptr<const SetVideo>> videos;
};

// By normalised project folder. Loads run on the GUI thread only, as the stores do.
QHash<QString, std::shared_ptr<ProjectRecords>>& recordsCache()
{
    static QHash<QString, std::shared_ptr<ProjectRecords>> cache;
    return cache;
}

// The project's records, read again when its database changed since they were kept. The
// state is taken before reading, so a write during the reads is seen by the next load.
// Nothing is kept inside an open transaction: its rows may yet be rolled back.
std::shared_ptr<ProjectRecords> recordsOf(ProjectStore& store)
{
    Database& db = store.db();
    const Database::ChangeState state = db.changeState();
    std::shared_ptr<ProjectRecords>& kept = recordsCache()[store.path()];
    if (kept && kept->state == state && !db.inTransaction())
        return kept;
    kept.reset();
    auto records = std::make_shared<ProjectRecords>();
    records->state = state;
    records->meta = std::make_shared<const ProjectMeta>(store.meta());
    // Reading the meta writes a project's missing id and name once: that write is in what
    // was read, so it does not make the next load read everything again. Another
    // connection's commit meanwhile keeps the state taken before.
    if (const Database::ChangeState after = db.changeState(); after.serial == state.serial && after.others == state.others)
        records->state = after;
    records->channels = store.channels();
    for (const Channel& channel : std::as_const(records->channels)) {
        const QString key = publish::PublishConnections::keyOf(channel);
        records->channelKeys.append(key);
        records->channelsById.insert(channel.id, {std::make_shared<const Channel>(channel), key});
    }
    if (!db.inTransaction())
        kept = records;
    return records;
}

void readJoins(ProjectRecords& records, ProjectStore& store)
{
    if (records.joinsRead)
        return;
    records.sets = sharedBy<QString>(store.sets(), [](const VideoSet& set) { return set.id; });
    records.videos = sharedBy<VideoKey>(store.videos(), [](const SetVideo& v) { return VideoKey{v.setId, v.vid}; });
    records.joinsRead = true;
}

// One project as a load reads it: its records and its placements of the range.
struct ProjectPart {
    QString folder;
    std::shared_ptr<ProjectRecords> records;
    QList<Placement> placements;
};

// The part's placements appended as entries, in the store's order.
void addEntries(QList<CalendarEntry>& entries, ProjectPart& part, ProjectStore& store)
{
    if (part.placements.isEmpty())
        return;
    ProjectRecords& records = *part.records;
    readJoins(records, store);
    for (Placement& placement : part.placements) {
        const auto channel = records.channelsById.constFind(placement.channelId);
        const bool known = channel != records.channelsById.constEnd();
        entries.append(CalendarEntry{part.folder, records.meta, {},
                                     records.videos.value(VideoKey{placement.setId, placement.vid}),
                                     records.sets.value(placement.setId), known ? channel->record : nullptr, false,
                                     known ? channel->key : QString()});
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

// The rows of the projects' channels, and the projects' records they were made of: while
// every known project keeps its records (none was written since), the rows stay the same.
struct KeptRows {
    std::vector<std::pair<QString, std::shared_ptr<ProjectRecords>>> from;
    QList<CalendarRow> rows;
};

KeptRows& keptRows()
{
    static KeptRows kept;
    return kept;
}

// One row per channel key, by platform and then channel name; each row with the folders of
// the projects that have a channel of its key.
QList<CalendarRow> rowsOf(const std::vector<std::pair<QString, std::shared_ptr<ProjectRecords>>>& projects)
{
    KeptRows& kept = keptRows();
    if (kept.from == projects)
        return kept.rows;
    QList<CalendarRow> rows;
    QHash<QString, qsizetype> rowOf;
    for (const auto& [folder, records] : projects) {
        for (qsizetype c = 0; c < records->channels.size(); ++c) {
            const QString& key = records->channelKeys.at(c);
            auto row = rowOf.constFind(key);
            if (row == rowOf.constEnd()) {
                row = rowOf.insert(key, rows.size());
                rows.append(CalendarRow{key, records->channels.at(c), {}});
            }
            QStringList& folders = rows[*row].projects;
            if (!folders.contains(folder))
                folders.append(folder);
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const CalendarRow& a, const CalendarRow& b) {
        if (a.channel.platform != b.channel.platform)
            return a.channel.platform < b.channel.platform;
        return a.channel.name < b.channel.name;
    });
    kept = KeptRows{projects, rows};
    return rows;
}

// Projects no longer known leave the cache.
void forgetUnknown(const QStringList& known)
{
    QSet<QString> kept;
    for (const QString& folder : known)
        kept.insert(ProjectStore::normalise(folder));
    recordsCache().removeIf([&](const auto& item) { return !kept.contains(item.key()); });
}

} // namespace

CalendarData loadCalendar(const QDateTime& from, const QDateTime& to, const std::optional<QSet<QString>>& onlyProjects,
                          const std::optional<SetOfProject>& leftOut)
{
    const core::LocalTimes::Span span; // one zone look-up for every project's times
    CalendarData data;
    // In UTC: a local date-time costs a zone look-up each time a project's query binds it.
    const PlacementQuery range{.from = from.toUTC(), .to = to.toUTC()};
    // The left-out set's project, spelt as its store spells it.
    const QString leftOutPath = leftOut ? ProjectStore::normalise(leftOut->projectDir) : QString();
    std::vector<ProjectPart> parts; // the projects that give entries
    std::vector<std::pair<QString, std::shared_ptr<ProjectRecords>>> read; // every project read
    qsizetype count = 0;
    const QStringList known = ProjectsController::instance().known();
    for (const QString& folder : known) {
        ProjectStore& store = ProjectStore::of(folder);
        std::shared_ptr<ProjectRecords> records;
        try {
            records = recordsOf(store);
        } catch (const std::exception& e) {
            recordsCache().remove(store.path());
            qCWarning(lcCalendar) << "left out" << folder << e.what();
            continue;
        }
        data.metas.insert(folder, *records->meta);
        read.emplace_back(folder, records);
        if (!onlyProjects || onlyProjects->contains(folder)) {
            PlacementQuery query = range;
            if (leftOut && store.path() == leftOutPath)
                query.notSetId = leftOut->setId;
            parts.push_back(ProjectPart{folder, records, store.placements(query)});
            count += parts.back().placements.size();
        }
    }
    forgetUnknown(known);
    data.rows = rowsOf(read);
    data.entries.reserve(count); // made in place: growing a list of them costs dear
    for (ProjectPart& part : parts)
        addEntries(data.entries, part, ProjectStore::of(part.folder));
    sortByTime(data.entries);
    return data;
}

QList<Channel> allKnownChannels()
{
    QList<Channel> out;
    QSet<QString> seen;
    for (const QString& folder : ProjectsController::instance().known()) {
        QList<Channel> channels;
        try {
            channels = ProjectStore::of(folder).channels();
        } catch (const std::exception& e) { // one unreadable project leaves the others
            qCWarning(lcCalendar) << "channels of" << folder << "unreadable:" << e.what();
        }
        for (const Channel& channel : std::as_const(channels))
            if (!seen.contains(publish::PublishConnections::keyOf(channel))) {
                seen.insert(publish::PublishConnections::keyOf(channel));
                out.append(channel);
            }
    }
    return out;
}

bool tooClose(const CalendarEntry& a, const CalendarEntry& b)
{
    return qAbs(a.placement.at.msecsTo(b.placement.at)) < 2 * 3600 * 1000;
}

} // namespace services
