/*
 * Shows the posting queue as one list of painted rows (header, captions, tiles, "and N more"
 * lines, footer), as a page that scrolls itself or as a popup's list as tall as its rows. The
 * delegate takes heights, layouts and hover, press and focus states from the view and paints tiles
 * through the tile painter. Mouse, keyboard and screen reader all end in the activated signal with
 * a tile's key and part. The header and one progress bar are real widgets laid over the rows.
 * Before rows change the first tile on screen is remembered, and the next layout puts it back.
 */
#include "app/ui/publishing/publish_queue_list.h"

#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "app/ui/common/accessible_actions.h"
#include "app/ui/common/keyboard.h"
#include "app/ui/common/list_posters.h"
#include "app/ui/common/poster.h"
#include "app/ui/publishing/publish_queue_model.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

using namespace core;

namespace queue_list_parts {

// The page's column and its margins; the room above a section's caption and the caption's
// own; the indent of the "and N more" line; the room below the rows.
constexpr int columnMax = 820;
constexpr int sideMargin = 16;
constexpr int pageTop = 16;
constexpr int sectionTop = 12;
constexpr int captionAbove = 14;
constexpr int captionBelow = 8;
constexpr int moreIndent = 78;
constexpr int moreAbove = 2;
constexpr int pageBottom = 8 + 10 + 24; // the room the page kept below its sections
constexpr int popupBottom = ui::focusRingMargin; // the last tile's ring
constexpr int wheelStep = 20;               // a scroll area's line

// rowHeight measures with this same font, so the caption's row and its drawn text agree; a change
// here moves both.
QFont captionFont(const QFont& base)
{
    QFont f = base;
    f.setPointSizeF(11 * 0.75);
    f.setWeight(QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return f;
}

QFont moreFont(const QFont& base)
{
    QFont f = base;
    f.setPointSizeF(12 * 0.75);
    return f;
}

// Paints the rows; a tile's tooltips are its controls'.
class QueueListDelegate final : public ui::RowDelegate {
public:
    explicit QueueListDelegate(ui::QueueListView* view) : RowDelegate(view), _view(view) {}

    // The width of 1 is nominal: columnOf works out the drawn column from the viewport. The height
    // depends on the column's width, so it has to be asked for with the present one.
    QSize rowSize(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        return {1, _view->rowHeight(index.row(), _view->columnWidth(_view->viewport()->width()))};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const ui::QueueListRow& r = _view->rows()->row(index.row());
        const QRect column = _view->columnOf(option.rect);
        const ThemeX theme = ThemeX::current();
        switch (r.kind) {
        case ui::QueueListRow::Kind::caption: {
            const QFont f = captionFont(option.font);
            p->save();
            p->setFont(f);
            p->setPen(theme.muted);
            p->drawText(QRect(column.left(), option.rect.top() + sectionTop + captionAbove, column.width(),
                              QFontMetrics(f).height()),
                        Qt::AlignLeft | Qt::AlignVCenter, r.text.toUpper());
            p->restore();
            return;
        }
        case ui::QueueListRow::Kind::more: {
            const QFont f = moreFont(option.font);
            p->save();
            p->setFont(f);
            p->setPen(theme.muted);
            p->drawText(QRect(column.left() + moreIndent, option.rect.top() + moreAbove, column.width() - moreIndent,
                              QFontMetrics(f).height()),
                        Qt::AlignLeft | Qt::AlignTop, r.text);
            p->restore();
            return;
        }
        case ui::QueueListRow::Kind::tile:
            // The layout is the one that hitAt and partRect use, so a part is clicked exactly
            // where it is drawn.
            _view->painter().paint(*p, QPoint(column.left(), option.rect.top()), r.look,
                                   _view->tileLayout(index.row(), column.width()), _view->tileState(index.row()),
                                   _view->poster(r.look.poster));
            return;
        case ui::QueueListRow::Kind::header:
        case ui::QueueListRow::Kind::footer:
            return;
        }
    }

    // Only the link and remove controls have a tooltip. Passing their rectangle makes Qt hide the
    // tip once the mouse leaves the control, and anywhere else on a valid row a tip still showing
    // is hidden.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return RowDelegate::helpEvent(event, view, option, index);
        const ui::QueueListRow& r = _view->rows()->row(index.row());
        for (const ui::TilePart part : {ui::TilePart::link, ui::TilePart::remove}) {
            const QRect at = r.isTile() ? _view->partRect(r.id, part) : QRect();
            if (at.contains(event->pos())) {
                QToolTip::showText(event->globalPos(), ui::QueueTilePainter::partName(r.look, part), view->viewport(), at);
                return true;
            }
        }
        QToolTip::hideText();
        return true;
    }

private:
    ui::QueueListView* _view;
};

// The keypad's Enter carries KeypadModifier, so that one is let through; with Ctrl, Shift or Alt
// the key is no press.
bool pressKey(const QKeyEvent* key)
{
    const int k = key->key();
    return (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space) && !(key->modifiers() & ~Qt::KeypadModifier);
}

} // namespace queue_list_parts

