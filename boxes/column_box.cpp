#include "boxes/column_box.h"

#include "boxes/paint_clip.h"

#include <QDeadlineTimer>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace boxes {

ColumnBox::ColumnBox(QList<BoxPtr> children, double gap, bool stretch)
    : _children(std::move(children)), _slots(_children.size()), _gap(gap), _stretch(stretch),
      _inexact(int(_children.size()))
{
    for (const BoxPtr& child : _children)
        adopt(child.get());
}

void ColumnBox::layOutOnDemand()
{
    if (!set(_onDemand, true, Dirty::layout))
        return;
    for (const BoxPtr& child : _children)
        child->layOutOnDemand();
}

BoxConstraints ColumnBox::childConstraints(const BoxConstraints& c) const
{
    if (_stretch && c.hasBoundedWidth())
        return {c.maxWidth, c.maxWidth, 0, kUnbounded};
    return BoxConstraints::maxWidthOnly(c.maxWidth);
}

void ColumnBox::setExact(Slot& slot, bool exact)
{
    if (slot.exact != exact)
        _inexact += exact ? -1 : 1;
    slot.exact = exact;
}

void ColumnBox::setPartial(Slot& slot, bool partial)
{
    if (slot.partial != partial)
        _partial += partial ? 1 : -1;
    slot.partial = partial;
}

void ColumnBox::setHeight(Slot& slot, double height)
{
    if (slot.height < 0)
        ++_known;
    _knownHeight += height - std::max(0.0, slot.height);
    slot.height = height;
}

double ColumnBox::heightOf(int index) const
{
    const double height = _slots[index].height;
    if (height >= 0)
        return height;
    if (_known > 0)
        return _knownHeight / _known;
    // None laid out yet: a line of the default text.
    return 1.5 * context().defaultTextStyle.fontSize.value_or(defaultFontSize) * context().textScale;
}

void ColumnBox::invalidate(const BoxConstraints& c)
{
    const std::shared_ptr<const LayoutContext>& context = sharedLayoutContext();
    // New colours alone lay nothing out again: the children paint in the paint's colours.
    const bool newContext = !_laidIn || (_laidIn != context && !_laidIn->sameLayout(*context));
    const BoxConstraints inner = childConstraints(c);
    const bool all = newContext || !(inner == _laidAt);
    for (qsizetype k = 0; k < _children.size(); ++k) {
        // A child that asked for a new layout (an image that arrived) is laid out again.
        if (all || _children[k]->needsLayout())
            setExact(_slots[k], false);
    }
    _laidAt = inner;
    _laidIn = context;
}

QSizeF ColumnBox::performLayout(const BoxConstraints& c, const LayoutContext&)
{
    invalidate(c);
    updateTops();
    double shift = 0; // a layout keeps the region where it is
    bool changed = _onDemand && layOutRegion(_region);
    if (!_onDemand || _inexact <= kWholeChildren) // a short column is laid out whole
        changed |= layOutSome(_inexact, QDeadlineTimer(0), shift);
    if (changed)
        updateTops();
    return {_stretch && c.hasBoundedWidth() ? c.maxWidth : _widest, _height};
}

bool ColumnBox::layOutChild(int index)
{
    Slot& slot = _slots[index];
    const double before = heightOf(index);
    Box& child = *_children[index];
    child.layout(_laidAt, context());
    setHeight(slot, child.size().height());
    setPartial(slot, child.hasPendingLayout());
    setExact(slot, true);
    ++_layouts;
    return slot.height != before;
}

bool ColumnBox::layOutRegion(const QRectF& region)
{
    bool changed = false;
    const int n = int(_children.size());
    int k = firstAt(region.top());
    // Each child's top follows the heights laid out just before it.
    for (double top = _tops.value(k); k < n && top <= region.bottom(); ++k) {
        if (!_slots[k].exact)
            changed |= layOutChild(k);
        if (_slots[k].partial) {
            _children[k]->showRegion(region.translated(0, -top));
            if (_children[k]->needsLayout())
                changed |= layOutChild(k);
        }
        top += heightOf(k) + _gap;
    }
    _next = k;
    return changed;
}

