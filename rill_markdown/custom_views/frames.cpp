/*
 * Boxes around a single child that adjust the constraints passed down to it, then place it or
 * paint behind it. Painting uses the size and child offset that layout has left.
 */
#include "rill_markdown/custom_views/frames.h"

#include <QPainter>
#include <QPainterPath>

namespace rill {

QSizeF AlignBox::performLayout(const BoxConstraints& c, const LayoutContext& context)
{
    _child->layout(c.loosen(), context);
    const QSizeF inner = _child->size();
    const QSizeF outer = c.constrain({c.hasBoundedWidth() ? c.maxWidth : inner.width(), inner.height()});
    const double room = std::max(0.0, outer.width() - inner.width());
    // Spare width decides the position: a child of 100 in 300 starts at 0, 100 or 200 for start,
    // center and end. A child larger than the box stays at 0.
    const double x = _horizontal == Horizontal::center ? room / 2 : _horizontal == Horizontal::end ? room : 0;
    setChildOffset({x, std::max(0.0, (outer.height() - inner.height()) / 2)});
    return outer;
}

QSizeF FilledBox::performLayout(const BoxConstraints& c, const LayoutContext& context)
{
    _child->layout(c, context);
    return _child->size();
}

void FilledBox::paint(QPainter& painter, QPointF offset) const
{
    const QRectF area(offset, size());
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(area, _radius, _radius);
    // The clip must be in place before the child paints, and restore() lifts it again. At radius 0
    // no clip is set.
    if (_radius > 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(clip, Qt::IntersectClip);
    }
    if (_fill)
        painter.fillPath(clip, resolve(*_fill));
    _child->paint(painter, offset);
    painter.restore();
}

double SizedBox::minIntrinsicWidth(double h, const LayoutContext& context) const
{
    return _width ? *_width : _child->minIntrinsicWidth(h, context);
}

double SizedBox::maxIntrinsicWidth(double h, const LayoutContext& context) const
{
    return _width ? *_width : _child->maxIntrinsicWidth(h, context);
}

QSizeF SizedBox::performLayout(const BoxConstraints& c, const LayoutContext& context)
{
    BoxConstraints inner = c;
    // The wanted side becomes both minimum and maximum, but the parent's range wins: 500 under a
    // maximum of 300 lays the child out at 300.
    if (_width)
        inner.minWidth = inner.maxWidth = std::clamp(*_width, c.minWidth, c.maxWidth);
    if (_height)
        inner.minHeight = inner.maxHeight = std::clamp(*_height, c.minHeight, c.maxHeight);
    _child->layout(inner, context);
    return c.constrain(_child->size());
}

} // namespace rill
