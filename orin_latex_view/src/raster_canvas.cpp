/*
 * Finds out whether a drawing may go straight to pixels: one function gets the image behind a
 * painter, the other cuts a device rectangle down by the image's edges, the system clip and the
 * painter's own clip. Its callers take an empty optional as a sign to paint the ordinary way.
 */
#include "orin_latex_view/src/raster_canvas.h"

#include <QPaintEngine>
#include <QPainter>

namespace orin::raster {

const QImage* imageOf(QPainter& canvas)
{
    const QPaintEngine* engine = canvas.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster)
        return nullptr;
    const QPaintDevice* target = engine->paintDevice();
    if (!target || target->devType() != QInternal::Image)
        return nullptr;
    const auto* image = static_cast<const QImage*>(target);
    const QImage::Format format = image->format();
    return format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGB32 ? image : nullptr;
}

namespace {

// How far from whole pixels a clip's edge may lie and count as whole (rasterisers round at
// 1/256 pixel).
constexpr double kNearlyWhole = 1e-6;

}  // namespace

// The canvas must have a paint engine, as it has once `imageOf` returned an image for it.
std::optional<QRect> paintablePart(QPainter& canvas, const QImage& target, QRect pixels)
{
    pixels &= target.rect();
    if (const QRegion system = canvas.paintEngine()->systemClip(); !system.isEmpty()) {
        if (system.rectCount() != 1)
            return std::nullopt;
        pixels &= system.boundingRect();
    }
    if (canvas.hasClipping()) {
        const QRegion clip = canvas.clipRegion();
        if (clip.rectCount() != 1)
            return std::nullopt;
        // The clip's bounds come in logical units. A right edge mapped to 20.0000001 shrinks to
        // 19.9999991 and rounds up to 20, not 21.
        const QRectF exact = canvas.deviceTransform().mapRect(QRectF(canvas.clipBoundingRect()));
        // A clip of whole pixels, also when mapping it back and forth left a rounding error.
        const QRect whole = exact.adjusted(kNearlyWhole, kNearlyWhole, -kNearlyWhole, -kNearlyWhole).toAlignedRect();
        const QRectF off = QRectF(whole).adjusted(-kNearlyWhole, -kNearlyWhole, kNearlyWhole, kNearlyWhole);
        const bool aligned = off.contains(exact) && exact.contains(QRectF(whole).adjusted(kNearlyWhole, kNearlyWhole,
                                                                                          -kNearlyWhole, -kNearlyWhole));
        // A clip with fractional edges still serves when the pixels keep a pixel's distance from
        // its rounded edges.
        if (!aligned && !exact.toRect().adjusted(1, 1, -1, -1).contains(pixels))
            return std::nullopt;
        pixels &= whole;
    }
    return pixels;
}

}  // namespace orin::raster
