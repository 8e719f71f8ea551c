// Hit testing: item bounds, selection units, selected spans and the parts tree, all walked
// with explicit stacks (trees nest tens of thousands of levels deep).
#include "orin_latex/src/layout/hit_test.h"

#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/layout/engine.h"

#include <QtCore/QHash>

#include <algorithm>

namespace orin {
namespace {

// Both ends count as inside, so a node spanning [3, 7) takes [4, 7) and also an empty item at 7,
// but not [6, 8).
bool belongsTo(const SourceSpan& item, const SourceSpan& node)
{
    // Without this case an empty node at 5 would pass the containment test only through equal
    // ends; it is spelled out so that only an empty item at exactly 5 matches.
    if (node.isEmpty())
        return item.isEmpty() && item.start == node.start;
    return node.start <= item.start && item.end <= node.end;
}

// Starting from the default EmRect, the first point replaces all four infinities, so no flag for
// "nothing seen yet" is needed.
void widen(EmRect& r, double x, double y)
{
    r.left = std::min(r.left, x);
    r.top = std::min(r.top, y);
    r.right = std::max(r.right, x);
    r.bottom = std::max(r.bottom, y);
}

bool isUnbracedRow(const MathNode& node)
{
    const auto* row = node.as<RowNode>();
    return row && !row->braced();
}

// The nodes with unbraced rows replaced by their children, recursively, in order.
NodeList flattened(const NodeList& nodes)
{
    NodeList out;
    std::vector<const NodePtr*> stack;
    // Pushed last to first, so that nodes pop in their original order. The stack holds addresses
    // of list elements, which stay valid only while the lists they lie in are alive and unchanged.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        stack.push_back(&*it);
    while (!stack.empty()) {
        const NodePtr& n = *stack.back();
        stack.pop_back();
        // Null entries are dropped here, which lets firstOwners dereference each node of the
        // result unchecked.
        if (!n)
            continue;
        if (isUnbracedRow(*n)) {
            const NodeList& children = n->as<RowNode>()->nodes();
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                stack.push_back(&*it);
        } else {
            out.append(n);
        }
    }
    return out;
}

// The parts a container's atoms are walked in; none for an atom (braced rows are walked
// as containers of their children by the caller).
std::optional<NodeList> containerParts(const MathNode& node)
{
    // Entries are handed on as they are, null ones included; deepSelectionUnits skips those. A
    // kind not handled here, such as a colour wrapper, yields nullopt and so counts as one atom.
    if (const auto* lr = node.as<LeftRightNode>())
        return NodeList{lr->body()};
    if (const auto* root = node.as<SqrtNode>())
        return NodeList{root->index(), root->body()};
    if (const auto* scripts = node.as<ScriptsNode>())
        return NodeList{scripts->base(), scripts->sub(), scripts->sup()};
    if (const auto* frac = node.as<FracNode>())
        return NodeList{frac->numerator(), frac->denominator()};
    return std::nullopt;
}

// One ancestor chain entry: a node and the index of its parent entry (-1 at the top).
struct ChainEntry {
    NodePtr node;
    int parent;
};

// Climbs the parent links from `last` to -1, which gives the ancestors innermost first, then
// reverses them and adds the node. With entries {frac, -1} and {row, 0}, `last` = 1 yields frac,
// row, node. `last` = -1 yields the node alone, so the path is never empty.
NodeList pathOf(const std::vector<ChainEntry>& chain, int last, const NodePtr& node)
{
    NodeList path;
    for (int i = last; i >= 0; i = chain[size_t(i)].parent)
        path.append(chain[size_t(i)].node);
    std::reverse(path.begin(), path.end());
    path.append(node);
    return path;
}

// Finds the direct child that holds the descendant by comparing spans, since paths leave out the
// rows in between. The first match wins, and nullopt means that no child's span holds it.
std::optional<NodePtr> rowOf(const MathNode& parent, const MathNode& descendant)
{
    for (const NodePtr& child : parent.children()) {
        if (child && belongsTo(descendant.span(), child->span()))
            return child;
    }
    return std::nullopt;
}

// Kinds that only change how their content is set; mathParts replaces the lone child part of such
// a node by that child's own children.
bool isWrapper(NodeKind kind)
{
    return kind == NodeKind::html || kind == NodeKind::atomClass || kind == NodeKind::textGroup ||
           kind == NodeKind::color || kind == NodeKind::font || kind == NodeKind::style;
}

}  // namespace

MathPart::~MathPart()
{
    // Each part's children are moved to `pending` before the part itself dies. What its destructor
    // then meets are moved-from shells with empty lists, so the nesting of destructor calls stays
    // constant however deep the tree is.
    std::vector<MathPart> pending = std::move(children);
    while (!pending.empty()) {
        MathPart last = std::move(pending.back());
        pending.pop_back();
        for (MathPart& child : last.children)
            pending.push_back(std::move(child));
    }
}

EmRect EmRect::united(const EmRect& o) const
{
    return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
}

QString EmRect::toString() const
{
    return QStringLiteral("EmRect(%1, %2, %3, %4)")
        .arg(lengthText(left), lengthText(top), lengthText(right), lengthText(bottom));
}

// Commands without a point of their own add nothing, and a path with no points gives the default
// EmRect, which is neutral in united().
EmRect pathBounds(const QList<PathCommand>& commands)
{
    EmRect r;
    for (const PathCommand& command : commands) {
        if (const auto* m = std::get_if<MoveTo>(&command))
            widen(r, m->x, m->y);
        else if (const auto* l = std::get_if<LineTo>(&command))
            widen(r, l->x, l->y);
        else if (const auto* q = std::get_if<QuadTo>(&command))
            widen(r, q->x, q->y);
        else if (const auto* c = std::get_if<CubicTo>(&command))
            widen(r, c->x, c->y);
    }
    return r;
}

EmRect itemBounds(const DisplayItem& item)
{
    return std::visit(
        [](const auto& s) -> EmRect {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, GlyphItem>) {
                // With no font there are no metrics, so the neutral rectangle leaves the owner's
                // union as it was.
                if (!s.font)
                    return EmRect();
                const GlyphMetrics& m = s.font->metrics(s.glyph);
                const double adv = m.advance * s.size;
                // A flipped glyph is mirrored within its advance, x becoming adv - x, so the ink
                // edges swap roles. With size 1, advance 0.5 and ink from 0.1 to 0.6, the flipped
                // ink runs from -0.1 to 0.4.
                const double l = s.flip ? adv - m.inkRight * s.size : m.inkLeft * s.size;
                const double r = s.flip ? adv - m.inkLeft * s.size : m.inkRight * s.size;
                // The box covers both the advance and any ink that sticks out of it. For the same
                // glyph that is 0 to 0.6 unflipped and -0.1 to 0.5 flipped.
                return {s.x + std::min(l, 0.0), s.y - m.height * s.size, s.x + std::max(adv, r), s.y + m.depth * s.size};
            } else if constexpr (std::is_same_v<T, TextItem>) {
                // Text is not measured vertically: the box takes three quarters of the size above
                // the baseline and one quarter below. Size 2 at y = 5 gives 3.5 to 5.5.
                return {s.x, s.y - 0.75 * s.size, s.x + s.width, s.y + 0.25 * s.size};
            } else if constexpr (std::is_same_v<T, PathItem>) {
                return pathBounds(s.commands);
            } else if constexpr (std::is_same_v<T, LineItem>) {
                // Half the thickness is added on all four sides, past the end points too, so the
                // end points may come in either order and a horizontal or vertical line still has
                // an area.
                const double t = s.thickness / 2;
                return {std::min(s.x1, s.x2) - t, std::min(s.y1, s.y2) - t, std::max(s.x1, s.x2) + t,
                        std::max(s.y1, s.y2) + t};
            } else {
                // Any other shape has to offer x, y, width and height with y as its top edge; a
                // new shape without these members fails to compile here.
                return {s.x, s.y, s.x + s.width, s.y + s.height};
            }
        },
        item.shape);
}

