/*
 * Works out when a box tree can keep an earlier layout, and carries changes, input and queries
 * along the tree. Constraints and a context come down through Box::layout, which returns early if
 * neither changed in a way that matters to the box; sizes are stored on the way back. Contexts are
 * shared by pointer, and small per-thread caches make most comparisons an address check. Marks go
 * the other way, from a changed box up to the root, whose listener is told. WrapperBox passes
 * calls to one child, shifted by the child's offset, and TextScalingBox also swaps the text scale
 * on the way.
 */
#include "boxes/box.h"

#include "boxes/accessible_node.h"
#include "boxes/selection.h"

#include <QPainter>
#include <array>
#include <optional>

namespace boxes {

BoxConstraints BoxConstraints::deflate(double horizontal, double vertical) const
{
    // An unbounded side stays unbounded, and a bounded one stops at zero: 100 less 16 gives 84, 10
    // less 16 gives 0.
    auto shrink = [](double v, double by) { return v == kUnbounded ? v : std::max(0.0, v - by); };
    return {shrink(minWidth, horizontal), shrink(maxWidth, horizontal), shrink(minHeight, vertical),
            shrink(maxHeight, vertical)};
}

// std::clamp needs its lower bound to be no greater than its upper one, so the upper is raised to
// the minimum where the two cross: a minimum of 50 with a maximum of 30 gives 50.
QSizeF BoxConstraints::constrain(QSizeF size) const
{
    return {std::clamp(size.width(), minWidth, std::max(minWidth, maxWidth)),
            std::clamp(size.height(), minHeight, std::max(minHeight, maxHeight))};
}

LayoutContext LayoutContext::unscaled() const
{
    LayoutContext out = *this;
    out.textScale = 1.0;
    return out;
}

// Box::layout keeps a box's size when this returns true, so a new field that layout depends on has
// to be compared here, or boxes would keep stale sizes.
bool LayoutContext::sameLayout(const LayoutContext& o) const
{
    // Every field but `colors` and `selectionColor`, the cheap ones first.
    return textScale == o.textScale && viewWidth == o.viewWidth && desktop == o.desktop && boldText == o.boldText
        && textDirection == o.textDirection && highContrast == o.highContrast && reduceMotion == o.reduceMotion
        && selectionRegistrar == o.selectionRegistrar && defaultTextStyle == o.defaultTextStyle
        && textTheme == o.textTheme && inherited == o.inherited;
}

namespace {
thread_local const LayoutContext* paintScope = nullptr;
} // namespace

// Scopes nest: each remembers the one around it and puts it back when it ends, so they must end in
// reverse order. Only the address is kept, so the context has to outlive the scope.
PaintScope::PaintScope(const LayoutContext& context) : _outer(paintScope) { paintScope = &context; }
PaintScope::~PaintScope() { paintScope = _outer; }
const LayoutContext* PaintScope::current() { return paintScope; }

// Returns a shared context equal to the given one, which may be another object with the same
// values. Callers can then often compare by address.
std::shared_ptr<const LayoutContext> sharedContext(const LayoutContext& context)
{
    // The few contexts of a tree (the root's, an unscaled one, a themed one) come back again
    // and again; nothing is kept alive for them.
    static thread_local std::array<std::weak_ptr<const LayoutContext>, 4> recent;
    static thread_local std::size_t next = 0;
    for (const auto& weak : recent) {
        if (auto shared = weak.lock(); shared && (shared.get() == &context || *shared == context))
            return shared;
    }
    auto made = std::make_shared<const LayoutContext>(context);
    // Slots are reused in turn: after four new contexts, the fifth takes the place of the first.
    recent[next++ % recent.size()] = made;
    return made;
}

// Not inlined, so the full copy of the context lives in this frame and is gone before the caller
// goes down into its child.
[[gnu::noinline]] std::shared_ptr<const LayoutContext> sharedContextAtScale(const LayoutContext& context, double scale)
{
    LayoutContext scaled = context;
    scaled.textScale = scale;
    return sharedContext(scaled);
}

namespace {

// How two shared contexts compared last. A tree's boxes hold the same context, and a new one
// above compares with it once rather than once a box. Weak, so nothing is kept alive: a
// context still alive at the address it was compared at is the one compared.
struct ContextComparison {
    // The pair is ordered: the same two contexts the other way round count as a new comparison.
    std::weak_ptr<const LayoutContext> was, now;
    const LayoutContext* wasAt = nullptr;
    const LayoutContext* nowAt = nullptr;
    bool equal = false;
    bool sameLayout = false;
    // Empty until sameLayoutButWidth first asks about this pair, since the answer costs a copy of
    // the context.
    std::optional<bool> sameButWidth;
};

// Both pointers must be set. The result refers to the thread's single entry, which the next call
// with another pair overwrites, so it must not be held across the layout of other boxes.
ContextComparison& comparedContexts(const std::shared_ptr<const LayoutContext>& was,
                                    const std::shared_ptr<const LayoutContext>& now)
{
    static thread_local ContextComparison last;
    if (last.wasAt != was.get() || last.nowAt != now.get() || last.was.expired() || last.now.expired()) {
        const bool equal = *was == *now;
        last = {was, now, was.get(), now.get(), equal, equal || was->sameLayout(*now), std::nullopt};
    }
    return last;
}

} // namespace

bool sameLayoutButWidth(const std::shared_ptr<const LayoutContext>& a, const std::shared_ptr<const LayoutContext>& b)
{
    ContextComparison& known = comparedContexts(a, b);
    if (!known.sameButWidth) {
        // Gives one copy the other's width and compares the rest: contexts 400 and 500 wide that
        // agree otherwise count as the same, even in other colours.
        LayoutContext same = *a;
        same.viewWidth = b->viewWidth;
        known.sameButWidth = same.sameLayout(*b);
    }
    return *known.sameButWidth;
}

namespace {

// Whether `context` differs from `was` at most in the view's width and the colours.
bool newWidthAlone(const std::shared_ptr<const LayoutContext>& was, const std::shared_ptr<const LayoutContext>* above,
                   const LayoutContext& context)
{
    // With the parent's shared context the answer is remembered, so siblings that held the same
    // old context reuse it; otherwise the comparison is made for this box alone.
    if (above)
        return sameLayoutButWidth(was, *above);
    LayoutContext same = *was;
    same.viewWidth = context.viewWidth;
    return same.sameLayout(context);
}

} // namespace

// An empty function removes the listener. It is called only while this box has no parent, with
// true for a needed layout and false for a repaint.
void Box::setListener(std::function<void(bool)> listener)
{
    _listener = listener ? std::make_unique<std::function<void(bool)>>(std::move(listener)) : nullptr;
}

// Before the first layout there is no context, so a default one stands in.
const LayoutContext& Box::context() const
{
    static const LayoutContext none;
    return _context ? *_context : none;
}

// The scope set for the paint wins over the box's own context, which may hold old colours after a
// layout that stopped higher up.
const LayoutContext& Box::paintContext() const
{
    const LayoutContext* scope = PaintScope::current();
    return scope ? *scope : context();
}

void Box::layout(const BoxConstraints& constraints, const LayoutContext& context)
{
    // The parent's own context, when it lays this box out in it: then the two are shared and
    // compared once for all of its children.
    const std::shared_ptr<const LayoutContext>* above =
        _parent && _parent->_context.get() == &context ? &_parent->_context : nullptr;
    // Valid only until performLayout, where the children's layouts may overwrite the entry it
    // points to.
    const ContextComparison* known =
        _context && above && _context != *above ? &comparedContexts(_context, *above) : nullptr;
    const bool sameContext = _context && (_context.get() == &context || (known ? known->equal : *_context == context));
    // A box marked as needing layout never counts as having the same constraints, so it takes none
    // of the early returns below.
    const bool sameConstraints = !_needsLayout && constraints == _constraints;
    if (sameConstraints && sameContext)
        return;
    if (sameConstraints && _context && (known ? known->sameLayout : _context->sameLayout(context))) {
        // New colours only: the box paints in them as it is (what lies below keeps its
        // context, and paints in the colours of the paint as well).
        _context = above ? *above : sharedContext(context);
        return;
    }
    // A new view width alone does not matter to a box that does not read it. Its size stays, and
    // the boxes below are not visited and keep their old context.
    if (sameConstraints && _context && !readsViewWidth() && newWidthAlone(_context, above, context)) {
        _context = above ? *above : sharedContext(context);
        return;
    }
    _constraints = constraints;
    if (!sameContext) {
        const Box* parent = _parent;
        const bool asAbove = parent && parent->_context && (above || *parent->_context == context);
        // Taking the parent's pointer, not just an equal context, lets later layouts settle the
        // comparison by address or through the shared entry.
        _context = asAbove ? parent->_context : sharedContext(context);
    }
    // Passes the stored context rather than the argument: a child laid out with this reference
    // recognises it by address as its parent's. The result is constrained again, so a box cannot
    // end up outside its limits.
    _size = constraints.constrain(performLayout(constraints, *_context));
    _needsLayout = false;
}

// The default for a box that does not measure itself: the smallest size the constraints allow, so
// a minimum of 20 by 10 gives 20 by 10.
QSizeF Box::dryLayout(const BoxConstraints& constraints, const LayoutContext&) const
{
    return constraints.constrain({0, 0});
}

// A Selectable answers for itself and its children are not asked, even when it belongs to another
// registrar. Other boxes gather their children's parts in visiting order.
std::optional<QString> Box::selectedText(const SelectionRegistrar& registrar) const
{
    if (const auto* selectable = dynamic_cast<const Selectable*>(this))
        return selectable->registrar() == &registrar ? selectable->getSelectedContent() : std::nullopt;
    std::optional<QString> text;
    visitChildren([&](Box& child, QPointF) { appendSelectedPart(text, u"\n", child.selectedText(registrar)); });
    return text;
}

std::vector<AccessibleNode> Box::accessibilityNodes() const
{
    std::vector<AccessibleNode> nodes;
    // Offsets add up level by level: a node at (10, 20) in a child placed at (5, 5) comes out at
    // (15, 25).
    visitChildren([&nodes](Box& child, QPointF offset) {
        for (const AccessibleNode& node : child.accessibilityNodes())
            nodes.push_back(node.translated(offset));
    });
    return nodes;
}

AccessibleNode AccessibleNode::translated(QPointF offset) const
{
    AccessibleNode out = *this;
    if (offset.isNull())
        return out;
    // Iteratively, so a deep tree cannot exhaust the stack.
    std::vector<AccessibleNode*> pending{&out};
    while (!pending.empty()) {
        AccessibleNode* node = pending.back();
        pending.pop_back();
        node->rect.translate(offset);
        for (AccessibleNode& child : node->children)
            pending.push_back(&child);
    }
    return out;
}

double Box::minIntrinsicWidth(double, const LayoutContext&) const { return 0; }
double Box::maxIntrinsicWidth(double, const LayoutContext&) const { return 0; }
double Box::minIntrinsicHeight(double, const LayoutContext&) const { return 0; }
double Box::maxIntrinsicHeight(double, const LayoutContext&) const { return 0; }

// The right and bottom edges are outside: in a box 100 wide, x = 99.5 hits and x = 100 does not,
// so boxes side by side do not both claim the shared edge.
bool Box::hitTest(QPointF p) const
{
    return p.x() >= 0 && p.y() >= 0 && p.x() < _size.width() && p.y() < _size.height();
}

void Box::markNeedsLayout()
{
    // Each ancestor is marked, since an unmarked one would return early from layout and never
    // reach this box. The walk does not stop at one already marked, so the root's listener hears
    // of each call.
    for (Box* b = this; b; b = b->_parent) {
        b->_needsLayout = true;
        if (!b->_parent && b->_listener)
            (*b->_listener)(true);
    }
}

void Box::markNeedsPaint()
{
    Box* root = this;
    while (root->_parent)
        root = root->_parent;
    if (root->_listener)
        (*root->_listener)(false);
}

void Box::adopt(Box* child) const
{
    if (child)
        child->_parent = const_cast<Box*>(this);
}

// A child that another box has adopted meanwhile keeps its new parent.
void Box::disown(Box* child) const
{
    if (child && child->_parent == this)
        child->_parent = nullptr;
}

WrapperBox::WrapperBox(BoxPtr child) : _child(std::move(child))
{
    adopt(_child.get());
}

// Frees a long chain of wrappers without recursing once per level. With A holding B holding C, A
// lists B; freeing B only adds C to that list and returns, and A's loop then frees C at the same
// depth.
WrapperBox::~WrapperBox()
{
    // The boxes released while the outermost one frees what it holds wait in its list.
    static thread_local std::vector<BoxPtr>* releasing = nullptr;
    disown(_child.get());
    if (releasing) {
        releasing->push_back(std::move(_child));
        return;
    }
    std::vector<BoxPtr> pending{std::move(_child)};
    releasing = &pending;
    while (!pending.empty()) {
        // Taken off the list before it is freed, because freeing it may add its own child to the
        // same list.
        BoxPtr last = std::move(pending.back());
        pending.pop_back();
        last.reset();
    }
    // The list is local to this call, so the pointer must be cleared before it goes.
    releasing = nullptr;
}

double WrapperBox::minIntrinsicWidth(double h, const LayoutContext& context) const
{
    return _child ? _child->minIntrinsicWidth(h, context) : 0;
}
double WrapperBox::maxIntrinsicWidth(double h, const LayoutContext& context) const
{
    return _child ? _child->maxIntrinsicWidth(h, context) : 0;
}
double WrapperBox::minIntrinsicHeight(double w, const LayoutContext& context) const
{
    return _child ? _child->minIntrinsicHeight(w, context) : 0;
}
double WrapperBox::maxIntrinsicHeight(double w, const LayoutContext& context) const
{
    return _child ? _child->maxIntrinsicHeight(w, context) : 0;
}

std::optional<double> WrapperBox::baseline() const
{
    const std::optional<double> b = _child ? _child->baseline() : std::nullopt;
    // Moved from the child's coordinates to the wrapper's: a baseline of 12 in a child placed 4
    // down is 16 here.
    return b ? std::optional<double>(*b + _at.y()) : std::nullopt;
}

void WrapperBox::paint(QPainter& painter, QPointF offset) const
{
    if (_child)
        _child->paint(painter, offset + _at);
}

void WrapperBox::visitChildren(const ChildVisitor& visit) const
{
    if (_child)
        visit(*_child, _at);
}

// Points come in the wrapper's coordinates and go on in the child's: (30, 30) with the child at
// (10, 10) becomes (20, 20). Nothing is checked against the child's bounds here.
void WrapperBox::hover(QPointF p)
{
    if (_child)
        _child->hover(p - _at);
}
void WrapperBox::hoverExit()
{
    if (_child)
        _child->hoverExit();
}
bool WrapperBox::press(QPointF p) { return _child && _child->press(p - _at); }
std::optional<Qt::CursorShape> WrapperBox::cursor(QPointF p) const
{
    return _child ? _child->cursor(p - _at) : std::nullopt;
}
QString WrapperBox::toolTip(QPointF p) const { return _child ? _child->toolTip(p - _at) : QString(); }
bool WrapperBox::wheel(QPointF p, QPointF delta) { return _child && _child->wheel(p - _at, delta); }

void WrapperBox::layOutOnDemand()
{
    if (_child)
        _child->layOutOnDemand();
}

void WrapperBox::walkAhead()
{
    if (_child)
        _child->walkAhead();
}

void WrapperBox::showRegion(const QRectF& region)
{
    if (_child)
        _child->showRegion(region.translated(-_at));
}

bool WrapperBox::layoutPending(const QDeadlineTimer& deadline) { return _child && _child->layoutPending(deadline); }
bool WrapperBox::hasPendingLayout() const { return _child && _child->hasPendingLayout(); }
double WrapperBox::takeShownShift() { return _child ? _child->takeShownShift() : 0; }

std::optional<double> WrapperBox::estimatedHeight(double width) const
{
    if (!_child)
        return std::nullopt;
    // Takes the room around the child at the last layout to be the same at the new width. A 120 by
    // 60 wrapper with a 100 by 40 child, asked for 220, asks the child for 200 and adds 20 to its
    // height.
    const QSizeF room = size() - _child->size();
    const std::optional<double> inner = _child->estimatedHeight(std::max(0.0, width - room.width()));
    return inner ? std::optional<double>(*inner + room.height()) : std::nullopt;
}

// Without a child the answer is the cautious one, which rules out the width shortcut in
// Box::layout. A subclass that uses the view's width in its own layout cannot rely on this answer.
bool WrapperBox::readsViewWidth() const { return !_child || _child->readsViewWidth(); }

TextScalingBox::TextScalingBox(BoxPtr child, std::optional<double> scale) : WrapperBox(std::move(child)), _scale(scale) {}

TextScalingBox::Inner TextScalingBox::inner(const LayoutContext& context) const
{
    // With no scale of its own, or the one already in force, the context is passed on as it is, so
    // the child can still recognise its parent's by address.
    if (!_scale || *_scale == context.textScale)
        return Inner(context, nullptr);
    return Inner(context, sharedContextAtScale(context, *_scale));
}

QSizeF TextScalingBox::dryLayout(const BoxConstraints& c, const LayoutContext& context) const
{
    // Measures in the same inner context as performLayout, so both see one text scale. Unlike the
    // plain wrapper's methods, these need a child.
    return _child->dryLayout(c, inner(context));
}
double TextScalingBox::minIntrinsicWidth(double h, const LayoutContext& context) const { return _child->minIntrinsicWidth(h, inner(context)); }
double TextScalingBox::maxIntrinsicWidth(double h, const LayoutContext& context) const { return _child->maxIntrinsicWidth(h, inner(context)); }
double TextScalingBox::minIntrinsicHeight(double w, const LayoutContext& context) const { return _child->minIntrinsicHeight(w, inner(context)); }
double TextScalingBox::maxIntrinsicHeight(double w, const LayoutContext& context) const { return _child->maxIntrinsicHeight(w, inner(context)); }

QSizeF TextScalingBox::performLayout(const BoxConstraints& c, const LayoutContext& context)
{
    _child->layout(c, inner(context));
    return _child->size();
}

} // namespace boxes
