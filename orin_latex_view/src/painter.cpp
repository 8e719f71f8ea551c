/*
 * Turns a formula's display items into recorded drawing commands. `record` walks the items once,
 * gathers neighbouring glyphs into an open GlyphBatch, and closes that batch before another kind
 * of item adds its commands, so the painting order is kept. Commands drawn in the formula's ink
 * are marked as ink parts; `recolour` relies on the command and item indices in those marks. Glyph
 * outlines come from one process-wide cache in font units, while paragraphs come from a map that
 * belongs to each painter.
 */
#include "orin_latex_view/src/painter.h"

#include "orin_latex/src/font/math_font.h"
#include "orin_latex_view/src/glyph_run.h"
#include "support/lru_byte_cache.h"

#include <QLineF>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace orin {

namespace {

QColor toQColor(LatexColor c) { return QColor(c.red(), c.green(), c.blue(), c.alpha()); }

uint32_t argbOf(const QColor& c) { return uint32_t(c.rgba()); }

// The open run of glyphs of one font, colour and mirroring; glyphs in the ink (of no colour
// of their own) never share a run with glyphs of a colour, so that the runs are the same in
// every ink.
struct GlyphBatch {
    uint64_t font = 0;
    QColor color;
    bool ink = false;
    bool flip = false;
    // Null while no batch is open; `matches` and `flush` both rely on that.
    std::shared_ptr<GlyphRun> run;

