#include "orin_latex_view/src/recording_images.h"

#include "orin_latex_view/src/raster_canvas.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstring>
#include <list>
#include <optional>
#include <unordered_map>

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
    ImageKey key;
    QRect part;            // of the recording's pixels, about the origin's pixel, that lay on the canvas
    QImage before, after;  // of `part`
    qint64 bytes = 0;
};

// Where a recording lands on a canvas that allows drawing it through images.
struct Placement {
    ImageKey key;
    QTransform device;  // the canvas's logical to device transform
    QPoint pixel;       // the device pixel of the recording's origin, rounded
    QRect pixels;       // that the recording can ink, in device pixels
};

struct Store {
    std::list<ImageEntry> entries;  // the least recently used first
    std::unordered_map<ImageKey, std::list<ImageEntry>::iterator, ImageKeyHash> index;
    qint64 bytes = 0;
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

void trim()
{
    Store& s = store();
    while (!s.entries.empty() && (s.entries.size() > size_t(RecordingImages::kCapacity) || s.bytes > RecordingImages::kMaxBytes)) {
        s.bytes -= s.entries.front().bytes;
        s.index.erase(s.entries.front().key);
        s.entries.pop_front();
    }
}

void erase(std::list<ImageEntry>::iterator entry)
{
    Store& s = store();
    s.bytes -= entry->bytes;
    s.index.erase(entry->key);
    s.entries.erase(entry);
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
    if (const auto it = s.index.find(placement->key); it != s.index.end()) {
        const auto entry = it->second;
        if (entry->part == relative && samePixels(*target, *part, entry->before)) {
            s.entries.splice(s.entries.end(), s.entries, entry);
            put(canvas, placement->device, part->topLeft(), entry->after);
            return;
        }
        // Painted over other pixels, or with another part on the canvas: learned again.
        erase(entry);
    }
    QImage before = target->copy(*part);
    recording.replay(canvas, origin);
    QImage after = target->copy(*part);
    after.setDevicePixelRatio(1);  // drawn in device pixels
    const qint64 bytes = before.sizeInBytes() + after.sizeInBytes();
    ++s.made;
    s.entries.push_back({placement->key, relative, std::move(before), std::move(after), bytes});
    s.index.emplace(placement->key, std::prev(s.entries.end()));
    s.bytes += bytes;
    trim();
}

void RecordingImages::forget(uint64_t serial)
{
    Store& s = store();
    for (auto it = s.entries.begin(); it != s.entries.end();)
        if (it->key.serial == serial)
            erase(it++);
        else
            ++it;
}

int RecordingImages::count() { return int(store().entries.size()); }
qint64 RecordingImages::bytes() { return store().bytes; }
qint64 RecordingImages::imagesMade() { return store().made; }

void RecordingImages::clear()
{
    store().entries.clear();
    store().index.clear();
    store().bytes = 0;
}

}  // namespace orin
