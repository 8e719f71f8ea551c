#pragma once
// The part of a painter's coordinates that its clip lets it paint, for boxes that skip what
// lies wholly outside it (rows, lines, children, glyphs).
#include <QRectF>

#include <optional>

class QPainter;

namespace boxes {

// What a box draws just past its bounds (a border's half, an italic's overhang) is kept by
// this margin around the clip.
inline constexpr double kPaintMargin = 4;

// The clip's bounding rectangle in the painter's current coordinates, widened by `margin`;
// none when the painter has no clip (everything may show).
std::optional<QRectF> paintClip(const QPainter& painter, double margin = kPaintMargin);

// Whether the band from `top` to `bottom` can show within `clip`.
inline bool meetsVertically(const std::optional<QRectF>& clip, double top, double bottom)
{
    return !clip || (bottom >= clip->top() && top <= clip->bottom());
}

} // namespace boxes
