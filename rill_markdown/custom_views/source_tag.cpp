/*
 * Lays out a short label at its natural size, works out a scale that fits it into the tag, and
 * paints it centred on a coloured circle or rectangle. Layout stores the scale, which baseline and
 * paint both use, so it has to run before either.
 */
#include "rill_markdown/custom_views/source_tag.h"

#include <QPainter>

namespace rill {

SourceTagBox::SourceTagBox(QString label, ThemeColor background, double size, BoxShape shape)
    : _label(std::move(label)), _background(background), _side(size), _shape(shape),
      _text(std::make_shared<ParagraphBox>(textSpan(_label)))
{
    adopt(_text.get());
    _text->setSelectable(false); // a tag, not running text
}

QSizeF SourceTagBox::performLayout(const BoxConstraints& c, const LayoutContext& context)
{
    _text->layout({}, context);
    const QSizeF natural = _text->size();
    _fit = 1;
    // A 40 by 16 label in a tag of 20 gets min(0.5, 1.25), so 0.5. The lower bound of 1 avoids
    // dividing by zero.
    if (natural.width() > _side || natural.height() > _side)
        _fit = std::min(_side / std::max(natural.width(), 1.0), _side / std::max(natural.height(), 1.0));
    return dryLayout(c, context);
}

std::optional<double> SourceTagBox::baseline() const
{
    const std::optional<double> b = _text->baseline();
    if (!b)
        return std::nullopt;
    // Follows the centring in paint: height 20, text height 16, scale 0.5 and a baseline of 12
    // give 6 + 6 = 12.
    return (size().height() - _text->size().height() * _fit) / 2 + *b * _fit;
}

void SourceTagBox::paint(QPainter& painter, QPointF offset) const
{
    const QRectF area(offset, size());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(resolve(_background));
    if (_shape == BoxShape::circle)
        painter.drawEllipse(area);
    else
        painter.drawRect(area);
    const QSizeF shown = _text->size() * _fit;
    painter.translate(area.center() - QPointF(shown.width() / 2, shown.height() / 2));
    painter.scale(_fit, _fit);
    _text->paint(painter, {});
    painter.restore();
}

} // namespace rill
