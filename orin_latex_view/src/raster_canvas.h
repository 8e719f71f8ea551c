#pragma once
// Helpers for drawing straight onto the pixels of raster canvases: the image of 32-bit
// pixels a painter draws into, and the part of a pixel rectangle that its clips let it
// paint wholly.
#include <QImage>
#include <QRect>

#include <optional>

class QPainter;

namespace orin::raster {

// The image of 32-bit pixels (premultiplied ARGB or RGB) that a raster engine paints into
// (a widget's backing store too), else null.
const QImage* imageOf(QPainter& canvas);
// The pixels of `pixels` that the canvas lets a drawing paint, all of them wholly; nothing
// when the clip cuts through one of them or is not a rectangle.
std::optional<QRect> paintablePart(QPainter& canvas, const QImage& target, QRect pixels);

}  // namespace orin::raster
