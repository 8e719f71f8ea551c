/*
 * Keeps a list view exactly as tall as its rows and leaves the scrolling to the nearest scroll
 * area above it. Each layout of the rows ends in updateGeometries, which sets the height through
 * fitHeight; shownRect then works out which part of that height the column shows, for painting and
 * for the first focus. Keys, clicks and a screen reader's press all end in the chosen signal,
 * while the wheel and scrollTo act on the column.
 */
#include "app/ui/common/column_list_view.h"

#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "app/ui/common/accessible_actions.h"
#include "app/ui/common/keyboard.h"

#include <QAccessibleActionInterface>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>

using namespace core;

namespace ui {

ColumnListView::ColumnListView(QWidget* parent) : RowListView(parent)
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAutoScroll(false); // the keys scroll the column (keyPressEvent), nothing else does
    setResizeMode(QListView::Fixed); // resizeEvent follows the width, and the height is its own
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A screen reader's press on a row chooses it, as a click does.
    setRowActions(this, [this](const QModelIndex& index) {
        // The action runs on a later turn of the event loop, when the row may have been removed;
        // the persistent index turns invalid then and nothing is chosen.
        return QList<RowAction>{{QAccessibleActionInterface::pressAction(), [this, row = QPersistentModelIndex(index)] {
                                     if (row.isValid())
                                         Q_EMIT chosen(row);
                                 }}};
    });
}

void ColumnListView::setName(const QString& ru, const QString& en)
{
    _nameRu = ru;
    _nameEn = en;
    setAccessibleName(l10n::tr(ru, en));
}

void ColumnListView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange && !_nameEn.isEmpty())
        setAccessibleName(l10n::tr(_nameRu, _nameEn));
    RowListView::changeEvent(event);
}

QRect ColumnListView::hitRect(const QModelIndex& index) const
{
    return visualRect(index);
}

QAbstractScrollArea* ColumnListView::column() const
{
    // The search starts at the parent because the view is itself a QAbstractScrollArea and would
    // find itself.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            return area;
    return nullptr;
}

QRect ColumnListView::shownRect() const
{
    if (!isVisible())
        return {};
    const QRect own = viewport()->rect();
    const QAbstractScrollArea* area = column();
    if (!area)
        return own;
    const QWidget* port = area->viewport();
    // The column's viewport in this viewport's coordinates, both taken through the window. With
    // the column's top at 100 in the window and this view's top scrolled to -300, the difference
    // is 400; a column 600 high then shows the rows from 400 to 999.
    return QRect(port->mapTo(viewport()->window(), QPoint(0, 0)) - viewport()->mapTo(viewport()->window(), QPoint(0, 0)),
                 port->size())
        .intersected(own);
}

void ColumnListView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    auto* area = qobject_cast<QScrollArea*>(column());
    if (!area || !area->widget() || !index.isValid()) {
        RowListView::scrollTo(index, hint);
        return;
    }
    // The order matters: the rows are laid out first, then the column's layout takes the new
    // height, then the scroll area updates its range. Scrolling earlier would stop at the old
    // range's end.
    layoutNow();
    if (QLayout* layout = area->widget()->layout())
        layout->activate(); // the view's new height, and with it the column's range
    QCoreApplication::sendPostedEvents(area->viewport(), QEvent::LayoutRequest); // the range the column scrolls in
    const QRect r = visualRect(index);
    const QPoint centre = viewport()->mapTo(area->widget(), r.center());
    // The margins reach from the row's centre past its edges: a row 80 high gets a margin of 41,
    // so the whole row comes into view, not just its middle.
    area->ensureVisible(centre.x(), centre.y(), r.width() / 2 + 1, r.height() / 2 + 1);
}

QRect ColumnListView::shownRows() const
{
    const QRect shown = shownRect();
    if (!shown.isEmpty())
        return shown;
    // The shown part is also empty when the list is scrolled wholly out of the column, so this
    // estimate serves that case too.
    const QAbstractScrollArea* area = column();
    return QRect(0, 0, viewport()->width(), area ? area->viewport()->height() : viewport()->height());
}

void ColumnListView::updateGeometries()
{
    RowListView::updateGeometries();
    // Changing the height now would resize the view in the middle of that measuring, so the fit
    // waits for the event loop.
    if (measuringShown()) {
        QMetaObject::invokeMethod(this, &ColumnListView::fitHeight, Qt::QueuedConnection);
        return;
    }
    fitHeight();
}

void ColumnListView::fitHeight()
{
    const int fitted = std::max(0, fittedHeight());
    // The resize comes back to updateGeometries; the height matches by then and the round ends.
    if (fitted != height())
        setFixedHeight(fitted);
}

int ColumnListView::fittedHeight() const
{
    return contentsSize().height() + 2 * frameWidth();
}