using namespace queue_list_parts;

namespace ui {

QueueListView::QueueListView(bool compact, QWidget* header, QWidget* parent)
    : RowListView(parent), _compact(compact), _model(new QueueListModel(this)), _painter(this, compact ? 2 : 4),
      _posters(new ListPosters(this)), _header(header), _bar(new QProgressBar(viewport()))
{
    setObjectName(QStringLiteral("queueList"));
    setModel(_model);
    setItemDelegate(new QueueListDelegate(this));
    setFrameShape(QFrame::NoFrame);
    // The current index alone marks the focused tile; there is no selection to keep in step with
    // it.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setLayoutMode(QListView::SinglePass);
    setAutoScroll(false); // the keyboard scrolls to the tile it goes to, a click never
    setMouseTracking(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(wheelStep);
    setFocusPolicy(Qt::StrongFocus); // a Tab stop while it has tiles (rowsChanged)
    drawOwnFocusRing(this);
    if (_compact) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    if (_header) {
        // As a child of the viewport the header shares the rows' coordinates, so placeChildren can
        // set it right over row 0.
        _header->setParent(viewport());
        _header->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { followFocus(now); });
    }
    _bar->setObjectName(QStringLiteral("tileBar"));
    _bar->setTextVisible(false);
    _bar->setFocusPolicy(Qt::NoFocus);
    // The bar lies over a tile, so clicks and hover must reach the list below it.
    _bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    _bar->hide();
    connect(_posters, &ListPosters::arrived, viewport(), qOverload<>(&QWidget::update));
    // A screen reader presses a tile as a click on it does, and each of its controls by name.
    setRowActions(this, [this](const QModelIndex& index) {
        QList<RowAction> actions;
        // The actions keep the key, not the row: rows may shift before a screen reader runs one,
        // and a tile that is gone by then is skipped.
        const QString key = _model->row(index.row()).id;
        for (const TilePart part : partsOf(index.row())) {
            const QString name = part == TilePart::body ? QAccessibleActionInterface::pressAction()
                                                         : QueueTilePainter::partName(_model->row(index.row()).look, part);
            actions << RowAction{name, [this, key, part] {
                                     if (_model->rowOf(key) >= 0)
                                         Q_EMIT activated(key, part);
                                 }};
        }
        return actions;
    });
    // Insertions and moves are caught by signal; a removal is caught in rowsAboutToBeRemoved
    // instead.
    connect(_model, &QAbstractItemModel::rowsAboutToBeInserted, this, &QueueListView::holdAnchor);
    connect(_model, &QAbstractItemModel::rowsAboutToBeMoved, this, &QueueListView::holdAnchor);
    connect(_model, &QAbstractItemModel::rowsInserted, this, &QueueListView::rowsChanged);
    connect(_model, &QAbstractItemModel::rowsRemoved, this, &QueueListView::rowsChanged);
    connect(_model, &QAbstractItemModel::rowsMoved, this, &QueueListView::rowsChanged);
    retranslate();
}

void QueueListView::retranslate()
{
    setAccessibleName(l10n::tr(QStringLiteral("Очередь выкладки"), QStringLiteral("Posting queue")));
}

void QueueListView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        viewport()->update();
    RowListView::changeEvent(event);
}

// The page caps its column, the popup takes all the room. A view 1000 wide leaves 1000 - 32 = 968,
// so the page's column is 820 and the popup's 968. A view narrower than its margins gives 0, not a
// negative width.
int QueueListView::columnWidth(int viewWidth) const
{
    const int room = std::max(0, viewWidth - 2 * sideMargin);
    return _compact ? room : std::min(columnMax, room);
}

