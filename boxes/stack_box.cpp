#include "boxes/stack_box.h"

#include "boxes/paint_clip.h"

#include <QDeadlineTimer>
#include <QPainter>
#include <algorithm>
#include <utility>

namespace boxes {

StackBox::StackBox(double gap, int count) : _gap(gap)
{
    resizeStack(count);
}

void StackBox::resizeStack(int count)
{
    for (qsizetype k = count; k < qsizetype(_slots.size()); ++k) {
        Slot& slot = _slots[k];
        setExact(slot, true);
        setPartial(slot, false);
        if (slot.height >= 0) {
            --_known;
            _knownHeight -= slot.height;
        }
    }
    _inexact += std::max(0, count - int(_slots.size()));
    if (count != int(_slots.size()))
        _newChildren = true;
    _slots.resize(count);
    _hovered = -1;
    _next = std::min(_next, count);
}

void StackBox::forget(int index)
{
    _newChildren = true;
    setExact(_slots[index], false);
    setPartial(_slots[index], false);
}

void StackBox::layOutOnDemand()
{
    if (!set(_onDemand, true, Dirty::layout))
        return;
    for (int k = 0; k < count(); ++k) {
        if (Box* box = childBox(k))
            box->layOutOnDemand();
    }
}

void StackBox::walkAhead()
{
    for (int k = 0; k < count(); ++k) {
        if (Box* box = childBox(k))
            box->walkAhead();
    }
}

void StackBox::setExact(Slot& slot, bool exact)
{
    if (slot.exact != exact)
        _inexact += exact ? -1 : 1;
    slot.exact = exact;
}

void StackBox::setPartial(Slot& slot, bool partial)
{
    if (slot.partial != partial)
        _partial += partial ? 1 : -1;
    slot.partial = partial;
}

void StackBox::setHeight(Slot& slot, double height)
{
    if (slot.height < 0)
        ++_known;
    _knownHeight += height - std::max(0.0, slot.height);
    slot.height = height;
}

std::optional<double> StackBox::meanHeight() const
{
    return _known > 0 ? std::optional(_knownHeight / _known) : std::nullopt;
}

double StackBox::heightAt(int index, double width) const
{
    if (!takesPlace(index))
        return 0;
    const double height = _slots[index].height;
    return height >= 0 ? height : estimate(index, width);
}

std::optional<double> StackBox::estimatedHeight(double width) const
{
    if (!_onDemand || !_laidIn)
        return std::nullopt;
    double y = 0;
    int placed = 0;
    for (int i = 0; i < count(); ++i) {
        if (takesPlace(i)) {
            y += heightAt(i, width);
            ++placed;
        }
    }
    return y + _gap * std::max(0, placed - 1);
}

void StackBox::layOutStack(const BoxConstraints& c)
{
    const std::shared_ptr<const LayoutContext>& context = sharedLayoutContext();
    // New colours alone lay nothing out again: the children paint in the paint's colours.
    const bool newContext = !_laidIn || (_laidIn != context && !_laidIn->sameLayout(*context));
    const BoxConstraints inner = childConstraints(c);
    const bool all = newContext || c.maxWidth != _width || !(inner == _laidAt);
    if (all)
        _widest = 0;
    bool invalidated = all;
    for (int k = 0; k < count(); ++k) {
        // A child that asked for a new layout (an image that arrived) is laid out again.
        Slot& slot = _slots[k];
        if (slot.exact && (all || (childBox(k) && childBox(k)->needsLayout()))) {
            setExact(slot, false);
            invalidated = true;
        }
    }
    _width = c.maxWidth;
    _laidAt = inner;
    _laidIn = context;
    updateTops();
    // Unless the width, the context or children changed, a layout only takes the heights of
    // what `showRegion` and the slices laid out: a layout asked again and again (sizes asked
    // by the widgets' layouts) lays out no more of what a pass left to the slices.
    const bool heightsOnly = !std::exchange(_newChildren, false) && !invalidated;
    qsizetype spent = heightsOnly ? kPassCost : 0;
    double shift = 0;
    bool changed = !heightsOnly && layOutRegion(_region, spent);
    if (!_onDemand) { // everything, at once
        changed |= layOutSome(count(), QDeadlineTimer(0), shift);
    } else if (_inexact <= kWholeChildren && spent < kPassCost) {
        // The last few at once, and what they move above the region.
        changed |= layOutSome(kWholeChildren, QDeadlineTimer(0), shift, &spent);
        moveRegion(shift);
    }
    if (changed)
        updateTops();
}

bool StackBox::layOut(int index)
{
    const double before = heightOf(index);
    const bool placedBefore = takesPlace(index);
    Box* box = prepare(index);
    Slot& slot = _slots[index];
    if (box) {
        const bool holdsTop = holdsRegionTop(index);
        box->layout(_laidAt, context());
        // A child holding the region's top moves it by what changed within it above it.
        const double within = box->takeShownShift();
        if (holdsTop)
            moveRegion(within);
        setHeight(slot, box->size().height());
        _widest = std::max(_widest, box->size().width());
        setPartial(slot, box->hasPendingLayout());
        ++_layouts;
    } else {
        setHeight(slot, 0);
    }
    setExact(slot, true);
    return heightOf(index) != before || takesPlace(index) != placedBefore;
}

bool StackBox::layOutRegion(QRectF region, qsizetype& spent)
{
    if (_slots.empty() || _width < 0)
        return false;
    const std::shared_ptr<void> held = run();
    bool changed = false;
    int k = firstAt(region.top());
    // Each child's top follows the heights laid out just before it.
    for (double top = _tops[k]; k < count() && top <= region.bottom(); ++k) {
        if (!_slots[k].exact) {
            if (spent >= kPassCost) { // the slices go on from here
                _next = k;
                return changed;
            }
            spent += std::max<qsizetype>(1, costOf(k));
            changed |= layOut(k);
        }
        if (_slots[k].partial)
            changed |= showInChild(k, top, region);
        if (takesPlace(k))
            top += heightOf(k) + _gap;
    }
    _next = k;
    return changed;
}

bool StackBox::showInChild(int index, double top, const QRectF& region)
{
    Box* box = childBox(index);
    box->showRegion(region.translated(0, -top));
    return box->needsLayout() && layOut(index);
}

bool StackBox::layOutSome(int atLeast, const QDeadlineTimer& deadline, double& shift, qsizetype* spent)
{
    const std::shared_ptr<void> held = run();
    bool changed = false;
    const int n = count();
    const auto place = [this](int k) { return takesPlace(k) ? heightOf(k) + _gap : 0; };
    // Below the shown region first, then from the top.
    for (int scanned = 0, done = 0; _inexact > 0 && scanned < n && (done < atLeast || !deadline.hasExpired());
         ++scanned, ++_next) {
        if (_next >= n)
            _next = 0;
        if (_slots[_next].exact)
            continue;
        if (spent && *spent >= kPassCost)
            break;
        if (spent)
            *spent += std::max<qsizetype>(1, costOf(_next));
        // The place a child above the region takes, before and after: the region moves by
        // the difference.
        const bool above = _next < _tops.size() && aboveRegion(_next);
        const double before = place(_next);
        changed |= layOut(_next);
        if (above)
            shift += place(_next) - before;
        ++done;
    }
    return changed;
}

bool StackBox::layOutPartial(const QDeadlineTimer& deadline, double& shift)
{
    bool changed = false;
    const int n = count();
    const int shown = _tops.size() == n ? firstAt(_region.top()) : 0;
    for (int scanned = 0, k = shown; _partial > 0 && scanned < n && !deadline.hasExpired();
         ++scanned, k = (k + 1) % n) {
        Slot& slot = _slots[k];
        if (!slot.partial || !slot.exact)
            continue;
        const bool above = k < _tops.size() && aboveRegion(k);
        // A child holding the region's top moves it by what changed within it above it.
        const bool holdsTop = holdsRegionTop(k);
        const double before = heightOf(k);
        Box* box = childBox(k);
        box->layoutPending(deadline);
        const double within = box->takeShownShift();
        if (box->needsLayout())
            changed |= layOut(k);
        else
            setPartial(slot, box->hasPendingLayout());
        shift += above ? heightOf(k) - before : holdsTop ? within : 0;
    }
    return changed;
}

void StackBox::updateTops()
{
    _tops.resize(count());
    double y = 0;
    bool placed = false;
    for (int i = 0; i < count(); ++i) {
        if (!takesPlace(i)) {
            _tops[i] = y;
            continue;
        }
        if (placed)
            y += _gap;
        _tops[i] = y;
        y += heightOf(i);
        placed = true;
    }
    _height = y;
}

int StackBox::firstAt(double y) const
{
    if (_gap < 0) // the tops may fall: from the first
        return 0;
    const auto after = std::upper_bound(_tops.cbegin(), _tops.cend(), y);
    return std::max(0, int(after - _tops.cbegin()) - 1);
}

void StackBox::showRegion(const QRectF& region)
{
    const bool moved = region != _region;
    _region = region;
    // The coming layout lays the region out; a region laid out before keeps what a pass
    // left of it to the slices.
    if (needsLayout() || !moved)
        return;
    qsizetype spent = 0;
    if (layOutRegion(region, spent)) {
        updateTops();
        markNeedsLayout();
    }
}

bool StackBox::layoutPending(const QDeadlineTimer& deadline)
{
    if ((_inexact == 0 && _partial == 0) || _width < 0 || needsLayout() || deadline.hasExpired())
        return hasPendingLayout();
    double shift = 0;
    bool changed = layOutSome(0, deadline, shift);
    changed |= layOutPartial(deadline, shift);
    if (changed) {
        updateTops();
        markNeedsLayout();
    }
    moveRegion(shift);
    return hasPendingLayout();
}

void StackBox::moveRegion(double by)
{
    _region.translate(0, by);
    _shift += by;
}

double StackBox::takeShownShift() { return std::exchange(_shift, 0); }

std::optional<double> StackBox::baseline() const
{
    for (int k = 0; k < count() && k < _tops.size(); ++k) {
        if (!takesPlace(k))
            continue;
        if (!_slots[k].exact)
            return std::nullopt;
        if (const std::optional<double> b = childBox(k)->baseline())
            return _tops[k] + *b;
    }
    return std::nullopt;
}

void StackBox::paint(QPainter& painter, QPointF offset) const
{
    // Only what meets the clip (a host paints only what is exposed); under a gap of at least
    // 0 the tops rise with the index, so the first child that shows is found by halving.
    const std::optional<QRectF> clip = paintClip(painter);
    const bool ordered = _gap >= 0;
    const int shown = int(std::min<qsizetype>(count(), _tops.size()));
    for (int k = clip ? firstAt(clip->top() - offset.y()) : 0; k < shown; ++k) {
        const double top = offset.y() + _tops[k];
        if (clip && ordered && top > clip->bottom())
            break;
        const Box* box = childBox(k);
        if (_slots[k].exact && box && meetsVertically(clip, top, top + box->size().height()))
            box->paint(painter, offset + QPointF(0, _tops[k]));
    }
}

void StackBox::visitChildren(const ChildVisitor& visit) const
{
    for (int k = 0; k < count() && k < _tops.size(); ++k) {
        if (Box* box = childBox(k); _slots[k].exact && box)
            visit(*box, QPointF(0, _tops[k]));
    }
}

int StackBox::childAt(QPointF p) const
{
    if (_tops.size() != count())
        return -1;
    if (_gap < 0) { // the tops may fall: each in turn
        for (int k = 0; k < count(); ++k) {
            if (Box* box = childBox(k); _slots[k].exact && box && box->hitTest(p - QPointF(0, _tops[k])))
                return k;
        }
        return -1;
    }
    // The last child placed at or above the point, or one of no place there.
    for (int k = firstAt(p.y()); k >= 0; --k) {
        if (Box* box = childBox(k); _slots[k].exact && box && box->hitTest(p - QPointF(0, _tops[k])))
            return k;
        if (takesPlace(k))
            break;
    }
    return -1;
}

void StackBox::hover(QPointF p)
{
    const int k = childAt(p);
    Box* hovered = _hovered >= 0 && _hovered < count() ? childBox(_hovered) : nullptr;
    if (k != _hovered && hovered)
        hovered->hoverExit();
    _hovered = k;
    if (k >= 0)
        childBox(k)->hover(p - QPointF(0, _tops[k]));
}

void StackBox::hoverExit()
{
    if (Box* hovered = _hovered >= 0 && _hovered < count() ? childBox(_hovered) : nullptr)
        hovered->hoverExit();
    _hovered = -1;
}

bool StackBox::press(QPointF p)
{
    const int k = childAt(p);
    return k >= 0 && childBox(k)->press(p - QPointF(0, _tops[k]));
}

std::optional<Qt::CursorShape> StackBox::cursor(QPointF p) const
{
    const int k = childAt(p);
    return k >= 0 ? childBox(k)->cursor(p - QPointF(0, _tops[k])) : std::nullopt;
}

QString StackBox::toolTip(QPointF p) const
{
    const int k = childAt(p);
    return k >= 0 ? childBox(k)->toolTip(p - QPointF(0, _tops[k])) : QString();
}

bool StackBox::wheel(QPointF p, QPointF delta)
{
    const int k = childAt(p);
    return k >= 0 && childBox(k)->wheel(p - QPointF(0, _tops[k]), delta);
}

} // namespace boxes
