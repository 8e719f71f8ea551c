#pragma once
// `OutlinePoints`: the raster engine's conversion of a path into the points its rasteriser
// draws, element by element as the pieces of `OutlineFill` give them: `addPath` drops a move
// that ends the path so far when a path with elements follows, a move that ends the path is
// not drawn (but counts for its box), curves are flattened within the threshold in the path's
// coordinates unless they lie wholly outside the image, subpaths are closed, and the points
// are mapped to the device and rounded to 1/64 pixel as they are made.
//
//   OutlinePoints points;
//   if (points.trace(pieces, false, device, image))
//       for (const OutlinePoints::Fixed& p : points.fixed()) { … }
//
// Interface thread only (its user keeps one for every fill).
#include "orin_latex_view/src/area_cells.h"
#include "orin_latex_view/src/outline_fill.h"

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QTransform>

#include <vector>

namespace orin {

class OutlinePoints {
public:
    using Fixed = AreaCells::Point;  // in 1/64 pixel

    // The points of the path made of `pieces` (see `OutlineFill::fill`); false where the
    // engine would cut the path to the image first (points past its coordinate range).
    bool trace(const std::vector<OutlineFill::Piece>& pieces, bool fromEmpty, const QTransform& device,
               const QRectF& image);

    // The rectangle of all the path's elements, in its coordinates.
    QRectF controlRect() const;
    // The pixels the points can touch: from the floor to the ceiling of their extremes.
    QRect box() const { return _box; }
    const Fixed* fixed() const { return _fixed.data(); }
    size_t count() const { return _sink.count; }
    const std::vector<size_t>& ends() const { return _ends; }  // the last point of each contour

private:
    // (x, y) worked on in both lanes at once, each lane's arithmetic the scalar one to the bit.
    using Pair = double __attribute__((vector_size(16)));

    void elements(const OutlineFill::Piece& piece);
    void drawPending()
    {
        if (_pending) {
            moveTo(_pendingAt);
            _pending = false;
        }
    }
    void moveTo(Pair p);
    void curveTo(Pair c1, Pair c2, Pair end);
    void closeSubpath();
    // Where the points go: mapped to the device, rounded, into the list, their extremes kept.
    struct Sink {
        Pair scale = {1, 1}, shift = {0, 0};  // the device transform, as `QTransform::map` applies it
        Pair last = {0, 0};                   // the last point, in the path's coordinates
        Pair min = {0, 0}, max = {0, 0};      // of the points on the device
        Fixed* list = nullptr;                // with room for the next point
        size_t count = 0;
        bool outOfRange = false;
        // The next point, in the path's coordinates.
        void add(Pair p);
    };

    // The next point, in the path's coordinates.
    void add(Pair p)
    {
        room(1);
        _sink.add(p);
    }
    // Room in the list for `points` more points.
    void room(size_t points)
    {
        if (_fixed.size() < _sink.count + points)
            grow(points);
    }
    void grow(size_t points);
    bool inImage(Pair p) const;
    bool end();

    QTransform _device;
    QRectF _image;
    double _threshold = 0.25;
    bool _pending = false;  // a move not drawn yet, at `_pendingAt`
    Pair _pendingAt = {0, 0};
    Extremes _extremes;
    size_t _start = 0;  // the first point of the contour
    Pair _first = {0, 0};  // the contour's first point, in the path's coordinates
    Sink _sink;
    QRect _box;
    std::vector<Fixed> _fixed;  // the first `_sink.count` are the points
    std::vector<size_t> _ends;
};

}  // namespace orin
