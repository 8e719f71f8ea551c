/*
 * Turns the calendar's visible entries into a flat list of day titles and cards, and paints it.
 * The row builder gives each card its entry's position in the visible list; the model compares new
 * rows with the old ones and signals just the changed run; the delegate paints from the model's
 * rows. A click, a key or a screen reader's press ends in the same open step, which emits that
 * position. It is therefore meaningful only together with the list the current rows were built
 * from.
 */
#include "app/ui/publishing/calendar_list.h"

#include "app/core/local_times.h"
#include "app/core/theme.h"
#include "app/core/utils.h"
#include "app/l10n/tr.h"
#include "app/ui/common/accessible_actions.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/keyboard.h"
#include "app/ui/common/list_posters.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/poster.h"
#include "app/ui/publishing/calendar_widgets.h"

#include <QAccessibleActionInterface>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

using namespace core;
using namespace models;
using namespace services;

namespace calendar {

namespace {

// The list's margins at the sides, half the gap between two cards, and the card's own
// margins, as the list of card widgets had them.
constexpr int cardSideMargin = 9;
constexpr int cardHalfGap = 3;
constexpr int cardMarginX = 8;
constexpr int cardMarginY = 6;
constexpr int cardSpacing = 6;
constexpr int cardStatusSize = 20;
constexpr int cardDotSize = 8;

// With the heights derived below, a short's poster is 28 x 50 and a main video's 64 x 36.
int cardPosterWidth(bool isShort)
{
    return isShort ? 28 : 64;
}

int cardPosterHeight(bool isShort)
{
    const int w = cardPosterWidth(isShort);
    return isShort ? qRound(w * 16.0 / 9.0) : qRound(w * 9.0 / 16.0);
}

} // namespace

StatusIcon statusIconOf(PlacementStatus status)
{
    const ThemeX theme = ThemeX::current();
    switch (status) {
    case PlacementStatus::planned:
        // Planned shares the return after the switch, which also answers for a value outside the
        // enum.
        break;
    case PlacementStatus::scheduled:
        return {QStringLiteral("cloud_done"), theme.cs.primary};
    case PlacementStatus::published:
        return {QStringLiteral("check_circle"), ui::green};
    case PlacementStatus::skipped:
        return {QStringLiteral("block"), theme.faint};
    }
    return {QStringLiteral("schedule"), theme.muted};
}

bool CalendarListRow::looksLike(const CalendarListRow& o) const
{
    // setRows keeps a row's old content when this holds, so a field that is painted or read aloud
    // must be compared here, or its change never shows. The entry's index is left out because
    // setRows copies it separately.
    return isTitle() == o.isTitle() && title == o.title && subtitle == o.subtitle && colour == o.colour &&
           status == o.status && poster == o.poster && isShort == o.isShort && name == o.name;
}

// A title is added whenever the date differs from the previous entry's, so the input must be in
// time order; otherwise a day would get several titles. Entries on days A, A, B give five rows:
// title, card 0, card 1, title, card 2.
QList<CalendarListRow> calendarListRows(const QList<const CalendarEntry*>& visible)
{
    QList<CalendarListRow> rows;
    // The most there can be: one title for every card.
    rows.reserve(visible.size() * 2);
    const QString noChannel = l10n::tr(QStringLiteral("Без канала"), QStringLiteral("No channel"));
    // Starts as a null date, which differs from any valid one, so the first entry also gets its
    // title.
    QDate last;
    for (qsizetype i = 0; i < visible.size(); ++i) {
        const CalendarEntry& e = *visible.at(i);
        const QDate d = LocalTimes::local(e.placement.at).date();
        if (d != last) {
            last = d;
            CalendarListRow title;
            title.title = weekdayName(d) + QStringLiteral(", ") + dayMonthYearText(QDateTime(d, QTime(0, 0)));
            title.name = title.title;
            rows << title;
        }
        CalendarListRow card;
        // The position in `visible`, not in the returned rows, which the titles shift.
        card.entry = int(i);
        const QString time = timeOfDayText(e.placement.at);
        const QString channel = e.channel ? channelLabel(*e.channel) : noChannel;
        card.title = time + QStringLiteral("  ") + e.title();
        // Project, set and channel may each be null. A missing project or set leaves its part
        // empty while the separators stay; a missing channel is spelled out.
        card.subtitle = (e.meta ? e.meta->name : QString()) + QStringLiteral(" · ") + channel + QStringLiteral(" · ") +
                        (e.set ? e.set->lang.toUpper() : QString());
        if (const QString mark = entryMark(e); !mark.isEmpty())
            card.subtitle += QStringLiteral(" · ") + mark;
        card.colour = ui::projectColor(e.meta ? e.meta->color : 0);
        card.status = e.placement.status;
        // The poster's text is resolved against the set's folder, so without a set, as without a
        // video, it stays empty.
        card.poster = e.video && e.set ? ui::posterOfSet(e.video->poster, e.set->dir) : QString();
        card.isShort = e.isShort();
        card.name = entryName(e);
        rows << card;
    }
    return rows;
}

// Finds the equal rows at both ends and changes only what lies between. Old T1 a b c T2 d and new
// T1 a x T2 d share a head of 2 and a tail of 2: row 2 is overwritten by x, row 3 is removed, and
// T2 and d only move up. Persistent indexes, the view's current one among them, follow such moves.
void CalendarListModel::setRows(QList<CalendarListRow> rows)
{
    _posters->restamp(); // a poster's file may have been rewritten since
    const qsizetype oldCount = _rows.size();
    const qsizetype newCount = rows.size();
    qsizetype head = 0;
    while (head < oldCount && head < newCount && _rows[head].looksLike(rows[head]))
        ++head;
    qsizetype tail = 0;
    // The tail may not reach into the head. For old a and new a a the head is 1; without the bound
    // the same old row would count again as tail, and oldMiddle would be 1 - 1 - 1 = -1.
    while (tail < oldCount - head && tail < newCount - head &&
           _rows[oldCount - 1 - tail].looksLike(rows[newCount - 1 - tail]))
        ++tail;
    const qsizetype oldMiddle = oldCount - head - tail;
    const qsizetype newMiddle = newCount - head - tail;
    const qsizetype replaced = std::min(oldMiddle, newMiddle);
    // The entries' indexes may have moved in rows that look the same: they are taken silently.
    for (qsizetype i = 0; i < head; ++i)
        _rows[i].entry = rows[i].entry;
    // Counted from both ends, so it has to run while _rows still has its old size, before rows are
    // removed or inserted.
    for (qsizetype i = 0; i < tail; ++i)
        _rows[oldCount - 1 - i].entry = rows[newCount - 1 - i].entry;
    for (qsizetype i = 0; i < replaced; ++i)
        _rows[head + i] = rows[head + i];
    // Emitted before the row count changes, while these row numbers hold in both the old and the
    // new list. No roles are named, which tells the view that anything may have changed.
    if (replaced > 0)
        Q_EMIT dataChanged(index(int(head)), index(int(head + replaced - 1)));
    if (oldMiddle > newMiddle) {
        // The last row is inclusive: with head 2, replaced 1 and oldMiddle 2 the range is row 3 to
        // row 3.
        beginRemoveRows({}, int(head + replaced), int(head + oldMiddle - 1));
        _rows.remove(head + replaced, oldMiddle - newMiddle);
        endRemoveRows();
    } else if (newMiddle > oldMiddle) {
        beginInsertRows({}, int(head + replaced), int(head + newMiddle - 1));
        // Blank rows open the space in one step, then the new ones are moved in. This all happens
        // before endInsertRows, after which the view may read them.
        _rows.insert(head + replaced, newMiddle - oldMiddle, CalendarListRow{});
        for (qsizetype i = replaced; i < newMiddle; ++i)
            _rows[head + i] = std::move(rows[head + i]);
        endInsertRows();
    }
}

CalendarListModel::CalendarListModel(QObject* parent) : QAbstractListModel(parent), _posters(new ui::ListPosters(this))
{
    connect(_posters, &ui::ListPosters::arrived, this, &CalendarListModel::postersArrived);
}

QImage CalendarListModel::poster(int index) const
{
    // The index must be in range. The delegate calls this only for a card it is painting, so
    // posters are asked for as their cards come on screen.
    return _posters->image(_rows.at(index).poster);
}

void CalendarListModel::postersArrived()
{
    // The slot is not told whose poster came, so it announces all rows. data() has no answer for
    // DecorationRole; the signal serves to repaint, and paint fetches the image through poster().
    if (!_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(_rows.size()) - 1), {Qt::DecorationRole});
}