    bool matches(const GlyphItem& g, const QColor& c, bool inInk) const
    {
        // In a black formula, a glyph coloured black by its own item has an equal `color` but a
        // different `ink`, so it opens a new run. Sharing the run would let `recolour` change that
        // glyph too.
        return run && font == g.font->serial() && color == c && ink == inInk && flip == g.flip;
    }
};

// The glyphs of the batch that items[first] opens: those that follow it, up to another kind
// of item or another font, colour or mirroring.
size_t batchLength(const std::vector<DisplayItem>& items, size_t first, const QColor& color)
{
    // The conditions below repeat those of `GlyphBatch::matches`, so change the two together.
    // `record` uses the length only to reserve room in the new run.
    GlyphBatch batch;
    size_t length = 0;
    for (size_t i = first; i < items.size(); ++i) {
        const auto* g = items[i].as<GlyphItem>();
        if (!g)
            break;
        // A glyph without a font is passed over without ending the batch, as `record` does.
        if (!g->font)
            continue;
        const bool ink = !items[i].color;
        const QColor c = ink ? color : toQColor(*items[i].color);
        if (length == 0)
            batch = {g->font->serial(), c, ink, g->flip, nullptr};
        else if (batch.font != g->font->serial() || batch.color != c || batch.ink != ink || batch.flip != g->flip)
            break;
        ++length;
    }
    return length;
}

QPen strokeOf(const QColor& color, double strokePx)
{
    // Round joins keep sharp corners of an outline from growing miter spikes. `record` and
    // `recolour` both take their glyph pens from here, so they agree in all but colour.
    return QPen(color, strokePx, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
}

void flush(PaintRecording& out, GlyphBatch& batch, double strokePx)
{
    // With no open run this does nothing, so `record` can call it before every item that is not a
    // glyph.
    if (!batch.run)
        return;
    // The run is finished before it is shared with the recording, which holds it as const.
    batch.run->finish();
    const size_t first = out.commands().size();
    out.add(PaintRecording::Glyphs{batch.run, batch.color});
    if (strokePx > 0)
        out.add(PaintRecording::StrokeGlyphs{batch.run, strokeOf(batch.color, strokePx)});
    // The fill and its optional stroke are neighbours, so one part covers both: with five commands
    // before them and a stroke, the part runs from 5 to 7, the end excluded.
    if (batch.ink)
        out.markInk(first, std::nullopt);
    batch = {};
}

void addGlyph(GlyphBatch& batch, const GlyphItem& g, QPointF offset, double s)
{
    // Pixels per font unit: size 1 at 20 px per em in a font of 1000 units gives 0.02, so 500
    // units become 10 px.
    const double k = g.size * s / g.font->unitsPerEm();
    double tx = g.x * s + offset.x();
    // Mirroring negates x, which makes the outline run leftwards from its origin. Moving the
    // origin right by the advance (in em) puts the glyph back over its own span: an advance of 0.5
    // at size 1 and 20 px per em moves it 10 px.
    if (g.flip)
        tx += g.font->metrics(g.glyph).advance * g.size * s;
    // The y factor is negative in both cases because font units count upwards and the canvas
    // downwards.
    batch.run->add({glyphOutline(*g.font, g.glyph), g.font->serial(), g.glyph, g.flip ? -k : k, -k, tx, g.y * s + offset.y()});
}

}  // namespace

namespace {

struct OutlineKey {
    uint64_t font = 0;
    int glyph = 0;
    bool operator==(const OutlineKey&) const = default;
};

struct OutlineKeyHash {
    size_t operator()(const OutlineKey& k) const { return qHashMulti(0, k.font, k.glyph); }
};

using OutlineCache = support::LruByteCache<OutlineKey, std::shared_ptr<const GlyphOutline>, OutlineKeyHash>;

// Built at the first request and shared by all painters, so an outline converted for one formula
// serves the others.
OutlineCache& outlineCache()
{
    static OutlineCache cache({.maxBytes = kGlyphOutlineBytes});
    return cache;
}

qint64 bytesOf(const GlyphOutline& outline)
{
    return qint64(sizeof(GlyphOutline) + size_t(outline.path.elementCount()) * sizeof(QPainterPath::Element) +
                  outline.elements.elements().capacity() * sizeof(PathElements::Element));
}

}  // namespace

std::shared_ptr<const GlyphOutline> glyphOutline(const MathFont& font, int glyph)
{
    OutlineCache& cache = outlineCache();
    const OutlineKey key{font.serial(), glyph};
    // `find` points at the cache's own entry; returning a copy of the shared pointer keeps the
    // outline alive after the cache drops it.
    if (const std::shared_ptr<const GlyphOutline>* kept = cache.find(key))
        return *kept;
    QPainterPath path = toCanvasPath(font.outline(glyph).commands());
    // Qt's default odd-even rule would leave holes where contours of a glyph overlap.
    path.setFillRule(Qt::WindingFill);
    // The elements and the bounds have to be taken before the path is moved into the outline
    // below.
    PathElements elements(path);
    const QRectF bounds = path.boundingRect();
    auto outline = std::make_shared<const GlyphOutline>(GlyphOutline{std::move(path), std::move(elements), bounds});
    cache.add(key, outline, bytesOf(*outline));
    return outline;
}

QPainterPath glyphPath(const MathFont& font, int glyph) { return glyphOutline(font, glyph)->path; }

qint64 glyphOutlineCacheBytes() { return outlineCache().bytes(); }

QPainterPath toCanvasPath(const QList<PathCommand>& commands)
{
    QPainterPath path;
    for (const PathCommand& command : commands) {
        // Whatever is not a move, line or curve closes the subpath, so a new kind of command needs
        // its own branch here and in `painting::scaled`.
        if (const auto* m = std::get_if<MoveTo>(&command))
            path.moveTo(m->x, m->y);
        else if (const auto* l = std::get_if<LineTo>(&command))
            path.lineTo(l->x, l->y);
        else if (const auto* q = std::get_if<QuadTo>(&command))
            path.quadTo(q->x1, q->y1, q->x, q->y);
        else if (const auto* c = std::get_if<CubicTo>(&command))
            path.cubicTo(c->x1, c->y1, c->x2, c->y2, c->x, c->y);
        else
            path.closeSubpath();
    }
    return path;
}

namespace painting {

PathCommand scaled(const PathCommand& command, double f)
{
    // The explicit return type is needed because `std::visit` wants one result type, while the
    // branches build different commands.
    return std::visit(
        [f](const auto& c) -> PathCommand {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, MoveTo>)
                return MoveTo{c.x * f, c.y * f};
            else if constexpr (std::is_same_v<T, LineTo>)
                return LineTo{c.x * f, c.y * f};
            else if constexpr (std::is_same_v<T, QuadTo>)
                return QuadTo{c.x1 * f, c.y1 * f, c.x * f, c.y * f};
            else if constexpr (std::is_same_v<T, CubicTo>)
                return CubicTo{c.x1 * f, c.y1 * f, c.x2 * f, c.y2 * f, c.x * f, c.y * f};
            else
                return c;
        },
        command);
}

void line(PaintRecording& out, QPointF offset, const LineItem& item, const QColor& color, double s)
{
    // Flat caps end each dash exactly at its end point; other caps would eat into the gaps.
    const QPen pen(color, item.thickness * s, Qt::SolidLine, Qt::FlatCap);
    const QPointF p1(item.x1 * s + offset.x(), item.y1 * s + offset.y());
    const QPointF p2(item.x2 * s + offset.x(), item.y2 * s + offset.y());
    if (!item.dashed) {
        out.add(PaintRecording::Line{QLineF(p1, p2), pen});
        return;
    }
    const double length = QLineF(p1, p2).length();
    const double dash = 4 * item.thickness * s;
    // A zero length would divide by zero below, and a zero dash would never advance the loop.
    if (length <= 0 || dash <= 0)
        return;
    const QPointF u = (p2 - p1) / length;
    // A dash of 4 px on a line of 10 px gives dashes from 0 to 4 and from 8 to 10; `std::min` cuts
    // the last one at the line's end.
    for (double t = 0; t < length; t += 2 * dash)
        out.add(PaintRecording::Line{QLineF(p1 + u * t, p1 + u * std::min(t + dash, length)), pen});
}

}  // namespace painting

