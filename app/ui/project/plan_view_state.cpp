/*
 * Works out one set's launch plan from the project store and writes it back as placements. init()
 * reads the channels, videos and placements, picks the launch date, makes a row per video and
 * loads the entries around the launch; at() and chip() then answer from these copies. follow()
 * compares the store with the copies to notice a change, and save() hands the placements it read
 * to the placement service for the same reason. setLaunch() loads the entries anew, since their
 * window moves with the launch. Indices in `_othersByKey` hold only for the `_calendar` of the
 * same load, so the two are replaced together.
 */
#include "app/ui/project/plan_view.h"

#include "app/core/local_times.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/publish/queue/placements.h"
#include "app/ui/common/action.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/pickers.h"
#include "app/ui/common/poster.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/common/ui_log.h"
#include "app/ui/common/widgets.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

using namespace core;
using namespace data;
using namespace models;
using namespace services;

namespace project_detail {

namespace {

constexpr HourMinute fallbackTime{18, 0};

// No value means the channel gives no usable time: at() then falls back to 18:00, and init() keeps
// the placement's own time as the row's override.
std::optional<HourMinute> channelTime(const Channel& channel, VideoKind kind)
{
    return parseHm(kind == VideoKind::short_ ? channel.shortTime : channel.videoTime);
}

// Seconds are dropped: a placement at 18:00:30 local time counts as 18:00 when init() compares it
// with the channel's time.
HourMinute localHm(const QDateTime& at)
{
    const QTime t = LocalTimes::local(at).time();
    return {t.hour(), t.minute()};
}

QDate localDate(const QDateTime& at)
{
    return LocalTimes::local(at).date();
}

// The moment posting uses (the one stored), read back as local time: a wall-clock time
// that the change to summer time skips (02:30, an invalid local date-time) reads as the
// calendar shows it (03:30).
QDateTime localAt(const QDate& date, const HourMinute& hm)
{
    const QDateTime wall(date, QTime(hm.hour, hm.minute), Qt::LocalTime);
    const LocalTimes::Span span;
    return span->at(wall.toMSecsSinceEpoch());
}

QDateTime midnight(const QDate& date)
{
    return QDateTime(date, QTime(0, 0), Qt::LocalTime);
}

} // namespace

// Nothing is read yet: `launch` is an invalid date and `rows` is empty until init() runs.
PlanViewState::PlanViewState(QString projectDir_, QString setId_)
    : projectDir(std::move(projectDir_)), setId(std::move(setId_))
{
}

void PlanViewState::init()
{
    const LocalTimes::Span span; // one zone look-up for the read
    ProjectStore& store = ProjectStore::of(projectDir);
    channels = store.channels();
    _videos = store.videos(setId);
    _placements = store.placements({.setId = setId});
    const QList<SetVideo>& videos = _videos;
    const QList<Placement>& placements = _placements;

    QSet<QString> mainVids;
    for (const SetVideo& v : videos)
        if (v.kind == VideoKind::main)
            mainVids.insert(v.vid);
    // A set without placements is proposed for tomorrow. Otherwise the launch is the day of the
    // earliest main video's placement, and only when no main video is placed does the second pass
    // take the earliest of all. With a main video on 10 May and a short on 8 May the launch is 10
    // May, and the short's day becomes -2.
    if (placements.isEmpty()) {
        launch = QDate::currentDate().addDays(1);
    } else {
        std::optional<QDateTime> earliest;
        for (bool mainsOnly : {true, false}) {
            for (const Placement& p : placements)
                if ((!mainsOnly || mainVids.contains(p.vid)) && (!earliest || p.at < *earliest))
                    earliest = p.at;
            if (earliest)
                break;
        }
        launch = localDate(*earliest);
    }

    QSet<QString> allIds;
    // Points into `channels`, which must not change while the map is in use.
    QHash<QString, const Channel*> channelById;
    for (const Channel& c : channels) {
        allIds.insert(c.id);
        channelById.insert(c.id, &c);
    }
    QHash<QString, QSet<QString>> proposedFor; // by the platforms a video suggests
    QHash<QString, QList<Placement>> byVid; // each in time order
    for (const Placement& p : placements)
        byVid[p.vid] << p;
    rows.clear();
    for (const SetVideo& v : videos) {
        const QList<Placement> mine = byVid.value(v.vid);
        PlanRow row;
        row.video = v;
        // A set without any placement starts with each video switched on; once it has some, a
        // video without one was left out of the plan and stays off.
        row.enabled = placements.isEmpty() || !mine.isEmpty();
        if (!mine.isEmpty()) {
            const Placement& first = mine.first();
            row.day = int(launch.daysTo(localDate(first.at)));
            QSet<QDate> days;
            for (const Placement& p : mine)
                days.insert(localDate(p.at));
            // Counts distinct dates beyond the first: placements on 3, 3 and 5 May give two dates,
            // so 1.
            row.otherDays = int(days.size()) - 1;
            for (const Placement& p : mine)
                row.channelIds.insert(p.channelId);
            const Channel* channel = channelById.value(first.channelId);
            const std::optional<HourMinute> byChannel = channel ? channelTime(*channel, v.kind) : std::nullopt;
            // Only a time that differs from the channel's own becomes an override. With a channel
            // time of 12:00, a first placement at 15:30 sets 15:30, while one at 12:00 leaves
            // `time` empty, so each channel keeps its default.
            if (!byChannel || *byChannel != localHm(first.at))
                row.time = localHm(first.at);
        } else {
            // A suggested day is held within 1 to 60 for shorts: 0 becomes 1, 90 becomes 60. Main
            // videos start on the launch day.
            row.day = v.kind == VideoKind::short_ ? std::clamp(v.day, 1, 60) : 0;
            // Rows that suggest the same platforms share one set of channels until one changes.
            const QString platforms = v.platforms.join(u'\n');
            auto proposed = proposedFor.find(platforms);
            if (proposed == proposedFor.end()) {
                QSet<QString> ids;
                for (const Channel& c : channels)
                    if (v.platforms.isEmpty() || v.platforms.contains(c.platform))
                        ids.insert(c.id);
                // When none of the suggested platforms has a channel here, all channels are
                // chosen, so that the row does not start with an empty choice.
                proposed = proposedFor.insert(platforms, ids.isEmpty() ? allIds : ids);
            }
            row.channelIds = *proposed;
        }
        rows << row;
    }
    loadOthers();
}

bool PlanViewState::follow()
{
    // init() replaces the launch and the rows, so it must not run over unsaved edits.
    if (dirty)
        return false;
    ProjectStore& store = ProjectStore::of(projectDir);
    if (store.channels() == channels && store.videos(setId) == _videos && store.placements({.setId = setId}) == _placements)
        return false;
    init();
    return true;
}

bool PlanViewState::followOthers()
{
    // Taken as strings before the reload, because others() returns pointers into `_calendar`,
    // which loadOthers() replaces.
    const QStringList before = othersRead();
    loadOthers();
    return othersRead() != before;
}

// Whatever chip() reads of an entry has to be part of its line here, or followOthers() would miss
// a change of it. The status counts because a skipped post raises no warning.
QStringList PlanViewState::othersRead() const
{
    QStringList out;
    for (const CalendarEntry* e : others())
        out << e->projectDir + u'\n' + e->placement.id + u'\n' + QString::number(e->placement.at.toMSecsSinceEpoch()) +
                   u'\n' + placementStatusName(e->placement.status) + u'\n' + e->channelKey() + u'\n' + e->meta->name +
                   u'\n' + e->title();
    return out;
}

// The window follows the launch: for 10 May it runs from midnight of 9 May to midnight of 19 July.
// The day before is needed for neighbours across midnight, such as 23:00 against a launch post at
// 00:30.
void PlanViewState::loadOthers()
{
    const LocalTimes::Span span; // one zone look-up for the load and its entries
    // The entries stay where the calendar put them: copying thousands of them costs more
    // than reading them. This set's own placements are its rows, not others.
    _calendar = loadCalendar(midnight(launch.addDays(-othersBefore)), midnight(launch.addDays(othersAfter)), std::nullopt,
                             SetOfProject{projectDir, setId})
                    .entries;
    _othersByKey.clear();
    ChannelKeys keys;
    for (qsizetype i = 0; i < _calendar.size(); ++i) {
        const CalendarEntry& e = _calendar[i];
        const QString key = keys.of(e);
        const QDateTime local = LocalTimes::local(e.placement.at);
        _othersByKey[key].append(
            OtherPost{i, local.toMSecsSinceEpoch(), local.date(), e.placement.status == PlacementStatus::skipped});
    }
}

QList<const CalendarEntry*> PlanViewState::others() const
{
    // The hash gives its keys in no fixed order; sorting the indices brings back the order of
    // `_calendar`. The pointers returned last until the next loadOthers().
    QList<qsizetype> indices;
    for (const QList<OtherPost>& posts : _othersByKey)
        for (const OtherPost& post : posts)
            indices << post.index;
    std::sort(indices.begin(), indices.end());
    QList<const CalendarEntry*> out;
    for (qsizetype i : indices)
        out << &_calendar[i];
    return out;
}

QDateTime PlanViewState::at(const PlanRow& row, const Channel& channel) const
{
    const HourMinute hm = row.time ? *row.time : channelTime(channel, row.video.kind).value_or(fallbackTime);
    return localAt(rowDate(row), hm);
}

// Nearness and the day's count are separate tests. Against a chip at 18:00 a post at 16:30 is near
// (90 minutes), one at 16:00 is not, as exactly two hours do not count. A post at 23:30 is near a
// chip at 01:00 the next day without being in its "(+N)", and a skipped post is counted that day
// but never near.
PlanChip PlanViewState::chip(const PlanRow& row, const Channel& channel) const
{
    const LocalTimes::Span span;
    PlanChip chip;
    chip.selected = row.channelIds.contains(channel.id);
    chip.at = at(row, channel);
    const qint64 ms = chip.at.toMSecsSinceEpoch();
    const QDate day = chip.at.date();
    bool near = false;
    QStringList sameDay;
    for (const OtherPost& post : _othersByKey.value(channelKeyOf(&channel, channel.id))) {
        if (!post.skipped && qAbs(post.ms - ms) < nearMs)
            near = true;
        if (post.day == day) {
            const CalendarEntry& e = _calendar[post.index];
            sameDay << timeOfDayText(LocalTimes::local(e.placement.at)) + u' ' + e.meta->name + QStringLiteral(": ") + e.title();
        }
    }
    chip.warn = chip.selected && near;
    chip.label = channel.label() + QStringLiteral(" · ") + timeOfDayText(chip.at);
    if (!sameDay.isEmpty())
        chip.label += QStringLiteral(" (+%1)").arg(sameDay.size());
    chip.tooltip = sameDay.isEmpty() ? l10n::tr(QStringLiteral("В этот день в канале больше ничего нет"),
                                                QStringLiteral("Nothing else in this channel that day"))
                                     : sameDay.join(u'\n');
    return chip;
}

// Rows keep their day numbers, so their dates shift with the launch. Marking them moved makes
// save() use the new moments instead of keeping the stored ones.
void PlanViewState::setLaunch(const QDate& date)
{
    launch = date;
    for (PlanRow& row : rows)
        row.moved = true; // the whole plan moves with the launch
    dirty = true;
    loadOthers();
}

// Switched-off shorts use up no day: a main video, a short, a switched-off short and a short get
// 0, 1, their old day and 2. `moved` is set when the day really changes and is never cleared here.
void PlanViewState::spread()
{
    int next = 1;
    for (PlanRow& row : rows) {
        const int day = row.day;
        if (row.video.kind == VideoKind::main)
            row.day = 0;
        else if (row.enabled)
            row.day = next++;
        row.moved = row.moved || row.day != day;
    }
    dirty = true;
}

bool PlanViewState::canSave()
{
    // The store is asked only when nothing was edited, and it is the store that counts, not the
    // copy read earlier.
    return dirty || ProjectStore::of(projectDir).placementCount({.setId = setId}) == 0;
}

QCoro::Task<publish::PlacementsResult> PlanViewState::save(std::function<void()> waiting, bool overwrite)
{
    QList<Placement> proposed;
    QSet<QString> keepMoments;
    for (const PlanRow& row : rows) {
        if (!row.enabled)
            continue;
        // The placement service keeps the stored moments of these videos, so a plan saved without
        // touching a row does not shift placements that stand on several days or times.
        if (!row.moved)
            keepMoments.insert(row.video.vid);
        // Walks the known channels, not the row's ids, so an id whose channel is gone yields no
        // placement.
        for (const Channel& channel : channels) {
            if (!row.channelIds.contains(channel.id))
                continue;
            Placement p;
            p.id = randomId(10);
            p.setId = setId;
            p.vid = row.video.vid;
            p.channelId = channel.id;
            p.at = at(row, channel);
            p.status = PlacementStatus::planned;
            proposed << p;
        }
    }
    std::optional<QList<Placement>> seen; // a local: GCC 12 mishandles a conditional's temporaries in co_await
    // Without a list to compare with, the service overwrites whatever the store holds.
    if (!overwrite)
        seen = _placements;
    const publish::PlacementsResult result =
        co_await publish::Placements(nullptr, std::move(waiting)).savePlan(projectDir, setId, proposed, keepMoments, seen);
    // After a failure or a refusal `dirty` and `_placements` stay as they were, so the caller can
    // ask and save again with `overwrite`.
    if (result.stored) {
        dirty = false;
        _placements = ProjectStore::of(projectDir).placements({.setId = setId}); // its own write is read
    }
    co_return result;
}

QString weekdayOf(const QString& names, const QDate& date)
{
    const QStringList parts = names.split(u',');
    if (parts.size() != 7 || !date.isValid())
        return {};
    // Qt counts Monday as 1 and Sunday as 7, so a Wednesday (3) takes the part at index 2.
    return parts[date.dayOfWeek() - 1];
}

} // namespace project_detail