// Centres the column in the room between the margins: at 1000 wide the page's column starts at 16
// + (968 - 820) / 2 = 90.
QRect QueueListView::columnOf(const QRect& item) const
{
    const int width = columnWidth(viewport()->width());
    const int room = std::max(0, viewport()->width() - 2 * sideMargin);
    return {sideMargin + (room - width) / 2, item.top(), width, item.height()};
}

// Heights of tiles are cached in the row together with the column width they were measured for, so
// a resize measures again by itself. Every other kind is computed on each call from constants,
// fonts or the header widget.
int QueueListView::rowHeight(int row, int column) const
{
    const QueueListRow& r = _model->row(row);
    switch (r.kind) {
    case QueueListRow::Kind::header:
        return _header ? pageTop + _header->heightForWidth(column) : 0;
    case QueueListRow::Kind::caption:
        // Must match what the delegate draws: the text starts 12 + 14 = 26 below the row's top and
        // has 8 below it, so the row is the font's height plus 34.
        return sectionTop + captionAbove + QFontMetrics(captionFont(font())).height() + captionBelow;
    case QueueListRow::Kind::more:
        return moreAbove + QFontMetrics(moreFont(font())).height();
    case QueueListRow::Kind::footer:
        return _compact ? popupBottom : pageBottom;
    case QueueListRow::Kind::tile:
        break;
    }
    // A full layout already knows the height. Otherwise only the height is measured, so that a
    // tile not yet drawn or hit needs no full layout just to be placed.
    if (r.laidOut && r.laidOut->width == column)
        return r.laidOut->height;
    if (r.heightWidth != column) {
        r.height = _painter.height(r.look, column);
        r.heightWidth = column;
    }
    return r.height;
}

// Lays the tile out on first use and again when the column's width differs. The reference points
// into the row's shared layout, so don't hold it across a call with another width or a change of
// the model.
const TileLayout& QueueListView::tileLayout(int row, int column) const
{
    const QueueListRow& r = _model->row(row);
    if (!r.laidOut || r.laidOut->width != column)
        r.laidOut = std::make_shared<const TileLayout>(_painter.layout(r.look, column));
    return *r.laidOut;
}

QImage QueueListView::poster(const QString& poster) const
{
    return _posters->image(poster);
}

void QueueListView::restampPosters()
{
    _posters->restamp();
    viewport()->update();
}

TileState QueueListView::tileState(int row) const
{
    TileState s;
    if (_hovered.row == row)
        s.hovered = _hovered.part;
    // The pressed look lasts only while the mouse is on the part it went down on; dragging off
    // drops it, dragging back brings it again.
    if (_pressed.row == row && _hovered == _pressed)
        s.pressed = _pressed.part;
    // The ring needs the real focus as well as the application's ring target to be this list; a
    // current tile alone gets none.
    if (currentIndex().row() == row && hasFocus() && focusRingTarget() == this)
        s.ring = focusedPart();
    return s;
}

QSize QueueListView::sizeHint() const
{
    if (!_compact)
        return RowListView::sizeHint();
    return {RowListView::sizeHint().width(), heightForWidth(width())};
}

QSize QueueListView::minimumSizeHint() const
{
    return _compact ? QSize(0, 0) : RowListView::minimumSizeHint();
}

// Adds up every row at that width. It is called often in the popup (size hint, data changes),
// which the cached tile heights keep affordable.
int QueueListView::heightForWidth(int width) const
{
    const int column = columnWidth(width);
    int height = 0;
    for (int i = 0; i < _model->rowCount(); ++i)
        height += rowHeight(i, column);
    return height;
}

// In viewport coordinates. Empty when the key has no row any more or the tile lacks the part, so
// callers can use it without asking first.
QRect QueueListView::partRect(const QString& key, TilePart part) const
{
    const int row = _model->rowOf(key);
    if (row < 0)
        return {};
    const QRect item = visualRect(_model->index(row));
    const QRect column = columnOf(item);
    const QRect at = tileLayout(row, column.width()).rectOf(part);
    return at.isEmpty() ? QRect() : at.translated(column.topLeft());
}

QList<TilePart> QueueListView::partsOf(int row) const
{
    if (row < 0 || row >= _model->rowCount() || !_model->row(row).isTile())
        return {};
    return QueueTilePainter::parts(_model->row(row).look);
}

