#pragma once
// The pieces of the publishing calendar's body: an entry's chip in the grid (painted, a
// click opens it, it drags to another cell), the drop cell of one day in one row, and an
// entry's card in the four-week list. Colours are taken from the palette when painted.
#include "app/services/calendar_data.h"

#include <QFrame>
#include <QPoint>
#include <functional>
#include <optional>

namespace calendar {

// The drag's data: the entry's index among the screen's visible entries.
inline constexpr const char* entryMime = "application/x-clipforge-calendar-entry";

class CalendarChip : public QWidget {
    Q_OBJECT
public:
    CalendarChip(const CalendarEntry& entry, int index, bool tooClose, int width, QWidget* parent = nullptr);
    const CalendarEntry& entry() const { return _entry; }
    bool tooCloseMark() const { return _tooClose; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void opened(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CalendarEntry _entry;
    int _index;
    bool _tooClose;
    bool _dragging = false;
    std::optional<QPoint> _pressed;
};

class CalendarCell : public QWidget {
    Q_OBJECT
public:
    CalendarCell(QDate day, bool today, QWidget* parent = nullptr);
    QDate day() const { return _day; }

Q_SIGNALS:
    void dropped(int index, QDate day);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QDate _day;
    bool _today;
    bool _hover = false;
};

class CalendarListCard : public QFrame {
    Q_OBJECT
public:
    CalendarListCard(const CalendarEntry& entry, int index, QWidget* parent = nullptr);

Q_SIGNALS:
    void opened(int index);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int _index;
};

// The platform's name in the interface language; empty for an empty key.
QString platformName(const QString& key);
// "<platform name> · <channel name>".
QString channelLabel(const Channel& channel);
// "Mon".."Sun" / "Пн".."Вс" of a date.
QString weekdayName(const QDate& date);

} // namespace calendar
