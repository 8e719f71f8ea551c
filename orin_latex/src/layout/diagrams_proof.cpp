// LayoutEngine: bussproofs proof trees. Every step stands over its premises with an
// inference line covering the premises' conclusions and its own; labels sit beside the line.
// A tree's parts are kept as one box with the bounds of its parts, so moving a subtree under
// its parent costs nothing per part.
#include "orin_latex/src/layout/diagrams_geometry.h"
#include "orin_latex/src/layout/engine.h"
#include "orin_latex/src/layout/engine_guards.h"

#include <algorithm>

namespace orin {

// One laid-out step with its premises: the parts in tree coordinates (origin at the root
// conclusion's baseline) and the extents its parent places it by.
struct LayoutEngine::ProofLayout {
    // A finished subtree is a single box, so a parent places it with one offset however many parts
    // it holds.
    Box parts;
    // Bounds of what is drawn in `parts`, with y downward. They can differ from left and right,
    // which also take in the blank margin beside a conclusion.
    double partsLeft = 0, partsRight = 0, partsTop = 0, partsBottom = 0;
    double left = 0, right = 0, height = 0, depth = 0;
    // lineLeft and lineRight span this conclusion plus its margins, not its own inference line or
    // labels; the parent's line must cover them. anchor is the x that a lone premise shares with
    // the conclusion it leads to.
    double lineLeft = 0, lineRight = 0, anchor = 0, rootHeight = 0;