QString QueueListView::focusedKey() const
{
    const int row = currentIndex().row();
    return row >= 0 && _model->row(row).isTile() ? _model->row(row).id : QString();
}

// The remembered part counts only for the tile it was set on and while that tile still has it. If
// the focused control disappears after an update, the focus falls back to the tile's body instead
// of a part that is not there.
TilePart QueueListView::focusedPart() const
{
    const QString key = focusedKey();
    if (key.isEmpty())
        return TilePart::none;
    return key == _partKey && partsOf(currentIndex().row()).contains(_part) ? _part : TilePart::body;
}

// Captions, the header and the margins beside the column hit nothing. The controls are tried
// before the body, because they lie within the tile.
QueueListView::Hit QueueListView::hitAt(QPoint pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || !_model->row(index.row()).isTile())
        return {};
    const QRect column = columnOf(visualRect(index));
    if (!column.contains(pos))
        return {};
    const TileLayout& at = tileLayout(index.row(), column.width());
    const QPoint local = pos - column.topLeft();
    for (const TilePart part : {TilePart::action, TilePart::link, TilePart::remove})
        if (at.rectOf(part).contains(local))
            return {index.row(), part};
    return {index.row(), TilePart::body};
}

// The start row itself is not tested, so -1 with step 1 finds the first tile and rowCount() with
// step -1 the last. The result is -1 when no tile lies that way.
int QueueListView::nextTile(int row, int step) const
{
    for (int i = row + step; i >= 0 && i < _model->rowCount(); i += step)
        if (_model->row(i).isTile())
            return i;
    return -1;
}

// Makes a tile current with one of its parts focused; the row must be a tile. Key and part are set
// before the current index, since the change of index already repaints and focusedPart reads them.
void QueueListView::focusTile(int row, TilePart part, bool scroll)
{
    const int old = currentIndex().row();
    _partKey = _model->row(row).id;
    _part = part;
    const QModelIndex index = _model->index(row);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    const QueueListRow& r = _model->row(row);
    // The accessible name speaks for the focused control, as the part's name, a comma and the
    // tile's title; an empty one is set for the body.
    _model->setFocusName(row, part == TilePart::body
                                  ? QString()
                                  : QueueTilePainter::partName(r.look, part) + QStringLiteral(", ") + r.look.title);
    repaintRow(old);
    repaintRow(row);
    if (scroll)
        showTile(index);
    // Going from one control to another in the same tile leaves the current index as it was, so Qt
    // reports nothing and the focus event has to be sent by hand.
    if (QAccessible::isActive() && hasFocus() && old == row) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(row);
        QAccessible::updateAccessibility(&event);
    }
}

// The page scrolls to the tile; in the popup, whose list is as tall as its rows, the
// popup's scroll area does.
void QueueListView::showTile(const QModelIndex& index)
{
    if (!_compact) {
        scrollTo(index);
        return;
    }
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            const QRect item = visualRect(index);
            const QPoint centre = viewport()->mapTo(area->widget(), item.center());
            // The margin around the centre is half the tile's height plus the ring, so the whole
            // tile comes into view: 80 high gives 40 and the ring's margin each way.
            area->ensureVisible(centre.x(), centre.y(), 0, item.height() / 2 + focusRingMargin);
            return;
        }
}

// The row's rectangle and the focus ring's margin around it, which reaches into its
// neighbours.
void QueueListView::repaintRow(int row)
{
    if (row < 0 || row >= _model->rowCount())
        return;
    viewport()->update(visualRect(_model->index(row)).adjusted(0, -focusRingMargin, 0, focusRingMargin));
}

// Tab walks the parts of a tile, then the tiles, and leaves the list only past the last one. With
// two parts, Tab on the second goes to the next tile's body, and Backtab from a tile's first part
// goes to the last part of the tile before. Without focus or a current tile the base class moves
// the focus.
bool QueueListView::focusNextPrevChild(bool next)
{
    const int row = currentIndex().row();
    const QList<TilePart> parts = partsOf(row);
    if (hasFocus() && !parts.isEmpty()) {
        const qsizetype at = parts.indexOf(focusedPart());
        if (next && at + 1 < parts.size()) {
            focusTile(row, parts[at + 1]);
            return true;
        }
        if (!next && at > 0) {
            focusTile(row, parts[at - 1]);
            return true;
        }
        if (const int other = nextTile(row, next ? 1 : -1); other >= 0) {
            focusTile(other, next ? TilePart::body : partsOf(other).last());
            return true;
        }
    }
    return RowListView::focusNextPrevChild(next);
}

