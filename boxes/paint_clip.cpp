/*
 * Reduces a clip of whatever shape to its bounding rectangle, widened equally on all four sides.
 */
#include "boxes/paint_clip.h"

#include <QPainter>

namespace boxes {

std::optional<QRectF> paintClip(const QPainter& painter, double margin)
{
    if (!painter.hasClipping())
        return std::nullopt;
    return painter.clipBoundingRect().adjusted(-margin, -margin, margin, margin);
}

} // namespace boxes