int CalendarListModel::rowCount(const QModelIndex& parent) const
{
    // A list has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant CalendarListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return {};
    const CalendarListRow& r = _rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return r.title;
    case Qt::AccessibleTextRole:
        return r.name;
    case entryRole:
        return r.entry;
    default:
        return {};
    }
}

Qt::ItemFlags CalendarListModel::flags(const QModelIndex& index) const
{
    // Without flags a day's title is disabled for the view, which keeps arrow keys from stopping
    // on it.
    if (!index.isValid() || index.row() >= _rows.size() || _rows.at(index.row()).isTitle())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Measuring and painting both take the font from here, so the title's row height fits its text.
// The size is 11 px, or 8.25 pt.
QFont CalendarListDelegate::titleFont(const QFont& base)
{
    QFont f = base;
    f.setPointSizeF(11 * 0.75);
    f.setWeight(QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return f;
}

QSize CalendarListDelegate::rowSize(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = static_cast<const CalendarListModel*>(index.model());
    const CalendarListRow& r = model->row(index.row());
    // The 14 above and 8 below are the same margins that paint takes off the title's rectangle.
    if (r.isTitle())
        return {option.rect.width(), 14 + QFontMetrics(titleFont(option.font)).height() + 8};
    // A card holds the taller of its poster and two text lines. With a font 16 high the text takes
    // 38: a main video's card is 38 + 12 + 6 = 56 and a short's, with its poster of 50, is 68.
    const int text = QFontMetrics(option.font).height() * 2 + cardSpacing;
    return {option.rect.width(), std::max(cardPosterHeight(r.isShort), text) + 2 * cardMarginY + 2 * cardHalfGap};
}

void CalendarListDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = static_cast<const CalendarListModel*>(index.model());
    const CalendarListRow& r = model->row(index.row());
    const ThemeX theme = ThemeX::current();
    const QRect box = option.rect.adjusted(cardSideMargin, 0, -cardSideMargin, 0);
    p->save();
    if (r.isTitle()) {
        const QFont f = titleFont(option.font);
        p->setFont(f);
        p->setPen(theme.muted);
        const QRect text = box.adjusted(0, 14, 0, -8);
        p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(f).elidedText(r.title.toUpper(), Qt::ElideRight, text.width()));
        p->restore();
        return;
    }
    const QRect card = box.adjusted(0, cardHalfGap, 0, -cardHalfGap);
    const QRect inner = card.adjusted(cardMarginX, cardMarginY, -cardMarginX, -cardMarginY);
    // QRect's centre lies half a pixel high when the height is even, hence the + 1: in an inner
    // box of rows 0 to 49 the centre is 24, and 24 - 25 + 1 puts a poster of 50 at 0. The status
    // box and the texts are centred the same way.
    const QRect poster(inner.left(), inner.center().y() - cardPosterHeight(r.isShort) / 2 + 1, cardPosterWidth(r.isShort),
                       cardPosterHeight(r.isShort));
    ui::paintPoster(*p, poster, model->poster(index.row()));

    const StatusIcon status = statusIconOf(r.status);
    // QRect::right() is the last pixel inside, so right() + 1 is the true edge; the same holds for
    // the poster's below.
    const QRect statusBox(inner.right() + 1 - cardStatusSize, inner.center().y() - cardStatusSize / 2 + 1, cardStatusSize, cardStatusSize);
    p->drawPixmap(statusBox, ui::materialIcon(status.name, cardStatusSize, status.colour).pixmap(cardStatusSize, cardStatusSize));

    const QFontMetrics fm(option.font);
    const int left = poster.right() + 1 + cardSpacing;
    // The title keeps at least 40 px, so a very narrow list never asks for a negative width.
    const int width = std::max(40, statusBox.left() - cardSpacing - left);
    // Centres both lines as one block of two line heights and the spacing between them.
    const int top = inner.center().y() + 1 - (fm.height() * 2 + cardSpacing) / 2;
    p->setFont(option.font);
    p->setPen(option.palette.color(QPalette::WindowText));
    p->drawText(QRect(left, top, width, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                fm.elidedText(r.title, Qt::ElideRight, width));
    const int lineTop = top + fm.height() + cardSpacing;
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(r.colour);
    // The dot is centred on the subtitle's line: 4 px below its top when the line is 16 high. The
    // subtitle then starts 8 + 6 = 14 px further right than the title.
    p->drawEllipse(QRect(left, lineTop + (fm.height() - cardDotSize) / 2, cardDotSize, cardDotSize));
    const int subLeft = left + cardDotSize + cardSpacing;
    const int subWidth = std::max(0, left + width - subLeft);
    p->setPen(theme.muted);
    p->drawText(QRect(subLeft, lineTop, subWidth, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                fm.elidedText(r.subtitle, Qt::ElideRight, subWidth));

    // The current card of a focused list wears the focus ring.
    if ((option.state & QStyle::State_HasFocus) && ui::focusRingTarget() == option.widget) {
        // The brush still holds the project's colour from the dot and would fill the whole card.
        p->setBrush(Qt::NoBrush);
        p->setPen(QPen(option.palette.color(QPalette::WindowText), ui::focusRingWidth));
        p->drawRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), 6, 6);
    }
    p->restore();
}

