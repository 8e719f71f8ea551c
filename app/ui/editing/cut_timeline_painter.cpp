#include "app/ui/editing/cut_timeline_painter.h"

#include "app/core/theme.h"
#include "app/services/promo/recipe/recipe.h"

#include <QCache>
#include <QGlyphRun>
#include <QImage>
#include <QPaintDevice>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTextLayout>
#include <cmath>
#include <vector>

using namespace core;
using namespace promo;

namespace editing_detail {

namespace tlp {

constexpr double kTiny = 0.000001;

// The rows of [top, bottom) that reach `exposed`, with a row more at each end: a canvas of
// many lanes is thousands of pixels tall, and a fill is clipped before it is rasterised.
std::pair<double, double> rowsIn(const QRectF& exposed, double top, double bottom)
{
    return {std::max(top, std::floor(exposed.top()) - 1), std::min(bottom, std::ceil(exposed.bottom()) + 1)};
}

// A vertical line `width` wide centred on x, filled as a rectangle (the same pixels as a
// flat-capped stroke, and faster), over its rows that reach `exposed`.
void vline(QPainter& p, double x, double top, double bottom, const QColor& color, double width, const QRectF& exposed)
{
    const auto [from, to] = rowsIn(exposed, top, bottom);
    if (to > from)
        p.fillRect(QRectF(x - width / 2, from, width, to - from), color);
}

// A box outline: a stroke of `width` centred on the box's edge.
struct Outline {
    QColor color;
    double width = 1;
};

// Adds the ring that a stroke `width` wide along a rounded box covers (the inner edge runs
// the other way, which makes it a hole under the winding rule). Outlines are filled as
// rings rather than stroked: the same pixels, about twice as fast.
void addRing(QPainterPath& ring, const QRectF& r, double radius, double width)
{
    const double half = width / 2;
    ring.addRoundedRect(r.adjusted(-half, -half, half, half), radius + half, radius + half);
    const QRectF inner = r.adjusted(half, half, -half, -half);
    if (inner.width() <= 0 || inner.height() <= 0)
        return;
    QPainterPath hole;
    hole.addRoundedRect(inner, std::max(radius - half, 0.0), std::max(radius - half, 0.0));
    ring.addPath(hole.toReversed());
}

void roundedBox(QPainter& p, const QRectF& r, double radius, const QColor& fill,
                const std::optional<Outline>& outline = std::nullopt)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);
    if (!outline)
        return;
    QPainterPath ring;
    ring.setFillRule(Qt::WindingFill);
    addRing(ring, r, radius, outline->width);
    p.setBrush(outline->color);
    p.drawPath(ring);
}

// Text boxes are drawn from kept pictures: a lane view shows hundreds of boxes of a few
// widths, and each filled as paths costs two antialiased fills. A picture holds a box's
// fill and outline ring for one size and one position within a device pixel, both to a
// quarter pixel; pictures are kept per thread (as the hatch tile) up to a byte limit.
namespace stamp {

constexpr int kSteps = 4;              // positions and sizes in quarters of a device pixel
constexpr int kPad = 2;                // device pixels around the box for its ring
constexpr double kLargest = 640;       // device pixels: a longer side is filled as paths
constexpr qsizetype kBytes = 4 << 20;  // the pictures kept

struct Key {
    int width, height, phaseX, phaseY; // in steps
    int scale, radius, ring;           // in thousandths
    QRgb fill, outline;
    bool operator==(const Key&) const = default;
};

size_t qHash(const Key& k, size_t seed = 0)
{
    return qHashMulti(seed, k.width, k.height, k.phaseX, k.phaseY, k.scale, k.radius, k.ring, k.fill, k.outline);
}

int steps(double v) { return int(std::lround(v * kSteps)); }
int thousandths(double v) { return int(std::lround(v * 1000)); }

QImage picture(const Key& k, double radius, const QColor& fill, const Outline& outline)
{
    const double scale = k.scale / 1000.0;
    const double width = double(k.width) / kSteps, height = double(k.height) / kSteps;
    const double phaseX = double(k.phaseX) / kSteps, phaseY = double(k.phaseY) / kSteps;
    QImage image(int(std::ceil(phaseX + width)) + 2 * kPad, int(std::ceil(phaseY + height)) + 2 * kPad,
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(kPad + phaseX, kPad + phaseY);
        p.scale(scale, scale);
        roundedBox(p, QRectF(0, 0, width / scale, height / scale), radius, fill, outline);
    }
    image.setDevicePixelRatio(scale);
    return image;
}

// Draws the box as roundedBox does, from its picture; false when the painter's transform
// (a rotation, a shear, unequal scales) or the box's size takes none.
bool draw(QPainter& p, const QRectF& r, double radius, const QColor& fill, const Outline& outline)
{
    const QTransform t = p.deviceTransform();
    const double scale = t.m11();
    if (t.type() > QTransform::TxScale || t.m22() != scale || !(scale > 0))
        return false;
    const QPointF at = t.map(r.topLeft());
    const double width = r.width() * scale, height = r.height() * scale;
    if (!(width > 0 && height > 0 && width <= kLargest && height <= kLargest) || !std::isfinite(at.x()) ||
        !std::isfinite(at.y()))
        return false;
    const QPointF origin(std::floor(at.x()), std::floor(at.y()));
    const Key key{steps(width), steps(height), steps(at.x() - origin.x()), steps(at.y() - origin.y()),
                  thousandths(scale), thousandths(radius), thousandths(outline.width), fill.rgba(),
                  outline.color.rgba()};
    thread_local QCache<Key, QImage> kept(kBytes);
    QImage shown;
    if (const QImage* found = kept.object(key)) {
        shown = *found;
    } else {
        shown = picture(key, radius, fill, outline);
        kept.insert(key, new QImage(shown), shown.sizeInBytes());
    }
    p.drawImage(t.inverted().map(origin - QPointF(kPad, kPad)), shown);
    return true;
}

} // namespace stamp

