// LayoutEngine: large and named operators and the limits stacked over and under them.
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/layout/engine.h"
#include "orin_latex/src/layout/symbol_chars.h"

namespace orin {
namespace operators_detail {

// The symbol an operator consists of, either directly or as the only node of a row. Null for an
// absent body, a longer row or any other node, which _op then lays out as an ordinary body.
const SymbolNode* operatorSymbol(const OpNode& node)
{
    if (!node.body())
        return nullptr;
    if (const auto* sym = node.body()->as<SymbolNode>())
        return sym;
    const auto* r = node.body()->as<RowNode>();
    return r && r->nodes().size() == 1 && r->nodes()[0] ? r->nodes()[0]->as<SymbolNode>() : nullptr;
}

}  // namespace operators_detail

using namespace operators_detail;

// An explicit limits or noLimits mode decides regardless of style. Otherwise limits are stacked in
// display style only, and in the default mode only if the operator also asks for them by default.
bool LayoutEngine::_limitsApply(const OpNode& node, const LayoutContext& c)
{
    switch (node.limits()) {
    case LimitsMode::limits:
        return true;
    case LimitsMode::noLimits:
        return false;
    case LimitsMode::displayLimits:
        return c.style == MathStyle::display;
    default:
        return node.defaultLimits() && c.style == MathStyle::display;
    }
}

Box LayoutEngine::_op(const OpNode& node, const LayoutContext& c)
{
    if (!node.symbol()) {
        // A named operator is set in upright roman whatever font surrounds it. The counter is
        // incremented first, so two names in a row receive different island values.
        const Box name = node.body() ? nodeBox(*node.body(), _withFont(c, QStringLiteral("mathrm"))) : Box();
        return name.island(++_numberCount);
    }
    if (const SymbolNode* sym = operatorSymbol(node))
        return _opSymbol(node, *sym, c);
    return node.body() ? nodeBox(*node.body(), c) : Box();
}

// Glyph 0 means that the font lacks the character: the main font is tried first, then STIX Two,
// and if both lack it the symbol is laid out like an ordinary one. Being noinline keeps these
// locals out of _op's stack frame, which stays live while nodeBox lays out a body.
[[gnu::noinline]] Box LayoutEngine::_opSymbol(const OpNode& node, const SymbolNode& sym, const LayoutContext& c)
{
    if (sym.text().isEmpty())
        return _symbol(sym, c);
    const char32_t cp = symbol_chars::firstCodePoint(sym.text());
    const MathFont* font = _font;
    int g = _font->glyph(cp);
    if (!g) {
        font = &MathFont::stixTwo();
        g = font->glyph(cp);
    }
    if (!g)
        return _symbol(sym, c);
    const std::optional<StretchInfo>& stretch = font->verticalStretch(g);
    if (c.style == MathStyle::display && stretch && !stretch->variants.isEmpty()) {
        const double minHeight = _font->constant(MathConstant::displayOperatorMinHeight);
        int chosen = stretch->variants.last().first;
        // Takes the first variant that reaches the minimum height, so the list has to run from
        // small to large. With sizes 1.0, 1.4 and 2.0 a minimum of 1.3 picks 1.4, and a minimum of
        // 2.5 falls back to the last. The minimum comes from the main font even for a fallback
        // glyph.
        for (const auto& [variant, size] : stretch->variants) {
            if (size >= minHeight) {
                chosen = variant;
                break;
            }
        }
        g = chosen;
    }
    const double scale = c.scale();
    const ItemInfo i = info(node);
    const GlyphMetrics& m = font->metrics(g);
    const double total = m.height + m.depth;
    Box box;
    // `stretch` still describes the base glyph, not a chosen variant. The test on total also keeps
    // the division below from dividing by zero. A glyph 0.5 em tall in display style gets k = 2.8,
    // which makes it 1.4 em before the context's scale.
    if (node.cmd() && node.cmd()->startsWith(u"\\big") && total > 0 && total < 0.8 && !stretch) {
        // Small big operators are drawn as their outline scaled to 1.4 em (display) or 1 em.
        const double k = (c.style == MathStyle::display ? 1.4 : 1.0) / total;
        const double units = font->unitsPerEm();
        PathItem path;
        // Outline points are in font units with y upward; dividing by the units per em and
        // negating y brings them into item coordinates.
        path.commands = _outlineAt(
            g, [units, k, scale](double x, double y) { return std::pair{x / units * k * scale, -y / units * k * scale}; },
            font);
        box = Box::ofItem(m.advance * k * scale, m.height * k * scale, m.depth * k * scale, DisplayItem{path, c.color, i});
    } else if (font == _font) {
        box = _stretcher.glyphBox(g, i, scale, true).decorate(std::nullopt, c.color);
    } else {
        // The member stretcher serves the main font, so a fallback glyph needs one for its own
        // font; the callback keeps its parts in the engine's item count.
        const Stretcher fallback(*font, [this](qint64 parts) { _countItems(parts); });
        box = fallback.glyphBox(g, i, scale, true).decorate(std::nullopt, c.color);
    }
    return _centerOnAxis(box, c);
}

Box LayoutEngine::_limits(const ScriptsNode& scripts, const OpNode& node, const LayoutContext& c, const Box& opBox)
{
    const bool big = c.style == MathStyle::display || c.style == MathStyle::text;
    std::optional<Box> over;
    std::optional<Box> under;
    if (scripts.sup())
        over = nodeBox(*scripts.sup(), c.withStyle(big ? MathStyle::script : MathStyle::scriptScript, c.cramped));
    if (scripts.sub())
        under = nodeBox(*scripts.sub(), c.sub());
    const Box stacked = _stackLimits(opBox, over, under, c, node.symbol() ? opBox.italic() : 0);
    if (!node.smash() || stacked.width() <= opBox.width())
        return stacked;
    // The operator is centred in the stack, so the limits stick out by k on each side. A box of
    // width -k cancels one side: with an operator 1 wide and limits 3 wide, k is 1, "l" leaves a
    // width of 2 and "lr" leaves 1, so neighbours may move in under the overhang.
    const double k = (stacked.width() - opBox.width()) / 2;
    std::vector<Box> parts;
    if (node.smash()->contains(u'l'))
        parts.push_back(Box(-k, 0, 0));
    parts.push_back(stacked);
    if (node.smash()->contains(u'r'))
        parts.push_back(Box(-k, 0, 0));
    return Box::hbox(parts);
}

// Baselines are measured from the operator's own, negative upward. The upper limit rises by the
// font's minimum or by the gap plus the limit's depth, whichever is larger: with minimum 0.2 and
// gap 0.1, a depth of 0.05 gives 0.2 and a depth of 0.25 gives 0.35. The lower limit does the same
// with its height.
Box LayoutEngine::_stackLimits(const Box& base, const std::optional<Box>& over, const std::optional<Box>& under,
                               const LayoutContext& c, double italic) const
{
    const double w = std::max({base.width(), over ? over->width() : 0.0, under ? under->width() : 0.0});
    const double extra = 0.1 * c.scale();
    std::vector<PlacedBox> entries{{base, 0, (w - base.width()) / 2}};
    double top = base.height();
    double bottom = base.depth();
    if (over) {
        const double rise = std::max(c.c(MathConstant::upperLimitBaselineRiseMin),
                                     c.c(MathConstant::upperLimitGapMin) + over->depth());
        // Half the italic correction moves the upper limit right and, below, the lower one left,
        // following the slant of the operator.
        entries.push_back({*over, -(base.height() + rise), (w - over->width()) / 2 + italic / 2});
        top = base.height() + rise + over->height() + extra;
    }
    if (under) {
        const double drop = std::max(c.c(MathConstant::lowerLimitBaselineDropMin),
                                     c.c(MathConstant::lowerLimitGapMin) + under->height());
        entries.push_back({*under, base.depth() + drop, (w - under->width()) / 2 - italic / 2});
        bottom = base.depth() + drop + under->depth() + extra;
    }
    const Box stacked = Box::vbox(entries, w);
    // withSize takes the depth first. The maxima keep the extra space beyond the limits, and the
    // italic correction is cleared because the shifts have already used it.
    return stacked.withSize(std::max(stacked.depth(), bottom), std::max(stacked.height(), top)).withItalic(0);
}

}  // namespace orin