CalendarListView::CalendarListView(QWidget* parent) : RowListView(parent), _model(new CalendarListModel(this))
{
    setObjectName(QStringLiteral("calendarList"));
    setModel(_model);
    setItemDelegate(new CalendarListDelegate(this));
    setFrameShape(QFrame::NoFrame);
    // Nothing is ever selected; the current index alone marks the card the keyboard acts on.
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends moves only while a button is held, and the cursor set in
    // mouseMoveEvent would not follow plain hovering.
    setMouseTracking(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    retranslate();
    connect(this, &QListView::clicked, this, &CalendarListView::open);
    // A screen reader presses a card as a click on it does; a day's title does nothing.
    ui::setRowActions(this, [this](const QModelIndex& index) {
        if (_model->row(index.row()).isTitle())
            return QList<ui::RowAction>();
        // The action may run after setRows has shifted the rows. A persistent index moves along
        // with its row and turns invalid when the row is removed, which open() ignores.
        return QList<ui::RowAction>{{QAccessibleActionInterface::pressAction(),
                                     [this, row = QPersistentModelIndex(index)] { open(row); }}};
    });
}

void CalendarListView::retranslate()
{
    setAccessibleName(l10n::tr(QStringLiteral("Список размещений"), QStringLiteral("Placements")));
}

void CalendarListView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QListView::changeEvent(event);
}

