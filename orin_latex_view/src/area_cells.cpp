#include "orin_latex_view/src/area_cells.h"

namespace orin {

namespace {

constexpr long kOnePixel = AreaCells::kOnePixel;

long truncated(long x) { return x >> AreaCells::kPixelBits; }
long fraction(long x) { return x & (kOnePixel - 1); }

// Division rounded down, with the remainder it leaves (never negative).
void divide(long dividend, long divisor, long& quotient, long& remainder)
{
    quotient = dividend / divisor;
    remainder = dividend % divisor;
    if (remainder < 0) {
        --quotient;
        remainder += divisor;
    }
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
        long delta = _lift;
        _mod += _rem;
        if (_mod >= _run) {
            _mod -= _run;
            ++delta;
        }
        return delta;
    }

private:
    long _run = 1, _span = 0, _first = 0, _mod = 0, _lift = 0, _rem = 0;
    bool _lifted = false;
};

}  // namespace

void AreaCells::reset(const QRect& box)
{
    _box = box;
    _stride = size_t(box.width()) + 1;
    _cells.assign(_stride * size_t(box.height() + 1), Cell{});
    _current = &_cells[0];
}

void AreaCells::moveTo(long x, long y)
{
    _current = &cell(truncated(x), truncated(y));
    _x = x;
    _y = y;
}

int AreaCells::coverageOf(long area, bool evenOdd)
{
    int coverage = int(area >> (kPixelBits * 2 + 1 - 8));
    if (coverage < 0)
        coverage = -coverage;
    if (evenOdd) {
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

// The part of a line within the pixel row `ey`, from (x1, y1) to (x2, y2), y the height
// within the row; the pen's cell is where it starts.
// Inlined into the calls of `lineAcross`: a call costs about as much as a short line's sums.
[[gnu::always_inline]] inline void AreaCells::scanline(long ey, long x1, long y1, long x2, long y2)
{
    long ex1 = truncated(x1);
    const long ex2 = truncated(x2);
    if (y1 == y2) {
        _current = &cell(ex2, ey);
        return;
    }
    long fx1 = fraction(x1);
    const long fx2 = fraction(x2);
    if (ex1 != ex2) {
        const long dx = x2 - x1;
        const bool right = dx > 0;
        const long first = right ? kOnePixel : 0;
        const int increment = right ? 1 : -1;
        Steps steps(right ? kOnePixel - fx1 : fx1, y2 - y1, right ? dx : -dx);
        long delta = steps.first();
        _current->area += (fx1 + first) * delta;
        _current->cover += int(delta);
        y1 += delta;
        ex1 += increment;
        _current = &cell(ex1, ey);
        while (ex1 != ex2) {
            delta = steps.next();
            _current->area += kOnePixel * delta;
            _current->cover += int(delta);
            y1 += delta;
            ex1 += increment;
            _current = &cell(ex1, ey);
        }
        fx1 = kOnePixel - first;
    }
    const long dy = y2 - y1;
    _current->area += (fx1 + fx2) * dy;
    _current->cover += int(dy);
}

// A line straight up or down from the row ey1 to the row ey2 at the pen's x.
void AreaCells::verticalLine(long ey1, long ey2, long fy1, long fy2, long dy)
{
    const long ex = truncated(_x);
    const long twoFx = fraction(_x) << 1;
    const long first = dy > 0 ? kOnePixel : 0;
    long delta = first - fy1;
    _current->area += twoFx * delta;
    _current->cover += int(delta);
    delta = first + first - kOnePixel;
    const long area = twoFx * delta;
    const long step = dy > 0 ? 1 : -1;
    ey1 += step;
    _current = &cell(ex, ey1);
    while (ey1 != ey2) {
        _current->area += area;
        _current->cover += int(delta);
        ey1 += step;
        _current = &cell(ex, ey1);
    }
    delta = fy2 - kOnePixel + first;
    _current->area += twoFx * delta;
    _current->cover += int(delta);
}

void AreaCells::lineAcross(long toX, long toY)
{
    long ey1 = truncated(_y);
    const long ey2 = truncated(toY);
    const long fy1 = fraction(_y);
    const long fy2 = fraction(toY);
    if (ey1 == ey2) {
        scanline(ey1, _x, fy1, toX, fy2);
    } else if (toX == _x) {
        verticalLine(ey1, ey2, fy1, fy2, toY - _y);
    } else {
        const long dy = toY - _y;
        const bool down = dy > 0;
        const long first = down ? kOnePixel : 0;
        const int increment = down ? 1 : -1;
        Steps steps(down ? kOnePixel - fy1 : fy1, toX - _x, down ? dy : -dy);
        long x = _x + steps.first();
        scanline(ey1, _x, fy1, x, first);
        ey1 += increment;
        _current = &cell(truncated(x), ey1);
        while (ey1 != ey2) {
            const long x2 = x + steps.next();
            scanline(ey1, x, kOnePixel - first, x2, first);
            x = x2;
            ey1 += increment;
            _current = &cell(truncated(x), ey1);
        }
        scanline(ey1, x, kOnePixel - first, toX, fy2);
    }
    _x = toX;
    _y = toY;
}

}  // namespace orin