void QueueListView::focusInEvent(QFocusEvent* event)
{
    // Tab comes in at the first tile, Backtab at the last control of the last tile.
    if (event->reason() == Qt::TabFocusReason) {
        if (const int first = nextTile(-1, 1); first >= 0)
            focusTile(first, TilePart::body);
    } else if (event->reason() == Qt::BacktabFocusReason) {
        if (const int last = nextTile(_model->rowCount(), -1); last >= 0)
            focusTile(last, partsOf(last).last());
    } else if (focusedKey().isEmpty() && event->reason() != Qt::MouseFocusReason) {
        // Focus that comes another way, such as the window being activated again, keeps the
        // current tile and takes the first only when there is none. A mouse press is left out, as
        // mousePressEvent has chosen its tile already.
        if (const int first = nextTile(-1, 1); first >= 0)
            focusTile(first, TilePart::body);
    }
    RowListView::focusInEvent(event);
}

void QueueListView::focusOutEvent(QFocusEvent* event)
{
    RowListView::focusOutEvent(event);
    // Takes the focus ring off, margin included.
    repaintRow(currentIndex().row());
}

void QueueListView::keyPressEvent(QKeyEvent* event)
{
    if (pressKey(event)) {
        const QString key = focusedKey();
        if (key.isEmpty()) {
            // With no tile focused the key goes on to the parent widget.
            event->ignore();
            return;
        }
        // A key held down activates once; its repeats are still accepted, so they do not reach the
        // parent.
        if (!event->isAutoRepeat())
            Q_EMIT activated(key, focusedPart());
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        RowListView::keyPressEvent(event); // moveCursor below, then the current tile's look
        // On a new tile the focus starts at the body. When the cursor could not move, the key is
        // the same and the focused control is kept.
        if (currentIndex().isValid() && _model->row(currentIndex().row()).id != _partKey)
            focusTile(currentIndex().row(), TilePart::body);
        return;
    default:
        // Other keys don't reach the base class, whose search by typed letters would move the
        // current row past focusTile.
        event->ignore();
    }
}

// Steps from tile to tile over captions and other rows. With no current tile the row is -1, so
// Down finds the first tile and Up leaves things as they are.
QModelIndex QueueListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const int row = currentIndex().row();
    int to = -1;
    switch (action) {
    case MoveUp:
    case MovePrevious:
        to = nextTile(row, -1);
        break;
    case MoveDown:
    case MoveNext:
        to = nextTile(row, 1);
        break;
    case MoveHome:
        to = nextTile(-1, 1);
        break;
    case MoveEnd:
        to = nextTile(_model->rowCount(), -1);
        break;
    case MovePageUp:
    case MovePageDown: {
        // The tile a screen away, else the nearest one towards it.
        if (row < 0)
            return moveCursor(MoveHome, modifiers);
        // Looks one viewport height from the tile's centre: centre at 100 in a view 600 high
        // probes y = 700. If a caption is there, the search turns back to the nearest tile; beyond
        // the rows it ends at the last tile, or the first when going up.
        const int step = action == MovePageDown ? 1 : -1;
        const QRect item = visualRect(currentIndex());
        const QModelIndex there = indexAt(QPoint(item.center().x(), item.center().y() + step * viewport()->height()));
        const int target = there.isValid() ? there.row() : (step > 0 ? _model->rowCount() : -1);
        if (there.isValid() && _model->row(target).isTile())
            to = target;
        else if (const int beyond = nextTile(target, step); beyond >= 0 && !there.isValid())
            to = beyond;
        else
            to = nextTile(target, -step);
        break;
    }
    default:
        return RowListView::moveCursor(action, modifiers);
    }
    return to >= 0 ? _model->index(to) : currentIndex();
}

void QueueListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    RowListView::currentChanged(current, previous);
    repaintRow(previous.row());
    repaintRow(current.row());
}

