// The viewport that scrolls a wide table sideways (`TableViewportBox`, rill_markdown/custom_views/table.h).
#include "rill_markdown/custom_views/table.h"

#include <QPainter>
#include <algorithm>

namespace rill {

TableViewportBox::TableViewportBox(BoxPtr table) : _content(std::make_shared<TableIntrinsicsGuardBox>(std::move(table)))
{
    adopt(_content.get());
}

// Zero when the table fits. Both sizes come from layout, so the result holds only after one.
double TableViewportBox::maxScrollOffset() const { return std::max(0.0, _content->size().width() - size().width()); }

void TableViewportBox::setScrollOffset(double offset)
{
    set(_offset, std::clamp(offset, 0.0, maxScrollOffset()), Dirty::paint);
}

QSizeF TableViewportBox::performLayout(const BoxConstraints& c, const LayoutContext& context)
{
    // Unbounded on both axes, so the table takes its own width even when that is more than the
    // viewport gets; the excess is what scrolls.
    _content->layout({0, kUnbounded, 0, kUnbounded}, context);
    const QSizeF s = _content->size();
    const QSizeF out = c.constrain({s.width(), s.height() + (context.desktop ? kBar : 0)});
    // Measured against `out`, the size being returned, not through maxScrollOffset(), which reads
    // size(). With a 900 wide table, an offset of 600 falls to 400 when the viewport widens from
    // 300 to 500.
    _offset = std::clamp(_offset, 0.0, std::max(0.0, s.width() - out.width()));
    return out;
}

QSizeF TableViewportBox::dryLayout(const BoxConstraints& c, const LayoutContext& context) const
{
    // Must use the same constraints and bar height as performLayout, or the dry size would differ
    // from the real one.
    const QSizeF s = _content->dryLayout({0, kUnbounded, 0, kUnbounded}, context);
    return c.constrain({s.width(), s.height() + (context.desktop ? kBar : 0)});
}

std::optional<double> TableViewportBox::estimatedHeight(double width) const
{
    const std::optional<double> content = _content->estimatedHeight(width);
    return content ? std::optional(*content + (context().desktop ? kBar : 0)) : std::nullopt;
}

double TableViewportBox::minIntrinsicWidth(double h, const LayoutContext& context) const
{
    return _content->minIntrinsicWidth(h, context);
}
double TableViewportBox::maxIntrinsicWidth(double h, const LayoutContext& context) const
{
    return _content->maxIntrinsicWidth(h, context);
}

void TableViewportBox::paint(QPainter& painter, QPointF offset) const
{
    painter.save();
    // Intersecting keeps a clip already set on the painter in force.
    painter.setClipRect(QRectF(offset, size()), Qt::IntersectClip);
    _content->paint(painter, offset - QPointF(_offset, 0));
    painter.restore();
    const double content = _content->size().width();
    if (!context().desktop || content <= size().width())
        return;
    const double track = size().width();
    const double thumb = std::max(24.0, track * track / content);
    // The thumb's travel is scaled to the scroll range: track 400 and content 1000 give a thumb of
    // 160, and offset 300 of 600 puts it at 120.
    const double at = (track - thumb) * _offset / std::max(1.0, content - track);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(paintContext().colors.onSurface, 0.35));
    painter.drawRoundedRect(QRectF(offset.x() + at, offset.y() + size().height() - kBar, thumb, kBar), kBar / 2, kBar / 2);
    painter.restore();
}

bool TableViewportBox::wheel(QPointF, QPointF delta)
{
    if (maxScrollOffset() <= 0)
        return false;
    // A sideways delta wins; without one, a vertical delta scrolls the table sideways.
    const double step = delta.x() != 0 ? delta.x() : delta.y();
    const double before = _offset;
    setScrollOffset(_offset - step);
    // False at either end, where clamping leaves the offset as it was.
    return _offset != before;
}

} // namespace rill
