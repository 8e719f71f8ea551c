/*
 * Paints a day's chips inside one widget and turns clicks, keys and drags into the signals opened
 * and dropped. setChips takes the chips together with the list their entry pointers lead into, so
 * the two must be replaced together. Painting, hit testing and the screen reader's items all use
 * chipRect, which keeps what is seen and what is hit in step. A drag carries only the entry's key;
 * the cell that takes the drop emits it with its own day and moves nothing itself.
 */
#include "app/ui/publishing/calendar_widgets.h"

#include "app/core/theme.h"
#include "app/core/utils.h"
#include "app/l10n/tr.h"
#include "app/ui/common/accessible_actions.h"
#include "app/models/platform_info.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/keyboard.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/poster.h"
#include "app/ui/publishing/publish_queue_texts.h"

#include <QAccessibleActionInterface>
#include <QApplication>
#include <algorithm>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>

using namespace core;
using namespace models;
using namespace services;

namespace calendar {

QString channelLabel(const Channel& channel)
{
    return platformOf(channel.platform).name() + QStringLiteral(" · ") + channel.name;
}

QString entryName(const CalendarEntry& entry)
{
    const QString channel =
        entry.channel ? channelLabel(*entry.channel) : l10n::tr(QStringLiteral("Без канала"), QStringLiteral("No channel"));
    QString status;
    switch (entry.placement.status) {
    case PlacementStatus::planned:
        status = l10n::tr(QStringLiteral("запланирован"), QStringLiteral("planned"));
        break;
    case PlacementStatus::scheduled:
        status = l10n::tr(QStringLiteral("назначен на площадке"), QStringLiteral("scheduled on the platform"));
        break;
    case PlacementStatus::published:
        status = l10n::tr(QStringLiteral("опубликован"), QStringLiteral("published"));
        break;
    case PlacementStatus::skipped:
        status = l10n::tr(QStringLiteral("пропущен"), QStringLiteral("skipped"));
        break;
    }
    // The mark takes the place of the status: a held entry is read with the held text instead of
    // "planned".
    if (const QString mark = entryMark(entry); !mark.isEmpty())
        status = mark;
    return QStringList{entry.title(), channel, timeOfDayText(entry.placement.at), status}.join(QStringLiteral(", "));
}

QString entryMark(const CalendarEntry& entry)
{
    // A post that may already be out goes ahead of a hold when both apply.
    if (const QString unsure = queue_texts::mayBeOutText(entry.placement); !unsure.isEmpty())
        return unsure;
    return entry.held ? queue_texts::heldText() : QString();
}

QString weekdayName(const QDate& date)
{
    const QStringList names = l10n::tr(QStringLiteral("Пн,Вт,Ср,Чт,Пт,Сб,Вс"), QStringLiteral("Mon,Tue,Wed,Thu,Fri,Sat,Sun"))
                                  .split(QLatin1Char(','));
    // An invalid date has day 0, which gives position -1, and value() answers that with an empty
    // string.
    return names.value(date.dayOfWeek() - 1);
}

QString entryKey(const CalendarEntry& entry)
{
    return entry.projectDir + QLatin1Char('|') + entry.placement.id;
}

namespace {

// What a chip shows of its entry.
bool sameChipLook(const CalendarChipItem& a, const CalendarChipItem& b)
{
    // The index is left out on purpose, as it is not painted. Both entry pointers are followed, so
    // both lists must still be alive during the comparison.
    if (a.tooClose != b.tooClose || a.entry->held != b.entry->held)
        return false;
    const CalendarEntry& x = *a.entry;
    const CalendarEntry& y = *b.entry;
    return x.placement == y.placement && x.isShort() == y.isShort() && x.title() == y.title() &&
           (x.meta ? x.meta->color : 0) == (y.meta ? y.meta->color : 0) &&
           (x.set ? x.set->lang : QString()) == (y.set ? y.set->lang : QString());
}

QColor colourOf(const CalendarEntry& e)
{
    return ui::projectColor(e.meta ? e.meta->color : 0);
}

// A chip's ground of `size`: rounded, tinted with `colour` at `tint`, with the colour's
// stripe at its left. Drawn once for each size, colour, tint and pixel ratio: a week of a
// busy calendar paints hundreds of chips of a few kinds.
QPixmap chipGround(QSize size, const QColor& colour, qreal tint, qreal ratio)
{
    // The key names everything the drawing depends on. A new input to the drawing must be added
    // here, or the cache returns a ground made for another look.
    const QString key = QStringLiteral("calendarChip:%1x%2:%3:%4:%5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(colour.rgba(), 0, 16)
                            .arg(tint)
                            .arg(ratio);
    QPixmap ground;
    if (QPixmapCache::find(key, &ground))
        return ground;
    // The pixmap is sized in device pixels: a 100 by 60 chip at ratio 2 takes 200 by 120, while
    // the painter below still works in 100 by 60.
    ground = QPixmap(size * ratio);
    ground.setDevicePixelRatio(ratio);
    ground.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is put in the cache.
        QPainter p(&ground);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(r, 6, 6);
        p.fillPath(path, withOpacity(colour, tint));
        // The clip makes the stripe follow the rounded corners.
        p.setClipPath(path);
        p.fillRect(QRectF(0, 0, 3, size.height()), colour);
    }
    QPixmapCache::insert(key, ground);
    return ground;
}

} // namespace

void CalendarCell::paintChip(QPainter& p, const QRect& box, const CalendarChipItem& item) const
{
    // One painter draws all the chips of a cell, so the shift, fonts and pens set here are undone
    // at the end. Positions are relative to the chip, which lets the same code draw the drag's
    // image.
    p.save();
    p.translate(box.topLeft());
    const CalendarEntry& _entry = *item.entry;
    const bool _tooClose = item.tooClose;
    const int chipWidth = box.width();
    const ThemeX theme = ThemeX::current();
    const QColor colour = colourOf(_entry);
    const PlacementStatus status = _entry.placement.status;
    const bool skipped = status == PlacementStatus::skipped;
    // The tint tells the kinds apart: skipped is the faintest, a short is lighter than a full
    // video.
    p.drawPixmap(0, 0, chipGround(box.size(), colour, skipped ? 0.05 : _entry.isShort() ? 0.14 : 0.24,
                                  p.device()->devicePixelRatio()));

    const int left = 8;
    const int iconSize = 14;
    const QString iconName = _entry.isShort() ? QStringLiteral("smartphone") : QStringLiteral("movie");
    p.drawPixmap(left, 5, ui::materialIcon(iconName, iconSize, colour).pixmap(iconSize, iconSize));

    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    const QColor text = palette().color(QPalette::WindowText);
    // Too close to another post, or an earlier post may be out: marked in amber.
    const bool warn = _tooClose || !queue_texts::mayBeOutText(_entry.placement).isEmpty();
    p.setPen(warn ? ui::amber : text);
    const QString time = timeOfDayText(_entry.placement.at);
    const int timeX = left + iconSize + 4;
    const QFontMetrics bm(bold);
    p.drawText(QPoint(timeX, 5 + bm.ascent()), time);
    int x = timeX + bm.horizontalAdvance(time) + 4;
    // The warning wins over the pause, so an entry that is both held and too close shows only the
    // warning.
    if (warn) {
        p.drawPixmap(x, 5, ui::materialIcon(QStringLiteral("warning"), iconSize, ui::amber).pixmap(iconSize, iconSize));
        x += iconSize + 4;
    } else if (_entry.held) { // waits for the user: marked with a pause
        p.drawPixmap(x, 5, ui::materialIcon(QStringLiteral("pause"), iconSize, theme.muted).pixmap(iconSize, iconSize));
        x += iconSize + 4;
    }

    // At the right end, as far as there is room after the time.
    int right = chipWidth - 6;
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    // x is where the time and its icon end; the check and then the language are drawn only if they
    // stay right of it. In a chip 100 wide, right is 94, the check needs x to be at most 80, and
    // the language must then end at 77.
    if (status == PlacementStatus::published && right - iconSize >= x) {
        right -= iconSize;
        p.drawPixmap(right, 5, ui::materialIcon(QStringLiteral("check_circle"), iconSize, ui::green).pixmap(iconSize, iconSize));
        right -= 3;
    }
    if (_entry.set && !_entry.set->lang.isEmpty()) {
        const QString lang = _entry.set->lang.toUpper();
        const int w = QFontMetrics(small).horizontalAdvance(lang);
        if (right - w >= x) {
            p.setFont(small);
            p.setPen(theme.muted);
            // Uses the bold font's ascent, so that the smaller text shares the time's baseline.
            p.drawText(QPoint(right - w, 5 + bm.ascent()), lang);
        }
    }

    QFont plain = font();
    plain.setStrikeOut(skipped);
    p.setFont(plain);
    p.setPen(text);
    const QFontMetrics fm(plain);
    const int lineTop = 5 + bm.height() + 2;
    const int textWidth = chipWidth - left - 6;
    QTextLayout layout(_entry.title(), plain);
    layout.beginLayout();
    QStringList lines;
    int at = 0;
    // At most two lines, matching the room chipHeight leaves. A short title ends the loop early
    // with an invalid line.
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(textWidth);
        const QString rest = _entry.title().mid(line.textStart());
        // The first line is cut where the layout broke it. The second takes the whole rest of the
        // title, so that the ellipsis shows when more than two lines would be needed.
        lines << (i == 1 ? fm.elidedText(rest, Qt::ElideRight, textWidth) : rest.left(line.textLength()).trimmed());
        at = line.textStart() + line.textLength();
    }
    layout.endLayout();
    Q_UNUSED(at);
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(QPoint(left, lineTop + fm.ascent() + i * fm.height()), lines[i]);
    p.restore();
}

