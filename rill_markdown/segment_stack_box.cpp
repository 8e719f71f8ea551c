#include "rill_markdown/segment_stack_box.h"

#include "rill_markdown/brindle/node_arena.h"

#include <QDeadlineTimer>
#include <QPainter>
#include <algorithm>

namespace rill {

SegmentStackBox::SegmentStackBox(double gap, Source source) : _source(std::move(source)), _gap(gap) {}

void SegmentStackBox::setSegments(const QList<quint64>& keys)
{
    bool changed = keys.size() != _slots.size();
    _slots.resize(keys.size());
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
        slot.exact = false;
        setPartial(slot, false);
        changed = true;
    }
    if (!changed)
        return;
    _pending = int(std::count_if(_slots.cbegin(), _slots.cend(), [](const Slot& s) { return !s.exact; }));
    _hovered = -1;
    _next = std::min(_next, int(_slots.size()));
    markNeedsLayout();
}

void SegmentStackBox::retire(std::shared_ptr<const void> dropped)
{
    if (dropped)
        _retired.push_back(std::move(dropped));
}

void SegmentStackBox::layOutOnDemand()
{
    if (set(_onDemand, true, Dirty::layout))
        _pending = int(std::count_if(_slots.cbegin(), _slots.cend(), [](const Slot& s) { return !s.exact; }));
}

void SegmentStackBox::setGap(double gap)
{
    set(_gap, gap, Dirty::layout);
}

void SegmentStackBox::setPartial(Slot& slot, bool partial)
{
    if (slot.partial == partial)
        return;
    slot.partial = partial;
    _partial += partial ? 1 : -1;
}

void SegmentStackBox::setExact(Slot& slot, bool exact)
{
    if (slot.exact == exact)
        return;
    slot.exact = exact;
    _pending += exact ? -1 : 1;
}

bool SegmentStackBox::takesPlace(int index) const
{
    const Slot& slot = _slots[index];
    return !slot.built || slot.box;
}

double SegmentStackBox::heightAt(int index, double width) const
{
    const Slot& slot = _slots[index];
    if (slot.built && !slot.box)
        return 0;
    if (slot.height >= 0)
        return slot.height;
    return _source.estimate ? _source.estimate(index, width) : 0;
}

std::optional<double> SegmentStackBox::estimatedHeight(double width) const
{
    double y = 0;
    int placed = 0;
    for (qsizetype i = 0; i < _slots.size(); ++i) {
        if (takesPlace(int(i))) {
            y += heightAt(int(i), width);
            ++placed;
        }
    }
    return y + _gap * std::max(0, placed - 1);
}

QSizeF SegmentStackBox::performLayout(const BoxConstraints& c, const LayoutContext&)
{
    const std::shared_ptr<const LayoutContext>& context = sharedLayoutContext();
    // New colours alone lay nothing out again: the segments paint in the paint's colours.
    const bool newContext = !_laidIn || (_laidIn != context && !_laidIn->sameLayout(*context));
    if (c.maxWidth != _width || newContext) {
        for (Slot& slot : _slots)
            setExact(slot, false);
        _widest = 0;
    } else {
        // A segment that asked for a new layout (an image that arrived) is laid out again.
        for (Slot& slot : _slots) {
            if (slot.exact && slot.box && slot.box->needsLayout())
                setExact(slot, false);
        }
    }
    _width = c.maxWidth;
    _laidIn = context;
    updateTops();
    bool changed = layOutRegion(_region);
    if (!_onDemand) // everything, at once
        changed |= layOutSome(int(_slots.size()), QDeadlineTimer(0));
    else if (_pending <= kWholeSegments) // a short document is laid out whole at once
        changed |= layOutSome(kWholeSegments, QDeadlineTimer(0));
    if (changed)
        updateTops();
    return {c.hasBoundedWidth() ? c.maxWidth : _widest, _height};
}