// One 8-pixel period of a cut's shade, `height` high: the shade's colour, and over it
// lines rising `rise` pixels per pixel to the right, one of them starting at the tile's
// bottom left corner.
QImage hatchTile(double height, double rise, const QColor& shade, const QColor& color)
{
    QImage tile(8, std::max(int(std::ceil(height)), 1), QImage::Format_ARGB32_Premultiplied);
    tile.fill(shade);
    QPainter p(&tile);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1));
    const double run = rise > 0 ? height / rise : 0;
    for (double d = -8 * std::ceil(run / 8 + 1); d <= 8; d += 8)
        p.drawLine(QPointF(d, height), QPointF(d + run, 0));
    return tile;
}

struct HatchKey {
    double height, rise;
    QRgb shade, color;
    bool operator==(const HatchKey&) const = default;
};

size_t qHash(const HatchKey& k, size_t seed = 0) { return qHashMulti(seed, k.height, k.rise, k.shade, k.color); }

// The same tiles, kept while their arguments stay (every paint that shows a cut asks for
// one; a selected cut for another).
QImage keptHatchTile(double height, double rise, const QColor& shade, const QColor& color)
{
    thread_local QCache<HatchKey, QImage> kept(4);
    const HatchKey key{height, rise, shade.rgba(), color.rgba()};
    if (const QImage* found = kept.object(key))
        return *found;
    QImage tile = hatchTile(height, rise, shade, color);
    kept.insert(key, new QImage(tile));
    return tile;
}

// Whether the columns from `left` to `right` reach `exposed`.
bool reaches(const QRectF& exposed, double left, double right)
{
    return right >= exposed.left() && left <= exposed.right();
}

} // namespace tlp

double tickStep(double pps)
{
    for (const double step : {0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0}) {
        if (step * pps >= 56)
            return step;
    }
    return 120;
}

QString tickLabel(double t)
{
    const qint64 tenths = qint64(std::llround(std::max(t, 0.0) * 10));
    const qint64 minutes = tenths / 600;
    const qint64 seconds = tenths % 600 / 10;
    const qint64 tenth = tenths % 10;
    QString label = QStringLiteral("%1:%2").arg(minutes).arg(seconds, 2, 10, QLatin1Char('0'));
    if (tenth)
        label += QStringLiteral(".%1").arg(tenth);
    return label;
}

QString textCaption(const RecipeText& text)
{
    QString first = text.text().section(QLatin1Char('\n'), 0, 0);
    first.remove(QStringLiteral("**"));
    return first.isEmpty() ? text.label() : first;
}

QString audioCaption(const RecipeAudio& track)
{
    const QString level = track.mute() ? QStringLiteral("—")
                                       : QString::number(std::round(track.volume() * 100), 'f', 0) + u'%';
    return track.label() + QStringLiteral(" · ") + level;
}

TimelineColors TimelineColors::of(const ThemeX& theme)
{
    const ColorScheme& cs = theme.cs;
    return {cs.onSurface, cs.primary, cs.secondary, cs.tertiary.isValid() ? cs.tertiary : cs.secondary, cs.error};
}