namespace {

// For each item, the first of the nodes (in their order) whose span it belongs to, or -1: the
// nodes and the items are swept by the start of their spans, and a tree of the smallest node
// index by span end answers "the first node starting at or before the item and ending at or
// after it" for each item in log time.
std::vector<int> firstOwners(const NodeList& nodes, const ItemVector& items)
{
    const int n = int(nodes.size());
    std::vector<int> owners(items.size(), -1);
    QHash<int64_t, int> emptyAt;  // the first node with an empty span at each offset
    std::vector<int> order;       // the nodes with a span, by their start
    std::vector<int64_t> ends;
    for (int i = 0; i < n; ++i) {
        const SourceSpan& span = nodes[i]->span();
        if (span.isEmpty()) {
            // `i` only grows, so the minimum keeps the node already stored when several empty
            // nodes share an offset.
            emptyAt.insert(span.start, std::min(emptyAt.value(span.start, i), i));
        } else {
            order.push_back(i);
            ends.push_back(span.end);
        }
    }
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return nodes[a]->span().start < nodes[b]->span().start; });
    // A Fenwick tree over the ends from the largest down, holding the smallest node index.
    const int slots = int(ends.size());
    // `n` stands for "no node" and loses each comparison with a real index. Slot 0 stays unused
    // because the tree's index steps need 1-based slots.
    std::vector<int> least(size_t(slots) + 1, n);
    // With ends {3, 5, 9}, end 9 gets slot 1, 5 gets slot 2 and 3 gets slot 3. A prefix of slots
    // is then "all ends from some value up", the only kind of range a Fenwick tree can answer a
    // minimum for directly.
    auto slotOf = [&](int64_t end) {  // 1-based, the largest end first
        return slots - int(std::lower_bound(ends.begin(), ends.end(), end) - ends.begin());
    };
    std::vector<size_t> byStart(items.size());
    for (size_t k = 0; k < items.size(); ++k)
        byStart[k] = k;
    std::stable_sort(byStart.begin(), byStart.end(),
                     [&](size_t a, size_t b) { return items[a].info.span.start < items[b].info.span.start; });
    size_t next = 0;
    for (size_t k : byStart) {
        const SourceSpan& item = items[k].info.span;
        // Items come by ascending start, so `next` never moves back and each node enters the tree
        // once. At the query below, the tree holds just the nodes that start at or before this
        // item.
        for (; next < order.size() && nodes[order[next]]->span().start <= item.start; ++next) {
            for (int slot = slotOf(nodes[order[next]]->span().end); slot <= slots; slot += slot & -slot)
                least[size_t(slot)] = std::min(least[size_t(slot)], order[next]);
        }
        int found = n;
        // Ends at or after the item's end: the slots up to that of the first end not below it.
        const auto firstEnd = std::lower_bound(ends.begin(), ends.end(), item.end);
        // For ends {3, 5, 9} and an item ending at 4, the first end not below it has index 1, so
        // slots 1 to 2 (ends 9 and 5) are searched. An item ending past every node starts at slot
        // 0, and the loop finds nothing.
        for (int slot = slots - int(firstEnd - ends.begin()); slot > 0; slot -= slot & -slot)
            found = std::min(found, least[size_t(slot)]);
        // Empty nodes are not in the tree, so they are looked up by offset. They compete with the
        // spanning nodes by index alone, and a non-empty item never reaches them.
        if (item.isEmpty())
            found = std::min(found, emptyAt.value(item.start, n));
        owners[k] = found < n ? found : -1;
    }
    return owners;
}

}  // namespace

