/*
 * Flows items left to right and starts a new line when the next one would pass the right edge. The
 * height query and the real placement share arrange(), so the height reported for a width agrees
 * with what setGeometry() then uses. The layout owns its items until takeAt() hands one out.
 */
#include "app/ui/common/flow_layout.h"

#include <QWidget>

namespace ui {

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing) : QLayout(parent), _h(hSpacing), _v(vSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt() gives null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    _items << item;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    // The largest single item is enough, since in the narrowest case each line holds one item.
    for (const QLayoutItem* item : _items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    struct Line {
        QList<QLayoutItem*> items;
        int height = 0;
    };
    QList<Line> lines(1);
    int x = 0;
    for (QLayoutItem* item : _items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // With width 100, spacing 8 and three items 40 wide, the third would end at 96 + 40 = 136
        // and wraps. The x > 0 test keeps an item wider than the area from leaving an empty line
        // before it.
        if (x > 0 && x + hint.width() > area.width()) {
            lines << Line{};
            x = 0;
        }
        lines.last().items << item;
        lines.last().height = std::max(lines.last().height, hint.height());
        x += hint.width() + _h;
    }
    int y = area.y();
    for (const Line& line : lines) {
        if (line.items.isEmpty())
            continue;
        int lx = area.x();
        for (QLayoutItem* item : line.items) {
            const QSize hint = item->sizeHint();
            const int w = std::min(hint.width(), std::max(area.width(), 1));
            if (apply)
                item->setGeometry(QRect(lx, y + (line.height - hint.height()) / 2, w, hint.height()));
            lx += w + _h;
        }
        y += line.height + _v;
    }
    // The loop adds a spacing after the last line too; it is taken off here.
    const int used = y - area.y() - (y > area.y() ? _v : 0);
    return used + m.top() + m.bottom();
}

} // namespace ui
