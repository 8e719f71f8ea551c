#pragma once
// `AreaCells`: the scan conversion of Qt's raster engine, for outlines of straight lines in
// 1/256 pixel. Each line adds to every pixel cell it crosses the height it crosses there
// (`cover`) and twice the signed area it leaves to its left within the cell (`area`), split
// at the cell edges by the engine's integer arithmetic; a pixel's coverage is then the
// running sum of the covers left of it and its own area, by the fill rule. The engine keeps
// cells in lists per row, renders tall outlines in bands and hands the pixels on in spans;
// here the cells of the outline's box lie in one grid (a cell's sums are the same either way),
// with a guard column right of it and a guard row below it for points on its far edges.
//
//   AreaCells cells;
//   cells.reset(box);                   // the pixels the points can touch
//   cells.contour(points, count);       // each contour, closed by a line back to its start
//   cells.sweep(false, part, [](long x, long y, int coverage) { … });
//
// Interface thread only (one is kept per thread by its user).
#include <QRect>

#include <vector>

namespace orin {

class AreaCells {
public:
    static constexpr int kPixelBits = 8;
    static constexpr long kOnePixel = 1L << kPixelBits;

    // A point in 1/64 pixel (four of the cells' units).
    struct Point {
        qint32 x = 0, y = 0;
    };

    // Takes the cells of the pixels `box` (whose size the caller bounds), all empty.
    void reset(const QRect& box);
    // The lines from each point to the next and from the last back to the first; the points
    // (at least one) lie inside the box.
    void contour(const Point* points, size_t count);

    // Calls `pixel(x, y, coverage)` for every pixel of `part` within the box with its coverage
    // (0 to 255), by the odd-even or the non-zero rule, and empties every cell. Pixels of no
    // coverage are called too (a pixel drawn with none is left as it is): whether a pixel is
    // covered follows the outline's edges, a branch on it is mispredicted at each of them.
    template <class Pixel>
    void sweep(bool evenOdd, const QRect& part, Pixel pixel)
    {
        if (evenOdd)
            sweepRows<true>(part, pixel);
        else
            sweepRows<false>(part, pixel);
    }

private:
    struct Cell {
        long area = 0;
        int cover = 0;
    };

    template <bool EvenOdd, class Pixel>
    void sweepRows(const QRect& part, Pixel& pixel)
    {
        const QRect visible = part & _box;
        // The cells left of the part only add their covers.
        const int first = visible.left() - _box.left(), end = visible.right() - _box.left() + 1;
        Cell* row = _cells.data();
        // The rows of the box and the guard row below it.
        for (int y = _box.top(); y <= _box.bottom() + 1; ++y, row += _stride) {
            if (y < visible.top() || y > visible.bottom()) {
                empty(row, row + _stride);
                continue;
            }
            long cover = 0;
            for (int i = 0; i < first; ++i) {
                cover += row[i].cover;
                row[i] = {};
            }
            for (int i = first; i < end; ++i) {
                cover += row[i].cover;
                const long area = cover * (kOnePixel * 2) - row[i].area;
                row[i] = {};
                pixel(long(_box.left() + i), long(y), coverageOf<EvenOdd>(area));
            }
            empty(row + end, row + _stride);
        }
    }

    // A pixel's coverage (0 to 255) from its area, by the fill rule.
    template <bool EvenOdd>
    static int coverageOf(long area)
    {
        int coverage = int(area >> (kPixelBits * 2 + 1 - 8));
        if (coverage < 0)
            coverage = -coverage;
        if constexpr (EvenOdd) {
            coverage &= 511;
            if (coverage > 256)
                coverage = 512 - coverage;
            else if (coverage == 256)
                coverage = 255;
        } else if (coverage >= 256) {
            coverage = 255;
        }
        return coverage;
    }
    static void empty(Cell* from, Cell* to);
    // A line from (x, y) that leaves `cell`, its pen's cell; gives the cell of its end.
    Cell* lineAcross(Cell* cell, long x, long y, long toX, long toY) const;
    Cell* scanline(Cell* cell, long x1, long y1, long x2, long y2) const;
    Cell* verticalLine(Cell* cell, long x, long ey1, long ey2, long fy1, long fy2, long dy) const;

    QRect _box;
    ptrdiff_t _stride = 0;
    std::vector<Cell> _cells;  // all empty but while an outline is added
};

}  // namespace orin
