// LayoutEngine: fills (\dotfill, \hdotsfor, \hrulefill, the brace and arrow fills and the
// glue commands). A fill is rewritten into ordinary nodes of one width: an array cell is
// measured with every fill at width 0 and laid out again with the slack shared among its
// fills; outside arrays a visible fill is 2 em wide.
#include "orin_latex/src/layout/arrays_grid.h"
#include "orin_latex/src/layout/engine_guards.h"

#include <QtCore/QVarLengthArray>

#include <cmath>

namespace orin {
namespace arrays_fills_detail {

// Replaces fill commands by nodes of a known width, so that the normal layout can draw them.
// _countFills finds the fills of a cell, _withFills rebuilds the tree around their replacements,
// and the small builders above it make the dots, braces and arrows. _arrayFillCell runs this
// twice, first at width 0 to learn the natural width and then with each fill's share of the slack,
// while _fillBox runs it once with a fixed width. Widths passed to the builders are in em of the
// surrounding text. The constant caps the dots made for one fill, however wide it is.
constexpr int kMaxDots = 10000;

bool isFill(const MathNode& node)
{
    // A space without a command is ordinary spacing and never counts as a fill. Code that gets
    // true here may dereference cmd().
    const auto* space = node.as<SpaceNode>();
    if (!space || !space->cmd())
        return false;
    static const QStringList names = {
        QStringLiteral("\\hfill"),         QStringLiteral("\\hfil"),          QStringLiteral("\\hfilll"),
        QStringLiteral("\\hss"),           QStringLiteral("\\rightarrowfill"), QStringLiteral("\\leftarrowfill"),
        QStringLiteral("\\dotfill"),       QStringLiteral("\\hrulefill"),     QStringLiteral("\\hdotsfor"),
        QStringLiteral("\\downbracefill"), QStringLiteral("\\upbracefill"),
    };
    return names.contains(*space->cmd());
}

Dimension em(double value) { return Dimension(value, LengthUnit::em); }

NodePtr space(SourceSpan span, double width) { return makeNode<SpaceNode>(span, em(width)); }

NodePtr bracePiece(SourceSpan span, char32_t cp, const char* name)
{
    return makeNode<SymbolNode>(span, QString::fromUcs4(&cp, 1), AtomType::ord, QString::fromLatin1(name));
}

NodePtr dots(const SpaceNode& fill, double w)
{
    const SourceSpan span = fill.span();
    // a is the space on each side of a dot. For \\hdotsfor it scales with the given factor, 1 when
    // there is none: 1.5 / 18 = 0.083 em.
    const double a = *fill.cmd() == u"\\hdotsfor" ? (fill.width() ? fill.width()->value : 1) * 1.5 / 18 : 0.081;
    const double pitch = 2 * a + 0.278;
    // With w 2 and \\dotfill the pitch is 0.44, so 4 dots fit and 0.12 em is left for each end. A
    // zero, negative or NaN w makes no dots, and the two end spaces alone add up to w. The cap is
    // applied before the conversion to int, which a huge quotient would overflow.
    int count = 0;
    if (pitch > 0 && w > 0)
        count = int(std::min<double>(kMaxDots, std::floor(w / pitch)));
    const double e = (w - count * pitch) / 2;
    NodeList nodes{space(span, e)};
    nodes.reserve(3 * count + 2);
    for (int i = 0; i < count; ++i) {
        nodes.append(space(span, a));
        nodes.append(makeNode<SymbolNode>(span, QStringLiteral("."), AtomType::ord));
        nodes.append(space(span, a));
    }
    nodes.append(space(span, e));
    return makeNode<RowNode>(span, std::move(nodes));
}

NodePtr braces(const SpaceNode& fill, double w)
{
    const SourceSpan span = fill.span();
    const bool down = *fill.cmd() == u"\\downbracefill";
    // 1.8 em is set aside for the four brace pieces and the two rules share the rest: w 5 gives
    // rules of 1.6 em each. A NaN width takes this branch too.
    const double a = (w - 1.8) / 2;
    if ((w > 0 || std::isnan(w)) && (a >= 0 || std::isnan(a))) {
        const auto rule = [&] { return makeNode<RuleNode>(span, em(a), em(0.08), em(-0.04)); };
        const NodePtr ld = bracePiece(span, 0xF0029, "\\braceld");
        const NodePtr rd = bracePiece(span, 0xF002A, "\\bracerd");
        const NodePtr lu = bracePiece(span, 0xF002B, "\\bracelu");
        const NodePtr ru = bracePiece(span, 0xF002C, "\\braceru");
        if (down)
            return makeNode<RowNode>(span, NodeList{ld, rule(), ru, lu, rule(), rd});
        return makeNode<RowNode>(span, NodeList{lu, rule(), rd, ld, rule(), ru});
    }
    // Between 0 and 1.8 em the pieces do not fit, so a stretched brace over an empty space of
    // width w stands in. At zero or below, the fill shrinks to nothing instead of taking a
    // negative width as dots does.
    if (w > 0)
        return makeNode<BraceNode>(span, space(span, w), down ? QStringLiteral("\u23DE") : QStringLiteral("\u23DF"), down);
    return space(span, 0);
}

// An extensible arrow w em wide: its label (in its smaller style) takes all of w but the
// arrow's 0.7 em of overhang.
NodePtr arrowFill(const SpaceNode& fill, double w, double labelScale)
{
    const SourceSpan span = fill.span();
    if (!(w > 0 || std::isnan(w)))
        return space(span, 0);
    const QString cmd = *fill.cmd() == u"\\rightarrowfill" ? QStringLiteral("\\xrightarrow") : QStringLiteral("\\xleftarrow");
    // The label is laid out in its smaller style, so its width is divided by that style's scale: w
    // 2 with scale 0.7 gives 1.3 / 0.7 = 1.86 label em, which is 1.3 em outside, and _extArrow
    // adds the 0.7 back. Below 1.5 em the minimum width in _extArrow takes over.
    return makeNode<ExtArrowNode>(span, cmd, space(span, std::max(0.0, w - 0.7) / (labelScale > 0 ? labelScale : 1)));
}

}  // namespace arrays_fills_detail

using namespace arrays_fills_detail;

// Looks inside rows, text groups, colours and fonts, but not inside other nodes such as fractions.
// _withFills has to enter the same containers: the count divides the slack, so a fill counted here
// but not replaced there would leave part of the slot unfilled.
int LayoutEngine::_countFills(const MathNode& start)
{
    // Iterative: rows may nest deeply.
    int count = 0;
    QVarLengthArray<const MathNode*, 64> stack{&start};
    while (!stack.empty()) {
        const MathNode* node = stack.back();
        stack.pop_back();
        if (!node)
            continue;
        if (isFill(*node))
            ++count;
        else if (const auto* r = node->as<RowNode>())
            for (const NodePtr& child : r->nodes())
                stack.push_back(child.get());
        else if (const auto* t = node->as<TextGroupNode>())
            stack.push_back(t->body().get());
        else if (const auto* colour = node->as<ColorNode>())
            stack.push_back(colour->body().get());
        else if (const auto* font = node->as<FontNode>())
            stack.push_back(font->body().get());
    }
    return count;
}

// Containers without fills come back as they stand, so their items keep their ids.
NodePtr LayoutEngine::_withFills(const NodePtr& node, double w, double labelScale)
{
    if (!node || _countFills(*node) == 0)
        return node;
    // A space node that gets past the count above is itself a fill, so its command is set.
    if (const auto* fill = node->as<SpaceNode>()) {
        const QString& cmd = *fill->cmd();
        if (cmd == u"\\dotfill" || cmd == u"\\hdotsfor")
            return dots(*fill, w);
        if (cmd == u"\\downbracefill" || cmd == u"\\upbracefill")
            return braces(*fill, w);
        if (cmd == u"\\rightarrowfill" || cmd == u"\\leftarrowfill")
            return arrowFill(*fill, w, labelScale);
        if (cmd == u"\\hrulefill")
            return makeNode<RuleNode>(fill->span(), em(w), em(0.04));
        // The plain glue commands become bare space, which may be negative when the cell is wider
        // than its slot.
        return space(fill->span(), w);
    }
    if (const auto* r = node->as<RowNode>()) {
        NodeList children;
        children.reserve(r->nodes().size());
        for (const NodePtr& child : r->nodes())
            children.append(_withFills(child, w, labelScale));
        return makeNode<RowNode>(r->span(), std::move(children), r->braced());
    }
    // The cast holds because a row that contains fills is rebuilt as a row, and one without fills
    // is returned as it is.
    if (const auto* t = node->as<TextGroupNode>())
        return makeNode<TextGroupNode>(t->span(), std::static_pointer_cast<const RowNode>(_withFills(t->body(), w, labelScale)),
                                       t->cmd());
    if (const auto* font = node->as<FontNode>())
        return makeNode<FontNode>(font->span(), font->font(), _withFills(font->body(), w, labelScale));
    if (const auto* colour = node->as<ColorNode>())
        return makeNode<ColorNode>(colour->span(), colour->color(), _withFills(colour->body(), w, labelScale));
    return node;
}

Box LayoutEngine::_fillBox(const SpaceNode& node, const LayoutContext& c)
{
    // The node is owned by the tree; a non-owning handle serves the rewrite.
    const NodePtr handle(NodePtr(), &node);
    return nodeBox(*_withFills(handle, 2, _arrowLabelScale(c)), c);
}

Box LayoutEngine::_arrayFillCell(const ArrayGrid& g, const ArrayCell& cell, double slot)
{
    // The source must be set and hold at least one fill, since k divides the slack below.
    const int k = _countFills(*cell.source);
    const double natural = nodeBox(*_withFills(cell.source, 0, 1), g.C).width();
    // The slack is shared evenly and turned into em of the cells: a slot of 10, a natural width of
    // 4, two fills and s 1 give 3 em each.
    return nodeBox(*_withFills(cell.source, (slot - natural) / k / g.s, _arrowLabelScale(g.C)), g.C);
}

}  // namespace orin
