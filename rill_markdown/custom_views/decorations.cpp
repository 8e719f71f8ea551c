/*
 * Sizes and paints the small graphics set among rendered text, and builds the rows of task items.
 * Boxes without children take their size straight from dryLayout, while QuoteBarBox and
 * BaselineRowBox place their children in performLayout and keep there what painting and presses
 * read later, so layout has to come first. A task item is a marker with padding inside a
 * one-placeholder paragraph, set beside the body in a baseline row, with text scaling applied
 * around the whole. Colours are resolved during painting, not during layout.
 */
#include "rill_markdown/custom_views/decorations.h"

#include "rill_markdown/box_layer.h"
#include "rill_markdown/bundled_fonts.h"
#include "rill_markdown/custom_views/hanging_item.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace rill {

DividerBox::DividerBox(ThemeColor color, double thickness, EdgeInsets padding)
    : _color(std::move(color)), _thickness(thickness), _padding(padding)
{
}

QSizeF DividerBox::dryLayout(const BoxConstraints& c, const LayoutContext& context) const
{
    // An unbounded maximum cannot serve as a size, so the view's width stands in for it.
    const double width = c.hasBoundedWidth() ? c.maxWidth : context.viewWidth;
    return c.constrain({width, _padding.vertical() + _thickness});
}

void DividerBox::paint(QPainter& painter, QPointF offset) const
{
    // The padding is part of the box but stays unpainted. A width of 200 with 10 on each side
    // gives a line of 180; padding wider than the box gives none.
    const double width = size().width() - _padding.horizontal();
    if (width <= 0 || _thickness <= 0)
        return;
    painter.fillRect(QRectF(offset + QPointF(_padding.left, _padding.top), QSizeF(width, _thickness)), resolve(_color));
}

QuoteBarBox::QuoteBarBox(BoxPtr body, ThemeColor barColor, double barWidth, EdgeInsets padding)
    : WrapperBox(std::move(body)), _barColor(std::move(barColor)), _barWidth(barWidth), _padding(padding)
{
}

QSizeF QuoteBarBox::performLayout(const BoxConstraints& c, const LayoutContext& context)
{
    // This must be settled before inset() is called, since inset() reads it. With a minimum body
    // width of 112 and 16 of horizontal padding, a maximum of 120 would leave 104, so the quote
    // goes flat; 130 would leave 114 and it indents.
    _flat = _padding.horizontal() > 0 && c.hasBoundedWidth() &&
            c.maxWidth - _padding.horizontal() < minIndentedBodyWidth(context);
    const EdgeInsets in = inset();
    setChildOffset({in.left, in.top});
    _child->layout(c.loosen().deflate(in.horizontal(), in.vertical()), context);
    const QSizeF inner = _child->size() + QSizeF(in.horizontal(), in.vertical());
    // The row fills a bounded width even when the body is narrower; the height follows the body
    // plus whatever inset was used.
    return {c.hasBoundedWidth() ? c.maxWidth : inner.width(), inner.height()};
}

double QuoteBarBox::minIntrinsicWidth(double h, const LayoutContext& context) const
{
    return _padding.horizontal() + _child->minIntrinsicWidth(h, context);
}
double QuoteBarBox::maxIntrinsicWidth(double h, const LayoutContext& context) const
{
    return _padding.horizontal() + _child->maxIntrinsicWidth(h, context);
}
double QuoteBarBox::minIntrinsicHeight(double w, const LayoutContext& context) const
{
    // The body is asked about the width left inside the padding. At a width of 10 with 16 of
    // padding that is 0, not -6.
    return _padding.vertical() + _child->minIntrinsicHeight(std::max(0.0, w - _padding.horizontal()), context);
}
double QuoteBarBox::maxIntrinsicHeight(double w, const LayoutContext& context) const
{
    return _padding.vertical() + _child->maxIntrinsicHeight(std::max(0.0, w - _padding.horizontal()), context);
}

void QuoteBarBox::paint(QPainter& painter, QPointF offset) const
{
    // The body is painted first so that the bar lies on top where the two overlap, which happens
    // when the left padding is smaller than the bar's width.
    WrapperBox::paint(painter, offset);
    if (!_flat)
        painter.fillRect(QRectF(offset, QSizeF(_barWidth, size().height())), resolve(_barColor));
}

QSizeF MarkerBox::dryLayout(const BoxConstraints& c, const LayoutContext&) const
{
    const QStyle* style = QApplication::style();
    const bool check = _kind == Kind::checkbox;
    // The size comes from the same application style that draws the marker, so the two agree.
    // Radio buttons have metrics of their own.
    const int w = style->pixelMetric(check ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth);
    const int h = style->pixelMetric(check ? QStyle::PM_IndicatorHeight : QStyle::PM_ExclusiveIndicatorHeight);
    return c.constrain(QSizeF(w, h));
}

void MarkerBox::paint(QPainter& painter, QPointF offset) const
{
    QStyleOptionButton option;
    // Style options hold whole-number rectangles, so the area is widened to enclose the exact one:
    // a left edge of 10.4 and a width of 16 become 10 to 27.
    option.rect = QRectF(offset, size()).toAlignedRect();
    option.state = QStyle::State_Enabled | (_value ? QStyle::State_On : QStyle::State_Off);
    QApplication::style()->drawPrimitive(
        _kind == Kind::checkbox ? QStyle::PE_IndicatorCheckBox : QStyle::PE_IndicatorRadioButton, &option, &painter);
}

BaselineRowBox::BaselineRowBox(BoxPtr lead, BoxPtr body) : WrapperBox(std::move(body)), _lead(std::move(lead))
{
    // WrapperBox was given only the body, so the lead has to be adopted separately.
    adopt(_lead.get());
}

