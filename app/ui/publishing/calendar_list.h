#pragma once
// The publishing calendar's four-week list: one model row per day title and per entry's
// card, painted by a delegate. A new load updates only the rows whose look changed (the
// unchanged ones stay as they are, with the view's current row and scroll position). A
// card opens its placement's dialog on a click, Enter or Space; it takes the focus by
// the arrow keys and is named for a screen reader.
#include "app/models/placement.h"
#include "app/services/calendar_data.h"
#include "app/ui/common/row_list_view.h"

#include <QAbstractListModel>
#include <QColor>
#include <QImage>

namespace ui {
class ListPosters;
} // namespace ui

namespace calendar {

// What one row of the list shows.
struct CalendarListRow {
    int entry = -1;      // index among the screen's visible entries; -1 for a day's title
    QString title;       // the day's "<weekday>, <dd.mm.yyyy>", or "HH:MM  <title>"
    QString subtitle;    // "<project> · <channel part> · <LANG>"
    QColor colour;       // the project colour
    models::PlacementStatus status = models::PlacementStatus::planned;
    QString poster;
    bool isShort = false;
    QString name;        // "<title>, <channel>, <time>, <status>"

    bool isTitle() const { return entry < 0; }
    // Equal when they look the same (the entry's index aside).
    bool looksLike(const CalendarListRow& other) const;
};

// The rows of the visible entries (in time order): a day title before each day's first.
QList<CalendarListRow> calendarListRows(const QList<const services::CalendarEntry*>& visible);

class CalendarListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int entryRole = Qt::UserRole;

    explicit CalendarListModel(QObject* parent = nullptr);
    // Takes the new rows: rows that look the same stay, the changed run between the
    // common head and tail is updated, inserted or removed.
    void setRows(QList<CalendarListRow> rows);
    const CalendarListRow& row(int index) const { return _rows.at(index); }
    // The row's poster from the shared cache; a missing one is loaded and its rows
    // repainted once it is there.
    QImage poster(int index) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void postersArrived();

    QList<CalendarListRow> _rows;
    ui::ListPosters* _posters;
};

class CalendarListDelegate : public ui::RowDelegate {
    Q_OBJECT
public:
    using RowDelegate::RowDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The look of a day's title, as the kit's section title has it.
    static QFont titleFont(const QFont& base);

protected:
    QSize rowSize(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class CalendarListView : public ui::RowListView {
    Q_OBJECT
public:
    explicit CalendarListView(QWidget* parent = nullptr);
    CalendarListModel* rows() const { return _model; }
    // The rectangle of the card of the visible entry `entry`, in the viewport; empty when
    // it has none.
    QRect cardRect(int entry) const;

Q_SIGNALS:
    void opened(int entry);

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    void retranslate();
    void open(const QModelIndex& index);

    CalendarListModel* _model;
};

// The status icon of the list's cards: its icon name and colour.
struct StatusIcon {
    QString name;
    QColor colour;
};
StatusIcon statusIconOf(models::PlacementStatus status);

} // namespace calendar
