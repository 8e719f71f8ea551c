/*
 * Places items left to right and starts a new line when the next one would cross the right edge.
 * place() serves both measuring and the real layout, so the height promised for a width matches
 * what setGeometry() uses. Empty items, such as hidden widgets, take neither space nor a gap.
 */
#include "app/ui/desktop/flow_row_layout.h"

#include <QWidget>
#include <algorithm>

FlowRowLayout::FlowRowLayout(QWidget* parent, int spacing) : QLayout(parent), _gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowRowLayout::~FlowRowLayout()
{
    // The layout owns its items; takeAt() returns null once the list is empty, which ends the
    // loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowRowLayout::addItem(QLayoutItem* item)
{
    _items.append(item);
}

QLayoutItem* FlowRowLayout::takeAt(int index)
{
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

int FlowRowLayout::heightForWidth(int width) const
{
    return place(QRect(0, 0, width, 0), false);
}

QSize FlowRowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : _items) {
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        width += (width ? _gap : 0) + s.width();
        height = std::max(height, s.height());
    }
    return {width, height};
}

QSize FlowRowLayout::minimumSize() const
{
    // Wrapping can go down to one item a line, so the widest item sets the least width.
    QSize size;
    for (const QLayoutItem* item : _items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    return size;
}

void FlowRowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}

int FlowRowLayout::place(const QRect& rect, bool apply) const
{
    int x = rect.x();
    int y = rect.y();
    int lineHeight = 0;
    for (QLayoutItem* item : _items) {
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        // QRect::right() is one less than the true edge, hence the + 1. An item at the line's
        // start never wraps, even if too wide. With width 100, gap 6 and three 40x20 items, the
        // third would end at 132, so it moves to y = 26 and the height is 46.
        if (x > rect.x() && x + s.width() > rect.right() + 1) {
            x = rect.x();
            y += lineHeight + _gap;
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), s));
        x += s.width() + _gap;
        lineHeight = std::max(lineHeight, s.height());
    }
    return y + lineHeight - rect.y();
}
