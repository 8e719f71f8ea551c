#pragma once
// `SegmentStackBox`: the stack of a long markdown view's segments, one under another with a
// gap, that builds and lays out a segment only when it is needed, so that opening, resizing
// or restyling the view costs what it shows. It lays out on demand as `boxes::StackBox`
// does, once told to (the view's root, or a stack inside a box laid out on demand, such as a
// long code block's lines); a short document is laid out whole, a screen of costly segments
// (`Source::cost`: long formulas, long paragraphs) part by part. A segment's box comes from
// `Source::boxOf` when the segment is first needed and again after `setSegments` gave it a
// new key (its text or its rendering changed); the height of its old box stands in until
// then, and the old box is freed in the slices (`retire`). A segment whose box is none takes
// no place and no gap. A source that builds segments elsewhere keeps layout pending until
// they are taken (a slice that may wait forever, as `renderToImage`'s, waits for them).
#include "rill_markdown/box_layer.h"

#include <functional>
#include <utility>
#include <vector>

namespace rill {

class SegmentStackBox final : public boxes::StackBox {
public:
    struct Source {
        // The box of segment `index`; none when it shows nothing.
        std::function<BoxPtr(int index)> boxOf;
        // A height for segment `index` at `width` before it is laid out.
        std::function<double(int index, double width)> estimate;
        // What building and laying out segment `index` costs, in characters of plain text (a
        // formula or a mark of markup counts as the characters it costs); none: nothing
        // (every pass lays out all it is asked to).
        std::function<qsizetype(int index)> cost;
        // Optional, for segments built elsewhere: whether any is still being built (layout is
        // pending meanwhile), and taking those that are done, which may give their segments
        // new keys; with `wait`, once every one is done. Slices take them first.
        std::function<bool()> building;
        std::function<void(bool wait)> takeBuilt;
    };

    static constexpr int kWholeSegments = kWholeChildren;

    SegmentStackBox(double gap, Source source);

    // The segments' keys in order: a segment whose key changed is built again when needed.
    void setSegments(const QList<quint64>& keys);
    // Keeps `dropped` (boxes and spans the source let go of) until a slice frees it: slices
    // free what was dropped before they lay out anything, so that a new tree does not grow
    // while the old one is freed piece by piece.
    void retire(std::shared_ptr<const void> dropped);
    using StackBox::setGap;
    // Counting hook: segment builds since creation.
    int buildCount() const { return _builds; }

    bool layoutPending(const QDeadlineTimer& deadline) override;
    bool hasPendingLayout() const override;

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override;
    Box* prepare(int index) override;
    Box* childBox(int index) const override { return _slots[index].box.get(); }
    bool takesPlace(int index) const override { return !_slots[index].built || _slots[index].box; }
    double estimate(int index, double width) const override;
    qsizetype costOf(int index) const override { return _source.cost ? _source.cost(index) : 0; }
    std::shared_ptr<void> run() override;

private:
    struct Slot {
        quint64 key = 0;
        BoxPtr box;
        bool built = false;
    };

    Source _source;
    QList<Slot> _slots;
    std::vector<std::shared_ptr<const void>> _retired;
    int _builds = 0;
};

} // namespace rill
