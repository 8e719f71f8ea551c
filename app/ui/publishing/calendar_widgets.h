#pragma once
// The pieces of the publishing calendar's body: the cell of one day in one row with its
// entries' chips (a click opens one, a chip drags to another cell, any cell takes a drop),
// and an entry's card in the four-week list. Colours are taken from the palette when
// painted.
#include "app/services/calendar_data.h"

#include <QFrame>
#include <QPoint>
#include <functional>
#include <optional>

namespace calendar {

// The drag's data: the entry's key (entryKey), so that a drop after a reload finds the
// entry wherever it went, or nothing when it is gone.
inline constexpr const char* entryMime = "application/x-clipforge-calendar-entry";
// "<project folder>|<placement id>".
QString entryKey(const services::CalendarEntry& entry);

// One entry's chip in a cell: `index` among the screen's visible entries.
// A chip: the index its drag and click report, and its entry in the list the cell holds.
struct CalendarChipItem {
    int index = -1;
    const services::CalendarEntry* entry = nullptr;
    bool tooClose = false;
};

// The drop cell of one day in one row; it paints its chips itself (a week of a busy
// calendar holds thousands), opens one on a click and drags one to another cell. From the
// keyboard a cell with chips is one Tab stop: Up and Down choose a chip (outlined), Enter
// or Space opens it, and the cell is named by the chosen chip. For a screen reader the
// cell presses as Enter does, and its chips are its children, each opening on its press.
class CalendarCell : public QWidget {
    Q_OBJECT
public:
    CalendarCell(QDate day, bool today, QWidget* parent = nullptr);
    QDate day() const { return _day; }
    // Another day for the cell (the grid shows other days in the cells it has): it holds no
    // chips until setChips gives it the day's.
    void setDay(QDate day, bool today);
    // `entries` holds the chips' entries (shared, never copied) for as long as the cell does.
    // Chips that look as before are not laid out or painted again.
    void setChips(QList<services::CalendarEntry> entries, QList<CalendarChipItem> chips);
    const QList<CalendarChipItem>& chips() const { return _chips; }
    // The chip's rectangle in the cell.
    QRect chipRect(int position) const;
    int chipHeight() const;
    // The position of the chip the keyboard chose; -1 without chips.
    int currentChip() const { return _current; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void opened(int index);
    void dropped(const QString& key, QDate day);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    int chipAt(const QPoint& point) const;
    void paintChip(QPainter& p, const QRect& r, const CalendarChipItem& item) const;
    void choose(int position);

    QDate _day;
    bool _today;
    bool _hover = false;
    QList<services::CalendarEntry> _entries;
    QList<CalendarChipItem> _chips;
    int _current = -1; // position of the chip the keyboard chose
    int _pressed = -1; // position of the chip under a press
    QPoint _pressPoint;
    int _dragging = -1;
};

// "<platform name> · <channel name>".
QString channelLabel(const models::Channel& channel);
// What assistive technology reads for an entry: "<title>, <channel>, <time>, <status>".
QString entryName(const services::CalendarEntry& entry);
// What a planned entry waits for, in a few words: an earlier post may be out, or it is
// held; empty else.
QString entryMark(const services::CalendarEntry& entry);
// "Mon".."Sun" / "Пн".."Вс" of a date.
QString weekdayName(const QDate& date);

} // namespace calendar
