#include "orin_latex_view/src/area_cells.h"

#include <algorithm>

namespace orin {

namespace {

constexpr long kOnePixel = AreaCells::kOnePixel;

long truncated(long x) { return x >> AreaCells::kPixelBits; }
long fraction(long x) { return x & (kOnePixel - 1); }

// -1 for a negative value, 0 otherwise; the selections below take it without a branch, as
// a line's directions and remainders follow no pattern a predictor could learn.
long signOf(long x) { return x >> 63; }
// x for a mask of 0, −x for a mask of −1.
long negatedBy(long x, long mask) { return (x ^ mask) - mask; }

// Division rounded down, with the remainder it leaves (never negative).
void divide(long dividend, long divisor, long& quotient, long& remainder)
{
    quotient = dividend / divisor;
    remainder = dividend % divisor;
    const long negative = signOf(remainder);
    quotient += negative;
    remainder += divisor & negative;
}

// The steps of a line across whole pixels of one axis, in the other axis: `first · span / run`
// up to the first pixel edge, then `kOnePixel · span / run` a pixel, each rounded down with
// the remainders carried into the next. The step of a whole pixel is divided out when first
// asked for: most lines cross one pixel edge at most.
class Steps {
public:
    Steps(long first, long span, long run) : _run(run), _span(span) { divide(first * span, run, _first, _mod); }
    long first() const { return _first; }
    long next()
    {
        if (!_lifted) {
            divide(kOnePixel * _span, _run, _lift, _rem);
            _lifted = true;
        }
        _mod += _rem - _run;
        // Past the run (again not negative), one more.
        const long under = signOf(_mod);
        _mod += _run & under;
        return _lift + 1 + under;
    }

private:
    long _run = 1, _span = 0, _first = 0, _mod = 0, _lift = 0, _rem = 0;
    bool _lifted = false;
};

}  // namespace

void AreaCells::reset(const QRect& box)
{
    _box = box;
    _stride = ptrdiff_t(box.width()) + 1;
    const size_t cells = size_t(_stride) * size_t(box.height() + 1);
    if (_cells.size() < cells)
        _cells.resize(cells);
}

void AreaCells::empty(Cell* from, Cell* to) { std::fill(from, to, Cell{}); }

void AreaCells::contour(const Point* points, size_t count)
{
    constexpr long kUp = kOnePixel >> 6;
    const long startX = points[0].x * kUp, startY = points[0].y * kUp;
    Cell* cell = &_cells[size_t((truncated(startY) - _box.top()) * _stride + (truncated(startX) - _box.left()))];
    long x = startX, y = startY;
    const auto lineTo = [&](long toX, long toY) {
        // Within the pen's cell, the line adds its height and area there alone.
        if (((toX ^ x) | (toY ^ y)) >> kPixelBits == 0) {
            const long dy = toY - y;
            cell->area += (fraction(x) + fraction(toX)) * dy;
            cell->cover += int(dy);
        } else {
            cell = lineAcross(cell, x, y, toX, toY);
        }
        x = toX;
        y = toY;
    };
    for (size_t i = 1; i < count; ++i)
        lineTo(points[i].x * kUp, points[i].y * kUp);
    lineTo(startX, startY);
}

// The part of a line within one pixel row, from (x1, y1) to (x2, y2), y the height within the
// row; `cell`, the pen's, is where it starts.
// Inlined into the calls of `lineAcross`: a call costs about as much as a short line's sums.
[[gnu::always_inline]] inline AreaCells::Cell* AreaCells::scanline(Cell* cell, long x1, long y1, long x2, long y2) const
{
    long ex1 = truncated(x1);
    const long ex2 = truncated(x2);
    if (y1 == y2)
        return cell + (ex2 - ex1);
    long fx1 = fraction(x1);
    const long fx2 = fraction(x2);
    if (ex1 != ex2) {
        const long dx = x2 - x1;
        const long left = signOf(dx);
        const long first = kOnePixel & ~left;
        const long increment = left | 1;
        Steps steps(negatedBy(first - fx1, left), y2 - y1, negatedBy(dx, left));
        long delta = steps.first();
        cell->area += (fx1 + first) * delta;
        cell->cover += int(delta);
        y1 += delta;
        ex1 += increment;
        cell += increment;
        while (ex1 != ex2) {
            delta = steps.next();
            cell->area += kOnePixel * delta;
            cell->cover += int(delta);
            y1 += delta;
            ex1 += increment;
            cell += increment;
        }
        fx1 = kOnePixel - first;
    }
    const long dy = y2 - y1;
    cell->area += (fx1 + fx2) * dy;
    cell->cover += int(dy);
    return cell;
}

// A line straight up or down at x from the row ey1 to the row ey2.
AreaCells::Cell* AreaCells::verticalLine(Cell* cell, long x, long ey1, long ey2, long fy1, long fy2, long dy) const
{
    const long twoFx = fraction(x) << 1;
    const long first = dy > 0 ? kOnePixel : 0;
    long delta = first - fy1;
    cell->area += twoFx * delta;
    cell->cover += int(delta);
    delta = first + first - kOnePixel;
    const long area = twoFx * delta;
    const long step = dy > 0 ? 1 : -1;
    const ptrdiff_t rowStep = dy > 0 ? _stride : -_stride;
    ey1 += step;
    cell += rowStep;
    while (ey1 != ey2) {
        cell->area += area;
        cell->cover += int(delta);
        ey1 += step;
        cell += rowStep;
    }
    delta = fy2 - kOnePixel + first;
    cell->area += twoFx * delta;
    cell->cover += int(delta);
    return cell;
}

AreaCells::Cell* AreaCells::lineAcross(Cell* cell, long fromX, long fromY, long toX, long toY) const
{
    long ey1 = truncated(fromY);
    const long ey2 = truncated(toY);
    const long fy1 = fraction(fromY);
    const long fy2 = fraction(toY);
    if (ey1 == ey2)
        return scanline(cell, fromX, fy1, toX, fy2);
    if (toX == fromX)
        return verticalLine(cell, fromX, ey1, ey2, fy1, fy2, toY - fromY);
    const long dy = toY - fromY;
    const long up = signOf(dy);
    const long first = kOnePixel & ~up;
    const long increment = up | 1;
    const ptrdiff_t rowStep = negatedBy(_stride, up);
    Steps steps(negatedBy(first - fy1, up), toX - fromX, negatedBy(dy, up));
    long x = fromX + steps.first();
    cell = scanline(cell, fromX, fy1, x, first) + rowStep;
    ey1 += increment;
    while (ey1 != ey2) {
        const long x2 = x + steps.next();
        cell = scanline(cell, x, kOnePixel - first, x2, first) + rowStep;
        x = x2;
        ey1 += increment;
    }
    return scanline(cell, x, kOnePixel - first, toX, fy2);
}

}  // namespace orin
