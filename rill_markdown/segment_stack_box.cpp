/*
 * Each segment has a slot with its key, its box and whether the box was asked for. A new key
 * empties the slot, and the next `prepare` fills it from the source. Replaced boxes wait in a list
 * that slices empty before they lay out anything.
 */
#include "rill_markdown/segment_stack_box.h"

#include "rill_markdown/brindle/node_arena.h"

#include <QDeadlineTimer>

namespace rill {

SegmentStackBox::SegmentStackBox(double gap, Source source) : StackBox(gap), _source(std::move(source)) {}

void SegmentStackBox::setSegments(const QList<quint64>& keys)
{
    bool changed = keys.size() != _slots.size();
    _slots.resize(keys.size());
    resizeStack(int(keys.size()));
    // Keys are compared by position: going from 5, 6, 7 to 5, 9, 7 empties only the middle slot,
    // while putting 4 in front of 5, 6 changes all three.
    for (qsizetype i = 0; i < keys.size(); ++i) {
        Slot& slot = _slots[i];
        if (slot.key == keys[i])
            continue;
        // Its old height stands in until the new box is laid out.
        slot.key = keys[i];
        if (slot.box)
            _retired.push_back(std::move(slot.box));
        slot.box.reset();
        slot.built = false;
        forget(int(i));
        changed = true;
    }
    if (changed)
        markNeedsLayout();
}

void SegmentStackBox::retire(std::shared_ptr<const void> dropped)
{
    if (dropped)
        _retired.push_back(std::move(dropped));
}

double SegmentStackBox::estimate(int index, double width) const
{
    return _source.estimate ? _source.estimate(index, width) : 0;
}

std::shared_ptr<void> SegmentStackBox::run()
{
    // The segments built in a run share one node arena, as a whole document's would.
    return std::make_shared<SharedNodeArena>();
}

QSizeF SegmentStackBox::performLayout(const BoxConstraints& c, const LayoutContext&)
{
    layOutStack(c);
    return {c.hasBoundedWidth() ? c.maxWidth : widest(), stackHeight()};
}

Box* SegmentStackBox::prepare(int index)
{
    Slot& slot = _slots[index];
    if (!slot.built) {
        slot.box = _source.boxOf ? _source.boxOf(index) : nullptr;
        // Set even when the source gave no box, so an empty segment is not asked for again until
        // its key changes, and `takesPlace` can then leave it out.
        slot.built = true;
        ++_builds;
        if (slot.box) {
            adopt(slot.box.get());
            if (onDemand())
                slot.box->layOutOnDemand();
        }
    }
    return slot.box.get();
}

bool SegmentStackBox::hasPendingLayout() const
{
    return StackBox::hasPendingLayout() || !_retired.empty() || (_source.building && _source.building());
}

bool SegmentStackBox::layoutPending(const QDeadlineTimer& deadline)
{
    if (_source.takeBuilt)
        _source.takeBuilt(deadline.isForever());
    // The deadline is checked between entries, so a single large tree is freed whole even if that
    // overruns it.
    while (!_retired.empty() && !deadline.hasExpired())
        _retired.pop_back();
    // Time ran out while freeing: layout is left to a later slice, and the answer is true because
    // the list is not empty.
    if (!_retired.empty())
        return hasPendingLayout();
    return StackBox::layoutPending(deadline);
}

} // namespace rill
