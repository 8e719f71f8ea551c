#include "orin_latex_view/src/outline_fill.h"

#include "orin_latex_view/src/area_cells.h"
#include "orin_latex_view/src/outline_points.h"
#include "orin_latex_view/src/raster_canvas.h"

#include <QImage>
#include <QPainter>
#include <QRgba64>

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

// The colour, premultiplied, drawn over pixels by a coverage (source-over). A channel of 0 or
// 255 times a/255, rounded, is 0 or a exactly, so colours of such channels and white pixels
// take a product instead. Every coverage takes the same sums, without a branch on it: at 255
// the colour is itself (x·255/255 rounds back to x) and, opaque, leaves no rest of the pixel;
// at 0 the pixel stays as it was.
class Blend {
public:
    explicit Blend(QRgb color) : _color(color)
    {
        const QRgb units = (color >> 7) & 0x01010101;
        _units = units * 255 == color ? units : 0;
    }

    void operator()(QRgb& pixel, int coverage) const
    {
        const QRgb c = _units ? _units * uint(coverage) : byteMul(_color, uint(coverage));
        const uint rest = 255 - qAlpha(c);
        pixel = c + (pixel == 0xffffffff ? rest * 0x01010101 : byteMul(pixel, rest));
    }

private:
    QRgb _color;
    QRgb _units;  // 1 in each channel of 255, 0 in those of 0; 0 when a channel is neither
};

struct Scratch {
    OutlinePoints points;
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
    OutlinePoints& points = s.points;
    const QRectF image(_deviceRect);
    if (!points.trace(pieces, fromEmpty, _device, image))
        return false;
    const QRectF controlRect = _device.mapRect(points.controlRect());
    if (points.count() == 0 || !controlRect.intersects(image) || !controlRect.isValid())
        return true;  // the engine draws no path without lines, outside the image or without area
    const QRect box = points.box();
    if (qint64(box.width()) * box.height() > kMaxCells)
        return false;

    AreaCells& cells = s.cells;
    cells.reset(box);
    size_t first = 0;
    for (const size_t last : points.ends()) {
        cells.contour(points.fixed() + first, last + 1 - first);
        first = last + 1;
    }

    uchar* const pixels = _pixels;
    const qsizetype bytesPerLine = _bytesPerLine;
    const Blend blend(_color);
    cells.sweep(rule == Qt::OddEvenFill, _paintable, [&](long x, long y, int coverage) {
        blend(reinterpret_cast<QRgb*>(pixels + y * bytesPerLine)[x], coverage);
    });
    return true;
}

}  // namespace orin
