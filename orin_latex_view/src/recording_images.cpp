#include "orin_latex_view/src/recording_images.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <list>
#include <optional>
#include <unordered_map>
#include <vector>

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

// Commands `first` to `last` - 1 of a recording: fills and strokes drawn as one image, or,
// without an image, replayed: text runs (glyphs of text blend onto opaque pixels with a
// gamma correction that an image blended afterwards would not repeat).
struct Layer {
    size_t first = 0, last = 0;
    QImage image;
    QPointF translation;  // of the recording's origin within the image
};

struct ImageEntry {
    ImageKey key;
    std::vector<Layer> layers;  // empty while the recording has been replayed only once
    qint64 bytes = 0;
};

// Where a recording lands on a canvas that allows drawing it through images.
struct Placement {
    ImageKey key;
    QTransform device;  // the canvas's logical to device transform
    QPointF origin;      // the recording's origin in device pixels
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

// A raster engine painting into an image of 32-bit pixels (a widget's backing store too).
bool rasterImageCanvas(QPainter& canvas)
{
    const QPaintEngine* engine = canvas.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster)
        return false;
    const QPaintDevice* target = engine->paintDevice();
    if (!target || target->devType() != QInternal::Image)
        return false;
    const QImage::Format format = static_cast<const QImage*>(target)->format();
    return format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGB32;
}

std::optional<Placement> placementOf(const PaintRecording& recording, QPainter& canvas, QPointF origin)
{
    if (recording.isEmpty() || !rasterImageCanvas(canvas) || canvas.opacity() < 1 ||
        canvas.compositionMode() != QPainter::CompositionMode_SourceOver)
        return std::nullopt;
    const QTransform device = canvas.deviceTransform();
    if (device.type() > QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0)
        return std::nullopt;
    const QPointF at = device.map(origin);
    const QRect pixels = pixelsOf(recording.bounds(), device, at);
    if (qint64(pixels.width()) * pixels.height() * 4 > RecordingImages::kMaxImageBytes)
        return std::nullopt;
    const ImageKey key{recording.serial(), device.m11(), device.m22(), fractionOf(at.x()), fractionOf(at.y()),
                       int(canvas.renderHints())};
    return Placement{key, device, at};
}

bool isText(const PaintRecording::Command& command) { return std::holds_alternative<PaintRecording::Text>(command); }

// The commands `first` to `last` - 1 rendered at the placement's scale and sub-pixel position.
Layer imageLayer(const PaintRecording& recording, size_t first, size_t last, const Placement& placement,
                 QPainter::RenderHints hints)
{
    const QRect pixels = pixelsOf(recording.bounds(first, last), placement.device, placement.origin);
    Layer layer{first, last, QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied),
                placement.origin - QPointF(pixels.topLeft())};
    layer.image.fill(Qt::transparent);
    QPainter painter(&layer.image);
    painter.setRenderHints(hints);
    painter.setTransform(QTransform(placement.device.m11(), 0, 0, placement.device.m22(), layer.translation.x(),
                                    layer.translation.y()));
    recording.replay(painter, {}, first, last);
    return layer;
}

// Text runs on their own; the other commands gathered in order into images in which no two
// commands touch one pixel. A pixel inked once in an image blends onto the canvas exactly
// as the command would have (source-over with its coverage); inked twice, the rounding of
// the two blends could differ by one level.
std::vector<Layer> layersOf(const PaintRecording& recording, const Placement& placement, QPainter::RenderHints hints)
{
    std::vector<Layer> layers;
    std::vector<QRect> inked;  // of the commands in the open image
    size_t first = 0;
    const auto close = [&](size_t end) {
        if (!inked.empty())
            layers.push_back(imageLayer(recording, first, end, placement, hints));
        inked.clear();
    };
    const auto& commands = recording.commands();
    for (size_t i = 0; i < commands.size(); ++i) {
        if (isText(commands[i])) {
            close(i);
            layers.push_back({i, i + 1, {}, {}});
            continue;
        }
        const QRect pixels = pixelsOf(recording.bounds(i, i + 1), placement.device, placement.origin);
        if (std::any_of(inked.begin(), inked.end(), [&](const QRect& r) { return r.intersects(pixels); }))
            close(i);
        if (inked.empty())
            first = i;
        inked.push_back(pixels);
    }
    close(commands.size());
    return layers;
}

void draw(const PaintRecording& recording, const std::vector<Layer>& layers, QPainter& canvas, QPointF origin,
          const Placement& placement)
{
    for (const Layer& layer : layers) {
        if (layer.image.isNull()) {
            recording.replay(canvas, origin, layer.first, layer.last);
            continue;
        }
        const QPointF corner = placement.origin - layer.translation;
        canvas.save();
        // Device pixels as the canvas's units, so the image lands 1:1 on whole pixels.
        canvas.setWorldTransform(placement.device.inverted() * canvas.worldTransform());
        canvas.drawImage(QPoint(qRound(corner.x()), qRound(corner.y())), layer.image);
        canvas.restore();
    }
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

// The entry of `key`, made the newest; a new one without an image when there is none.
ImageEntry& entryFor(const ImageKey& key, bool& found)
{
    Store& s = store();
    if (const auto it = s.index.find(key); it != s.index.end()) {
        s.entries.splice(s.entries.end(), s.entries, it->second);
        found = true;
        return s.entries.back();
    }
    found = false;
    s.entries.push_back({key, {}, 0});
    s.index.emplace(key, std::prev(s.entries.end()));
    return s.entries.back();
}

}  // namespace

void RecordingImages::replay(const PaintRecording& recording, QPainter& canvas, QPointF origin)
{
    const std::optional<Placement> placement = placementOf(recording, canvas, origin);
    if (!placement) {
        recording.replay(canvas, origin);
        return;
    }
    bool found = false;
    ImageEntry& entry = entryFor(placement->key, found);
    if (!found) {
        recording.replay(canvas, origin);
        trim();
        return;
    }
    if (entry.layers.empty()) {
        std::vector<Layer> layers = layersOf(recording, *placement, canvas.renderHints());
        qint64 bytes = 0;
        for (const Layer& layer : layers)
            bytes += layer.image.sizeInBytes();
        // Images of one recording larger together than one image may be: it keeps a single
        // layer without an image, so its commands are replayed.
        if (bytes > RecordingImages::kMaxImageBytes)
            layers = {Layer{0, recording.commands().size(), {}, {}}};
        else
            ++store().made;
        entry.layers = std::move(layers);
        entry.bytes = bytes > RecordingImages::kMaxImageBytes ? 0 : bytes;
        store().bytes += entry.bytes;
    }
    // The entry may be dropped by the trim; its images are shared.
    const std::vector<Layer> layers = entry.layers;
    trim();
    draw(recording, layers, canvas, origin, *placement);
}

void RecordingImages::forget(uint64_t serial)
{
    Store& s = store();
    for (auto it = s.entries.begin(); it != s.entries.end();)
        if (it->key.serial == serial) {
            s.bytes -= it->bytes;
            s.index.erase(it->key);
            it = s.entries.erase(it);
        } else {
            ++it;
        }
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