bool SegmentStackBox::layOut(int index)
{
    Slot& slot = _slots[index];
    const double before = heightOf(index);
    const bool placedBefore = takesPlace(index);
    if (!slot.built) {
        slot.box = _source.boxOf ? _source.boxOf(index) : nullptr;
        slot.built = true;
        ++_builds;
        if (slot.box) {
            adopt(slot.box.get());
            if (_onDemand)
                slot.box->layOutOnDemand();
        }
    }
    if (slot.box) {
        slot.box->layout(childConstraints(), context());
        slot.height = slot.box->size().height();
        _widest = std::max(_widest, slot.box->size().width());
        setPartial(slot, slot.box->hasPendingLayout());
        ++_layouts;
    } else {
        slot.height = 0;
    }
    setExact(slot, true);
    return heightOf(index) != before || takesPlace(index) != placedBefore;
}

bool SegmentStackBox::layOutRegion(const QRectF& region)
{
    if (_slots.isEmpty() || _width < 0)
        return false;
    // The segments built here share one node arena, as a whole document's would.
    const SharedNodeArena arena;
    bool changed = false;
    int k = firstAt(region.top());
    // Each segment's top follows the heights laid out just before it.
    for (double top = _tops[k]; k < _slots.size() && top <= region.bottom(); ++k) {
        if (!_slots[k].exact)
            changed |= layOut(k);
        if (_slots[k].partial)
            changed |= showInSlot(k, top, region);
        if (takesPlace(k))
            top += heightOf(k) + _gap;
    }
    _next = k;
    return changed;
}

bool SegmentStackBox::showInSlot(int index, double top, const QRectF& region)
{
    Slot& slot = _slots[index];
    slot.box->showRegion(region.translated(0, -top));
    return slot.box->needsLayout() && layOut(index);
}

bool SegmentStackBox::layOutPartial(const QDeadlineTimer& deadline, double* shift)
{
    bool changed = false;
    const int n = int(_slots.size());
    const int shown = _tops.size() == _slots.size() ? firstAt(_region.top()) : 0;
    for (int scanned = 0, k = shown; _partial > 0 && scanned < n && !deadline.hasExpired(); ++scanned, k = (k + 1) % n) {
        Slot& slot = _slots[k];
        if (!slot.partial || !slot.exact)
            continue;
        const bool above = k < _tops.size() && _tops[k] + heightOf(k) <= _region.top();
        const double before = heightOf(k);
        slot.box->layoutPending(deadline);
        if (slot.box->needsLayout())
            changed |= layOut(k);
        else
            setPartial(slot, slot.box->hasPendingLayout());
        if (above && shift)
            *shift += heightOf(k) - before;
    }
    return changed;
}

void SegmentStackBox::updateTops()
{
    _tops.resize(_slots.size());
    double y = 0;
    bool placed = false;
    for (qsizetype i = 0; i < _slots.size(); ++i) {
        if (!takesPlace(int(i))) {
            _tops[i] = y;
            continue;
        }
        if (placed)
            y += _gap;
        _tops[i] = y;
        y += heightOf(int(i));
        placed = true;
    }
    _height = y;
}

int SegmentStackBox::firstAt(double y) const
{
    const auto after = std::upper_bound(_tops.cbegin(), _tops.cend(), y);
    return std::max(0, int(after - _tops.cbegin()) - 1);
}

void SegmentStackBox::showRegion(const QRectF& region)
{
    _region = region;
    if (needsLayout())
        return; // the coming layout lays the region out
    if (layOutRegion(region)) {
        updateTops();
        markNeedsLayout();
    }
}

bool SegmentStackBox::layOutSome(int atLeast, const QDeadlineTimer& deadline, double* shift)
{
    const SharedNodeArena arena;
    bool changed = false;
    const int n = int(_slots.size());
    // Below the shown region first, then from the top.
    for (int scanned = 0, done = 0; _pending > 0 && scanned < n && (done < atLeast || !deadline.hasExpired());
         ++scanned, ++_next) {
        if (_next >= n)
            _next = 0;
        if (!_slots[_next].exact) {
            // The place a segment above the region takes, before and after: the region
            // moves by the difference.
            const bool above = _next < _tops.size() && _tops[_next] + heightOf(_next) <= _region.top();
            const double before = takesPlace(_next) ? heightOf(_next) + _gap : 0;
            changed |= layOut(_next);
            if (above && shift)
                *shift += (takesPlace(_next) ? heightOf(_next) + _gap : 0) - before;
            ++done;
        }
    }
    return changed;
}