std::vector<SelectionUnit> selectionUnits(const ParseResult& result, const MathLayout& layout)
{
    const RowPtr& root = result.root();
    // A braced root is a single candidate, which makes the whole formula one unit.
    const NodeList candidates = root->braced() ? NodeList{root} : flattened(root->nodes());
    std::vector<std::optional<EmRect>> bounds(size_t(candidates.size()));
    const ItemVector& items = *layout.items();
    const std::vector<int> owners = firstOwners(candidates, items);
    for (size_t k = 0; k < items.size(); ++k) {
        // The optional records that an item arrived, which is what decides below whether the
        // candidate becomes a unit.
        if (const int i = owners[k]; i >= 0)
            bounds[size_t(i)] = bounds[size_t(i)].value_or(EmRect()).united(itemBounds(items[k]));
    }
    std::vector<SelectionUnit> units;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        // The path stays empty, which selectedSpan takes as the sign of a top-level unit.
        if (bounds[size_t(i)])
            units.push_back({candidates[i], *bounds[size_t(i)], {}});
    }
    return units;
}

std::vector<SelectionUnit> deepSelectionUnits(const ParseResult& result, const MathLayout& layout)
{
    struct Atom {
        NodePtr node;
        int chain;
    };
    struct Pending {
        NodePtr node;
        int chain;
    };
    // Entries are only appended, so an index held as a parent stays valid, and atoms with common
    // ancestors share the same entries.
    std::vector<ChainEntry> chain;
    std::vector<Atom> atoms;
    std::vector<Pending> stack;
    // Reverse order makes the first node pop first. Nulls are left out because the loop
    // dereferences whatever it pops.
    const auto pushChildren = [&stack](const NodeList& nodes, int at) {
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
            if (*it)
                stack.push_back({*it, at});
        }
    };
    // The walk starts below the root, so the root itself appears in no path, even when it is
    // braced.
    pushChildren(result.root()->nodes(), -1);
    while (!stack.empty()) {
        const Pending p = std::move(stack.back());
        stack.pop_back();
        // An unbraced row leaves no trace: its children keep the row's own parent entry.
        if (isUnbracedRow(*p.node)) {
            pushChildren(p.node->as<RowNode>()->nodes(), p.chain);
            continue;
        }
        if (const auto* row = p.node->as<RowNode>()) {  // braced: a container of its children
            chain.push_back({p.node, p.chain});
            pushChildren(row->nodes(), int(chain.size()) - 1);
            continue;
        }
        const std::optional<NodeList> parts = containerParts(*p.node);
        if (!parts) {
            atoms.push_back({p.node, p.chain});
            continue;
        }
        chain.push_back({p.node, p.chain});
        const int at = int(chain.size()) - 1;
        for (auto it = parts->rbegin(); it != parts->rend(); ++it) {
            if (!*it)
                continue;
            // A row that is itself a part is skipped, braced or not, so its atoms hang directly
            // below the construct: an atom x in a numerator row has the path frac, x. selectedSpan
            // uses rowOf to tell the parts apart again.
            if (const auto* row = (*it)->as<RowNode>())
                pushChildren(row->nodes(), at);
            else
                stack.push_back({*it, at});
        }
    }
    // The search below needs ascending starts, and tree order does not ensure them: scripts are
    // walked as base, sub, sup however the source orders them.
    std::stable_sort(atoms.begin(), atoms.end(),
                     [](const Atom& a, const Atom& b) { return a.node->span().start < b.node->span().start; });

    std::vector<std::optional<EmRect>> bounds(atoms.size());
    for (const DisplayItem& item : *layout.items()) {
        const SourceSpan& span = item.info.span;
        // Atoms starting after the item cannot hold it; the last one before that does.
        auto it = std::upper_bound(atoms.begin(), atoms.end(), span.start,
                                   [](int64_t start, const Atom& a) { return start < a.node->span().start; });
        // Walks back to the nearest atom that also reaches the item's end, unlike firstOwners,
        // which prefers the earliest node. With atoms starting at 0, 2 and 5, an item starting at
        // 3 tries 2, then 0. An item wider than each atom, such as one spanning a whole fraction,
        // finds no holder and is left out.
        while (it != atoms.begin()) {
            --it;
            if (belongsTo(span, it->node->span())) {
                auto& b = bounds[size_t(it - atoms.begin())];
                b = b.value_or(EmRect()).united(itemBounds(item));
                break;
            }
        }
    }
    std::vector<SelectionUnit> units;
    for (size_t i = 0; i < atoms.size(); ++i) {
        if (bounds[i])
            units.push_back({atoms[i].node, *bounds[i], pathOf(chain, atoms[i].chain, atoms[i].node)});
    }
    return units;
}

