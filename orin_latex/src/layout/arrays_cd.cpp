// LayoutEngine: amscd diagrams. Object rows hold objects in the even columns and horizontal
// arrows in the odd ones; arrow rows hold vertical arrows under the objects. Every slot is
// centred in its column on its row's baseline, and the diagram's middle sits on the axis.
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/layout/engine.h"
#include "orin_latex/src/layout/engine_guards.h"

#include <algorithm>

namespace orin {
namespace arrays_cd_detail {

// Lays a commutative diagram out in passes over one grid of slots. _cd first rebuilds the rows so
// that objects and vertical arrows share the even columns, then measures the objects, widens the
// columns that hold horizontal arrows, and places the rows downward from y 0. _cdArrow builds the
// arrows during placement, because their length depends on the finished column width or row
// height. At the end the entries move from coordinates based on the diagram's top to ones based on
// its baseline. An arrow whose direction is in neither list here gets an empty box.
bool isHorizontal(const QString& dir) { return dir == u"right" || dir == u"left" || dir == u"equals"; }
bool isVertical(const QString& dir) { return dir == u"up" || dir == u"down" || dir == u"vequals"; }

// Null stands for an empty slot as well as for an object, so code that needs an object also tests
// the slot itself.
const CdArrowNode* arrowOf(const NodePtr& node) { return node ? node->as<CdArrowNode>() : nullptr; }

}  // namespace arrays_cd_detail

using namespace arrays_cd_detail;

Box LayoutEngine::_cd(const ArrayNode& node, const LayoutContext& ctx)
{
    const LayoutContext C = ctx.withStyle(MathStyle::text, false);
    const double u = C.scale();
    // The grid: an arrow row keeps its arrows only, each under its object.
    std::vector<NodeList> grid;
    for (const ArrayRow& r : node.rows()) {
        const bool arrows = std::any_of(r.cells.begin(), r.cells.end(), [](const NodePtr& cell) {
            const CdArrowNode* a = arrowOf(cell);
            return a && isVertical(a->dir());
        });
        if (!arrows) {
            grid.push_back(r.cells);
            continue;
        }
        NodeList slots;
        for (const NodePtr& cell : r.cells) {
            if (!arrowOf(cell))
                continue;
            // The null between two arrows keeps the odd columns free: three arrows become five
            // slots, with the arrows in columns 0, 2 and 4.
            if (!slots.isEmpty())
                slots.append(nullptr);
            slots.append(cell);
        }
        grid.push_back(std::move(slots));
    }
    int n = 0;
    for (const NodeList& slots : grid)
        n = std::max(n, int(slots.size()));

    std::vector<std::vector<std::optional<Box>>> boxes(grid.size());
    std::vector<double> W(n, 0);
    for (size_t m = 0; m < grid.size(); ++m) {
        for (int j = 0; j < int(grid[m].size()); ++j) {
            const NodePtr& slot = grid[m][j];
            // Arrows and empty slots leave an empty entry, so boxes keeps the same indices as
            // grid.
            std::optional<Box> box;
            if (slot && !arrowOf(slot)) {
                box = nodeBox(*slot, C);
                W[j] = std::max(W[j], box->width());
            }
            boxes[m].push_back(box);
        }
    }
    // An arrow column includes 1 u of space around its arrow: with nothing measured in it yet, it
    // becomes 3 u + 1 u = 4 u wide, and the arrow later gets W[j] - u = 3 u.
    for (int j = 1; j < n; j += 2)
        W[j] = std::max(W[j], 3 * u) + u;
    const LayoutContext above = C.withStyle(MathStyle::script, false);
    const LayoutContext below = C.withStyle(MathStyle::script, true);
    for (const NodeList& slots : grid) {
        for (int j = 0; j < int(slots.size()); ++j) {
            const CdArrowNode* a = arrowOf(slots[j]);
            if (!a || !isHorizontal(a->dir()))
                continue;
            const double wa = a->a() ? nodeBox(*a->a(), above).width() : 0;
            const double wb = a->b() ? nodeBox(*a->b(), below).width() : 0;
            // The 1.7 u is that 1 u of space plus 0.7 u by which the arrow outruns its wider
            // label: a 5 u label gives a 6.7 u column and a 5.7 u arrow.
            W[j] = std::max(W[j], std::max(wa, wb) + 1.7 * u);
        }
    }
    std::vector<double> X(n, 0);
    double width = 0;
    for (int j = 0; j < n; ++j) {
        X[j] = width;
        width += W[j];
    }

    std::vector<PlacedBox> entries;
    double y = 0;
    for (size_t m = 0; m < grid.size(); ++m) {
        const NodeList& slots = grid[m];
        const bool arrowRow = std::any_of(slots.begin(), slots.end(), [](const NodePtr& slot) {
            const CdArrowNode* a = arrowOf(slot);
            return a && !isHorizontal(a->dir());
        });
        // These are minimum sizes. A row of vertical arrows starts at 1.5 u + 0.8 u = 2.3 u, which
        // is also the length handed to its arrows; an object row starts at 1.2 u and grows with
        // its tallest and deepest objects.
        double hm = arrowRow ? 1.5 * u : 0.84 * u;
        double dm = arrowRow ? 0.8 * u : 0.36 * u;
        for (const std::optional<Box>& box : boxes[m]) {
            if (box) {
                hm = std::max(hm, box->height());
                dm = std::max(dm, box->depth());
            }
        }
        y += hm;
        for (int j = 0; j < int(slots.size()); ++j) {
            std::optional<Box> box = boxes[m][j];
            if (const CdArrowNode* a = arrowOf(slots[j]))
                box = _cdArrow(*a, C, arrowRow ? hm + dm : W[j] - u);
            if (box)
                entries.push_back({*box, y, X[j] + (W[j] - box->width()) / 2});
        }
        // Each row is followed by a 0.3 u gap, so total takes the last one off again.
        y += dm + 0.3 * u;
    }
    const double axis = ctx.c(MathConstant::axisHeight);
    const double total = y - 0.3 * u;
    // Puts the middle of the diagram on the axis: with total 5 and axis 0.25 the height is 2.75
    // and the depth 2.25, so the middle lies 0.25 above the baseline.
    const double height = total / 2 + axis;
    // Labels wider than their column or taller than their row stick out of the grid: the
    // box grows to take them in, the grid moving right by what sticks out on the left.
    double left = 0;
    double right = width;
    for (const PlacedBox& e : entries) {
        // A box wider than its column gets a negative offset when it is in the first one: 3 wide
        // in a column of 1 gives dx -1, and the whole grid then moves right by 1.
        left = std::min(left, e.dx);
        right = std::max(right, e.dx + e.box.width());
    }
    for (PlacedBox& e : entries) {
        e.dy -= height;
        e.dx -= left;
    }
    const Box diagram = Box::vbox(entries, right - left);
    // withSize takes the depth first and the height second.
    return diagram.withSize(std::max(total - height, diagram.depth()), std::max(height, diagram.height()))
        .decorate(std::nullopt, C.color);
}

Box LayoutEngine::_cdArrow(const CdArrowNode& node, const LayoutContext& ctx, double length)
{
    const QString& dir = node.dir();
    if (!isHorizontal(dir) && !isVertical(dir))
        return Box();
    const bool small = ctx.style == MathStyle::script || ctx.style == MathStyle::scriptScript;
    const LayoutContext labelContext = ctx.withStyle(small ? MathStyle::scriptScript : MathStyle::script, false);
    std::optional<Box> a, b;
    if (node.a())
        a = nodeBox(*node.a(), labelContext);
    if (node.b())
        b = nodeBox(*node.b(), ctx.sub());
    const ItemInfo i = info(node);
    // For a horizontal arrow length is the arrow's own length, a goes above it and b below; for a
    // vertical one length is the full row height, a goes left and b right.
    if (isHorizontal(dir)) {
        const QString shape = dir == u"right" ? QStringLiteral("\u2192") : dir == u"left" ? QStringLiteral("\u2190")
                                                                                       : QStringLiteral("=");
        return _stackArrow(_arrowShape(shape, ctx, i, length), a, b, ctx);
    }
    const char32_t cp = dir == u"up" ? 0x2191 : dir == u"down" ? 0x2193 : 0x2016;
    Box arrow;
    // Without a glyph the arrow stays an empty box and the labels are still placed. The factor 0.9
    // keeps the arrow clear of the rows around it: a 2.3 u row asks for 2.07 u.
    if (const int glyph = _font->glyph(cp))
        arrow = _stretcher.vertical(glyph, i, 0.9 * length, ctx.scale());
    arrow = _centerOnAxis(arrow, ctx).decorate(std::nullopt, ctx.color);
    const double g = 0.15 * ctx.scale();
    const double axis = ctx.c(MathConstant::axisHeight);
    // Moves the label's own middle onto the axis: height 0.5 and depth 0.1 have their middle at
    // 0.2, so an axis of 0.25 raises the label by 0.05.
    const auto centred = [axis](const Box& label) { return label.raise(axis - (label.height() - label.depth()) / 2); };
    std::vector<Box> parts;
    if (a) {
        parts.push_back(centred(*a));
        parts.emplace_back(g, 0, 0);
    }
    parts.push_back(arrow);
    if (b) {
        parts.emplace_back(g, 0, 0);
        parts.push_back(centred(*b));
    }
    // Pads the lighter side so that the arrow sits in the middle of the box. _cd centres the box
    // by its width, and without the padding a one-sided label would push the arrow off its
    // column's centre.
    const double e = (a ? a->width() + g : 0) - (b ? b->width() + g : 0);
    if (e > 0)
        parts.emplace_back(e, 0, 0);
    else if (e < 0)
        parts.insert(parts.begin(), Box(-e, 0, 0));
    return Box::hbox(parts);
}

}  // namespace orin
