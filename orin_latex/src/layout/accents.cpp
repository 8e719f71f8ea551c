// LayoutEngine: accents over and under a base, and over- and underlines.
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/layout/engine.h"
#include "orin_latex/src/layout/symbol_chars.h"
#include "orin_latex/src/layout/engine_guards.h"

#include <QtCore/QHash>

namespace orin {
namespace accents_detail {

// The combining form of an accent text; 0 when it has none.
char32_t combiningForm(const QString& accent)
{
    // Keys are the accent texts as nodes carry them, some of them combining characters already.
    // The result also steers the layout: a stretchy accent with an entry here is scaled from a
    // glyph, one without is drawn as a shape.
    static const QHash<QString, char32_t> table = {
        {"^", 0x302},           {"\u02C7", 0x30C}, {"~", 0x303},      {"\u00B4", 0x301},
        {"`", 0x300},           {"\u02D9", 0x307}, {"\u00A8", 0x308}, {"\u20DB", 0x20DB},
        {"\u20DC", 0x20DC},     {"\u02D8", 0x306}, {"\u02C9", 0x304}, {"\u20D7", 0x20D7},
        {"\u02DA", 0x30A},      {"\u02DD", 0x30B}, {"\u00B8", 0x327}, {"\u02DB", 0x328},
        {".", 0x323},           {"\u02CD", 0x331}, {"_", 0x332},
    };
    return table.value(accent, 0);
}

// The symbol an accent attaches to: the base itself, or the one symbol of a row around it
// (a braced letter, as in \hat{x}), seen through any number of such rows.
const SymbolNode* accentSymbol(const NodePtr& base)
{
    const MathNode* node = base.get();
    while (node) {
        if (const auto* symbol = node->as<SymbolNode>())
            return symbol;
        const auto* row = node->as<RowNode>();
        // An empty row, a row of several nodes or any other node type ends the walk with no
        // symbol.
        node = row && row->nodes().size() == 1 ? row->nodes().front().get() : nullptr;
    }
    return nullptr;
}

// The y axis points down, so a negative top lies above the baseline. The box itself has zero
// extents, and callers set the real size on the vbox that holds it.
Box barBox(double top, double width, double height, const LayoutContext& c, const ItemInfo& info)
{
    RectItem rect;
    rect.y = top;
    rect.width = width;
    rect.height = height;
    return Box::ofItem(0, 0, 0, DisplayItem{rect, c.color, info});
}

}  // namespace accents_detail

using namespace accents_detail;

Box LayoutEngine::_accent(const AccentNode& node, const LayoutContext& c)
{
    DepthGuard depth(*this, node.span());
    // A symbol base keeps its glyph box, with its accent attachment point.
    const SymbolNode* symbol = accentSymbol(node.base());
    // The base is set in cramped style; a missing one gives an empty box that still goes through
    // placement.
    const Box base = symbol ? _symbol(*symbol, c.cramp()) : node.base() ? nodeBox(*node.base(), c.cramp()) : Box();
    return _accentPlace(node, base, c);
}

// Runs once the base is laid out, in a frame of its own, so its locals take no stack while nested
// bases recurse.
[[gnu::noinline]] Box LayoutEngine::_accentPlace(const AccentNode& node, const Box& base, const LayoutContext& c)
{
    const ItemInfo i = info(node);
    const double scale = c.scale();
    const char32_t combining = combiningForm(node.accent());
    const char32_t first = symbol_chars::firstCodePoint(node.accent());
    if (node.under())
        return _underAccent(node, base, c, i);
    // The size counts UTF-16 units, so named accents such as "widetriangle" go this way even when
    // they are not stretchy.
    if ((node.stretchy() && !combining) || node.accent().size() > 1)
        return _overStretch(node, base, c, i);
    // The combining form is preferred, then the plain character. If the font has neither, the base
    // is returned without an accent.
    int glyph = _font->glyph(combining ? combining : first);
    if (!glyph)
        glyph = _font->glyph(first);
    if (!glyph)
        return base;
    const Box accent = node.stretchy() ? _stretcher.horizontalScaled(glyph, i, base.width(), scale)
                                       : _stretcher.glyphBox(glyph, i, scale);
    // The accent glyph is drawn to fit over a base of accentBaseHeight, so only the excess lifts
    // it: with 4.5, a base 7 high raises it by 2.5 and one 4 high not at all.
    const double raise = std::max(0.0, base.height() - c.c(MathConstant::accentBaseHeight));
    // Aligns the attachment point of the base with that of the accent. An accent without a glyph
    // item uses its middle. For a symbol 6 wide with shift 0.5 and an accent point at 2, dx is 1.5
    // before skew.
    const double onBase = base.width() / 2 + (accentSymbol(node.base()) ? base.accentShift() : 0);
    double onAccent = accent.width() / 2;
    if (const GlyphItem* g = accent.firstGlyph())
        onAccent = g->font->metrics(g->glyph).topAccent * scale;
    // Skew is in eighteenths of an em. The resulting box keeps the base's width, so a wider accent
    // overhangs without pushing its neighbours away.
    const double dx = onBase + node.skew() * scale / 18 - onAccent;
    // The accent's raise is its offset in the vbox (no node of its own).
    return Box::vbox({{base, 0, 0}, {accent.decorate(std::nullopt, c.color), -raise, dx}}, base.width())
        .withSize(base.depth(), std::max(base.height(), accent.height() + raise))
        .withItalic(base.italic(), base.accentShift());
}

// Centres the base and a mark of its own width or wider over one another.
Box LayoutEngine::_centredMark(const Box& base, const Box& mark, double depth, double height) const
{
    // Only the narrower box moves: a base 10 wide under a mark 16 wide shifts right by 3. The mark
    // must already be at its final height.
    const double w = std::max(base.width(), mark.width());
    return Box::vbox({{base, 0, std::max(0.0, (mark.width() - base.width()) / 2)},
                      {mark, 0, std::max(0.0, (base.width() - mark.width()) / 2)}},
                     w)
        .withSize(depth, height)
        .withItalic(0);
}

Box LayoutEngine::_underAccent(const AccentNode& node, const Box& base, const LayoutContext& c, const ItemInfo& i)
{
    const double gap = c.c(MathConstant::underbarVerticalGap);
    if (node.accent() == u"underlinesegment") {
        const Box segment = _segment(c, i, base.width());
        // Puts the top of the mark half a gap below the base: with depth 2, gap 1 and a mark 3
        // high it is lowered by 5.5, so its top lies at 2.5.
        const Box lowered = segment.raise(-(base.depth() + gap * 0.5 + segment.height()));
        return _centredMark(base, lowered, lowered.depth(), base.height());
    }
    const char32_t first = symbol_chars::firstCodePoint(node.accent());
    const char32_t combining = combiningForm(node.accent());
    const char32_t cp = combining ? combining : first;
    int glyph = _font->glyph(node.stretchy() ? first : cp);
    // A stretchy mark uses its plain character unless the font can stretch the combining form
    // horizontally.
    if (node.stretchy() && cp != first && _font->glyph(cp) && _font->horizontalStretch(_font->glyph(cp)))
        glyph = _font->glyph(cp);
    if (!glyph)
        glyph = _font->glyph(first);
    Box accent;
    // Tested before the glyph check, because a drawn shape needs no glyph in the font.
    if (node.stretchy() && !combining)
        accent = _arrowShape(node.accent(), c, i, base.width());
    else if (!glyph)
        return base;
    else
        accent = node.stretchy() ? _stretcher.horizontalScaled(glyph, i, base.width(), c.scale())
                                 : _stretcher.glyphBox(glyph, i, c.scale());
    const Box lowered = accent.raise(-(base.depth() + gap * 0.5 + accent.height())).decorate(std::nullopt, c.color);
    return _centredMark(base, lowered, lowered.depth(), base.height());
}

Box LayoutEngine::_overStretch(const AccentNode& node, const Box& base, const LayoutContext& c, const ItemInfo& i)
{
    const double gap = c.c(MathConstant::overbarVerticalGap);
    const Box accent = node.accent() == u"overlinesegment" ? _segment(c, i, base.width())
                       : node.accent() == u"widetriangle"  ? _triangle(c, i, base.width())
                                                           : _arrowShape(node.accent(), c, i, base.width());
    // The lower edge of the mark ends up half a gap above the base, whatever depth the mark has.
    const Box raised = accent.raise(base.height() + gap * 0.5 + accent.depth()).decorate(std::nullopt, c.color);
    return _centredMark(base, raised, base.depth(), raised.height());
}

// A bar with a tick at each end, 0.2 em high, its bar across the middle.
Box LayoutEngine::_segment(const LayoutContext& c, const ItemInfo& i, double w) const
{
    // With h = 2 and t = 0.4 the bar runs from -1.2 to -0.8, centred on the ticks. The right tick
    // starts at w - t so that its outer edge meets the end of the bar.
    const double t = _thick(c.c(MathConstant::overbarRuleThickness));
    const double h = 0.2 * c.scale();
    return Box::vbox({{barBox(-h / 2 - t / 2, w, t, c, i), 0, 0},
                      {barBox(-h, t, h, c, i), 0, 0},
                      {barBox(-h, t, h, c, i), 0, w - t}},
                     w)
        .withSize(0, h);
}

// A triangle as wide as the base (at least 0.5 em), its apex rising with the width from
// 0.2 em to at most 0.4 em.
Box LayoutEngine::_triangle(const LayoutContext& c, const ItemInfo& i, double width) const
{
    const double t = _thick(c.c(MathConstant::overbarRuleThickness));
    const double scale = c.scale();
    const double w = std::max(width, 0.5 * scale);
    // At 1 em wide the height is 0.28 em, and the cap is reached at 2.5 em. The scale test avoids
    // dividing by zero.
    const double a = scale > 0 ? std::min(0.08 * w / scale + 0.2, 0.4) * scale : 0;
    const auto side = [&](double x1, double y1, double x2, double y2) {
        return DisplayItem{LineItem{x1, y1, x2, y2, t, false}, c.color, i};
    };
    // Lines are inset by half their thickness so that the base stroke rests on the baseline
    // instead of straddling it.
    ItemVector items{side(0, -t / 2, w, -t / 2), side(0, -t / 2, w / 2, -a + t / 2), side(w / 2, -a + t / 2, w, -t / 2)};
    return Box(w, a, 0, std::move(items));
}

Box LayoutEngine::_line(const LineNode& node, const LayoutContext& c)
{
    DepthGuard depth(*this, node.span());
    // Only an overline cramps its body; an underline keeps the surrounding style.
    const Box body = node.body() ? nodeBox(*node.body(), node.over() ? c.cramp() : c) : Box();
    return _linePlace(node, body, c);
}

[[gnu::noinline]] Box LayoutEngine::_linePlace(const LineNode& node, const Box& body, const LayoutContext& c)
{
    const ItemInfo i = info(node);
    if (node.over()) {
        const double gap = c.c(MathConstant::overbarVerticalGap);
        const double t = _thick(c.c(MathConstant::overbarRuleThickness));
        const double extra = c.c(MathConstant::overbarExtraAscender);
        // The bar's top is its own thickness above the gap, and extra is blank space over it.
        // Height 7, gap 1.2, t 0.4 and extra 0.4 put the top at -8.6 and make the box 9 high.
        return Box::vbox({{body, 0, 0}, {barBox(-(body.height() + gap + t), body.width(), t, c, i), 0, 0}}, body.width())
            .withSize(body.depth(), body.height() + gap + t + extra)
            .withItalic(0);
    }
    const double gap = c.c(MathConstant::underbarVerticalGap);
    const double t = _thick(c.c(MathConstant::underbarRuleThickness));
    const double extra = c.c(MathConstant::underbarExtraDescender);
    // Below the body the bar's top edge is the near one, so t counts only in the depth: depth 2
    // with the same numbers gives a bar from 3.2 to 3.6 and a total depth of 4.
    return Box::vbox({{body, 0, 0}, {barBox(body.depth() + gap, body.width(), t, c, i), 0, 0}}, body.width())
        .withSize(body.depth() + gap + t + extra, body.height())
        .withItalic(0);
}

}  // namespace orin
