/*
 * Lays a child out in the space its padding leaves and reports the child's size plus that padding;
 * without a child the padding alone makes the size. Real layout, dry layout and the intrinsic
 * queries each add the same padding totals.
 */
#include "boxes/padding_box.h"

namespace boxes {

PaddingBox::PaddingBox(BoxPtr child, EdgeInsets padding) : WrapperBox(std::move(child)), _padding(padding)
{
    // The child's offset depends on the padding alone, so it is set once here and layout does not
    // set it again.
    setChildOffset({_padding.left, _padding.top});
}

QSizeF PaddingBox::performLayout(const BoxConstraints& c, const LayoutContext& context)
{
    if (!_child)
        return {_padding.horizontal(), _padding.vertical()};
    _child->layout(c.deflate(_padding.horizontal(), _padding.vertical()), context);
    return _child->size() + QSizeF(_padding.horizontal(), _padding.vertical());
}

QSizeF PaddingBox::dryLayout(const BoxConstraints& c, const LayoutContext& context) const
{
    const QSizeF inner = _child ? _child->dryLayout(c.deflate(_padding.horizontal(), _padding.vertical()), context) : QSizeF();
    return c.constrain(inner + QSizeF(_padding.horizontal(), _padding.vertical()));
}

double PaddingBox::minIntrinsicWidth(double h, const LayoutContext& context) const
{
    return _padding.horizontal() + (_child ? _child->minIntrinsicWidth(h, context) : 0);
}
double PaddingBox::maxIntrinsicWidth(double h, const LayoutContext& context) const
{
    return _padding.horizontal() + (_child ? _child->maxIntrinsicWidth(h, context) : 0);
}
double PaddingBox::minIntrinsicHeight(double w, const LayoutContext& context) const
{
    // The padding comes off the width first, stopping at 0: at width 10 with 16 of horizontal
    // padding the child is asked at 0, not -6.
    return _padding.vertical() + (_child ? _child->minIntrinsicHeight(std::max(0.0, w - _padding.horizontal()), context) : 0);
}
double PaddingBox::maxIntrinsicHeight(double w, const LayoutContext& context) const
{
    return _padding.vertical() + (_child ? _child->maxIntrinsicHeight(std::max(0.0, w - _padding.horizontal()), context) : 0);
}

} // namespace boxes
