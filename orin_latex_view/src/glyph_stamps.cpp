#include "orin_latex_view/src/glyph_stamps.h"

#include "orin_latex_view/src/glyph_run.h"
#include "orin_latex_view/src/outline_fill.h"
#include "orin_latex_view/src/painter.h"
#include "orin_latex_view/src/raster_canvas.h"
#include "support/lru_byte_cache.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <optional>
#include <unordered_map>
#include <vector>

namespace orin {

namespace {

// Sub-pixel positions are told apart to 1/2^30 pixel: positions that a layout puts whole
// pixels apart differ by rounding far below that, and a difference that small moves an
// outline point across one of the rasteriser's 1/64 pixel rounding edges only by rare chance
// (rounded to 1/64 pixel instead, positions changed 2 % of a 200×200 matrix's pixels).
constexpr double kSteps = double(1 << 30);

struct StampKey {
    uint64_t font = 0;
    int glyph = 0;
    double xScale = 0, yScale = 0;  // font units to pixels, signed (mirroring, y up)
    double deviceX = 0, deviceY = 0;
    QRgb argb = 0;
    qint64 fractionX = 0, fractionY = 0;  // of the origin's device position, in 1/kSteps pixel
    bool operator==(const StampKey&) const = default;
};

struct StampKeyHash {
    size_t operator()(const StampKey& k) const
    {
        return qHashMulti(0, k.font, k.glyph, k.xScale, k.yScale, k.deviceX, k.deviceY, k.argb, k.fractionX,
                          k.fractionY);
    }
};

// The glyph's coverage times the colour, premultiplied, over `rect` of device pixels about
// the pixel of the glyph's origin.
struct Stamp {
    QImage image;
    QRect rect;
};

struct Store {
    // The newest image stays even when it alone is past the limit.
    support::LruByteCache<StampKey, Stamp, StampKeyHash> stamps{{.maxBytes = GlyphStamps::kMaxBytes}};
    qint64 made = 0;
};

Store& store()
{
    static Store instance;
    return instance;
}

// A sub-pixel position of a glyph in the run: the first glyph there, where it lies, how
// often the run puts it there, and its image when it has one.
struct Place {
    StampKey key;
    const GlyphRun::Glyph* glyph = nullptr;
    QPointF fraction;
    int repeats = 0;
    QImage image;
    QRect rect;
};

// Places of a run found by comparing keys one by one, before they are hashed.
constexpr size_t kFewPlaces = 16;

// A glyph of the run: its group, its place and the device pixel of its origin.
struct Use {
    uint32_t group = 0;
    uint32_t place = 0;
    QPoint pixel;
};

// The key of the glyph's place and the device pixel of its origin, unless it lies too far out.
std::optional<std::pair<StampKey, QPoint>> placeOf(const GlyphRun::Glyph& glyph, const QTransform& device, QRgb argb,
                                                   QPointF& fraction)
{
    const double x = device.m11() * glyph.dx + device.dx(), y = device.m22() * glyph.dy + device.dy();
    if (!(std::abs(x) < 1e7 && std::abs(y) < 1e7))
        return std::nullopt;
    QPoint pixel(int(std::floor(x)), int(std::floor(y)));
    fraction = QPointF(x - pixel.x(), y - pixel.y());
    qint64 fx = std::llround(fraction.x() * kSteps), fy = std::llround(fraction.y() * kSteps);
    if (fx == qint64(kSteps)) {
        fx = 0;
        pixel.rx() += 1;
    }
    if (fy == qint64(kSteps)) {
        fy = 0;
        pixel.ry() += 1;
    }
    return std::pair{StampKey{glyph.font, glyph.id, glyph.xScale, glyph.yScale, device.m11(), device.m22(), argb, fx, fy},
                     pixel};
}

// The glyph's outline filled into a transparent image as the canvas fills it at `place`.
Stamp stampOf(const Place& place, const QColor& color)
{
    const StampKey& key = place.key;
    const QTransform units(key.xScale, 0, 0, key.yScale, 0, 0);
    const QPainterPath path = units.map(place.glyph->outline->path);
    const QTransform device(key.deviceX, 0, 0, key.deviceY, place.fraction.x(), place.fraction.y());
    const QRect rect = device.mapRect(path.controlPointRect()).toAlignedRect().adjusted(-1, -1, 1, 1);
    QImage image(rect.size().expandedTo({1, 1}), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(device * QTransform::fromTranslate(-rect.left(), -rect.top()));
        painter.fillPath(path, color);
    }
    return {std::move(image), rect};
}

const Stamp* stampFor(const Place& place, const QColor& color)
{
    Store& s = store();
    if (const Stamp* kept = s.stamps.find(place.key))
        return kept;
    if (place.repeats < GlyphStamps::kMinRepeats)
        return nullptr;
    Stamp stamp = stampOf(place, color);
    ++s.made;
    const qint64 bytes = stamp.image.sizeInBytes();
    return s.stamps.add(place.key, std::move(stamp), bytes);
}

// The lists of a run's fill, kept from run to run so that they grow once.
struct RunLists {
    std::vector<Place> places;
    std::vector<Use> uses;
    std::vector<bool> stamped;
    std::vector<bool> shown;
    std::vector<OutlineFill::Piece> pieces;
};

}  // namespace

void GlyphStamps::fill(QPainter& canvas, const GlyphRun& run, const QColor& color, const std::optional<QRectF>& clip)
{
    const size_t groups = run.groupCount();
    const QImage* target = raster::imageOf(canvas);
    const QTransform device = canvas.deviceTransform();
    std::optional<QRect> paintable;
    if (target && canvas.opacity() >= 1 && canvas.compositionMode() == QPainter::CompositionMode_SourceOver &&
        device.type() <= QTransform::TxScale && device.m11() > 0 && device.m22() > 0)
        paintable = raster::paintablePart(canvas, *target, target->rect());
    static RunLists lists;
    std::vector<Place>& places = lists.places;
    std::vector<Use>& uses = lists.uses;
    uses.clear();
    // The places by key, once there are more than a few (fewer are compared one by one).
    std::unordered_map<StampKey, uint32_t, StampKeyHash> placeOfKey;
    const auto placeIndex = [&](const StampKey& key) -> std::pair<uint32_t, bool> {
        if (places.size() < kFewPlaces) {
            for (uint32_t p = 0; p < places.size(); ++p)
                if (places[p].key == key)
                    return {p, false};
            return {uint32_t(places.size()), true};
        }
        if (placeOfKey.empty())
            for (uint32_t p = 0; p < places.size(); ++p)
                placeOfKey.emplace(places[p].key, p);
        const auto [it, added] = placeOfKey.try_emplace(key, uint32_t(places.size()));
        return {it->second, added};
    };
    // The groups that can ink the clip; the others are passed over.
    std::vector<bool>& shown = lists.shown;
    shown.assign(groups, true);
    if (clip)
        for (size_t i = 0; i < groups; ++i)
            shown[i] = run.groupRect(i).intersects(*clip);
    if (paintable && !paintable->isEmpty())
        for (size_t i = 0; i < groups; ++i)
            if (const GlyphRun::Glyph* glyph = shown[i] ? run.loneGlyph(i) : nullptr) {
                QPointF fraction;
                const auto at = placeOf(*glyph, device, color.rgba(), fraction);
                if (!at)
                    continue;
                const auto [index, added] = placeIndex(at->first);
                if (added)
                    places.push_back({at->first, glyph, fraction});
                ++places[index].repeats;
                uses.push_back({uint32_t(i), index, at->second});
            }
    for (Place& place : places)
        if (const Stamp* stamp = stampFor(place, color)) {
            place.image = stamp->image;
            place.rect = stamp->rect;
        }

    // Groups never share a pixel, so the glyphs drawn through images may follow the fills.
    std::vector<bool>& stamped = lists.stamped;
    stamped.assign(groups, false);
    size_t images = 0;
    for (const Use& use : uses) {
        const Place& place = places[use.place];
        if (!place.image.isNull() && paintable->contains(place.rect.translated(use.pixel))) {
            stamped[use.group] = true;
            ++images;
        }
    }
    std::optional<OutlineFill> direct = OutlineFill::on(canvas, color);
    std::vector<OutlineFill::Piece>& pieces = lists.pieces;
    for (size_t i = 0; i < groups; ++i) {
        if (stamped[i] || !shown[i])
            continue;
        if (direct) {
            run.groupPieces(i, pieces, clip);
            if (pieces.empty() || direct->fill(pieces, run.groupFillRule(i)))
                continue;
        }
        canvas.fillPath(run.groupPath(i, clip), color);
    }
    if (images > 0) {
        canvas.save();
        // Device pixels as the canvas's units, so each image lands 1:1 on whole pixels.
        canvas.setWorldTransform(device.inverted() * canvas.worldTransform());
        for (const Use& use : uses)
            if (stamped[use.group]) {
                const Place& place = places[use.place];
                canvas.drawImage(use.pixel + place.rect.topLeft(), place.image);
            }
        canvas.restore();
    }
    places.clear();  // its images are the cache's to keep or drop
}

int GlyphStamps::count() { return store().stamps.size(); }
qint64 GlyphStamps::bytes() { return store().stamps.bytes(); }
qint64 GlyphStamps::made() { return store().made; }

void GlyphStamps::clear() { store().stamps.clear(); }

}  // namespace orin
