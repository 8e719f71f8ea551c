#include "orin_latex_view/src/recording_images.h"

#include "orin_latex_view/src/raster_canvas.h"
#include "support/lru_byte_cache.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_set>

namespace orin {

namespace {

struct ImageKey {
    uint64_t serial = 0;
    double scaleX = 0, scaleY = 0;
    int fractionX = 0, fractionY = 0;  // of the origin's device position, in 1/4096 pixel
    int hints = 0;
    bool operator==(const ImageKey&) const = default;
};

struct ImageKeyHash {
    size_t operator()(const ImageKey& k) const
    {
        return qHashMulti(0, k.serial, k.scaleX, k.scaleY, k.fractionX, k.fractionY, k.hints);
    }
};

// The canvas's pixels where a recording was painted, before and after it was: painted again
// over the same pixels, it gives the same pixels.
struct ImageEntry {
    QRect part;            // of the recording's pixels, about the origin's pixel, that lay on the canvas
    QImage before, after;  // of `part`
};

// Where a recording lands on a canvas that allows drawing it through images.
struct Placement {
    ImageKey key;
    QTransform device;  // the canvas's logical to device transform
    QPoint pixel;       // the device pixel of the recording's origin, rounded
    QRect pixels;       // that the recording can ink, in device pixels
};

struct Store {
    support::LruByteCache<ImageKey, ImageEntry, ImageKeyHash> images{
        {.maxBytes = RecordingImages::kMaxBytes, .maxEntries = RecordingImages::kCapacity, .keepNewest = false}};
    // The serials that entries were added for, until forgotten (some evicted since): a
    // formula that goes or draws anew searches the entries only when it has some.
    std::unordered_set<uint64_t> serials;
    qint64 made = 0;
};

Store& store()
{
    static Store instance;
    return instance;
}

// The sub-pixel part of a device coordinate in 1/4096 pixel: positions a whole number of
// pixels apart share their images even when their sums were rounded differently.
int fractionOf(double coordinate)
{
    const int steps = int(std::lround((coordinate - std::floor(coordinate)) * 4096));
    return steps % 4096;
}

// The device pixels that the ink of `bounds` (about the origin at `at`) can touch.
QRect pixelsOf(const QRectF& bounds, const QTransform& device, QPointF at)
{
    const QRectF ink(at.x() + bounds.left() * device.m11(), at.y() + bounds.top() * device.m22(),
                     bounds.width() * device.m11(), bounds.height() * device.m22());
    return ink.toAlignedRect();
}

std::optional<Placement> placementOf(const PaintRecording& recording, QPainter& canvas, QPointF origin)
{
    if (recording.isEmpty() || !raster::imageOf(canvas) || canvas.opacity() < 1 ||
        canvas.compositionMode() != QPainter::CompositionMode_SourceOver)
        return std::nullopt;
    const QTransform device = canvas.deviceTransform();
    if (device.type() > QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0)
        return std::nullopt;
    const QPointF at = device.map(origin);
    const QRect pixels = pixelsOf(recording.bounds(), device, at);
    if (qint64(pixels.width()) * pixels.height() * 4 * 2 > RecordingImages::kMaxImageBytes)
        return std::nullopt;
    const ImageKey key{recording.serial(), device.m11(), device.m22(), fractionOf(at.x()), fractionOf(at.y()),
                       int(canvas.renderHints())};
    return Placement{key, device, QPoint(int(std::floor(at.x())), int(std::floor(at.y()))), pixels};
}

bool samePixels(const QImage& target, const QRect& part, const QImage& pixels)
{
    const size_t bytes = size_t(part.width()) * 4;
    for (int y = 0; y < part.height(); ++y)
        if (std::memcmp(target.constScanLine(part.top() + y) + size_t(part.left()) * 4, pixels.constScanLine(y), bytes))
            return false;
    return true;
}

// Copies `pixels` onto the canvas at the device pixel `corner`, exactly.
void put(QPainter& canvas, const QTransform& device, QPoint corner, const QImage& pixels)
{
    canvas.save();
    // Device pixels as the canvas's units, so the image lands 1:1 on whole pixels.
    canvas.setWorldTransform(device.inverted() * canvas.worldTransform());
    canvas.setCompositionMode(QPainter::CompositionMode_Source);
    canvas.drawImage(corner, pixels);
    canvas.restore();
}

}  // namespace

void RecordingImages::replay(const PaintRecording& recording, QPainter& canvas, QPointF origin)
{
    const std::optional<Placement> placement = placementOf(recording, canvas, origin);
    const QImage* target = placement ? raster::imageOf(canvas) : nullptr;
    const std::optional<QRect> part = target ? raster::paintablePart(canvas, *target, placement->pixels) : std::nullopt;
    if (!part || part->isEmpty()) {
        recording.replay(canvas, origin);
        return;
    }
    Store& s = store();
    const QRect relative = part->translated(-placement->pixel);
    if (const ImageEntry* entry = s.images.find(placement->key)) {
        if (entry->part == relative && samePixels(*target, *part, entry->before)) {
            put(canvas, placement->device, part->topLeft(), entry->after);
            return;
        }
        // Painted over other pixels, or with another part on the canvas: learned again.
        s.images.erase(placement->key);
    }
    QImage before = target->copy(*part);
    recording.replay(canvas, origin);
    QImage after = target->copy(*part);
    after.setDevicePixelRatio(1);  // drawn in device pixels
    const qint64 bytes = before.sizeInBytes() + after.sizeInBytes();
    ++s.made;
    s.serials.insert(placement->key.serial);
    s.images.add(placement->key, {relative, std::move(before), std::move(after)}, bytes);
}

void RecordingImages::forget(uint64_t serial)
{
    Store& s = store();
    if (s.serials.erase(serial))
        s.images.eraseIf([serial](const ImageKey& key) { return key.serial == serial; });
}

int RecordingImages::count() { return store().images.size(); }
qint64 RecordingImages::bytes() { return store().images.bytes(); }
qint64 RecordingImages::imagesMade() { return store().made; }

void RecordingImages::clear()
{
    store().images.clear();
    store().serials.clear();
}

}  // namespace orin
