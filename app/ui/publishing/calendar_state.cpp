/*
 * Works out what the calendar shows from its first day, mode and filters, and carries out a drop.
 * load fetches the days shown into data; the visible functions then filter that load without
 * fetching again, and give nothing before the first one. Rows are picked with the help of the
 * visible entries, and unassigned takes the entries left without a row. moveEntry hands a drop to
 * the placement service and leaves the state alone, so a move shows only after another load.
 */
#include "app/ui/publishing/calendar_state.h"

#include "app/core/utils.h"
#include "app/services/projects_controller.h"
#include "app/ui/common/action.h"
#include "app/ui/common/outside_change_dialog.h"
#include "app/ui/common/snack_bar.h"

#include <QPointer>
#include <QWidget>

using namespace core;
using namespace models;
using namespace services;

namespace calendar {

QDate mondayOf(const QDate& date)
{
    // Qt counts Monday as 1 and Sunday as 7: a Wednesday (3) goes back two days, a Monday stays.
    return date.addDays(1 - date.dayOfWeek());
}

int daysOf(CalendarMode mode)
{
    switch (mode) {
    case CalendarMode::week:
        return 7;
    case CalendarMode::twoWeeks:
        return 14;
    case CalendarMode::list:
        return 28;
    }
    return 7;
}

QString rangeText(const QDate& start, CalendarMode mode)
{
    const QDateTime first(start, QTime(0, 0));
    // The last day is included: a week from the 3rd ends on the 9th.
    const QDateTime last(start.addDays(daysOf(mode) - 1), QTime(0, 0));
    return dayMonthText(first) + QStringLiteral(" — ") + dayMonthYearText(last);
}

QList<bool> tooCloseMarks(const QList<const CalendarEntry*>& cell)
{
    QList<bool> marks(cell.size(), false);
    // Time order lets each scan stop at the first neighbour that is not too close. A skipped
    // neighbour leaves the mark false, so the scan goes past it to the next one.
    for (qsizetype i = 0; i < cell.size(); ++i) {
        for (qsizetype j = i - 1; j >= 0 && !marks[i] && tooClose(*cell[i], *cell[j]); --j)
            marks[i] = cell[j]->placement.status != PlacementStatus::skipped;
        for (qsizetype j = i + 1; j < cell.size() && !marks[i] && tooClose(*cell[i], *cell[j]); ++j)
            marks[i] = cell[j]->placement.status != PlacementStatus::skipped;
    }
    return marks;
}

void CalendarState::toggleProject(const QString& dir, bool selected)
{
    // Without a filter this starts from an empty set, so the first project selected narrows the
    // view from all projects to that one.
    QSet<QString> next = projects.value_or(QSet<QString>());
    if (selected)
        next.insert(dir);
    else
        next.remove(dir);
    if (next.isEmpty())
        projects.reset();
    else
        projects = next;
}

void CalendarState::load()
{
    const QDateTime from(start, QTime(0, 0));
    // The midnight after the last day shown, one day later than the date rangeText prints.
    const QDateTime to(start.addDays(days()), QTime(0, 0));
    data = loadCalendar(from, to, projects);
}

QList<int> CalendarState::visibleIndexes() const
{
    QList<int> out;
    if (!data)
        return out;
    out.reserve(data->entries.size());
    for (int i = 0; i < data->entries.size(); ++i) {
        const PlacementStatus status = data->entries.at(i).placement.status;
        if (!plannedOnly || status == PlacementStatus::planned || status == PlacementStatus::scheduled)
            out << i;
    }
    return out;
}

QList<CalendarEntry> CalendarState::visible() const
{
    if (!data)
        return {};
    if (!plannedOnly)
        return data->entries;
    QList<CalendarEntry> out;
    for (int i : visibleIndexes())
        out << data->entries.at(i);
    return out;
}

QList<CalendarRow> CalendarState::visibleRows() const
{
    if (!data)
        return {};
    if (!projects)
        return data->rows;
    QSet<QString> keys;
    ChannelKeys keyOf;
    for (int i : visibleIndexes())
        keys.insert(keyOf.of(data->entries.at(i)));
    QList<CalendarRow> out;
    for (const CalendarRow& row : data->rows) {
        // A chosen project's channels keep their rows even when nothing is planned there; other
        // rows need a visible entry.
        bool member = keys.contains(row.key);
        for (const QString& p : row.projects)
            member = member || projects->contains(p);
        if (member)
            out << row;
    }
    return out;
}

QList<CalendarEntry> CalendarState::unassigned() const
{
    QSet<QString> keys;
    for (const CalendarRow& row : visibleRows())
        keys.insert(row.key);
    QList<CalendarEntry> out;
    ChannelKeys keyOf;
    for (int i : visibleIndexes())
        if (!keys.contains(keyOf.of(data->entries.at(i))))
            out << data->entries.at(i);
    return out;
}

publish::PlacementMove moveOf(const CalendarEntry& entry, const DropTarget& target)
{
    publish::PlacementMove out{target.day, std::nullopt};
    // A drop within the same row, or on the row without a channel, changes the day only.
    if (!target.rowChannelId.isEmpty() && entry.channelKey() != target.rowKey)
        out.channelId = target.rowChannelId;
    return out;
}

QCoro::Task<void> moveEntry(QWidget* context, CalendarEntry entry, DropTarget target, publish::PublishQueue* queue)
{
    // The widget may be destroyed while the coroutine waits, so it is checked after each wait. The
    // entry and target are taken by value for the same reason; the queue is a bare pointer and
    // must outlive the move.
    QPointer<QWidget> guard(context);
    const publish::PlacementMove to = moveOf(entry, target);
    const std::optional<Placement> seen = entry.placement; // named: no temporary inside co_await (GCC 12)
    publish::PlacementsResult result =
        co_await publish::Placements(queue, ui::noticeStoreWait(context)).move(entry.projectDir, entry.placement, to, seen);
    if (result.changedOutside && guard) {
        // Another window moved, edited or deleted it since the calendar showed it.
        const ui::OutsideChoice choice = co_await ui::askStoredChange(guard, ui::placementChangedOutside());
        if (choice != ui::OutsideChoice::keepMine || !guard)
            co_return;
        // This time no seen placement is passed: the user chose to keep their move over the stored
        // change.
        result = co_await publish::Placements(queue, ui::noticeStoreWait(guard)).move(entry.projectDir, entry.placement, to);
    }
    if (!result.message.isEmpty() && guard)
        ui::snack(guard, result.message);
}

} // namespace calendar