size_t MathPainter::ParagraphKeyHash::operator()(const ParagraphKey& k) const
{
    // An unset direction hashes as -1, apart from left to right (0) and right to left (1), because
    // it leaves the choice to the text.
    return qHashMulti(0, k.text, k.font, k.sizePx, k.argb, k.rtl ? int(*k.rtl) : -1);
}

std::shared_ptr<const MathParagraph> MathPainter::paragraph(const TextItem& text, const QColor& color, double sizePx)
{
    // Colour and pixel size belong to the key because the paragraph is built with them; a
    // recoloured text therefore needs another paragraph.
    ParagraphKey key{text.text, text.font, sizePx, argbOf(color), text.rtl};
    if (const auto it = _paragraphs.find(key); it != _paragraphs.end())
        return it->second;
    std::optional<Qt::LayoutDirection> direction;
    if (text.rtl)
        direction = *text.rtl ? Qt::RightToLeft : Qt::LeftToRight;
    std::shared_ptr<const MathParagraph> built = _shaper->buildParagraph(text.text, text.font, color, sizePx, direction);
    return _paragraphs.emplace(std::move(key), std::move(built)).first->second;
}

void MathPainter::addText(PaintRecording& out, const TextItem& text, const QColor& color, double s)
{
    const QPointF origin(text.x * s, text.y * s);
    QTransform transform;
    if (text.reflected) {
        // Mirrors about the middle of the text's box, sending x to 2 * cx - x: a box from 40 to 60
        // px has cx 50, and its edges change places.
        const double cx = (text.x + text.width / 2) * s;
        transform.translate(cx, 0);
        transform.scale(-1, 1);
        transform.translate(-cx, 0);
    }
    if (text.font.slanted) {
        // Shears about the baseline, which stays put, while a point 12 px above it moves 2 px
        // right. QTransform applies the latest call first, so text that is also reflected is
        // slanted before it is mirrored and leans the other way.
        transform.translate(origin.x(), origin.y());
        transform.shear(-1.0 / 6, 0);
        transform.translate(-origin.x(), -origin.y());
    }
    std::shared_ptr<const MathParagraph> p = paragraph(text, color, text.size * s);
    // `topLeft` is the paragraph's corner, so going up by the baseline's depth puts the baseline
    // on the item's y.
    const QPointF topLeft = origin - QPointF(0, p->alphabeticBaseline());
    out.add(PaintRecording::Text{std::move(p), topLeft, transform, color});
}