bool ColumnBox::layOutSome(int atLeast, const QDeadlineTimer& deadline, double& shift)
{
    bool changed = false;
    const int n = int(_children.size());
    for (int scanned = 0, done = 0; _inexact > 0 && scanned < n && (done < atLeast || !deadline.hasExpired());
         ++scanned, ++_next) {
        if (_next >= n)
            _next = 0;
        if (_slots[_next].exact)
            continue;
        const bool above = aboveRegion(_next);
        const double before = heightOf(_next);
        changed |= layOutChild(_next);
        if (above)
            shift += heightOf(_next) - before;
        ++done;
    }
    return changed;
}

bool ColumnBox::layOutPartial(const QDeadlineTimer& deadline, double& shift)
{
    bool changed = false;
    const int n = int(_children.size());
    const int shown = firstAt(_region.top());
    for (int scanned = 0, k = shown; _partial > 0 && scanned < n && !deadline.hasExpired(); ++scanned, k = (k + 1) % n) {
        Slot& slot = _slots[k];
        if (!slot.partial || !slot.exact)
            continue;
        const bool above = aboveRegion(k);
        const bool meets = !above && _tops[k] <= _region.bottom();
        const double before = heightOf(k);
        Box& child = *_children[k];
        child.layoutPending(deadline);
        // Within the child, what shows moved by its own shift.
        const double inner = child.takeShownShift();
        if (child.needsLayout())
            changed |= layOutChild(k);
        else
            setPartial(slot, child.hasPendingLayout());
        shift += above ? heightOf(k) - before : meets ? inner : 0;
    }
    return changed;
}

void ColumnBox::updateTops()
{
    _tops.resize(_children.size());
    double y = 0;
    _widest = 0;
    for (qsizetype k = 0; k < _children.size(); ++k) {
        if (k > 0)
            y += _gap;
        _tops[k] = y;
        y += heightOf(int(k));
        if (_slots[k].exact)
            _widest = std::max(_widest, _children[k]->size().width());
    }
    _height = y;
}

int ColumnBox::firstAt(double y) const
{
    if (_gap < 0) // the tops may fall: from the first
        return 0;
    const auto after = std::upper_bound(_tops.cbegin(), _tops.cend(), y);
    return std::max(0, int(after - _tops.cbegin()) - 1);
}

void ColumnBox::showRegion(const QRectF& region)
{
    _region = region;
    if (needsLayout() || !_laidIn)
        return; // the coming layout lays the region out
    if (layOutRegion(region)) {
        updateTops();
        markNeedsLayout();
    }
}

bool ColumnBox::layoutPending(const QDeadlineTimer& deadline)
{
    if (!_laidIn || needsLayout())
        return hasPendingLayout();
    double shift = 0;
    bool changed = layOutSome(0, deadline, shift);
    changed |= layOutPartial(deadline, shift);
    if (changed) {
        updateTops();
        markNeedsLayout();
    }
    _region.translate(0, shift);
    _shift += shift;
    return hasPendingLayout();
}

double ColumnBox::takeShownShift() { return std::exchange(_shift, 0); }

std::optional<double> ColumnBox::estimatedHeight(double) const
{
    // Laid out on demand, a child keeps its last height until it is laid out again.
    if (!_onDemand || !_laidIn)
        return std::nullopt;
    return _height;
}

