/*
 * Declares the wrapper that adds fixed insets to its child's size, in real layout as well as in
 * measuring.
 */
#pragma once
// `PaddingBox`: its child inset by fixed distances on each side.
#include "boxes/box.h"
#include "boxes/edge_insets.h"

namespace boxes {

class PaddingBox final : public WrapperBox {
public:
    PaddingBox(BoxPtr child, EdgeInsets padding);

    QSizeF dryLayout(const BoxConstraints& c, const LayoutContext& context) const override;
    double minIntrinsicWidth(double height, const LayoutContext& context) const override;
    double maxIntrinsicWidth(double height, const LayoutContext& context) const override;
    double minIntrinsicHeight(double width, const LayoutContext& context) const override;
    double maxIntrinsicHeight(double width, const LayoutContext& context) const override;

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override;

private:
    // Set only at construction: the child's offset is taken from it there, so changing it later
    // would also need a new offset and layout.
    EdgeInsets _padding;
};

} // namespace boxes