bool SegmentStackBox::hasPendingLayout() const
{
    return _pending > 0 || _partial > 0 || !_retired.empty() || (_source.building && _source.building());
}

bool SegmentStackBox::layoutPending(const QDeadlineTimer& deadline)
{
    if (_source.takeBuilt)
        _source.takeBuilt(deadline.isForever());
    while (!_retired.empty() && !deadline.hasExpired())
        _retired.pop_back();
    if (!_retired.empty() || deadline.hasExpired())
        return hasPendingLayout();
    if ((_pending == 0 && _partial == 0) || _width < 0 || needsLayout())
        return hasPendingLayout();
    double shift = 0;
    bool changed = layOutSome(0, deadline, &shift);
    changed |= layOutPartial(deadline, &shift);
    if (changed) {
        updateTops();
        markNeedsLayout();
    }
    _region.translate(0, shift);
    _shift += shift;
    return hasPendingLayout();
}

std::optional<double> SegmentStackBox::baseline() const
{
    for (qsizetype k = 0; k < _slots.size() && k < _tops.size(); ++k) {
        if (!takesPlace(int(k)))
            continue;
        if (!_slots[k].exact)
            return std::nullopt;
        const std::optional<double> b = _slots[k].box->baseline();
        return b ? std::optional(_tops[k] + *b) : std::nullopt;
    }
    return std::nullopt;
}

void SegmentStackBox::paint(QPainter& painter, QPointF offset) const
{
    // Only what meets the clip; the margin keeps what a segment draws just beyond its bounds.
    constexpr double kMargin = 4;
    const bool clipped = painter.hasClipping();
    const QRectF clip = clipped ? painter.clipBoundingRect() : QRectF();
    const int first = clipped ? firstAt(clip.top() - offset.y() - kMargin) : 0;
    for (int k = first; k < _slots.size() && k < _tops.size(); ++k) {
        if (clipped && offset.y() + _tops[k] > clip.bottom() + kMargin)
            break;
        const Slot& slot = _slots[k];
        if (slot.exact && slot.box)
            slot.box->paint(painter, offset + QPointF(0, _tops[k]));
    }
}

void SegmentStackBox::visitChildren(const ChildVisitor& visit) const
{
    for (qsizetype k = 0; k < _slots.size() && k < _tops.size(); ++k) {
        if (_slots[k].exact && _slots[k].box)
            visit(*_slots[k].box, QPointF(0, _tops[k]));
    }
}

int SegmentStackBox::childAt(QPointF p) const
{
    if (_tops.size() != _slots.size())
        return -1;
    for (int k = firstAt(p.y()); k >= 0; --k) {
        const Slot& slot = _slots[k];
        if (slot.exact && slot.box && slot.box->hitTest(p - QPointF(0, _tops[k])))
            return k;
        if (takesPlace(k))
            break;
    }
    return -1;
}

void SegmentStackBox::hover(QPointF p)
{
    const int k = childAt(p);
    if (k != _hovered && _hovered >= 0 && _hovered < _slots.size() && _slots[_hovered].box)
        _slots[_hovered].box->hoverExit();
    _hovered = k;
    if (k >= 0)
        _slots[k].box->hover(p - QPointF(0, _tops[k]));
}

void SegmentStackBox::hoverExit()
{
    if (_hovered >= 0 && _hovered < _slots.size() && _slots[_hovered].box)
        _slots[_hovered].box->hoverExit();
    _hovered = -1;
}

bool SegmentStackBox::press(QPointF p)
{
    const int k = childAt(p);
    return k >= 0 && _slots[k].box->press(p - QPointF(0, _tops[k]));
}

std::optional<Qt::CursorShape> SegmentStackBox::cursor(QPointF p) const
{
    const int k = childAt(p);
    return k >= 0 ? _slots[k].box->cursor(p - QPointF(0, _tops[k])) : std::nullopt;
}

QString SegmentStackBox::toolTip(QPointF p) const
{
    const int k = childAt(p);
    return k >= 0 ? _slots[k].box->toolTip(p - QPointF(0, _tops[k])) : QString();
}

bool SegmentStackBox::wheel(QPointF p, QPointF delta)
{
    const int k = childAt(p);
    return k >= 0 && _slots[k].box->wheel(p - QPointF(0, _tops[k]), delta);
}

} // namespace rill
