#pragma once
// `ColumnBox`: children stacked top to bottom with a gap, each as wide as it wants up to
// the column's width (or stretched to it); pointer questions go to the child under them.
// Laid out on demand, it passes that on to its children and lays out what shows of a long
// column first, the rest in slices (`StackBox`); a child not laid out yet is as high as the
// mean of those laid out (a line of the default text before the first).
#include "boxes/stack_box.h"

#include <QList>

namespace boxes {

class ColumnBox final : public StackBox {
public:
    explicit ColumnBox(QList<BoxPtr> children, double gap = 0, bool stretch = false);
    const QList<BoxPtr>& children() const { return _children; }

    QSizeF dryLayout(const BoxConstraints& c, const LayoutContext& context) const override;
    double minIntrinsicWidth(double height, const LayoutContext& context) const override;
    double maxIntrinsicWidth(double height, const LayoutContext& context) const override;
    double minIntrinsicHeight(double width, const LayoutContext& context) const override;
    double maxIntrinsicHeight(double width, const LayoutContext& context) const override;

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override;
    Box* prepare(int index) override { return _children[index].get(); }
    Box* childBox(int index) const override { return _children[index].get(); }
    double estimate(int index, double width) const override;
    BoxConstraints childConstraints(const BoxConstraints& c) const override;

private:
    QList<BoxPtr> _children;
    bool _stretch;
};

} // namespace boxes