CalendarCell::CalendarCell(QDate day, bool today, QWidget* parent) : QWidget(parent), _day(day), _today(today)
{
    setAcceptDrops(true);
    setMouseTracking(false);
    // A press opens the chosen chip; in an empty cell _current is -1 and nothing happens.
    ui::setPressable(this, [this] {
        if (_current >= 0)
            Q_EMIT opened(_chips[_current].index);
    });
    setFocusPolicy(Qt::NoFocus); // until it holds chips
    // A screen reader opens any chip, as a click on it does.
    ui::setDrawnItems(this, {[this] { return int(_chips.size()); },
                             [this](int position) { return entryName(*_chips[position].entry); },
                             [this](int position) { return chipRect(position); },
                             [this](int position) {
                                 // The action captures the entry's index when it is made, so
                                 // running it does not look into _chips again.
                                 return QList<ui::RowAction>{{QAccessibleActionInterface::pressAction(),
                                                              [this, index = _chips[position].index] {
                                                                  Q_EMIT opened(index);
                                                              }}};
                             }});
}

void CalendarCell::setDay(QDate day, bool today)
{
    _day = day;
    _today = today;
    // A press begun on the old day must not open or drag a chip of the new one.
    _pressed = -1;
    setChips(_entries, {}); // the day's chips come as new ones, not compared with these
    // setChips returns early for a cell that was already empty, but the tint for today may have
    // changed.
    update();
}

