#pragma once
// `OutlineFill`: fills outlines straight into the pixels of a raster image, giving exactly the
// pixels that `QPainter::fillPath` gives for the same path there. Qt's raster engine fills a
// path anti-aliased by flattening its curves in the path's own coordinates (to a quarter pixel
// over the device scale), mapping the points to the device and rounding them to 1/64 pixel,
// summing each line's exact area into the cells it crosses at 1/256 pixel, turning each
// pixel's area into a coverage by the fill rule and blending the premultiplied colour by that
// coverage. `OutlineFill` does the same arithmetic in the same order (`OutlinePoints` makes
// the points, `AreaCells` holds the scan conversion), but without a path object per fill,
// the engine's copies of its points, its cell lists, bands and span callbacks.
//
//   std::optional<OutlineFill> fill = OutlineFill::on(canvas, color);
//   if (!fill || !fill->fill(pieces, Qt::WindingFill))
//       canvas.fillPath(path, color);
//
// It fills only where its pixels are the engine's: an anti-aliased painter on an image of
// premultiplied ARGB or RGB32 pixels, clipped to one rectangle of whole pixels at most,
// source-over at full opacity, a transform of translation and positive scale, a colour that
// is not extended RGB (`on` gives nothing otherwise). `fill` refuses a path (false, nothing
// drawn) whose points reach past a quarter of the rasteriser's coordinate range (2^23 pixels)
// or whose box spans more than `kMaxCells` pixels. Interface thread only.
#include "orin_latex_view/src/path_elements.h"

#include <QColor>
#include <QRect>
#include <QTransform>

#include <optional>
#include <vector>

class QImage;
class QPainter;

namespace orin {

class OutlineFill {
public:
    static constexpr qint64 kMaxCells = qint64(1) << 18;

    // A part of the path, in the order the path adds them: `path` mapped by x' = xScale·x + dx,
    // y' = yScale·y + dy (as `QTransform(xScale, 0, 0, yScale, dx, dy).map` maps it).
    struct Piece {
        const PathElements* path = nullptr;
        double xScale = 1, yScale = 1, dx = 0, dy = 0;
    };

    static std::optional<OutlineFill> on(QPainter& canvas, const QColor& color);

    // Fills the path made of `pieces` as a path built from the first piece by `addPath` of the
    // others (`fromEmpty`: from an empty path by `addPath` of all) fills with `rule`.
    bool fill(const std::vector<Piece>& pieces, Qt::FillRule rule, bool fromEmpty = false);

private:
    OutlineFill(const QImage& target, QRect paintable, const QTransform& device, QRgb color);

    uchar* _pixels = nullptr;
    qsizetype _bytesPerLine = 0;
    QRect _deviceRect;  // the image's pixels
    QRect _paintable;   // those the painter's clip lets it draw
    QTransform _device;
    QRgb _color = 0;
};

}  // namespace orin