SourceSpan selectedSpan(const std::vector<SelectionUnit>& units, size_t i, size_t j)
{
    // Nothing is checked here: i >= j or j > units.size() would read the wrong units or leave the
    // vector.
    const SelectionUnit& first = units[i];
    const SelectionUnit& last = units[j - 1];
    const NodeList& a = first.path;
    const NodeList& b = last.path;
    if (a.isEmpty() || b.isEmpty())
        return first.node->span().cover(last.node->span());
    qsizetype k = 0;
    // Stopping one short of either end keeps a[k] and b[k] valid, even when both paths are the
    // same; k then rests on the unit's own node.
    while (k < a.size() - 1 && k < b.size() - 1 && a[k] == b[k])
        ++k;
    // a[k - 1] is the innermost shared ancestor. Say it spans [0, 12) with children [5, 8) and [9,
    // 12): ends at [5, 6) and [10, 11) lie in different children and give [0, 12), while [5, 6)
    // and [7, 8) share one and give [5, 8).
    if (k > 0) {
        const MathNode& parent = *a[k - 1];
        if (rowOf(parent, *a[k]) != rowOf(parent, *b[k]))
            return parent.span();
    }
    // At k = 0 there is no shared ancestor, so the outermost constructs are covered whole: an atom
    // inside a fraction together with a later top-level atom selects the entire fraction.
    return a[k]->span().cover(b[k]->span());
}

