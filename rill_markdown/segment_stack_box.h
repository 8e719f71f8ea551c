#pragma once
// `SegmentStackBox`: the stack of a long markdown view's segments, one under another with a
// gap, that builds and lays out a segment only when it is needed, so that opening, resizing
// or restyling the view costs what it shows. It does so once told to lay out on demand
// (`layOutOnDemand`: the view's root, or a stack inside a box laid out on demand, such as a
// long code block's lines); else each layout lays out every segment. On demand:
// - a layout lays out the segments that meet the region shown last (a screen at the top
//   before the first paint), and the rest too when no more than `kWholeSegments` are left
//   (a short document is laid out whole); every other segment's height is that of its last
//   layout or, for one never laid out, an estimate;
// - `showRegion` (before a paint) lays out what meets the shown region, and `layoutPending`
//   lays out the rest in slices, below the region first, refining the estimates; what a
//   slice changes above the region moves the region with it (`takeShownShift`);
// - a segment's box comes from `Source::boxOf` when the segment is first needed and again
//   after `setSegments` gave it a new key (its text or its rendering changed); the height of
//   its old box stands in until then, and the old box is freed in the slices (`retire`);
// - a source that builds segments elsewhere keeps layout pending until they are taken (a
//   slice that may wait forever, as `renderToImage`'s, waits for them).
// Only segments laid out at the current width and context (its colours aside: a segment
// paints in the colours of the paint) are painted, hit and visited
// (selection, accessibility); once no layout is pending, that is all of them. A segment
// whose box is none takes no place and no gap. A segment's box lays out on demand too when
// it can (`Box::layOutOnDemand`: a long paragraph): it is told the part of it shown and
// laid out further in the slices, the part shown first.
#include "rill_markdown/box_layer.h"

#include <functional>
#include <utility>
#include <vector>

namespace rill {

class SegmentStackBox final : public Box {
public:
    struct Source {
        // The box of segment `index`; none when it shows nothing.
        std::function<BoxPtr(int index)> boxOf;
        // A height for segment `index` at `width` before it is laid out.
        std::function<double(int index, double width)> estimate;
        // Optional, for segments built elsewhere: whether any is still being built (layout is
        // pending meanwhile), and taking those that are done, which may give their segments
        // new keys; with `wait`, once every one is done. Slices take them first.
        std::function<bool()> building;
        std::function<void(bool wait)> takeBuilt;
    };

    static constexpr int kWholeSegments = 16;

    SegmentStackBox(double gap, Source source);

    // The segments' keys in order: a segment whose key changed is built again when needed.
    void setSegments(const QList<quint64>& keys);
    // Keeps `dropped` (boxes and spans the source let go of) until a slice frees it: slices
    // free what was dropped before they lay out anything, so that a new tree does not grow
    // while the old one is freed piece by piece.
    void retire(std::shared_ptr<const void> dropped);
    void setGap(double gap);
    int count() const { return int(_slots.size()); }
    // Counting hooks: segment layouts and builds since creation.
    int layoutCount() const { return _layouts; }
    int buildCount() const { return _builds; }

    std::optional<double> baseline() const override;
    void paint(QPainter& painter, QPointF offset) const override;
    void visitChildren(const ChildVisitor& visit) const override;
    void hover(QPointF position) override;
    void hoverExit() override;
    bool press(QPointF position) override;
    std::optional<Qt::CursorShape> cursor(QPointF position) const override;
    QString toolTip(QPointF position) const override;
    bool wheel(QPointF position, QPointF delta) override;
    void showRegion(const QRectF& region) override;
    bool layoutPending(const QDeadlineTimer& deadline) override;
    bool hasPendingLayout() const override;
    double takeShownShift() override { return std::exchange(_shift, 0); }
    std::optional<double> estimatedHeight(double width) const override;
    void layOutOnDemand() override;

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override;

private:
    struct Slot {
        quint64 key = 0;
        BoxPtr box;
        double height = -1; // of the last layout; below zero: never laid out
        bool built = false;
        bool exact = false; // laid out at the current width and context
        bool partial = false; // its box has layout pending of its own
    };

    BoxConstraints childConstraints() const { return BoxConstraints::maxWidthOnly(constraints().maxWidth); }
    double heightOf(int index) const { return heightAt(index, _width); }
    // A height at `width`: of the last layout, or estimated.
    double heightAt(int index, double width) const;
    bool takesPlace(int index) const;
    // Lays out slot `index` at the current width and context; true when its height changed.
    bool layOut(int index);
    void setExact(Slot& slot, bool exact);
    void setPartial(Slot& slot, bool partial);
    // Tells the box of slot `index`, at `top`, what of it meets `region` and lays it out again
    // when that changed its layout; true when its height changed.
    bool showInSlot(int index, double top, const QRectF& region);
    // Lays out what the boxes of segments have pending (the one shown first) until
    // `deadline`; as `layOutSome`.
    bool layOutPartial(const QDeadlineTimer& deadline, double* shift);
    // Lays out what meets `region`; true when a height changed.
    bool layOutRegion(const QRectF& region);
    // Lays out pending segments, at least `atLeast` of them, then until `deadline` (below
    // the region first); true when a height changed. Adds to `shift` (when given) how far
    // the changes above the region moved it.
    bool layOutSome(int atLeast, const QDeadlineTimer& deadline, double* shift = nullptr);
    void updateTops();
    int firstAt(double y) const;
    int childAt(QPointF position) const;

    Source _source;
    double _gap;
    QList<Slot> _slots;
    QList<double> _tops;
    double _height = 0;
    QRectF _region{0, 0, 0, 1000}; // a screen before the first paint
    int _pending = 0; // slots not exact
    int _partial = 0; // slots whose box has layout pending
    int _next = 0;    // where the pending slices go on
    double _width = -1;
    double _widest = 0; // of the segments laid out at the current width
    bool _onDemand = false;
    std::shared_ptr<const LayoutContext> _laidIn;
    double _shift = 0; // what the shown region moved by in slices, not yet taken
    std::vector<std::shared_ptr<const void>> _retired;
    int _hovered = -1;
    int _layouts = 0, _builds = 0;
};

} // namespace rill