// Replaces the base class's handling, so pressing selects and drags nothing. The key is stored
// beside the row, since rows may move before the release.
void QueueListView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const Hit hit = hitAt(event->position().toPoint());
    _pressed = hit;
    _pressedKey = hit.row >= 0 ? _model->row(hit.row).id : QString();
    if (hit.row < 0)
        return;
    focusTile(hit.row, TilePart::body, false); // a click never scrolls the tile under the mouse away
    // rowsChanged sets NoFocus while there are no tiles.
    if (focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    repaintRow(hit.row);
}

// Qt sends this in place of the second press, so two quick clicks count as two clicks.
void QueueListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}

void QueueListView::mouseMoveEvent(QMouseEvent* event)
{
    const Hit hit = hitAt(event->position().toPoint());
    viewport()->setCursor(hit.row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (hit == _hovered)
        return;
    const int old = _hovered.row;
    _hovered = hit;
    repaintRow(old);
    repaintRow(hit.row);
}

void QueueListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const Hit hit = hitAt(event->position().toPoint());
    // Cleared before the repaint and the signal, so the tile is drawn unpressed and no stale press
    // is left behind. The key check below stops a click that began on row 3 from activating
    // another tile that has since moved into row 3.
    const Hit pressed = std::exchange(_pressed, Hit{});
    const QString key = std::exchange(_pressedKey, QString());
    repaintRow(pressed.row);
    // A press and a release on the same part of the same tile, as a button takes a click.
    if (pressed.row >= 0 && hit == pressed && _model->row(hit.row).id == key)
        Q_EMIT activated(key, hit.part);
}

void QueueListView::wheelEvent(QWheelEvent* event)
{
    if (_compact) {
        event->ignore(); // the popup's scroll area scrolls
        return;
    }
    RowListView::wheelEvent(event);
}

bool QueueListView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave) {
        // No mouse move follows once the mouse is out, so the hover look is cleared here.
        const int old = std::exchange(_hovered, Hit{}).row;
        repaintRow(old);
    }
    return RowListView::viewportEvent(event);
}

// The header's height follows its texts and the chips; a change lays the rows out anew.
bool QueueListView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _header && event->type() == QEvent::LayoutRequest) {
        // Queued, so that the header finishes its own layout first. The comparison with the height
        // of the last layout ends the cycle: placing the header may request a layout again, but an
        // unchanged height starts nothing.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (_header && _header->heightForWidth(columnWidth(viewport()->width())) != _headerHeight)
                    scheduleDelayedItemsLayout();
            },
            Qt::QueuedConnection);
    }
    return RowListView::eventFilter(watched, event);
}

// The header's buttons scroll the page to its top when they take the focus.
void QueueListView::followFocus(QWidget* now)
{
    if (now && _header && _header->isAncestorOf(now))
        scrollToTop();
}

void QueueListView::updateGeometries()
{
    RowListView::updateGeometries();
    // Set again because the base class adjusts the scroll bar, its step included, from the rows.
    if (!_compact)
        verticalScrollBar()->setSingleStep(wheelStep);
    placeChildren();
}

// A new layout (rows changed, a row's height, the header's or the width) keeps the first
// tile on screen where it stood.
void QueueListView::doItemsLayout()
{
    // The base layout can come back in here, for example through a scroll bar that changes the
    // width. The inner call only lays out; the outer one holds and restores the anchor.
    if (std::exchange(_laying, true)) {
        RowListView::doItemsLayout();
        return;
    }
    holdAnchor();
    if (_header)
        _headerHeight = _header->heightForWidth(columnWidth(viewport()->width()));
    RowListView::doItemsLayout();
    // The order matters: rows have valid rectangles again only after the base layout, and
    // restoreAnchor reads them.
    _rowsMovedSinceLayout = false;
    restoreAnchor();
    _laying = false;
}

// Before rows change: the first tile on screen, unless the list is at its top (where new
// rows above show), not shown, or its rows changed since they were laid out (then the
// first change held it).
void QueueListView::holdAnchor()
{
    if (_compact || _anchor || _rowsMovedSinceLayout || verticalScrollBar()->value() == 0 || !isVisible())
        return;
    // The top row may be a caption or the header, so the search goes on to the first tile. Its top
    // is negative when it is partly scrolled off, and that offset is kept too.
    const QModelIndex top = indexAt(QPoint(viewport()->width() / 2, 0));
    for (int row = top.isValid() ? top.row() : -1; row >= 0 && row < _model->rowCount(); row = nextTile(row, 1)) {
        const QueueListRow& r = _model->row(row);
        const QRect item = visualRect(_model->index(row));
        if (r.isTile() && item.bottom() >= 0) {
            _anchor = Anchor{r.id, item.top()};
            return;
        }
    }
}