void CalendarCell::setChips(QList<CalendarEntry> entries, QList<CalendarChipItem> chips)
{
    // Compared before the lists are replaced, because the old chips point into the old _entries.
    const bool same = std::equal(_chips.begin(), _chips.end(), chips.begin(), chips.end(), sameChipLook);
    const bool sameCount = _chips.size() == chips.size();
    _entries = std::move(entries);
    _chips = std::move(chips);
    // The new entries and indices are stored by now even when the look is the same; only layout
    // and painting are saved.
    if (same)
        return;
    setCursor(_chips.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    setFocusPolicy(_chips.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
    // Keeps the chosen position where it can: with the fifth chip chosen (4) and three left, it
    // becomes 2. A cell that was empty goes from -1 to its first chip.
    choose(_chips.isEmpty() ? -1 : std::clamp(_current, 0, int(_chips.size()) - 1));
    // For a given font the height depends only on the number of chips.
    if (!sameCount)
        updateGeometry();
}

void CalendarCell::choose(int position)
{
    // _current is changed only here, so the accessible name always follows the chosen chip.
    _current = position;
    setAccessibleName(_current >= 0 ? entryName(*_chips[_current].entry) : QString());
    update();
}

void CalendarCell::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        choose(_current);
}

void CalendarCell::keyPressEvent(QKeyEvent* event)
{
    const int step = event->key() == Qt::Key_Down ? 1 : event->key() == Qt::Key_Up ? -1 : 0;
    const int next = _current + step;
    // The choice does not wrap: Down on the last of three chips gives 3 and is refused. Refused
    // keys go to the base class, which lets the parent have them, for scrolling for example.
    if (step == 0 || event->modifiers() != Qt::NoModifier || next < 0 || next >= _chips.size())
        return QWidget::keyPressEvent(event);
    choose(next);
}

int CalendarCell::chipHeight() const
{
    // Room for three text lines, the time and two of the title, plus padding: a font 16 high gives
    // 5 + 48 + 6 = 59.
    return 5 + QFontMetrics(font()).height() * 3 + 6;
}

QRect CalendarCell::chipRect(int position) const
{
    const int h = chipHeight();
    // Chips are 4 apart: at a height of 59 the third one (position 2) starts at 4 + 2 * 63 = 130.
    return QRect(3, 4 + position * (h + 4), width() - 6, h);
}

QSize CalendarCell::sizeHint() const
{
    // At least 56 high, so that an empty day still offers a place to drop on. The width is simply
    // the present one; only the height is worked out here.
    return QSize(width(), std::max<int>(56, 4 + int(_chips.size()) * (chipHeight() + 4)));
}

int CalendarCell::chipAt(const QPoint& point) const
{
    for (int i = 0; i < _chips.size(); ++i)
        if (chipRect(i).contains(point))
            return i;
    // Also the answer for a point in the gap between two chips.
    return -1;
}

void CalendarCell::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QColor accent = QColor::fromRgba(0xFFFF5A5F);
    if (_hover)
        p.fillRect(rect(), withOpacity(accent, 0.12));
    else if (_today)
        p.fillRect(rect(), withOpacity(accent, 0.04));
    p.fillRect(QRect(0, 0, 1, height()), withOpacity(palette().color(QPalette::WindowText), 0.05));
    p.setRenderHint(QPainter::Antialiasing);
    // Only the chips in the painted part: a busy cell holds hundreds below the view.
    const int h = chipHeight();
    // The inverse of chipRect: with chips 59 high, a painted part from 130 to 200 gives first 126
    // / 63 = 2 and last 200 / 63 = 3. Rounding may take in a chip just outside the part, but
    // leaves none out.
    const int first = std::max(0, (event->rect().top() - 4) / (h + 4));
    const int last = std::min(int(_chips.size()) - 1, event->rect().bottom() / (h + 4));
    for (int i = first; i <= last; ++i) {
        // The chip being dragged stays in its place, faded, while its image follows the pointer.
        p.setOpacity(i == _dragging ? 0.3 : 1.0);
        paintChip(p, chipRect(i), _chips[i]);
    }
    // Which chip Enter opens, where the cell's ring alone leaves it open.
    if (hasFocus() && _chips.size() > 1 && _current >= 0) {
        // The last chip painted may have been the dragged one, which leaves the opacity at 0.3.
        p.setOpacity(1.0);
        p.setPen(QPen(palette().color(QPalette::WindowText), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(chipRect(_current)).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    }
}

void CalendarCell::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    _pressPoint = event->position().toPoint();
    // Only remembers the chip; the move or the release that follows decides between a drag and a
    // click.
    _pressed = chipAt(_pressPoint);
}

void CalendarCell::mouseMoveEvent(QMouseEvent* event)
{
    // Shorter moves still count as a click.
    if (_pressed < 0 || (event->position().toPoint() - _pressPoint).manhattanLength() < QApplication::startDragDistance())
        return;
    const int position = _pressed;
    // The press has become a drag, so a release after it must not open the chip.
    _pressed = -1;
    const QRect box = chipRect(position);
    const qreal ratio = devicePixelRatioF();
    QPixmap image(box.size() * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        paintChip(p, QRect(QPoint(0, 0), box.size()), _chips[position]);
    }
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(entryMime), entryKey(*_chips[position].entry).toUtf8());
    auto* drag = new QDrag(this);
    // The drag owns the mime data from here on.
    drag->setMimeData(mime);
    drag->setPixmap(image);
    // Keeps the pressed point under the pointer: a press at (43, 150) on a chip at (3, 130) gives
    // (40, 20).
    drag->setHotSpot(_pressPoint - box.topLeft());
    _dragging = position;
    update();
    // exec runs an event loop until the drop, and handling the drop may destroy this cell. No
    // member may be touched afterwards without this check.
    QPointer<CalendarCell> self(this);
    drag->exec(Qt::MoveAction);
    if (self) {
        _dragging = -1;
        update();
    }
}

void CalendarCell::mouseReleaseEvent(QMouseEvent* event)
{
    const int position = _pressed;
    _pressed = -1;
    // The release must be on the chip that was pressed; sliding off it before letting go opens
    // nothing.
    if (position >= 0 && event->button() == Qt::LeftButton && chipAt(event->position().toPoint()) == position)
        Q_EMIT opened(_chips[position].index);
}

void CalendarCell::dragEnterEvent(QDragEnterEvent* event)
{
    // Without acceptance here Qt sends the cell no drop for this drag, so foreign data is turned
    // away at the start.
    if (!event->mimeData()->hasFormat(QString::fromLatin1(entryMime)))
        return;
    event->acceptProposedAction();
    _hover = true;
    update();
}

void CalendarCell::dragLeaveEvent(QDragLeaveEvent*)
{
    _hover = false;
    update();
}

void CalendarCell::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the highlight is cleared here as well.
    _hover = false;
    update();
    const QString key = QString::fromUtf8(event->mimeData()->data(QString::fromLatin1(entryMime)));
    if (key.isEmpty())
        return;
    event->acceptProposedAction();
    // Emitted for a drop on the chip's own cell too; nothing is compared here.
    Q_EMIT dropped(key, _day);
}

} // namespace calendar