QSizeF ColumnBox::dryLayout(const BoxConstraints& c, const LayoutContext& context) const
{
    double y = 0, width = 0;
    for (int k = 0; k < _children.size(); ++k) {
        const QSizeF s = _children[k]->dryLayout(childConstraints(c), context);
        y += s.height() + (k > 0 ? _gap : 0);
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
    double h = _children.isEmpty() ? 0 : _gap * (_children.size() - 1);
    for (const BoxPtr& child : _children)
        h += child->minIntrinsicHeight(width, context);
    return h;
}

double ColumnBox::maxIntrinsicHeight(double width, const LayoutContext& context) const
{
    double h = _children.isEmpty() ? 0 : _gap * (_children.size() - 1);
    for (const BoxPtr& child : _children)
        h += child->maxIntrinsicHeight(width, context);
    return h;
}

std::optional<double> ColumnBox::baseline() const
{
    for (int k = 0; k < _children.size() && k < _tops.size(); ++k) {
        if (!_slots[k].exact)
            return std::nullopt;
        if (const auto b = _children[k]->baseline())
            return _tops[k] + *b;
    }
    return std::nullopt;
}

void ColumnBox::paint(QPainter& painter, QPointF offset) const
{
    // Children wholly outside the clip are skipped (a host paints only what is exposed); the
    // tops rise with the index (under a gap of at least 0), so the first child that shows is
    // found by halving.
    const std::optional<QRectF> clip = paintClip(painter);
    const int count = int(std::min(_children.size(), _tops.size()));
    const bool ordered = _gap >= 0;
    int k = 0;
    if (clip && ordered) // the last child starting above the clip may reach into it
        k = std::max(0, int(std::upper_bound(_tops.cbegin(), _tops.cbegin() + count, clip->top() - offset.y()) -
                            _tops.cbegin()) - 1);
    for (; k < count; ++k) {
        const double top = offset.y() + _tops[k];
        if (clip && ordered && top > clip->bottom())
            break;
        if (_slots[k].exact && meetsVertically(clip, top, top + _children[k]->size().height()))
            _children[k]->paint(painter, offset + QPointF(0, _tops[k]));
    }
}

void ColumnBox::visitChildren(const ChildVisitor& visit) const
{
    for (int k = 0; k < _children.size() && k < _tops.size(); ++k) {
        if (_slots[k].exact)
            visit(*_children[k], QPointF(0, _tops[k]));
    }
}

int ColumnBox::childAt(QPointF p) const
{
    // Under a gap of at least 0 only the last child starting above the point can hold it.
    const int count = int(std::min(_children.size(), _tops.size()));
    for (int k = _gap >= 0 ? firstAt(p.y()) : 0; k < count; ++k) {
        if (_slots[k].exact && _children[k]->hitTest(p - QPointF(0, _tops[k])))
            return k;
        if (_gap >= 0)
            break;
    }
    return -1;
}

void ColumnBox::hover(QPointF p)
{
    const int k = childAt(p);
    if (k != _hovered && _hovered >= 0)
        _children[_hovered]->hoverExit();
    _hovered = k;
    if (k >= 0)
        _children[k]->hover(p - QPointF(0, _tops[k]));
}

void ColumnBox::hoverExit()
{
    if (_hovered >= 0)
        _children[_hovered]->hoverExit();
    _hovered = -1;
}

bool ColumnBox::press(QPointF p)
{
    const int k = childAt(p);
    return k >= 0 && _children[k]->press(p - QPointF(0, _tops[k]));
}

std::optional<Qt::CursorShape> ColumnBox::cursor(QPointF p) const
{
    const int k = childAt(p);
    return k >= 0 ? _children[k]->cursor(p - QPointF(0, _tops[k])) : std::nullopt;
}

QString ColumnBox::toolTip(QPointF p) const
{
    const int k = childAt(p);
    return k >= 0 ? _children[k]->toolTip(p - QPointF(0, _tops[k])) : QString();
}

bool ColumnBox::wheel(QPointF p, QPointF delta)
{
    const int k = childAt(p);
    return k >= 0 && _children[k]->wheel(p - QPointF(0, _tops[k]), delta);
}

} // namespace boxes
