#include "app/ui/editing/cut_timeline_painter.h"

#include "app/core/theme.h"
#include "app/services/promo/recipe/recipe.h"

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

// A vertical line `width` wide centred on x, filled as a rectangle (the same pixels as a
// flat-capped stroke, and faster).
void vline(QPainter& p, double x, double top, double bottom, const QColor& color, double width)
{
    p.fillRect(QRectF(x - width / 2, top, width, bottom - top), color);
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

// One 8-pixel period of the cut hatch, `height` high: lines rising `rise` pixels per pixel
// to the right, one of them starting at the tile's bottom left corner.
QImage hatchTile(double height, double rise, const QColor& color)
{
    QImage tile(8, std::max(int(std::ceil(height)), 1), QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    QPainter p(&tile);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1));
    const double run = rise > 0 ? height / rise : 0;
    for (double d = -8 * std::ceil(run / 8 + 1); d <= 8; d += 8)
        p.drawLine(QPointF(d, height), QPointF(d + run, 0));
    return tile;
}

// The same tile, kept while its arguments stay (every paint that shows a cut asks for it).
const QImage& keptHatchTile(double height, double rise, const QColor& color)
{
    thread_local struct {
        QImage tile;
        double height = -1, rise = -1;
        QRgb color = 0;
    } kept;
    if (kept.tile.isNull() || kept.height != height || kept.rise != rise || kept.color != color.rgba()) {
        kept.tile = hatchTile(height, rise, color);
        kept.height = height;
        kept.rise = rise;
        kept.color = color.rgba();
    }
    return kept.tile;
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
    paintPlayhead(p, bottom);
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
        for (double y = Lay::rulerHeight; y < bottom; y += 6)
            tlp::vline(p, x, y, std::min(y + 3, bottom), line, 1);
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
        tlp::roundedBox(p, r.rect(), 6, withOpacity(_colors.primary, on ? 0.38 : 0.2), outline);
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
        const QRectF shade(QPointF(left, Lay::rulerHeight), QPointF(right, bottom));
        p.fillRect(shade, withOpacity(cutRed, on ? 0.16 : 0.1));
        if (right > left && bottom > Lay::rulerHeight) {
            // Lines from (d, bottom) to (d + bottom, 26) for d = xf − bottom + 8k: one tile
            // of the pattern, repeated from the first line's foot.
            QBrush brush(tlp::keptHatchTile(bottom - Lay::rulerHeight, (bottom - Lay::rulerHeight) / bottom,
                                            withOpacity(cutRed, 0.35)));
            brush.setTransform(QTransform::fromTranslate(xf - bottom, Lay::rulerHeight));
            p.fillRect(shade, brush);
        }
        const double edge = on ? 2 : 1.2;
        tlp::vline(p, xf, 0, bottom, cutRed, edge);
        tlp::vline(p, xt, 0, bottom, cutRed, edge);
    }
}

void TimelinePainter::paintPlayhead(QPainter& p, double bottom) const
{
    const double x = _lay.x(_time);
    tlp::vline(p, x, 0, bottom, _colors.error, 1.6);
    p.setPen(Qt::NoPen);
    p.setBrush(_colors.error);
    p.drawPolygon(QPolygonF{{x - 6, 0}, {x + 6, 0}, {x, 8}});
}

} // namespace editing_detail
