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
        const QRectF exact = canvas.deviceTransform().mapRect(QRectF(canvas.clipBoundingRect()));
        const QRect whole = exact.toAlignedRect();
        if (QRectF(whole) != exact && !exact.toRect().adjusted(1, 1, -1, -1).contains(pixels))
            return std::nullopt;
        pixels &= whole;
    }
    return pixels;
}

}  // namespace orin::raster
