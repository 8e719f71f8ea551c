#include "orin_latex_view/src/paint_recording.h"

#include "orin_latex_view/src/paragraph_shaper.h"

#include <QPainter>

namespace orin {

void PaintRecording::replay(QPainter& canvas, QPointF origin) const
{
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.translate(origin);
    for (const Command& command : _commands) {
        if (const auto* f = std::get_if<FillPath>(&command)) {
            canvas.fillPath(f->path, f->color);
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
