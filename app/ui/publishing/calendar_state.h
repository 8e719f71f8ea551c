#pragma once
// What the publishing calendar shows, apart from its widgets: the first day, the mode, the
// project and status filters and the last load, with the rules that pick the visible
// entries and rows; and the drop of a placement on another day or channel (moveEntry).
// Days are calendar days (QDate::addDays) joined to times in local time, so a week keeps
// its wall-clock times across a daylight-saving change.
#include "app/services/calendar_data.h"
#include "app/services/publish/queue/placements.h"

#include <QDate>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace publish {
class PublishQueue;
}

namespace calendar {

// The Monday of the week of `date`.
QDate mondayOf(const QDate& date);
// 7, 14 or 28.
int daysOf(services::CalendarMode mode);
// "dd.mm — dd.mm.yyyy" of the first and the last day shown.
QString rangeText(const QDate& start, services::CalendarMode mode);
// For each entry of `cell` (in time order): some other entry of it that is not skipped
// lies less than two hours away.
QList<bool> tooCloseMarks(const QList<const services::CalendarEntry*>& cell);

struct CalendarState {
    QDate start;
    services::CalendarMode mode = services::CalendarMode::week;
    std::optional<QSet<QString>> projects; // none: every project; never empty
    bool plannedOnly = false;
    std::optional<services::CalendarData> data;

    int days() const { return daysOf(mode); }
    QDate day(int index) const { return start.addDays(index); }
    void shift(int weeks) { start = start.addDays(qint64(weeks) * 7); }
    // Adds or removes a project from the filter; an empty filter becomes none.
    void toggleProject(const QString& dir, bool selected);
    // loadCalendar over the days shown, local midnight to local midnight.
    void load();

    // Indexes into data->entries of the entries shown, in their order; nothing is copied.
    QList<int> visibleIndexes() const;
    QList<services::CalendarEntry> visible() const;
    QList<services::CalendarRow> visibleRows() const;
    // Visible entries whose channel key has no visible row (the row "No channel").
    QList<services::CalendarEntry> unassigned() const;
};

// Where a chip was dropped: the day and the row (its key, and its channel id; empty for
// the row "No channel").
struct DropTarget {
    QDate day;
    QString rowKey;
    QString rowChannelId;
};

// What a drop asks for: the target day, and the target row's channel when the chip left
// its own row for a channel row (the service takes it only when it is one of the
// placement's own project's channels and nothing is posted yet).
publish::PlacementMove moveOf(const services::CalendarEntry& entry, const DropTarget& target);

// Moves the entry's placement (the placement service, over `queue`, the program's when
// null); a refusal or failure is shown as a snack on `context`.
QCoro::Task<void> moveEntry(QWidget* context, services::CalendarEntry entry, DropTarget target, publish::PublishQueue* queue);

} // namespace calendar
