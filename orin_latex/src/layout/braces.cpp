// LayoutEngine: horizontal braces and brackets over or under material with their labels
// (\overbrace, \underbrace and their relatives) and general over/under stacks (\overset,
// \underset, \stackrel).
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/layout/engine.h"
#include "orin_latex/src/layout/symbol_chars.h"
#include "orin_latex/src/layout/engine_guards.h"

namespace orin {
namespace braces_detail {

// The context of a label above: script style from display or text, else scriptscript.
LayoutContext overContext(const LayoutContext& c)
{
    const bool big = c.style == MathStyle::display || c.style == MathStyle::text;
    return c.withStyle(big ? MathStyle::script : MathStyle::scriptScript, c.cramped);
}

// A missing label stays nullopt instead of becoming an empty box, so the placement code can leave
// out its gap and shift altogether.
std::optional<Box> labelBox(LayoutEngine& engine, const NodePtr& node, const LayoutContext& c)
{
    if (!node)
        return std::nullopt;
    return engine.nodeBox(*node, c);
}

}  // namespace braces_detail

using namespace braces_detail;

// Stretches the glyph of the brace text's first code point towards `width`. The result need not
// match `width` exactly; _bracePlace centres a difference either way.
Box LayoutEngine::_braceShape(const BraceNode& node, const LayoutContext& c, double width)
{
    // Empty text never reaches firstCodePoint; it shares glyph 0 with a character the font lacks,
    // and both take the invisible path below.
    const int glyph = node.brace().isEmpty() ? 0 : _font->glyph(symbol_chars::firstCodePoint(node.brace()));
    if (!glyph)
        return Box(width, 0, 0);  // an invisible brace: labels and gaps still placed
    return _stretcher.horizontalFit(glyph, info(node), width, c.scale()).decorate(std::nullopt, c.color);
}

Box LayoutEngine::_brace(const BraceNode& node, const LayoutContext& c)
{
    const Box body = node.body() ? nodeBox(*node.body(), c) : Box();
    return _bracePlace(node, body, c);
}

[[gnu::noinline]] Box LayoutEngine::_bracePlace(const BraceNode& node, const Box& body, const LayoutContext& c)
{
    Box shape = _braceShape(node, c, body.width());
    // Negative when the shape is wider than the body. Only the narrower box is then indented, so
    // no offset drops below 0: body 2 and shape 3 give -0.5, which moves the body right by 0.5 and
    // leaves the shape at 0.
    const double off = (body.width() - shape.width()) / 2;
    // The shape's own depth (or height, below) is added so that its near edge, not its baseline,
    // clears the body by the gap. With body height 0.7, gap 0.1 and shape depth 0.2 it rises 1.0,
    // and its lower edge sits at 0.8.
    if (node.over())
        shape = shape.raise(body.height() + c.c(MathConstant::stretchStackGapBelowMin) + shape.depth());
    else
        shape = shape.raise(-(body.depth() + c.c(MathConstant::stretchStackGapAboveMin) + shape.height()));
    return Box::vbox({{body, 0, std::max(0.0, -off)}, {shape, 0, std::max(0.0, off)}});
}

Box LayoutEngine::_braceWithLabel(const ScriptsNode& scripts, const BraceNode& brace, const LayoutContext& c)
{
    // Held until return, so the body and both labels are laid out under this guard.
    DepthGuard depth(*this, brace.span());
    const Box b = _brace(brace, c);
    const std::optional<Box> sup = labelBox(*this, scripts.sup(), overContext(c));
    const std::optional<Box> sub = labelBox(*this, scripts.sub(), c.sub());
    return _braceLabelsPlace(brace, b, sup, sub, c);
}

[[gnu::noinline]] Box LayoutEngine::_braceLabelsPlace(const BraceNode& brace, const Box& b,
                                                      const std::optional<Box>& sup, const std::optional<Box>& sub,
                                                      const LayoutContext& c) const
{
    // An underbrace with a label above sets both labels as limits around the whole.
    if (!brace.over() && sup)
        return _stackLimits(b, sup, sub, c);
    // The widest box sets the width, which keeps the centring offsets at 0 or more: a brace 2 wide
    // under a label 5 wide starts at 1.5.
    const double w = std::max({b.width(), sup ? sup->width() : 0.0, sub ? sub->width() : 0.0});
    std::vector<PlacedBox> entries{{b, 0, (w - b.width()) / 2}};
    if (sup) {
        // The font's shift is a minimum from baseline to baseline; a tall brace or deep label
        // exceeds it. Height 1.2, gap 0.1 and label depth 0.2 need 1.5, which beats a shift of
        // 0.6.
        const double rise = std::max(c.c(MathConstant::stretchStackTopShiftUp),
                                     b.height() + c.c(MathConstant::stretchStackGapAboveMin) + sup->depth());
        entries.push_back({*sup, -rise, (w - sup->width()) / 2});
    }
    if (sub) {
        // Mirror of the rise: here the label's height faces the brace, and a positive offset moves
        // it down.
        const double drop = std::max(c.c(MathConstant::stretchStackBottomShiftDown),
                                     b.depth() + c.c(MathConstant::stretchStackGapBelowMin) + sub->height());
        entries.push_back({*sub, drop, (w - sub->width()) / 2});
    }
    return Box::vbox(entries, w);
}

Box LayoutEngine::_overUnder(const OverUnderNode& node, const LayoutContext& c)
{
    const Box base = node.base() ? nodeBox(*node.base(), c) : Box();
    const std::optional<Box> over = labelBox(*this, node.over(), overContext(c));
    const std::optional<Box> under = labelBox(*this, node.under(), c.sub());
    return _stackLimits(base, over, under, c);
}

}  // namespace orin
