#pragma once
// `ColumnBox`: children stacked top to bottom with a gap, each as wide as it wants up to
// the column's width (or stretched to it); pointer questions go to the child under them.
//
// Laid out on demand (`Box::layOutOnDemand`, passed on to its children), a column of more
// than `kWholeChildren` children lays out those that meet the region shown last (a screen at
// the top before the first paint) and the rest in slices, below the region first; a child
// not laid out at the current width and context is as high as its last layout or, for one
// never laid out, as the mean of those laid out. Only children laid out at the current width
// and context paint, are hit and are visited; once no layout is pending, that is all of
// them. A child that lays out on demand itself is told the part of it shown and laid out
// further in the slices. What the slices change above the region moves it
// (`takeShownShift`).
#include "boxes/box.h"

#include <QList>
#include <vector>

namespace boxes {

class ColumnBox final : public Box {
public:
    static constexpr int kWholeChildren = 16;

    explicit ColumnBox(QList<BoxPtr> children, double gap = 0, bool stretch = false);
    const QList<BoxPtr>& children() const { return _children; }
    // Counting hook: child layouts since creation.
    int layoutCount() const { return _layouts; }

    QSizeF dryLayout(const BoxConstraints& c, const LayoutContext& context) const override;
    double minIntrinsicWidth(double height, const LayoutContext& context) const override;
    double maxIntrinsicWidth(double height, const LayoutContext& context) const override;
    double minIntrinsicHeight(double width, const LayoutContext& context) const override;
    double maxIntrinsicHeight(double width, const LayoutContext& context) const override;
    std::optional<double> baseline() const override;
    void paint(QPainter& painter, QPointF offset) const override;
    void visitChildren(const ChildVisitor& visit) const override;
    void hover(QPointF position) override;
    void hoverExit() override;
    bool press(QPointF position) override;
    std::optional<Qt::CursorShape> cursor(QPointF position) const override;
    QString toolTip(QPointF position) const override;
    bool wheel(QPointF position, QPointF delta) override;
    void layOutOnDemand() override;
    void showRegion(const QRectF& region) override;
    bool layoutPending(const QDeadlineTimer& deadline) override;
    bool hasPendingLayout() const override { return _laidIn && (_inexact > 0 || _partial > 0); }
    double takeShownShift() override;
    std::optional<double> estimatedHeight(double width) const override;

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override;

private:
    struct Slot {
        double height = -1; // of the last layout; below zero: never laid out
        bool exact = false; // laid out at the current width and context
        bool partial = false; // the child has layout pending of its own
    };

    BoxConstraints childConstraints(const BoxConstraints& c) const;
    // Marks the children to lay out again for the constraints and context of this layout.
    void invalidate(const BoxConstraints& c);
    // Lays child `index` out at the current constraints; true when its height changed.
    bool layOutChild(int index);
    void setExact(Slot& slot, bool exact);
    void setPartial(Slot& slot, bool partial);
    void setHeight(Slot& slot, double height);
    double heightOf(int index) const;
    // Whether child `index` lies wholly above the region shown.
    bool aboveRegion(int index) const { return _tops[index] + heightOf(index) <= _region.top(); }
    // Lays out what meets `region`, and tells the children in it with layout of their own
    // pending what of them shows; true when a height changed.
    bool layOutRegion(const QRectF& region);
    // Lays out children not laid out, below the region first, until `deadline` (at least
    // `atLeast` of them); adds to `shift` how far what they changed above the region moved
    // it. True when a height changed.
    bool layOutSome(int atLeast, const QDeadlineTimer& deadline, double& shift);
    // Lays out what children have pending of their own (the one shown first), as `layOutSome`.
    bool layOutPartial(const QDeadlineTimer& deadline, double& shift);
    void updateTops();
    int firstAt(double y) const;
    int childAt(QPointF position) const;

    QList<BoxPtr> _children;
    std::vector<Slot> _slots;
    QList<double> _tops;
    double _gap;
    bool _stretch;
    bool _onDemand = false;
    int _hovered = -1;
    int _inexact = 0; // slots not exact
    int _partial = 0; // slots whose child has layout pending
    int _next = 0; // where the slices go on
    int _known = 0; // slots laid out once, and the sum of their heights
    double _knownHeight = 0;
    double _widest = 0; // of the children laid out at the current width
    double _height = 0;
    double _shift = 0; // what the shown region moved by in slices, not yet taken
    QRectF _region{0, 0, 0, 1000};
    BoxConstraints _laidAt; // the children's constraints
    std::shared_ptr<const LayoutContext> _laidIn;
    int _layouts = 0;
};

} // namespace boxes