// Once the rows are laid out: that tile back where it stood.
void QueueListView::restoreAnchor()
{
    // Taken out first, so an anchor serves one layout even when its tile is gone; the scroll
    // position then stays as the layout left it.
    const std::optional<Anchor> anchor = std::exchange(_anchor, std::nullopt);
    if (!anchor)
        return;
    const int row = _model->rowOf(anchor->key);
    if (row < 0)
        return;
    // A tile held at -20 that lies at 60 after an 80 high row came in above it has moved 80;
    // scrolling 80 further puts it back at -20.
    const int moved = visualRect(_model->index(row)).top() - anchor->top;
    if (moved != 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + moved);
}

// The header over the first row, the bar over the current upload's tile.
void QueueListView::placeChildren()
{
    const int width = columnWidth(viewport()->width());
    if (_header) {
        // Block 0 is the header's row; while the model has none the widget is hidden, or it would
        // lie over the first tiles.
        const bool shown = _model->blockSize(0) > 0;
        _header->setVisible(shown);
        if (shown) {
            const QRect item = columnOf(visualRect(_model->index(0)));
            _header->setGeometry(item.left(), item.top() + pageTop, item.width(), _header->heightForWidth(width));
        }
    }
    const int now = _model->blockStart(1);
    QueueTileLook look;
    QRect bar;
    if (_model->blockSize(1) > 0) {
        // There is one bar widget, so only one tile can show it: of several with a bar the last is
        // taken. Rows of block 1 without a bar leave the rectangle empty, which hides the widget.
        for (int i = now; i < now + _model->blockSize(1); ++i)
            if (_model->row(i).isTile() && _model->row(i).look.bar) {
                look = _model->row(i).look;
                const QRect column = columnOf(visualRect(_model->index(i)));
                bar = tileLayout(i, column.width()).bar.translated(column.topLeft());
            }
    }
    _bar->setVisible(!bar.isEmpty());
    if (bar.isEmpty())
        return;
    _bar->setGeometry(bar);
    const double value = look.barValue.value_or(0);
    // A progress bar repaints itself at once on a new value; painted with the list instead.
    _bar->setUpdatesEnabled(false);
    // A share of 0.25 becomes 250 of 1000. Zero or no value shows the busy bar, as Qt does for a
    // range of 0 to 0.
    if (value > 0) {
        _bar->setRange(0, 1000);
        _bar->setValue(int(value * 1000));
    } else {
        _bar->setRange(0, 0); // busy
    }
    _bar->setUpdatesEnabled(true);
}

void QueueListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    holdAnchor(); // while the rows are still laid out: the list view forgets them next
    RowListView::rowsAboutToBeRemoved(parent, start, end);
}

void QueueListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    RowListView::dataChanged(topLeft, bottomRight, roles); // only a row whose height changed lays the rows out
    // A new accessible text changes nothing on screen, so repainting and placing the children
    // again is skipped.
    if (roles == QList<int>{Qt::AccessibleTextRole})
        return;
    // The focus ring reaches into the neighbours of a changed row.
    if (bottomRight.row() - topLeft.row() < 64) {
        // Up to 64 rows are repainted one by one, a longer range as the whole viewport.
        for (int i = topLeft.row(); i <= bottomRight.row(); ++i)
            repaintRow(i);
    } else {
        viewport()->update();
    }
    // The popup's list is as tall as its rows: its layout asks again when their sum changed.
    if (_compact && heightForWidth(width()) != height())
        updateGeometry();
    // A change of data may give a tile its bar, take it away or move its value without any new
    // layout.
    placeChildren();
}

// Rows came, went or moved: what the mouse was on is found again at its next move.
void QueueListView::rowsChanged()
{
    // From here to the next layout the rows' rectangles are out of date, and holdAnchor must not
    // read them.
    _rowsMovedSinceLayout = true;
    _hovered = {};
    // An empty list is no Tab stop, as it would take the focus with nothing to show it on.
    setFocusPolicy(_model->hasTiles() ? Qt::StrongFocus : Qt::NoFocus);
    if (_compact)
        updateGeometry();
}

} // namespace ui
