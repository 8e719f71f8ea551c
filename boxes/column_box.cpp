/*
 * Stacks its children from top to bottom with a gap between them. The real layout is left to
 * `layOutStack` of the base, while the dry and intrinsic measures walk the children themselves and
 * change no layout of the column.
 */
#include "boxes/column_box.h"

namespace boxes {

ColumnBox::ColumnBox(QList<BoxPtr> children, double gap, bool stretch)
    : StackBox(gap, int(children.size())), _children(std::move(children)), _stretch(stretch)
{
    for (const BoxPtr& child : _children)
        adopt(child.get());
}

BoxConstraints ColumnBox::childConstraints(const BoxConstraints& c) const
{
    // Stretching makes the width tight: at most 300 becomes exactly 300. An unbounded width cannot
    // be filled, so the children then choose their own.
    if (_stretch && c.hasBoundedWidth())
        return {c.maxWidth, c.maxWidth, 0, kUnbounded};
    return BoxConstraints::maxWidthOnly(c.maxWidth);
}

double ColumnBox::estimate(int, double) const
{
    // None laid out yet: a line of the default text.
    const double line = 1.5 * context().defaultTextStyle.fontSize.value_or(defaultFontSize) * context().textScale;
    // The mean height once there is one; until then a font size of 16 at scale 1.25 gives 30.
    return meanHeight().value_or(line);
}

QSizeF ColumnBox::performLayout(const BoxConstraints& c, const LayoutContext&)
{
    layOutStack(c);
    // `widest()` and `stackHeight()` are read after `layOutStack`, which they depend on.
    return {_stretch && c.hasBoundedWidth() ? c.maxWidth : widest(), stackHeight()};
}

QSizeF ColumnBox::dryLayout(const BoxConstraints& c, const LayoutContext& context) const
{
    double y = 0, width = 0;
    for (int k = 0; k < _children.size(); ++k) {
        const QSizeF s = _children[k]->dryLayout(childConstraints(c), context);
        // The gap comes before each child but the first: heights 10, 20 and 30 with a gap of 5
        // make 70.
        y += s.height() + (k > 0 ? gap() : 0);
        width = std::max(width, s.width());
    }
    return c.constrain({_stretch && c.hasBoundedWidth() ? c.maxWidth : width, y});
}

double ColumnBox::minIntrinsicWidth(double h, const LayoutContext& context) const
{
    double w = 0;
    for (const BoxPtr& child : _children)
        w = std::max(w, child->minIntrinsicWidth(h, context));
    return w;
}

double ColumnBox::maxIntrinsicWidth(double h, const LayoutContext& context) const
{
    double w = 0;
    for (const BoxPtr& child : _children)
        w = std::max(w, child->maxIntrinsicWidth(h, context));
    return w;
}

double ColumnBox::minIntrinsicHeight(double width, const LayoutContext& context) const
{
    // Three children have two gaps; without the check an empty column would count minus one.
    double h = _children.isEmpty() ? 0 : gap() * (_children.size() - 1);
    for (const BoxPtr& child : _children)
        h += child->minIntrinsicHeight(width, context);
    return h;
}

double ColumnBox::maxIntrinsicHeight(double width, const LayoutContext& context) const
{
    double h = _children.isEmpty() ? 0 : gap() * (_children.size() - 1);
    for (const BoxPtr& child : _children)
        h += child->maxIntrinsicHeight(width, context);
    return h;
}

} // namespace boxes