void MathPainter::addItem(PaintRecording& out, const DisplayItem& item, const QColor& c, double s)
{
    // Stays zero because recordings are made about the origin.
    const QPointF offset;
    if (const auto* r = item.as<RectItem>()) {
        out.add(PaintRecording::FillRect{QRectF(r->x * s, r->y * s, r->width * s, r->height * s), c});
    } else if (const auto* l = item.as<LineItem>()) {
        painting::line(out, offset, *l, c, s);
    } else if (const auto* p = item.as<PathItem>()) {
        QList<PathCommand> commands;
        commands.reserve(p->commands.size());
        for (const PathCommand& command : p->commands)
            commands.append(painting::scaled(command, s));
        const QPainterPath path = toCanvasPath(commands);
        // The fill goes first so that the stroke lies over it; an item with neither adds no
        // command.
        if (p->fill)
            out.add(PaintRecording::FillPath{path, c});
        if (p->strokeWidth)
            out.add(PaintRecording::StrokePath{path, QPen(c, *p->strokeWidth * s)});
    } else if (const auto* t = item.as<TextItem>()) {
        addText(out, *t, c, s);
    } else if (const auto* image = item.as<ImageItem>()) {
        QColor outline = c;
        // Replaces the alpha of the item's colour instead of multiplying it.
        outline.setAlphaF(0.3f);
        QPen pen(outline, 0);
        // A cosmetic pen keeps its width whatever the canvas's transform.
        pen.setCosmetic(true);
        out.add(PaintRecording::Outline{QRectF(image->x * s, image->y * s, image->width * s, image->height * s), pen});
    }
}

void MathPainter::paint(QPainter& canvas, QPointF offset, const std::vector<DisplayItem>& items, const QColor& color,
                        double stroke, double scale)
{
    record(items, color, stroke, scale).replay(canvas, offset);
}

PaintRecording MathPainter::record(const std::vector<DisplayItem>& items, const QColor& color, double stroke,
                                   double scale)
{
    // Recorded about the origin; a replay translates the canvas to where the formula is.
    const double s = scale;
    const QPointF offset;
    PaintRecording out;
    GlyphBatch batch;
    for (size_t i = 0; i < items.size(); ++i) {
        const DisplayItem& item = items[i];
        const bool ink = !item.color;
        const QColor c = ink ? color : toQColor(*item.color);
        if (const auto* g = item.as<GlyphItem>()) {
            if (!g->font)
                continue;
            if (!batch.matches(*g, c, ink)) {
                // Closes the previous run before `batch` is overwritten; for the first glyph there
                // is none to close.
                flush(out, batch, stroke * s);
                batch = {g->font->serial(), c, ink, g->flip, std::make_shared<GlyphRun>()};
                batch.run->reserve(batchLength(items, i, color));
            }
            addGlyph(batch, *g, offset, s);
            continue;
        }
        // Glyphs gathered so far must be recorded before this item, or they would be painted over
        // it.
        flush(out, batch, stroke * s);
        const size_t first = out.commands().size();
        addItem(out, item, c, s);
        // An item may add nothing, such as a dashed line of zero length, and then gets no part.
        // The index `i` lets `recolour` build the item again.
        if (ink && out.commands().size() > first)
            out.markInk(first, i);
    }
    // Without this, glyphs at the end of the list would be lost.
    flush(out, batch, stroke * s);
    return out;
}

PaintRecording MathPainter::recolour(const PaintRecording& recording, const std::vector<DisplayItem>& items,
                                     const QColor& color, double stroke, double scale)
{
    // The copy shares the glyph runs through their pointers; commands outside the ink parts stay
    // as they are.
    PaintRecording out = recording;
    for (const PaintRecording::InkPart& part : recording.inkParts()) {
        if (!part.item) {
            for (size_t k = part.first; k < part.end; ++k) {
                // `commands()` is read-only, so the command is copied, changed and handed to
                // `replace`, which also renews the serial.
                PaintRecording::Command command = out.commands()[k];
                if (auto* g = std::get_if<PaintRecording::Glyphs>(&command))
                    g->color = color;
                else if (auto* sg = std::get_if<PaintRecording::StrokeGlyphs>(&command))
                    sg->pen = strokeOf(color, stroke * scale);
                out.replace(k, std::move(command));
            }
            continue;
        }
        PaintRecording made;
        // `items` must be the list that was recorded, since the part holds only an index into it.
        // How many commands an item gives does not depend on its colour, so the new ones match the
        // old one for one.
        addItem(made, items[*part.item], color, scale);
        for (size_t k = part.first; k < part.end && k - part.first < made.commands().size(); ++k)
            out.replace(k, made.commands()[k - part.first]);
    }
    return out;
}

}  // namespace orin