QSizeF BaselineRowBox::performLayout(const BoxConstraints& c, const LayoutContext& context)
{
    // The lead is laid out without limits because the body's share is what remains after its
    // natural width: of 300, a lead of 30 leaves 270. A lead wider than the row leaves 0, not a
    // negative width.
    _lead->layout(BoxConstraints(), context);
    const double leadWidth = _lead->size().width();
    _child->layout(BoxConstraints::maxWidthOnly(std::max(0.0, c.maxWidth - leadWidth)), context);
    // A box that reports no baseline is treated as standing on its bottom edge.
    const double leadBase = _lead->baseline().value_or(_lead->size().height());
    const double bodyBase = _child->baseline().value_or(_child->size().height());
    // The deeper baseline is shared and the other box moves down to it. With a lead baseline of 12
    // and a body baseline of 20, the lead starts at 8 and the body at 0.
    _baseline = std::max(leadBase, bodyBase);
    _leadAt = QPointF(0, _baseline - leadBase);
    setChildOffset(QPointF(leadWidth, _baseline - bodyBase));
    const QPointF bodyAt = childOffset();
    // Either box may reach lower, whichever has the deeper baseline, so both bottoms are compared.
    return {leadWidth + _child->size().width(),
            std::max(_leadAt.y() + _lead->size().height(), bodyAt.y() + _child->size().height())};
}

double BaselineRowBox::minIntrinsicWidth(double h, const LayoutContext& context) const
{
    // The lead counts with its maximum width even in the row's minimum, because layout never
    // squeezes it; only the body can give way.
    return _lead->maxIntrinsicWidth(h, context) + _child->minIntrinsicWidth(h, context);
}

double BaselineRowBox::maxIntrinsicWidth(double h, const LayoutContext& context) const
{
    return _lead->maxIntrinsicWidth(h, context) + _child->maxIntrinsicWidth(h, context);
}

void BaselineRowBox::paint(QPainter& painter, QPointF offset) const
{
    _lead->paint(painter, offset + _leadAt);
    WrapperBox::paint(painter, offset);
}

bool BaselineRowBox::press(QPointF p)
{
    // The point is in the row's coordinates and is shifted into the lead's before it is passed on.
    // Anything outside the lead's rectangle goes to the body.
    if (QRectF(_leadAt, _lead->size()).contains(p))
        return _lead->press(p - _leadAt);
    return WrapperBox::press(p);
}

namespace {

BoxPtr markerRow(BoxPtr body, BoxPtr marker, double spacing, bool ambientScaling)
{
    // The spacing sits inside the placeholder, so it counts towards the paragraph's width and
    // thereby moves the body over. The paragraph is there to give the marker a text line to align
    // by; MarkerBox defines no baseline itself.
    auto padded = std::make_shared<PaddingBox>(std::move(marker), EdgeInsets{spacing, 0, spacing, 0});
    auto line = std::make_shared<ParagraphBox>(std::make_shared<const TextSpan>(
        std::nullopt, std::nullopt, InlineSpans{std::make_shared<const PlaceholderSpan>(padded, PlaceholderAlignment::middle)}));
    // Scaling is wrapped around the finished row, so marker line and body are treated alike.
    return MarkdownTextScaling::wrap(std::make_shared<BaselineRowBox>(std::move(line), std::move(body)), ambientScaling);
}

} // namespace

BoxPtr checkboxView(bool ambientScaling, BoxPtr body, bool value, const CheckboxStyle& style)
{
    return markerRow(std::move(body), std::make_shared<MarkerBox>(MarkerBox::Kind::checkbox, value),
                     style.spacing.value_or(5), ambientScaling);
}

BoxPtr radioView(bool ambientScaling, BoxPtr body, bool value, const CheckboxStyle& style)
{
    return markerRow(std::move(body), std::make_shared<MarkerBox>(MarkerBox::Kind::radio, value),
                     style.spacing.value_or(5), ambientScaling);
}

QSizeF ImagePlaceholderBox::dryLayout(const BoxConstraints& c, const LayoutContext&) const
{
    if (!c.hasBoundedWidth() && !c.hasBoundedHeight())
        return c.constrain({80, 80});
    // With one side unbounded the finite one wins: a maximum width of 200 and no height limit ask
    // for 200 × 200. The constraints may still stretch the result out of square.
    const double side = std::min(c.maxWidth, c.maxHeight);
    return c.constrain({side, side});
}

double ImagePlaceholderBox::glyphSize() const { return std::min({size().width(), size().height(), 35.0}); }

void ImagePlaceholderBox::paint(QPainter& painter, QPointF offset) const
{
    const ColorScheme& colors = paintContext().colors;
    const QRectF r(offset, size());
    painter.save();
    painter.fillRect(r, colors.surfaceContainerHighest);
    // A pen of width 0 is cosmetic in Qt: one device pixel wide under any scaling of the painter.
    painter.setPen(QPen(colors.outline, 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r);
    // Progress is used as a fraction of the width, so 0.25 of a box 200 wide fills 50. The strip
    // is 5 high and stands on the bottom edge, under the glyph painted later.
    if (_kind == Kind::loading)
        painter.fillRect(QRectF(r.left(), r.bottom() - 5, r.width() * _progress, 5), colors.onSurfaceVariant);
    QFont font(materialIconsFamily());
    // Qt requires a pixel size above zero, while a very small box would truncate to 0.
    font.setPixelSize(std::max(1, int(glyphSize())));
    painter.setFont(font);
    painter.setPen(colors.onSurfaceVariant);
    const char32_t glyph = (_kind == Kind::error ? kBrokenImageIcon : kImageIcon).codePoint;
    painter.drawText(r, Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
    painter.restore();
}

} // namespace rill