const QColor TimelinePainter::cutRed(0xEF, 0x44, 0x44);
const QColor TimelinePainter::audioTeal(0x14, 0xB8, 0xA6);

TimelinePainter::TimelinePainter(const Lay& lay, double time, std::optional<ui::CutSelection> selection,
                                 TimelineColors colors, TypeName typeName, QFont font)
    : _lay(lay), _time(time), _selection(std::move(selection)), _colors(std::move(colors)), _typeName(std::move(typeName)),
      _font(std::move(font))
{
    // The one selected text, transition or track, found once as its reference finds it.
    if (_selection) {
        const Recipe& r = _lay.recipe();
        const RecipeItemRef ref = _selection->ref();
        std::optional<RecipeView> item;
        if (_selection->kind == u"text")
            item = r.text(ref);
        else if (_selection->kind == u"tr")
            item = r.transition(ref);
        else if (_selection->kind == u"audio")
            item = const_cast<Recipe&>(r).track(ref);
        if (item)
            _selectedItem = &item->object();
    }
}

bool TimelinePainter::selected(const QString& kind, const QString& id) const
{
    return _selection && _selection->kind == kind && _selection->id == id;
}

bool TimelinePainter::selected(const QString& kind, const RecipeView& item) const
{
    return _selection && _selection->kind == kind && _selectedItem == &item.object();
}

// The text and an ellipsis after it are shaped once, by the layout that draws them: a text
// that fits is drawn without the ellipsis, a longer one up to the last character that
// leaves room for it, then the ellipsis.
void TimelinePainter::text(QPainter& p, const QString& s, QPointF pos, double size, const std::optional<QColor>& color,
                           double maxWidth) const
{
    if (maxWidth < 12 || s.isEmpty())
        return;
    QFont font = _font;
    const int dpi = p.device() ? p.device()->logicalDpiY() : 96;
    font.setPointSizeF(size * 72.0 / (dpi > 0 ? dpi : 96));
    p.setPen(color ? *color : _colors.foreground);
    const int length = int(s.size());
    QTextLayout layout(s + QChar(0x2026), font, p.device());
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(maxWidth);
    layout.endLayout();
    const double full = line.cursorToX(length);
    if (full <= maxWidth) {
        for (const QGlyphRun& run : line.glyphRuns(0, length))
            p.drawGlyphRun(pos, run);
        return;
    }
    const double ellipsis = line.naturalTextWidth() - full;
    int kept = line.xToCursor(maxWidth - ellipsis, QTextLine::CursorBetweenCharacters);
    while (kept > 0 && line.cursorToX(kept) + ellipsis > maxWidth)
        kept = layout.previousCursorPosition(kept);
    if (kept > 0) {
        for (const QGlyphRun& run : line.glyphRuns(0, kept))
            p.drawGlyphRun(pos, run);
    }
    const QPointF shift(line.cursorToX(kept) - full, 0);
    for (const QGlyphRun& run : line.glyphRuns(length, 1))
        p.drawGlyphRun(pos + shift, run);
}

void TimelinePainter::paint(QPainter& p, QSizeF size, QRectF exposed) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setLayoutDirection(Qt::LeftToRight);
    const double bottom = size.height();
    const QRectF area = exposed.isValid() ? exposed : QRectF(QPointF(0, 0), size);
    if (area.top() <= Lay::rulerHeight + 1) { // the ruler's labels, ticks and baseline
        paintTicks(p, area);
        p.setPen(QPen(withOpacity(_colors.foreground, 0.12), 0));
        p.drawLine(QPointF(0, Lay::rulerHeight), QPointF(size.width(), Lay::rulerHeight));
    }
    paintMarkers(p, bottom, area);
    paintTransitions(p, area);
    paintTexts(p, area);
    paintAudio(p, area);
    paintCuts(p, bottom, area);
    paintPlayhead(p, bottom, area);
    p.restore();
}

