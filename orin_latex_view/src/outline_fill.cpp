#include "orin_latex_view/src/outline_fill.h"

#include "orin_latex_view/src/area_cells.h"
#include "orin_latex_view/src/raster_canvas.h"

#include <QImage>
#include <QPainter>
#include <QRgba64>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orin {

namespace {

// x·a/255 in each 8-bit channel, rounded as the raster engine rounds it.
QRgb byteMul(QRgb x, uint a)
{
    quint64 t = ((quint64(x) | (quint64(x) << 24)) & 0x00ff00ff00ff00ffULL) * a;
    t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
    t &= 0x00ff00ff00ff00ffULL;
    return QRgb(t) | QRgb(t >> 24);
}

// The colour, premultiplied, drawn over the pixel with this coverage (source-over; an opaque
// colour at full coverage replaces the pixel).
void blend(QRgb& pixel, QRgb color, int coverage)
{
    if (coverage == 255 && qAlpha(color) == 255) {
        pixel = color;
        return;
    }
    const QRgb c = coverage == 255 ? color : byteMul(color, uint(coverage));
    pixel = c + byteMul(pixel, uint(255 - qAlpha(c)));
}

// A point mapped to the device as `QTransform::map` maps it.
QPointF mapped(const QTransform& device, QTransform::TransformationType type, QPointF p)
{
    if (type == QTransform::TxTranslate)
        return {p.x() + device.dx(), p.y() + device.dy()};
    if (type == QTransform::TxScale)
        return {device.m11() * p.x() + device.dx(), device.m22() * p.y() + device.dy()};
    return p;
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

// The engine's conversion of a path into the rasteriser's points, element by element as the
// pieces give them: `addPath` drops a move that ends the path so far when a path with
// elements follows, a move that ends the path is not drawn (but counts for its box), curves
// are flattened within the threshold in the path's coordinates unless they lie wholly
// outside the image, subpaths are closed, and the points are mapped to the device and
// rounded to 1/64 pixel.
class Outline {
public:
    // The points of the path made of `pieces` (see `OutlineFill::fill`); false where the
    // engine would cut the path to the image first (points past its coordinate range).
    bool trace(const std::vector<OutlineFill::Piece>& pieces, bool fromEmpty, const QTransform& device,
               const QRectF& image);

    // The rectangle of all the path's elements, in its coordinates.
    QRectF controlRect() const
    {
        return QRectF(QPointF(_extremes.minX, _extremes.minY), QPointF(_extremes.maxX, _extremes.maxY));
    }
    // The pixels the points can touch: from the floor to the ceiling of their extremes.
    QRect box() const
    {
        constexpr int kBits = AreaCells::kPixelBits;
        constexpr long kBelowOne = AreaCells::kOnePixel - 1;
        return QRect(QPoint(int(_minX >> kBits), int(_minY >> kBits)),
                     QPoint(int((_maxX + kBelowOne) >> kBits) - 1, int((_maxY + kBelowOne) >> kBits) - 1));
    }
    // x, y, x, y, … of every point, rounded to 1/64 pixel and given in 1/256 pixel.
    const std::vector<long>& fixed() const { return _fixed; }
    const std::vector<size_t>& ends() const { return _ends; }  // the last point of each contour

private:
    // The elements of one piece, mapped by it.
    void elements(const OutlineFill::Piece& piece);
    void drawPending()
    {
        if (_pending) {
            moveTo(*_pending);
            _pending.reset();
        }
    }
    void moveTo(QPointF p)
    {
        closeSubpath();
        if (!_points.empty())
            _ends.push_back(_points.size() - 1);
        _start = _points.size();
        _points.push_back(p);
    }
    void curveTo(QPointF c1, QPointF c2, QPointF end);
    void closeSubpath()
    {
        if (!_points.empty() && _points.back() != _points[_start]) {
            const QPointF start = _points[_start];
            _points.push_back(start);
        }
    }
    bool end();

    QTransform _device;
    QTransform::TransformationType _type = QTransform::TxNone;
    QRectF _image;
    double _threshold = 0.25;
    std::optional<QPointF> _pending;  // a move not drawn yet
    Extremes _extremes;
    std::vector<QPointF> _points;  // in the path's coordinates
    size_t _start = 0;             // the first point of the contour
    long _minX = 0, _minY = 0, _maxX = 0, _maxY = 0;
    std::vector<long> _fixed;
    std::vector<size_t> _ends;
};

bool Outline::trace(const std::vector<OutlineFill::Piece>& pieces, bool fromEmpty, const QTransform& device,
                    const QRectF& image)
{
    _device = device;
    _type = device.type();
    _image = image;
    const double scale = _type <= QTransform::TxTranslate ? 1 : std::max(std::abs(device.m11()), std::abs(device.m22()));
    _threshold = scale == 0 ? 0.25 : 0.25 / scale;
    _pending.reset();
    _extremes = {};
    _points.clear();
    _start = 0;
    _ends.clear();
    if (fromEmpty)
        _pending = QPointF(0, 0);
    // Every element's point counts for the box but a move that a later piece drops.
    const OutlineFill::Piece* last = nullptr;
    for (size_t p = 0; p < pieces.size(); ++p) {
        const OutlineFill::Piece& piece = pieces[p];
        const PathElements& path = *piece.path;
        if (fromEmpty || p > 0) {
            if (path.isEmpty())
                continue;
            _pending.reset();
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

// A move waits until something is drawn from it (a later move replaces it as a contour of its
// own); a curve's control points and end follow it as data elements, as a path keeps them.
void Outline::elements(const OutlineFill::Piece& piece)
{
    const std::vector<PathElements::Element>& elements = piece.path->elements();
    const auto at = [&piece](const PathElements::Element& e) {
        return QPointF(piece.xScale * e.x + piece.dx, piece.yScale * e.y + piece.dy);
    };
    const size_t n = elements.size();
    for (size_t i = 0; i < n; ++i) {
        const PathElements::Element& e = elements[i];
        switch (e.type) {
        case QPainterPath::MoveToElement:
            if (_pending)
                moveTo(*_pending);
            _pending = at(e);
            break;
        case QPainterPath::LineToElement:
            drawPending();
            _points.push_back(at(e));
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

// Splits the cubic until each piece is flat within the threshold (or nine halvings deep);
// a curve wholly outside the image (its end and the box of its points) becomes a line.
void Outline::curveTo(QPointF c1, QPointF c2, QPointF end)
{
    if (_points.empty())
        return;
    const QPointF from = _points.back();
    if (!inside(_image, mapped(_device, _type, end)) &&
        !_device.mapRect(boundsOf(from, c1, c2, end)).intersects(_image)) {
        _points.push_back(end);
        return;
    }
    struct Bezier {
        double x1, y1, x2, y2, x3, y3, x4, y4;
    };
    Bezier beziers[10];
    int levels[10];
    beziers[0] = {from.x(), from.y(), c1.x(), c1.y(), c2.x(), c2.y(), end.x(), end.y()};
    levels[0] = 9;
    int top = 0;
    while (top >= 0) {
        Bezier* b = &beziers[top];
        const double y4y1 = b->y4 - b->y1;
        const double x4x1 = b->x4 - b->x1;
        double l = std::abs(x4x1) + std::abs(y4y1);
        double d = 0;
        if (l > 1.) {
            d = std::abs((x4x1) * (b->y1 - b->y2) - (y4y1) * (b->x1 - b->x2)) +
                std::abs((x4x1) * (b->y1 - b->y3) - (y4y1) * (b->x1 - b->x3));
        } else {
            d = std::abs(b->x1 - b->x2) + std::abs(b->y1 - b->y2) + std::abs(b->x1 - b->x3) + std::abs(b->y1 - b->y3);
            l = 1.;
        }
        if (d < _threshold * l || levels[top] == 0) {
            _points.emplace_back(b->x4, b->y4);
            --top;
            continue;
        }
        // Halved at the middle: the second half stays at this level, the first goes on top.
        const auto mid = [](double u, double v) { return (u + v) * .5; };
        const double x12 = mid(b->x1, b->x2), y12 = mid(b->y1, b->y2);
        const double x23 = mid(b->x2, b->x3), y23 = mid(b->y2, b->y3);
        const double x34 = mid(b->x3, b->x4), y34 = mid(b->y3, b->y4);
        const double x1223 = mid(x12, x23), y1223 = mid(y12, y23);
        const double x2334 = mid(x23, x34), y2334 = mid(y23, y34);
        const double xm = mid(x1223, x2334), ym = mid(y1223, y2334);
        b[1] = {b->x1, b->y1, x12, y12, x1223, y1223, xm, ym};
        b[0] = {xm, ym, x2334, y2334, x34, y34, b->x4, b->y4};
        levels[top + 1] = --levels[top];
        ++top;
    }
}

bool Outline::end()
{
    closeSubpath();
    if (!_points.empty())
        _ends.push_back(_points.size() - 1);
    // The scale and shift that `QTransform::map` applies by the transform's type (which takes
    // factors and shifts within a fuzz of 1 and 0 for them; a factor of 1 and a shift of 0
    // change no coordinate).
    const bool scaled = _type == QTransform::TxScale, moved = _type != QTransform::TxNone;
    const double m11 = scaled ? _device.m11() : 1, m22 = scaled ? _device.m22() : 1;
    const double dx = moved ? _device.dx() : 0, dy = moved ? _device.dy() : 0;
    // Outlines reaching past this many pixels the engine cuts to the image first; within a
    // quarter of it no extent of the points can reach past it.
    constexpr double kSafe = double((1 << 23) - 1) / 4;
    constexpr long kUp = AreaCells::kOnePixel >> 6;
    const size_t n = _points.size();
    _fixed.resize(2 * n);
    long* fixed = _fixed.data();
    long minX = std::numeric_limits<long>::max(), minY = minX;
    long maxX = std::numeric_limits<long>::min(), maxY = maxX;
    for (size_t i = 0; i < n; ++i) {
        const double x = m11 * _points[i].x() + dx, y = m22 * _points[i].y() + dy;
        if (!(std::abs(x) <= kSafe && std::abs(y) <= kSafe))
            return false;
        const long fx = long(qRound(x * 64)) * kUp, fy = long(qRound(y * 64)) * kUp;
        fixed[2 * i] = fx;
        fixed[2 * i + 1] = fy;
        minX = std::min(minX, fx);
        maxX = std::max(maxX, fx);
        minY = std::min(minY, fy);
        maxY = std::max(maxY, fy);
    }
    _minX = minX, _maxX = maxX, _minY = minY, _maxY = maxY;
    return true;
}

struct Scratch {
    Outline outline;
    AreaCells cells;
};

Scratch& scratch()
{
    static Scratch instance;
    return instance;
}

}  // namespace

OutlineFill::OutlineFill(const QImage& target, QRect paintable, const QTransform& device, QRgb color)
    // The pixels the painter draws into (its engine took them writable when it began).
    : _pixels(const_cast<uchar*>(target.constBits())),
      _bytesPerLine(target.bytesPerLine()),
      _deviceRect(target.rect()),
      _paintable(paintable),
      _device(device),
      _color(color)
{
}

std::optional<OutlineFill> OutlineFill::on(QPainter& canvas, const QColor& color)
{
    const QImage* target = raster::imageOf(canvas);
    const QTransform device = canvas.deviceTransform();
    if (!target || !canvas.testRenderHint(QPainter::Antialiasing) || canvas.opacity() != 1 ||
        canvas.compositionMode() != QPainter::CompositionMode_SourceOver || device.type() > QTransform::TxScale ||
        device.m11() <= 0 || device.m22() <= 0 || color.spec() == QColor::ExtendedRgb)
        return std::nullopt;
    const std::optional<QRect> paintable = raster::paintablePart(canvas, *target, target->rect());
    if (!paintable || paintable->isEmpty())
        return std::nullopt;
    return OutlineFill(*target, *paintable, device, QColor(qPremultiply(color.rgba64())).rgba());
}

bool OutlineFill::fill(const std::vector<Piece>& pieces, Qt::FillRule rule, bool fromEmpty)
{
    Scratch& s = scratch();
    Outline& outline = s.outline;
    const QRectF image(_deviceRect);
    if (!outline.trace(pieces, fromEmpty, _device, image))
        return false;
    const QRectF controlRect = _device.mapRect(outline.controlRect());
    if (outline.fixed().empty() || !controlRect.intersects(image) || !controlRect.isValid())
        return true;  // the engine draws no path without lines, outside the image or without area
    const QRect box = outline.box();
    if (qint64(box.width()) * box.height() > kMaxCells)
        return false;

    AreaCells& cells = s.cells;
    cells.reset(box);
    const std::vector<long>& fixed = outline.fixed();
    size_t first = 0;
    for (const size_t last : outline.ends()) {
        const long startX = fixed[2 * first], startY = fixed[2 * first + 1];
        cells.moveTo(startX, startY);
        for (size_t i = first + 1; i <= last; ++i)
            cells.lineTo(fixed[2 * i], fixed[2 * i + 1]);
        cells.lineTo(startX, startY);
        first = last + 1;
    }

    uchar* const pixels = _pixels;
    const qsizetype bytesPerLine = _bytesPerLine;
    const QRgb color = _color;
    cells.sweep(rule == Qt::OddEvenFill, _paintable, [&](long x, long y, int coverage) {
        blend(reinterpret_cast<QRgb*>(pixels + y * bytesPerLine)[x], color, coverage);
    });
    return true;
}

}  // namespace orin
