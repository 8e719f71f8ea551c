#include "orin_latex_view/src/paint_recording.h"

#include "orin_latex_view/src/glyph_run.h"
#include "orin_latex_view/src/glyph_stamps.h"
#include "orin_latex_view/src/outline_fill.h"
#include "orin_latex_view/src/paragraph_shaper.h"

#include <QPaintEngine>
#include <QPainter>

#include <cmath>

namespace orin {

namespace {

uint64_t nextRecordingSerial()
{
    static uint64_t last = 0;
    return ++last;
}

// Whether the canvas rasterises fills itself at a device scale of 0.5 or more, without
// rotation or shear, where the parts of a fill give its pixels.
bool fillsPartsApart(QPainter& canvas)
{
    const QPaintEngine* engine = canvas.paintEngine();
    const QTransform& device = canvas.deviceTransform();
    return engine && engine->type() == QPaintEngine::Raster && device.type() <= QTransform::TxScale &&
           std::abs(device.m11()) >= 0.5 && std::abs(device.m22()) >= 0.5;
}

// The run as one path, straight into the canvas's pixels where that gives the same pixels;
// only its glyphs that reach into `clip`.
void fillWhole(QPainter& canvas, const GlyphRun& run, const QColor& color, const std::optional<QRectF>& clip)
{
    if (std::optional<OutlineFill> direct = OutlineFill::on(canvas, color)) {
        std::vector<OutlineFill::Piece> pieces;
        run.pieces(pieces, clip);
        if (pieces.empty() || direct->fill(pieces, Qt::WindingFill, true))  // as `path()` fills
            return;
    }
    canvas.fillPath(run.path(clip), color);
}

// The part of the recording's coordinates that the canvas can show: its clip, or its device,
// widened by two device pixels (anti-aliasing reaches a pixel past a shape's points); none
// where that is not a rectangle (rotation, shear) or the device's extent is not known (a
// picture, a printer, a device of a test).
std::optional<QRectF> shownPart(const QPainter& canvas)
{
    const QTransform& device = canvas.deviceTransform();
    if (device.type() > QTransform::TxScale || device.m11() == 0 || device.m22() == 0)
        return std::nullopt;
    QRectF shown;
    if (canvas.hasClipping()) {
        shown = device.mapRect(canvas.clipBoundingRect());
    } else if (const QPaintDevice* target = canvas.device(); target && (target->devType() == QInternal::Image ||
                                                                       target->devType() == QInternal::Pixmap ||
                                                                       target->devType() == QInternal::Widget)) {
        shown = QRectF(0, 0, target->width() * target->devicePixelRatio(), target->height() * target->devicePixelRatio());
    } else {
        return std::nullopt;
    }
    return device.inverted().mapRect(shown.adjusted(-2, -2, 2, 2));
}

QRectF spread(QRectF r, double by) { return r.normalized().adjusted(-by, -by, by, by); }

// Where a command can put ink: paths by their control points (which hold the curves),
// strokes widened by their pen, text runs by their line box with a margin of a line's
// height on every side (overhanging italics, accents).
QRectF inkBounds(const PaintRecording::Command& command)
{
    if (const auto* f = std::get_if<PaintRecording::FillPath>(&command))
        return f->path.controlPointRect();
    if (const auto* g = std::get_if<PaintRecording::Glyphs>(&command))
        return g->run->controlPointRect();
    if (const auto* g = std::get_if<PaintRecording::StrokeGlyphs>(&command))
        return spread(g->run->controlPointRect(), g->pen.widthF() + 1);
    if (const auto* s = std::get_if<PaintRecording::StrokePath>(&command))
        return spread(s->path.controlPointRect(), s->pen.widthF() + 1);
    if (const auto* r = std::get_if<PaintRecording::FillRect>(&command))
        return r->rect.normalized();
    if (const auto* l = std::get_if<PaintRecording::Line>(&command))
        return spread(QRectF(l->line.p1(), l->line.p2()), l->pen.widthF() + 1);
    if (const auto* o = std::get_if<PaintRecording::Outline>(&command))
        return spread(o->rect, 1);
    const auto& t = std::get<PaintRecording::Text>(command);
    const double h = t.paragraph->height();
    const QRectF box(t.topLeft, QSizeF(t.paragraph->maxIntrinsicWidth(), h));
    return t.transform.mapRect(spread(box, h + 1));
}

}  // namespace

void PaintRecording::add(Command command)
{
    _inkBounds.push_back(inkBounds(command));
    _bounds |= _inkBounds.back();
    _commands.push_back(std::move(command));
    _serial = nextRecordingSerial();
}

void PaintRecording::replace(size_t index, Command command)
{
    _commands[index] = std::move(command);
    _serial = nextRecordingSerial();
}

QRectF PaintRecording::bounds(size_t first, size_t last) const
{
    QRectF united;
    for (size_t i = first; i < last && i < _inkBounds.size(); ++i)
        united |= _inkBounds[i];
    return united;
}

size_t PaintRecording::bytes() const
{
    size_t bytes = sizeof(PaintRecording) + _commands.capacity() * sizeof(Command) +
                   _inkBounds.capacity() * sizeof(QRectF) + _ink.capacity() * sizeof(InkPart);
    for (const Command& command : _commands) {
        if (const auto* g = std::get_if<Glyphs>(&command))
            bytes += g->run->bytes();
        else if (const auto* f = std::get_if<FillPath>(&command))
            bytes += size_t(f->path.elementCount()) * sizeof(QPainterPath::Element);
        else if (const auto* s = std::get_if<StrokePath>(&command))
            bytes += size_t(s->path.elementCount()) * sizeof(QPainterPath::Element);
    }
    return bytes;
}

void PaintRecording::replay(QPainter& canvas, QPointF origin, size_t first, size_t last) const
{
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.translate(origin);
    const bool apart = fillsPartsApart(canvas);
    const std::optional<QRectF> shown = shownPart(canvas);
    for (size_t i = first; i < last && i < _commands.size(); ++i) {
        if (shown && !spread(_inkBounds[i], 1).intersects(*shown))
            continue;
        const Command& command = _commands[i];
        if (const auto* f = std::get_if<FillPath>(&command)) {
            canvas.fillPath(f->path, f->color);
        } else if (const auto* g = std::get_if<Glyphs>(&command)) {
            if (apart && g->run->groupCount() > 1)
                GlyphStamps::fill(canvas, *g->run, g->color, shown);
            else
                fillWhole(canvas, *g->run, g->color, shown);
        } else if (const auto* sg = std::get_if<StrokeGlyphs>(&command)) {
            // The outlines a pen's width away from the clip can reach into it.
            const double reach = sg->pen.widthF() + 1;
            canvas.strokePath(sg->run->path(shown ? std::optional(spread(*shown, reach)) : std::nullopt), sg->pen);
        } else if (const auto* s = std::get_if<StrokePath>(&command)) {
            canvas.strokePath(s->path, s->pen);
        } else if (const auto* r = std::get_if<FillRect>(&command)) {
            canvas.fillRect(r->rect, r->color);
        } else if (const auto* l = std::get_if<Line>(&command)) {
            canvas.setPen(l->pen);
            canvas.drawLine(l->line);
        } else if (const auto* o = std::get_if<Outline>(&command)) {
            canvas.setPen(o->pen);
            canvas.setBrush(Qt::NoBrush);
            canvas.drawRect(o->rect);
        } else if (const auto* t = std::get_if<Text>(&command)) {
            canvas.save();
            canvas.setTransform(t->transform, true);
            canvas.setPen(t->color);
            t->paragraph->paint(canvas, t->topLeft);
            canvas.restore();
        }
    }
    canvas.restore();
}

}  // namespace orin