// Ticks every half step; labels on the whole steps. Only the ticks whose line or label
// can reach the exposed columns are visited, at most two a pixel (closer ones merge).
void TimelinePainter::paintTicks(QPainter& p, QRectF exposed) const
{
    const double step = tickStep(_lay.pps());
    const double half = step / 2;
    const double spacing = half * _lay.pps();
    const double labelRoom = 80;
    double first = 0;
    double stop = std::floor((_lay.duration() + tlp::kTiny) / half);
    if (spacing > 0) {
        first = std::max(0.0, std::floor((exposed.left() - labelRoom - Lay::margin) / spacing));
        stop = std::min(stop, std::ceil((exposed.right() - Lay::margin) / spacing));
        stop = std::min(stop, first + 2 * (exposed.width() + labelRoom) + 2);
    } else {
        stop = std::min(stop, 0.0); // every tick would stand at one x
    }
    const QColor ink = withOpacity(_colors.foreground, 0.55);
    double drawnRight = -1e9; // where the last label drawn ends
    for (double k = first; k <= stop; ++k) {
        const double t = k * half;
        const double x = _lay.x(t);
        const bool major = std::abs(t / step - std::round(t / step)) < tlp::kTiny;
        p.fillRect(QRectF(std::floor(x), major ? 17 : 21, 1, major ? 9 : 5), ink); // whole pixels: crisp
        if (!major)
            continue;
        // A label that would run past the right edge stands left of its tick, unless it
        // would cover the label before it there.
        const QString label = tickLabel(t);
        QFont font = _font;
        font.setPixelSize(10);
        const double width = QFontMetricsF(font).horizontalAdvance(label) + 1;
        const double left = x + 3 + width > _lay.width() ? x - 3 - width : x + 3;
        if (left < drawnRight + 3)
            continue;
        text(p, label, QPointF(left, 3), 10, ink);
        drawnRight = left + width;
    }
}

void TimelinePainter::paintMarkers(QPainter& p, double bottom, QRectF exposed) const
{
    for (const RecipeMarker& m : _lay.recipe().markers()) {
        const double x = _lay.x(m.t());
        if (!tlp::reaches(exposed, x - 1, x + 3 + 120))
            continue;
        const QColor line = withOpacity(_colors.tertiary, 0.5);
        // Dashes of 3 every 6 pixels from the ruler down, only those that reach the exposed rows.
        const auto [from, to] = tlp::rowsIn(exposed, Lay::rulerHeight, bottom);
        for (double y = Lay::rulerHeight + 6 * std::max(0.0, std::floor((from - 3 - Lay::rulerHeight) / 6)); y < to; y += 6)
            tlp::vline(p, x, y, std::min(y + 3, bottom), line, 1, exposed);
        text(p, m.label(), QPointF(x + 3, 13), 9.5, _colors.tertiary, 120);
    }
}

void TimelinePainter::paintTransitions(QPainter& p, QRectF exposed) const
{
    for (const RecipeTransition& tr : _lay.recipe().transitions()) {
        const TimelineBox r = _lay.trRect(tr);
        const double at = _lay.x(tr.at());
        if (!tlp::reaches(exposed, std::min(r.left, at - 6) - 1, std::max(r.right + 2 + 90, at + 6) + 1))
            continue;
        const bool on = selected(QStringLiteral("tr"), tr);
        const QRectF box = r.rect().adjusted(3, 3, -3, -3);
        tlp::roundedBox(p, box, 6, withOpacity(_colors.secondary, on ? 0.35 : 0.18),
                   on ? std::optional(tlp::Outline{_colors.secondary, 1.5}) : std::nullopt);
        const QPointF c(_lay.x(tr.at()), Lay::trY + 13);
        const QPolygonF diamond{{c.x(), c.y() - 6}, {c.x() + 6, c.y()}, {c.x(), c.y() + 6}, {c.x() - 6, c.y()}};
        p.setPen(Qt::NoPen);
        p.setBrush(_colors.secondary);
        p.drawPolygon(diamond);
        const QString name = _typeName ? _typeName(tr.type()) : tr.type();
        text(p, name, QPointF(r.right + 2, r.top + 6), 10, withOpacity(_colors.foreground, 0.55), 90);
    }
}

void TimelinePainter::paintTexts(QPainter& p, QRectF exposed) const
{
    for (const LaidText& laid : _lay.laidTexts()) {
        const TimelineBox r = _lay.laidRect(laid);
        // Boxes outside the exposed part are not drawn (a recipe may hold thousands).
        if (!r.rect().adjusted(-2, -2, 2, 2).intersects(exposed))
            continue;
        const RecipeText t(laid.object);
        const bool on = selected(QStringLiteral("text"), t);
        const tlp::Outline outline = on ? tlp::Outline{_colors.primary, 1.6} : tlp::Outline{withOpacity(_colors.primary, 0.5), 1};
        const QColor fill = withOpacity(_colors.primary, on ? 0.38 : 0.2);
        if (!tlp::stamp::draw(p, r.rect(), 6, fill, outline))
            tlp::roundedBox(p, r.rect(), 6, fill, outline);
        const QColor handle = withOpacity(_colors.primary, on ? 0.9 : 0.45);
        // On whole pixels, as the ticks: crisp, and filled without edge coverage.
        const double handleHeight = r.bottom - r.top - 12;
        p.fillRect(QRectF(std::round(r.left), r.top + 6, 2, handleHeight), handle);
        p.fillRect(QRectF(std::round(r.right) - 2, r.top + 6, 2, handleHeight), handle);
        text(p, textCaption(t), QPointF(r.left + 6, r.top + 6), 11, std::nullopt, r.right - r.left - 10);
    }
}

