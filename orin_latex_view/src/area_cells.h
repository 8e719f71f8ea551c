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
//   cells.reset(box);          // the pixels the points can touch
//   cells.moveTo(x0, y0);      // each contour, closed by a line back to its start
//   cells.lineTo(x1, y1);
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

    // Empties the cells of the pixels `box` (whose size the caller bounds).
    void reset(const QRect& box);
    // The pen to (x, y), in 1/256 pixel, inside the box.
    void moveTo(long x, long y);
    void lineTo(long x, long y)
    {
        // Within the pen's cell, the line adds its height and area there alone.
        if ((x >> kPixelBits) == (_x >> kPixelBits) && (y >> kPixelBits) == (_y >> kPixelBits)) {
            const long dy = y - _y;
            _current->area += ((_x & (kOnePixel - 1)) + (x & (kOnePixel - 1))) * dy;
            _current->cover += int(dy);
            _x = x;
            _y = y;
            return;
        }
        lineAcross(x, y);
    }

    // Calls `pixel(x, y, coverage)` for every pixel of `part` (within the box) whose coverage
    // (1 to 255) is not 0, by the odd-even or the non-zero rule.
    template <class Pixel>
    void sweep(bool evenOdd, const QRect& part, Pixel pixel) const
    {
        const QRect visible = part & _box;
        for (int y = visible.top(); y <= visible.bottom(); ++y) {
            const Cell* cells = &_cells[size_t(y - _box.top()) * _stride];
            long cover = 0;
            // The cells left of the part only add their covers.
            const int first = visible.left() - _box.left(), end = visible.right() - _box.left() + 1;
            for (int i = 0; i < first; ++i)
                cover += cells[i].cover;
            for (int i = first; i < end; ++i) {
                cover += cells[i].cover;
                const long area = cover * (kOnePixel * 2) - cells[i].area;
                if (area == 0)
                    continue;
                if (const int coverage = coverageOf(area, evenOdd))
                    pixel(long(_box.left() + i), long(y), coverage);
            }
        }
    }

private:
    struct Cell {
        long area = 0;
        int cover = 0;
    };

    static int coverageOf(long area, bool evenOdd);
    Cell& cell(long ex, long ey) { return _cells[size_t(ey - _box.top()) * _stride + size_t(ex - _box.left())]; }
    // A line that leaves the pen's cell.
    void lineAcross(long x, long y);
    void scanline(long ey, long x1, long y1, long x2, long y2);
    void verticalLine(long ey1, long ey2, long fy1, long fy2, long dy);

    QRect _box;
    size_t _stride = 0;
    std::vector<Cell> _cells;
    Cell* _current = nullptr;  // the cell the pen is in
    long _x = 0, _y = 0;       // the pen
};

}  // namespace orin
