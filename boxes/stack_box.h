#pragma once
// `StackBox`: the base of boxes whose children stand one under another with a gap, and that
// lay them out only when they are needed once told to lay out on demand (`layOutOnDemand`:
// a long document's segments, a long column); else each layout lays out every child. On
// demand:
// - a layout lays out the children that meet the region shown last (a screen at the top
//   before the first paint), and the rest too when no more than `kWholeChildren` are left;
//   every other child's height is that of its last layout or, for one never laid out, an
//   estimate (`estimate`). One pass lays out children of at most `kPassCost` (`costOf`), and
//   at least one: a screen of costly children (long formulas, long paragraphs) shows part by
//   part, the rest of it in the next slices;
// - `showRegion` (before a paint) lays out what meets the shown region, and `layoutPending`
//   lays out the rest in slices, below the region first, refining the estimates; what a
//   slice changes above the region (in the children above it, or within the one at its top)
//   moves the region with it (`takeShownShift`);
// - a child that lays out on demand itself is told the part of it shown and laid out
//   further in the slices, the part shown first.
// Only children laid out at the current width and context (its colours aside: a child paints
// in the colours of the paint) are painted, hit and visited (selection, accessibility); once
// no layout is pending, that is all of them. A child whose box is none takes no place and no
// gap. The derived box says what its children are (`prepare`, `childBox`).
#include "boxes/box.h"

#include <QList>
#include <memory>
#include <vector>

namespace boxes {

class StackBox : public Box {
public:
    static constexpr int kWholeChildren = 16;
    static constexpr qsizetype kPassCost = 48 * 1024;

    int count() const { return int(_slots.size()); }
    // Counting hook: child layouts since creation.
    int layoutCount() const { return _layouts; }

    // The first baseline of the children above the first one not laid out.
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
    void walkAhead() override;
    void showRegion(const QRectF& region) override;
    bool layoutPending(const QDeadlineTimer& deadline) override;
    bool hasPendingLayout() const override { return _width >= 0 && (_inexact > 0 || _partial > 0); }
    double takeShownShift() override;
    // None before the first layout and from a stack that lays everything out in `layout`.
    std::optional<double> estimatedHeight(double width) const override;

protected:
    explicit StackBox(double gap, int count = 0);

    // The box of child `index` to lay out, made when first needed (and told to lay out on
    // demand when the stack does); none when it shows nothing.
    virtual Box* prepare(int index) = 0;
    // The box of child `index` as it is, none when it is not made or shows nothing.
    virtual Box* childBox(int index) const = 0;
    // Whether child `index` takes a place (and a gap): one that is not made yet does.
    virtual bool takesPlace(int index) const { Q_UNUSED(index) return true; }
    // A height at `width` for child `index` before it is laid out.
    virtual double estimate(int index, double width) const = 0;
    // What making and laying out child `index` costs (in characters of its text, for one); a
    // pass lays out children up to `kPassCost`.
    virtual qsizetype costOf(int index) const { Q_UNUSED(index) return 0; }
    // Held while children are laid out in a run (and made: the segments of a document share
    // one node arena).
    virtual std::shared_ptr<void> run() { return nullptr; }
    virtual BoxConstraints childConstraints(const BoxConstraints& c) const
    {
        return BoxConstraints::maxWidthOnly(c.maxWidth);
    }

    // Lays the stack out at `c` in the context of this layout (for `performLayout`).
    void layOutStack(const BoxConstraints& c);
    double stackHeight() const { return _height; }
    // The widest child laid out at the current width.
    double widest() const { return _widest; }
    bool onDemand() const { return _onDemand; }
    // `count` children: the new ones not laid out, the ones past it dropped.
    void resizeStack(int count);
    // Child `index` changed: laid out again when needed, its old height standing in.
    void forget(int index);
    double gap() const { return _gap; }
    void setGap(double gap) { set(_gap, gap, Dirty::layout); }
    // The mean height of the children laid out once, none before the first.
    std::optional<double> meanHeight() const;

private:
    struct Slot {
        double height = -1; // of the last layout; below zero: never laid out
        bool exact = false; // laid out at the current width and context
        bool partial = false; // its box has layout pending of its own
    };

    double heightOf(int index) const { return heightAt(index, _width); }
    // A height at `width`: of the last layout, or estimated.
    double heightAt(int index, double width) const;
    void setExact(Slot& slot, bool exact);
    void setPartial(Slot& slot, bool partial);
    void setHeight(Slot& slot, double height);
    // Lays out child `index` at the current width and context; true when its height changed.
    bool layOut(int index);
    // Tells the box of child `index`, at `top`, what of it meets `region` and lays it out
    // again when that changed its layout; true when its height changed.
    bool showInChild(int index, double top, const QRectF& region);
    bool aboveRegion(int index) const { return _tops[index] + heightOf(index) <= _region.top(); }
    // Whether child `index` holds the region's top.
    bool holdsRegionTop(int index) const
    {
        return index < _tops.size() && !aboveRegion(index) && _tops[index] <= _region.top();
    }
    // The region moved by `by` with what lies above it (a shift for the host to take).
    void moveRegion(double by);
    // Lays out what meets `region` (a copy: the region itself may move meanwhile), up to
    // `kPassCost` (adding to `spent`); true when a height changed.
    bool layOutRegion(QRectF region, qsizetype& spent);
    // Lays out children not laid out, at least `atLeast` of them, then until `deadline`
    // (below the region first) and, with `spent`, while under `kPassCost`; true when a
    // height changed. Adds to `shift` how far the changes above the region moved it.
    bool layOutSome(int atLeast, const QDeadlineTimer& deadline, double& shift, qsizetype* spent = nullptr);
    // Lays out what the children have pending of their own (the one shown first), as `layOutSome`.
    bool layOutPartial(const QDeadlineTimer& deadline, double& shift);
    void updateTops();
    int firstAt(double y) const;
    int childAt(QPointF position) const;

    std::vector<Slot> _slots;
    QList<double> _tops;
    double _gap;
    double _height = 0;
    double _width = -1;
    double _widest = 0;
    QRectF _region{0, 0, 0, 1000}; // a screen before the first paint
    int _inexact = 0; // slots not exact
    int _partial = 0; // slots whose box has layout pending
    int _next = 0; // where the slices go on
    int _known = 0; // slots laid out once, and the sum of their heights
    double _knownHeight = 0;
    double _shift = 0; // what the shown region moved by in slices, not yet taken
    bool _onDemand = false;
    bool _newChildren = false; // children changed since the last layout
    BoxConstraints _laidAt; // the children's constraints
    std::shared_ptr<const LayoutContext> _laidIn;
    int _hovered = -1;
    int _layouts = 0;
};

} // namespace boxes