void TimelinePainter::paintAudio(QPainter& p, QRectF exposed) const
{
    const std::vector<RecipeAudio> tracks = _lay.recipe().audio();
    for (size_t j = 0; j < tracks.size(); ++j) {
        const RecipeAudio& a = tracks[j];
        const TimelineBox r = _lay.audioRect(a.start(), int(j));
        if (!r.rect().adjusted(-2, -2, 2, 2).intersects(exposed))
            continue;
        const bool on = selected(QStringLiteral("audio"), a);
        const QColor color = a.mute() ? _colors.foreground : audioTeal;
        const QColor line = a.mute() ? withOpacity(_colors.foreground, 0.25) : audioTeal;
        tlp::roundedBox(p, r.rect(), 5, withOpacity(color, on ? 0.4 : 0.22),
                   on ? std::optional(tlp::Outline{line, 1.5}) : std::nullopt);
        text(p, audioCaption(a), QPointF(r.left + 6, r.top + 4), 10.5, std::nullopt, r.right - r.left - 10);
    }
}

void TimelinePainter::paintCuts(QPainter& p, double bottom, QRectF exposed) const
{
    const std::vector<RecipeCut> cuts = _lay.recipe().cuts();
    // The edges of every cut are filled at once, as one path: each tall fill is a round of
    // the raster engine's fill threads.
    QPainterPath edges;
    const auto edge = [&](double x, double width) {
        const auto [from, to] = tlp::rowsIn(exposed, 0, bottom);
        if (to > from)
            edges.addRect(QRectF(x - width / 2, from, width, to - from));
    };
    for (size_t i = 0; i < cuts.size(); ++i) {
        const double xf = _lay.x(cuts[i].from());
        const double xt = _lay.x(cuts[i].to());
        if (!tlp::reaches(exposed, std::min(xf, xt) - 2, std::max(xf, xt) + 2))
            continue;
        const bool on = selected(QStringLiteral("cut"), QString::number(i));
        // Filled and hatched only over the canvas, however far outside it a cut reaches.
        const double left = std::max(xf, -1.0);
        const double right = std::min(xt, _lay.width() + 1);
        p.fillRect(QRectF(QPointF(left, 2), QPointF(right, 24)), withOpacity(cutRed, on ? 0.75 : 0.5));
        const auto [from, to] = tlp::rowsIn(exposed, Lay::rulerHeight, bottom);
        const QRectF shade(QPointF(left, from), QPointF(right, to));
        if (right > left && to > from) {
            // The shade, and lines from (d, bottom) to (d + bottom, 26) for d = xf − bottom + 8k
            // over it: one tile of the pattern, repeated from the first line's foot.
            QBrush brush(tlp::keptHatchTile(bottom - Lay::rulerHeight, (bottom - Lay::rulerHeight) / bottom,
                                            withOpacity(cutRed, on ? 0.16 : 0.1), withOpacity(cutRed, 0.35)));
            brush.setTransform(QTransform::fromTranslate(xf - bottom, Lay::rulerHeight));
            p.fillRect(shade, brush);
        }
        edge(xf, on ? 2 : 1.2);
        edge(xt, on ? 2 : 1.2);
    }
    if (!edges.isEmpty()) {
        edges.setFillRule(Qt::WindingFill);
        p.fillPath(edges, cutRed);
    }
}

void TimelinePainter::paintPlayhead(QPainter& p, double bottom, QRectF exposed) const
{
    const double x = _lay.x(_time);
    tlp::vline(p, x, 0, bottom, _colors.error, 1.6, exposed);
    p.setPen(Qt::NoPen);
    p.setBrush(_colors.error);
    p.drawPolygon(QPolygonF{{x - 6, 0}, {x + 6, 0}, {x, 8}});
}

} // namespace editing_detail
