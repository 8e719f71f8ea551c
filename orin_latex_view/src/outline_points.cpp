#include "orin_latex_view/src/outline_points.h"

#include <algorithm>
#include <bit>

namespace orin {

namespace {

using Pair = double __attribute__((vector_size(16)));
using PairBits = qint64 __attribute__((vector_size(16)));

constexpr qint64 kSign = qint64(1) << 63;

Pair absOf(Pair p) { return std::bit_cast<Pair>(std::bit_cast<PairBits>(p) & ~kSign); }

// ±0.5 with the sign of each lane.
Pair halfWithSignOf(Pair p)
{
    return std::bit_cast<Pair>((std::bit_cast<PairBits>(p) & kSign) | std::bit_cast<PairBits>(Pair{0.5, 0.5}));
}

Pair lesser(Pair a, Pair b) { return a < b ? a : b; }
Pair greater(Pair a, Pair b) { return a > b ? a : b; }

QPointF pointOf(Pair p) { return {p[0], p[1]}; }

// A device point in 1/64 pixel, rounded as `qRound(x * 64)` rounds it.
OutlinePoints::Fixed fixedOf(Pair device)
{
    using Ints = qint32 __attribute__((vector_size(8)));
    const Pair v = device * 64;
    const Ints rounded = __builtin_convertvector(v + halfWithSignOf(v), Ints);
    return {rounded[0], rounded[1]};
}

// Whether `p` lies in the rectangle or on its edges (`QRectF::contains` of a rectangle with area).
bool inside(const QRectF& r, QPointF p)
{
    return p.x() >= r.left() && p.x() <= r.right() && p.y() >= r.top() && p.y() <= r.bottom();
}

// The box of a cubic's four points, as the engine works it out.
QRectF boundsOf(QPointF a, QPointF b, QPointF c, QPointF d)
{
    double xMin = a.x(), xMax = a.x(), yMin = a.y(), yMax = a.y();
    for (const QPointF p : {b, c, d}) {
        if (p.x() < xMin)
            xMin = p.x();
        else if (p.x() > xMax)
            xMax = p.x();
        if (p.y() < yMin)
            yMin = p.y();
        else if (p.y() > yMax)
            yMax = p.y();
    }
    return QRectF(xMin, yMin, xMax - xMin, yMax - yMin);
}

}  // namespace

bool OutlinePoints::trace(const std::vector<OutlineFill::Piece>& pieces, bool fromEmpty, const QTransform& device,
                          const QRectF& image)
{
    _device = device;
    _image = image;
    const QTransform::TransformationType type = device.type();
    const double scale = type <= QTransform::TxTranslate ? 1 : std::max(std::abs(device.m11()), std::abs(device.m22()));
    _threshold = scale == 0 ? 0.25 : 0.25 / scale;
    // The scale and shift that `QTransform::map` applies by the transform's type (which takes
    // factors and shifts within a fuzz of 1 and 0 for them; a factor of 1 and a shift of 0
    // change no coordinate).
    const bool scaled = type == QTransform::TxScale, moved = type != QTransform::TxNone;
    _sink.scale = scaled ? Pair{device.m11(), device.m22()} : Pair{1, 1};
    _sink.shift = moved ? Pair{device.dx(), device.dy()} : Pair{0, 0};
    _pending = fromEmpty;
    _pendingAt = Pair{0, 0};
    _extremes = {};
    _start = 0;
    _sink.list = _fixed.data();
    _sink.count = 0;
    _sink.outOfRange = false;
    _ends.clear();
    // Every element's point counts for the box but a move that a later piece drops.
    const OutlineFill::Piece* last = nullptr;
    for (size_t p = 0; p < pieces.size(); ++p) {
        const OutlineFill::Piece& piece = pieces[p];
        const PathElements& path = *piece.path;
        if (fromEmpty || p > 0) {
            if (path.isEmpty())
                continue;
            _pending = false;
        }
        _extremes.add(path.body().mapped(piece.xScale, piece.yScale, piece.dx, piece.dy));
        last = &piece;
        elements(piece);
    }
    if (last)
        _extremes.add(last->path->endingMove().mapped(last->xScale, last->yScale, last->dx, last->dy));
    else if (fromEmpty)
        _extremes.add(0, 0);
    return end();
}

QRectF OutlinePoints::controlRect() const
{
    return QRectF(QPointF(_extremes.minX, _extremes.minY), QPointF(_extremes.maxX, _extremes.maxY));
}

// A move waits until something is drawn from it (a later move replaces it as a contour of its
// own); a curve's control points and end follow it as data elements, as a path keeps them.
void OutlinePoints::elements(const OutlineFill::Piece& piece)
{
    const std::vector<PathElements::Element>& elements = piece.path->elements();
    const Pair scale = {piece.xScale, piece.yScale}, shift = {piece.dx, piece.dy};
    const auto at = [&](const PathElements::Element& e) { return scale * Pair{e.x, e.y} + shift; };
    const size_t n = elements.size();
    for (size_t i = 0; i < n; ++i) {
        const PathElements::Element& e = elements[i];
        switch (e.type) {
        case QPainterPath::MoveToElement:
            if (_pending)
                moveTo(_pendingAt);
            _pending = true;
            _pendingAt = at(e);
            break;
        case QPainterPath::LineToElement:
            drawPending();
            add(at(e));
            break;
        case QPainterPath::CurveToElement:
            drawPending();
            if (i + 2 < n) {
                curveTo(at(e), at(elements[i + 1]), at(elements[i + 2]));
                i += 2;
            }
            break;
        case QPainterPath::CurveToDataElement:  // read with its curve
            drawPending();
            break;
        }
    }
}

[[gnu::always_inline]] inline void OutlinePoints::Sink::add(Pair p)
{
    last = p;
    const Pair device = scale * p + shift;
    // Outlines reaching past this many pixels the engine cuts to the image first; within a
    // quarter of it no extent of the points can reach past it.
    constexpr double kSafe = double((1 << 23) - 1) / 4;
    const Pair extent = absOf(device);
    if (!(extent[0] <= kSafe && extent[1] <= kSafe)) {
        outOfRange = true;
        list[count++] = {};
        return;
    }
    if (count == 0) {
        min = device;
        max = device;
    } else {
        min = lesser(device, min);
        max = greater(device, max);
    }
    list[count++] = fixedOf(device);
}

void OutlinePoints::grow(size_t points)
{
    _fixed.resize(std::max({size_t(256), 2 * _fixed.size(), _sink.count + points}));
    _sink.list = _fixed.data();
}

void OutlinePoints::moveTo(Pair p)
{
    closeSubpath();
    if (count() > 0)
        _ends.push_back(count() - 1);
    _start = count();
    _first = p;
    add(p);
}

void OutlinePoints::closeSubpath()
{
    // Points compare as `QPointF` compares them (within a fuzz).
    if (count() > 0 && pointOf(_sink.last) != pointOf(_first))
        add(_first);
}

bool OutlinePoints::inImage(Pair p) const { return inside(_image, pointOf(_sink.scale * p + _sink.shift)); }

// Splits the cubic until each piece is flat within the threshold (or nine halvings deep);
// a curve wholly outside the image (its end and the box of its points) becomes a line.
void OutlinePoints::curveTo(Pair c1, Pair c2, Pair end)
{
    if (count() == 0)
        return;
    const Pair from = _sink.last;
    if (!inImage(end) &&
        !_device.mapRect(boundsOf(pointOf(from), pointOf(c1), pointOf(c2), pointOf(end))).intersects(_image)) {
        add(end);
        return;
    }
    struct Bezier {
        Pair p1, p2, p3, p4;
    };
    Bezier beziers[10];
    int levels[10];
    // Nine halvings make 512 points at most; the sink works from a local copy meanwhile.
    room(512);
    Sink sink = _sink;
    beziers[0] = {from, c1, c2, end};
    levels[0] = 9;
    int top = 0;
    const Pair half = {.5, .5};
    while (top >= 0) {
        Bezier& b = beziers[top];
        const Pair d41 = b.p4 - b.p1;
        const Pair l41 = absOf(d41);
        double l = l41[0] + l41[1];
        const Pair d12 = b.p1 - b.p2, d13 = b.p1 - b.p3;
        double d = 0;
        if (l > 1.) {
            // |x4x1·(y1 − y2) − y4y1·(x1 − x2)| + |x4x1·(y1 − y3) − y4y1·(x1 − x3)|
            const Pair ys = __builtin_shufflevector(d12, d13, 1, 3), xs = __builtin_shufflevector(d12, d13, 0, 2);
            const Pair across = absOf(Pair{d41[0], d41[0]} * ys - Pair{d41[1], d41[1]} * xs);
            d = across[0] + across[1];
        } else {
            const Pair l12 = absOf(d12), l13 = absOf(d13);
            d = l12[0] + l12[1] + l13[0] + l13[1];
            l = 1.;
        }
        if (d < _threshold * l || levels[top] == 0) {
            sink.add(b.p4);
            --top;
            continue;
        }
        // Halved at the middle: the second half stays at this level, the first goes on top.
        const Pair p12 = (b.p1 + b.p2) * half, p23 = (b.p2 + b.p3) * half, p34 = (b.p3 + b.p4) * half;
        const Pair p1223 = (p12 + p23) * half, p2334 = (p23 + p34) * half;
        const Pair middle = (p1223 + p2334) * half;
        beziers[top + 1] = {b.p1, p12, p1223, middle};
        b.p1 = middle;
        b.p2 = p2334;
        b.p3 = p34;
        levels[top + 1] = --levels[top];
        ++top;
    }
    _sink = sink;
}

bool OutlinePoints::end()
{
    closeSubpath();
    if (count() == 0)
        return !_sink.outOfRange;
    _ends.push_back(count() - 1);
    if (_sink.outOfRange)
        return false;
    // Rounding keeps the order of coordinates, so the extremes' points are the points' extremes.
    constexpr int kBits = 6;
    constexpr qint32 kBelowOne = (1 << kBits) - 1;
    const Fixed min = fixedOf(_sink.min), max = fixedOf(_sink.max);
    _box = QRect(QPoint(min.x >> kBits, min.y >> kBits),
                 QPoint(((max.x + kBelowOne) >> kBits) - 1, ((max.y + kBelowOne) >> kBits) - 1));
    return true;
}

}  // namespace orin