std::vector<MathPart> mathParts(const ParseResult& result)
{
    // One open part: its children so far, the nodes still to turn into parts, and whether
    // a lone child part hands over its children (wrappers).
    struct Frame {
        MathPart part;
        NodeList pending;
        qsizetype next = 0;
        bool wrapper = false;
    };
    std::vector<Frame> stack;
    // The bottom frame has no node; it gathers the top-level parts and is never popped, so the
    // loop ends once its pending list is used up.
    stack.push_back({MathPart(), flattened(result.root()->nodes()), 0, false});
    while (true) {
        Frame& top = stack.back();
        if (top.next == top.pending.size()) {
            if (stack.size() == 1)
                break;
            Frame done = std::move(top);
            stack.pop_back();
            if (done.wrapper && done.part.children.size() == 1) {
                // The list goes through a local because its owner is an element of the vector
                // being assigned; moving it straight across could destroy the source during the
                // assignment.
                std::vector<MathPart> grandchildren = std::move(done.part.children.front().children);
                done.part.children = std::move(grandchildren);
            }
            stack.back().part.children.push_back(std::move(done.part));
            continue;
        }
        // The node is copied and `next` advanced first, because the push at the end of the loop
        // may reallocate the stack and leave `top` dangling.
        NodePtr node = top.pending[top.next++];
        if (!node)
            continue;
        const NodeKind kind = node->nodeKind();
        if (kind == NodeKind::breakPenalty || kind == NodeKind::lineBreak || kind == NodeKind::space)
            continue;
        // Rows around a single node are peeled off, braced ones too, so the part shows the content
        // and not its grouping. A null only child stops the peeling.
        while (const auto* row = node->as<RowNode>()) {
            if (row->nodes().size() != 1 || !row->nodes().front())
                break;
            node = row->nodes().front();
        }
        if (node->as<TextNode>() || node->as<SymbolNode>()) {
            top.part.children.push_back({node, {}});
            continue;
        }
        const auto* row = node->as<RowNode>();
        if (row && row->nodes().isEmpty())
            continue;
        // The size counts the bottom frame, so at most kMaxDepth parts are open at once.
        if (int(stack.size()) > LayoutEngine::kMaxDepth) {
            top.part.children.push_back({node, {}});  // at the cap: no children
            continue;
        }
        NodeList pending = row ? flattened(row->nodes()) : node->children();
        const bool wrapper = !row && isWrapper(node->nodeKind());
        stack.push_back({MathPart{node, {}}, std::move(pending), 0, wrapper});
    }
    // The explicit move is required: a member of a vector element is not moved implicitly on
    // return, and MathPart cannot be copied.
    return std::move(stack.front().part.children);
}

}  // namespace orin