QModelIndex ColumnListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const QAbstractScrollArea* area = column();
    if ((action != MovePageUp && action != MovePageDown) || !area || !model() || model()->rowCount(rootIndex()) == 0)
        return RowListView::moveCursor(action, modifiers);
    // A page of the column, not of the view (which is as tall as its rows).
    const QRect from = currentIndex().isValid() ? visualRect(currentIndex()) : QRect();
    const int page = area->viewport()->height();
    // With the current row centred at 250 and a column 600 high, Page Down looks for a row at 850,
    // and Page Up at -350, which is clamped to 0. The clamp keeps the point inside the view.
    const int y = std::clamp(from.center().y() + (action == MovePageDown ? page : -page), 0, viewport()->height() - 1);
    const QModelIndex at = indexAt(QPoint(from.isValid() ? from.center().x() : 1, y));
    if (at.isValid())
        return at;
    const int last = model()->rowCount(rootIndex()) - 1;
    return model()->index(action == MovePageDown ? last : 0, modelColumn(), rootIndex());
}

void ColumnListView::focusInEvent(QFocusEvent* event)
{
    // This runs before the base class, which would otherwise pick a current row of its own,
    // perhaps far outside the shown part. The probe goes down in steps of 4 pixels until it meets
    // a row, and NoUpdate leaves the selection alone.
    if (!currentIndex().isValid() && selectionModel()) {
        const QRect shown = shownRect();
        for (int y = shown.top(); y <= shown.bottom(); y += 4) {
            const QModelIndex at = indexAt(QPoint(shown.left() + 1, y));
            if (at.isValid()) {
                selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
                break;
            }
        }
    }
    RowListView::focusInEvent(event);
}

void ColumnListView::keyPressEvent(QKeyEvent* event)
{
    const bool choose = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    // The keypad's Enter carries KeypadModifier, so that one is let through; with Shift, Ctrl or
    // Alt the key goes to the base class. A held key chooses once, and its repeats are swallowed.
    if (choose && !(event->modifiers() & ~Qt::KeypadModifier) && currentIndex().isValid()) {
        if (!event->isAutoRepeat())
            Q_EMIT chosen(currentIndex());
        event->accept();
        return;
    }
    const QPersistentModelIndex before = currentIndex();
    RowListView::keyPressEvent(event);
    // Auto-scroll is off, so the column is moved here, and only when the key really changed the
    // current row.
    if (currentIndex().isValid() && currentIndex() != before)
        scrollTo(currentIndex());
}

QModelIndex ColumnListView::hitAt(const QPoint& pos) const
{
    const QModelIndex at = indexAt(pos);
    // indexAt alone is not enough: a subclass may narrow hitRect, and a point in the gap it leaves
    // counts as no row.
    return at.isValid() && hitRect(at).contains(pos) ? at : QModelIndex();
}

void ColumnListView::mousePressEvent(QMouseEvent* event)
{
    // Another button pressed during a left press clears the remembered row, so that release
    // chooses nothing.
    _pressed = event->button() == Qt::LeftButton ? hitAt(event->position().toPoint()) : QModelIndex();
    RowListView::mousePressEvent(event);
}

void ColumnListView::mouseReleaseEvent(QMouseEvent* event)
{
    // The row is taken and cleared at once, so one press gives at most one choice. The release
    // must fall on the same row: dragging off it cancels the click.
    const QModelIndex pressed = std::exchange(_pressed, QPersistentModelIndex());
    RowListView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && pressed.isValid() && hitAt(event->position().toPoint()) == pressed)
        Q_EMIT chosen(pressed);
}

void ColumnListView::mouseMoveEvent(QMouseEvent* event)
{
    // Moves without a button held arrive here because the constructor turns mouse tracking on.
    viewport()->setCursor(hitAt(event->position().toPoint()).isValid() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    RowListView::mouseMoveEvent(event);
}

void ColumnListView::wheelEvent(QWheelEvent* event)
{
    QAbstractScrollArea* area = column();
    if (!area) {
        RowListView::wheelEvent(event);
        return;
    }
    // The column scrolls, as if the wheel had turned over its own viewport.
    QWidget* port = area->viewport();
    QWheelEvent moved(viewport()->mapTo(port, event->position()), event->globalPosition(), event->pixelDelta(),
                      event->angleDelta(), event->buttons(), event->modifiers(), event->phase(), event->inverted(),
                      event->source());
    QCoreApplication::sendEvent(port, &moved);
    // The column's answer is passed back, so a wheel turn it leaves unaccepted can go on to the
    // parents.
    event->setAccepted(moved.isAccepted());
}

void ColumnListView::resizeEvent(QResizeEvent* event)
{
    RowListView::resizeEvent(event);
    // Only the width counts: the height is changed by fitHeight after a layout, and laying out
    // again for it would be wasted work.
    if (event->size().width() != event->oldSize().width()) {
        scheduleDelayedItemsLayout();
        layoutNow(); // before the rows are painted at the new width
    }
}

void paintRowFocus(QPainter& p, const QStyleOptionViewItem& option, const QRectF& rect, qreal radius)
{
    // The state flag picks out the row, and focusRingTarget tells whether the ring belongs to this
    // list now.
    if (!(option.state & QStyle::State_HasFocus) || !option.widget || focusRingTarget() != option.widget)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(currentTheme().cs.onSurface, focusRingWidth));
    // A pen is drawn centred on its path, so the path moves in by half the width: a ring 2 wide
    // goes in by 1 and stays inside the rectangle.
    const qreal inset = focusRingWidth / 2.0;
    p.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius, radius);
    p.restore();
}

} // namespace ui