    void shift(double dx)
    {
        // Wraps the parts in one more box with an offset. Each horizontal field must move by the
        // same dx, or the extents no longer match the drawing; vertical ones are unaffected.
        parts = Box::vbox({{parts, 0, dx}});
        partsLeft += dx;
        partsRight += dx;
        left += dx;
        right += dx;
        lineLeft += dx;
        lineRight += dx;
        anchor += dx;
    }
};

// What every step of one tree shares.
struct LayoutEngine::ProofFrame {
    LayoutContext c;
    double e = 1;
    bool rootAtTop = false;
    ItemInfo info;
};

namespace diagrams_proof_detail {

using namespace diagram_geometry;

constexpr double kMargin = 0.4;
constexpr double kTreeGap = 1.4454;
constexpr double kBandGap = 0.2;
constexpr double kLabelGap = 0.3;

}  // namespace diagrams_proof_detail

using namespace diagrams_proof_detail;

Box LayoutEngine::_proofTree(const ProofTreeNode& node, const LayoutContext& ctx)
{
    // The code below reads trees.front() and trees.back(), so a node without steps has to leave
    // here.
    if (node.steps().isEmpty())
        return Box();
    ProofFrame frame;
    frame.c = ctx.withStyle(MathStyle::text, false);
    frame.e = frame.c.scale();
    frame.rootAtTop = node.rootAtTop();
    frame.info = info(node);
    std::vector<ProofLayout> trees;
    for (const ProofStep& step : node.steps())
        trees.push_back(_proofStep(step, frame));
    double x = 0;
    for (ProofLayout& tree : trees) {
        // Puts the tree's left extent at x, labels included, so the gap to the next tree is
        // measured between outermost extents.
        tree.shift(x - tree.left);
        x = tree.right + kTreeGap * frame.e;
    }
    double minX = trees.front().left, maxX = trees.back().right, minY = 0, maxY = 0;
    std::vector<PlacedBox> entries;
    for (const ProofLayout& tree : trees) {
        minX = std::min(minX, tree.partsLeft);
        maxX = std::max(maxX, tree.partsRight);
        minY = std::min(minY, tree.partsTop);
        maxY = std::max(maxY, tree.partsBottom);
        entries.push_back({tree.parts, 0, -minX});
    }
    // A later tree can lower minX, so the offsets pushed above are provisional. All trees need the
    // same final offset to keep their spacing.
    for (PlacedBox& entry : entries)
        entry.dx = -minX;
    return Box::vbox(entries, maxX - minX).withSize(maxY, -minY).withItalic(0).decorate(std::nullopt, frame.c.color);
}

// Recursion stays lean: one frame per premise level, the step's own layout in _proofJoin.
LayoutEngine::ProofLayout LayoutEngine::_proofStep(const ProofStep& step, const ProofFrame& frame)
{
    DepthGuard depth(*this, step.conclusion ? step.conclusion->span() : SourceSpan());
    std::vector<ProofLayout> premises;
    premises.reserve(step.premises.size());
    // Premises are laid out before their conclusion because _proofJoin derives its position from
    // their finished extents.
    for (const ProofStep& premise : step.premises)
        premises.push_back(_proofStep(premise, frame));
    return _proofJoin(step, frame, premises);
}

// Staying out of line keeps these many locals out of the frame that _proofStep repeats for each
// premise level. The premises are shifted in place.
[[gnu::noinline]] LayoutEngine::ProofLayout LayoutEngine::_proofJoin(const ProofStep& step, const ProofFrame& frame,
                                                                     std::vector<ProofLayout>& premises)
{
    const double e = frame.e;
    Box conclusion = step.conclusion ? nodeBox(*step.conclusion, frame.c) : Box();
    // b is the anchor measured from the conclusion's left edge: its middle, or the seam after
    // `before` when the conclusion comes in two halves.
    double b = conclusion.width() / 2;
    if (step.before) {
        const Box before = nodeBox(*step.before, frame.c);
        b = before.width();
        conclusion = Box::hbox({before, conclusion});
    }
    const double cw = conclusion.width();
    ProofLayout tree;
    // A leaf has no line. Its origin is the conclusion's left edge, and 0.4 em of margin on both
    // sides makes a later line overhang the text.
    if (premises.empty()) {
        tree.parts = conclusion;
        tree.partsLeft = 0;
        tree.partsRight = cw;
        tree.partsTop = -conclusion.height();
        tree.partsBottom = conclusion.depth();
        tree.left = tree.lineLeft = -kMargin * e;
        tree.right = tree.lineRight = cw + kMargin * e;
        tree.height = conclusion.height();
        tree.depth = conclusion.depth();
        tree.anchor = b;
        tree.rootHeight = conclusion.height();
        return tree;
    }
    double x = 0;
    for (ProofLayout& p : premises) {
        // Lines the premises up from x = 0 by their outer extents, so labels of neighbouring
        // subtrees keep clear of each other.
        p.shift(x - p.left);
        x = p.right + kTreeGap * e;
    }
    const double L = premises.front().lineLeft;
    const double R = premises.back().lineRight;
    // g is the conclusion's left edge. A lone premise puts anchor over anchor; several centre the
    // conclusion on the span of their conclusions. At e = 1, a leaf 3 wide has its anchor at 1.9
    // after the shift, so a conclusion 2 wide starts at 0.9 and the line runs from 0 to 3.8.
    const double g = premises.size() == 1 ? premises.front().anchor - b : (L + R) / 2 - cw / 2;
    const double lineLeft = std::min(L, g - kMargin * e);
    const double lineRight = std::max(R, g + cw + kMargin * e);
    const double t = _thick(0.04 * e);
    // o is the height reserved for the line band: one line, two lines whose tops are 0.2 em apart,
    // or a bare 0.1 em when no line is drawn.
    const double o = step.rule == ProofRule::single ? t : step.rule == ProofRule::double_ ? t + 0.2 * e : 0.1 * e;
    double delta, Y;
    if (!frame.rootAtTop) {
        double P = 0;
        for (const ProofLayout& p : premises)
            P = std::max(P, p.depth);
        // delta is how far the premises' baseline lies above the conclusion's, and Y is the top of
        // the line band. With e = 1, P = 0.2, o = 0.04 and a conclusion 0.7 high, delta is 1.34
        // and Y is -0.94, leaving 0.2 on both sides of the band.
        delta = P + kBandGap * e + o + kBandGap * e + conclusion.height();
        Y = -(conclusion.height() + kBandGap * e + o);
    } else {
        double V = 0;
        for (const ProofLayout& p : premises)
            V = std::max(V, p.rootHeight);
        Y = conclusion.depth() + kBandGap * e;
        // With the root on top the premises hang below, so delta is negative. Their clearance
        // comes from the height of their own conclusions, which are their topmost rows.
        delta = -(Y + o + kBandGap * e + V);
    }

    std::vector<PlacedBox> parts;
    double pl = g, pr = g + cw, pt = -conclusion.height(), pb = conclusion.depth();
    // Every part added below must also pass through here, since the parent and _proofTree see only
    // these bounds.
    const auto cover = [&](double x0, double y0, double x1, double y1) {
        pl = std::min(pl, x0);
        pr = std::max(pr, x1);
        pt = std::min(pt, y0);
        pb = std::max(pb, y1);
    };
    double height = delta;
    for (const ProofLayout& p : premises) {
        parts.push_back({p.parts, -delta, 0});
        cover(p.partsLeft, p.partsTop - delta, p.partsRight, p.partsBottom - delta);
        height = std::max(height, p.height + delta);
    }
    parts.push_back({conclusion, 0, g});
    const auto rule = [&](double y) {
        cover(lineLeft, y, lineRight, y + t);
        if (step.line == DiagramLine::solid) {
            _countItems(1);
            const RectItem rect{lineLeft, y, lineRight - lineLeft, t};
            parts.push_back({Box::ofItem(0, 0, 0, DisplayItem{rect, frame.c.color, frame.info}), 0, 0});
            return;
        }
        const bool dots = step.line == DiagramLine::dotted;
        // A dot is 0.08 em thick, so its centre is raised until its lower edge meets y + t, where
        // a solid line would end. Dashes are centred on the line's thickness.
        const double yy = dots ? y + t - 0.04 * e : y + t / 2;
        // Starting half a gap in makes the pattern look even at the left end: dots skip 0.16 of
        // their 0.32 em gap, dashes 0.19915 of 0.3983.
        const Polyline line{{lineLeft + (dots ? 0.16 : 0.19915) * e, yy}, {lineRight, yy}};
        const QList<PathCommand> commands = dots ? dashed(line, 0.08 * e, 0.32 * e, [this](qint64 n) { _step(n); })
                                                 : dashed(line, 0.3983 * e, 0.3983 * e, [this](qint64 n) { _step(n); });
        // A line too short for its pattern may yield no commands; then no item is counted or
        // added.
        if (commands.isEmpty())
            return;
        _countItems(1);
        PathItem path{commands, dots ? 0.08 * e : t, false};
        parts.push_back({Box::ofItem(0, 0, 0, DisplayItem{std::move(path), frame.c.color, frame.info}), 0, 0});
    };
    if (step.rule != ProofRule::none)
        rule(Y);
    // The second line starts 0.2 em lower and ends at Y + o, exactly filling the band reserved for
    // a double rule.
    if (step.rule == ProofRule::double_)
        rule(Y + 0.2 * e);
    // Set before the labels, which can only widen these extents.
    tree.left = std::min(premises.front().left, lineLeft);
    tree.right = std::max(premises.back().right, lineRight);
    const auto label = [&](const std::shared_ptr<const TextGroupNode>& node, bool right) {
        if (!node)
            return;
        const Box box = nodeBox(*node, frame.c);
        const double x = right ? lineRight + kLabelGap * e : lineLeft - kLabelGap * e - box.width();
        // Centres the label on the band. A box 0.7 high and 0.2 deep gets its baseline 0.25 below
        // the middle of the band, whether or not a line is drawn there.
        const double y = Y + o / 2 + (box.height() - box.depth()) / 2;
        parts.push_back({box, y, x});
        cover(x, y - box.height(), x + box.width(), y + box.depth());
        if (right)
            tree.right = std::max(tree.right, x + box.width());
        else
            tree.left = std::min(tree.left, x);
    };
    label(step.rightLabel, true);
    label(step.leftLabel, false);
    tree.parts = Box::vbox(parts);
    tree.partsLeft = pl;
    tree.partsRight = pr;
    tree.partsTop = pt;
    tree.partsBottom = pb;
    tree.height = height;
    tree.depth = conclusion.depth();
    // Only the conclusion and its margins are passed up, so a wide line over this step does not
    // force the next line to be as wide.
    tree.lineLeft = g - kMargin * e;
    tree.lineRight = g + cw + kMargin * e;
    // Keeps the anchor in tree coordinates, so a chain of single premises stays aligned on one
    // vertical.
    tree.anchor = g + b;
    tree.rootHeight = conclusion.height();
    return tree;
}

}  // namespace orin