// Expects an entry of 0 or more: titles carry -1, so -1 would match the first day's title. The
// search is linear over the rows.
QRect CalendarListView::cardRect(int entry) const
{
    for (int i = 0; i < _model->rowCount(); ++i)
        if (_model->row(i).entry == entry)
            return visualRect(_model->index(i));
    return {};
}

void CalendarListView::open(const QModelIndex& index)
{
    // Checked here since clicks, keys and screen reader actions all arrive through this method,
    // with an index that may be invalid or a title's.
    if (!index.isValid() || _model->row(index.row()).isTitle())
        return;
    Q_EMIT opened(_model->row(index.row()).entry);
}

void CalendarListView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (currentIndex().isValid()) {
            open(currentIndex());
            // The key ends here, so QListView does not also handle it. With no current row it goes
            // on to the base class.
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

void CalendarListView::mouseMoveEvent(QMouseEvent* event)
{
    const QModelIndex at = indexAt(event->position().toPoint());
    // The hand appears only over rows that open() would act on.
    viewport()->setCursor(at.isValid() && !_model->row(at.row()).isTitle() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QListView::mouseMoveEvent(event);
}

QModelIndex CalendarListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // The first card when the focus arrives; the day titles are passed over.
    if (!currentIndex().isValid() || _model->row(currentIndex().row()).isTitle()) {
        for (int i = 0; i < _model->rowCount(); ++i)
            if (!_model->row(i).isTitle())
                return _model->index(i);
        return {};
    }
    return QListView::moveCursor(action, modifiers);
}

} // namespace calendar
