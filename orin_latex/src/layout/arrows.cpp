// LayoutEngine: extensible arrows: the \x… arrows with their labels, drawn as a rule and the
// arrow's glyph (or its assembly's end parts) where the font's own form stays too short.
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/layout/engine.h"
#include "orin_latex/src/layout/symbol_chars.h"
#include "orin_latex/src/layout/engine_guards.h"

#include <QtCore/QHash>

namespace orin {
namespace arrows_detail {

// Builds arrows that grow with their labels. _extArrow lays the labels out first, derives the
// arrow's width from them, has _arrowShape draw an arrow of that width and lets _stackArrow set
// the labels above and below it. The last two take plain boxes and lengths, so the diagram code
// uses them as well. _arrowShape prefers the font's own stretched form and otherwise joins glyphs
// with a rule that overlaps them by its thickness. A command that is not in the table below gets
// the plain right arrow.
char32_t arrowFor(const QString& cmd)
{
    static const QHash<QString, char32_t> table = {
        {"\\xrightarrow", 0x2192},        {"\\xleftarrow", 0x2190},         {"\\xRightarrow", 0x21D2},
        {"\\xLeftarrow", 0x21D0},         {"\\xleftrightarrow", 0x2194},    {"\\xLeftrightarrow", 0x21D4},
        {"\\xhookleftarrow", 0x21A9},     {"\\xhookrightarrow", 0x21AA},    {"\\xmapsto", 0x21A6},
        {"\\xrightharpoondown", 0x21C1},  {"\\xrightharpoonup", 0x21C0},    {"\\xleftharpoondown", 0x21BD},
        {"\\xleftharpoonup", 0x21BC},     {"\\xrightleftharpoons", 0x21CC}, {"\\xleftrightharpoons", 0x21CB},
        {"\\xlongequal", U'='},           {"\\xtwoheadrightarrow", 0x21A0}, {"\\xtwoheadleftarrow", 0x219E},
        {"\\xtofrom", 0x21C4},            {"\\xrightleftarrows", 0x21C4},   {"\\xrightequilibrium", 0x21CC},
        {"\\xleftequilibrium", 0x21CB},
    };
    return table.value(cmd, 0x2192);
}

// Asked after hasTwoEnds has said no, so left arrows with a second end, such as 0x21A9, are not
// listed here.
bool pointsLeft(char32_t cp) { return cp == 0x2190 || cp == 0x21D0 || cp == 0x219E || cp == 0x21BC || cp == 0x21BD; }

// These shapes have something to keep at both ends, so a single head with a rule behind it would
// lose one of them.
bool hasTwoEnds(char32_t cp)
{
    switch (cp) {
    case 0x2194: case 0x21D4: case 0x21C4: case 0x21CC: case 0x21CB: case 0x21A9: case 0x21AA: case 0x21A6:
        return true;
    default:
        return false;
    }
}

// The box has no size of its own; callers set the size of the finished shape with withSize. top is
// measured downward, so a rule centred on the baseline has top -height / 2.
Box ruleBox(double x, double top, double width, double height, const LayoutContext& c, const ItemInfo& info)
{
    RectItem rect;
    rect.x = x;
    rect.y = top;
    rect.width = width;
    rect.height = height;
    return Box::ofItem(0, 0, 0, DisplayItem{rect, c.color, info});
}

}  // namespace arrows_detail

using namespace arrows_detail;

Box LayoutEngine::_extArrow(const ExtArrowNode& node, const LayoutContext& c)
{
    std::optional<Box> above;
    std::optional<Box> below;
    if (node.above())
        above = nodeBox(*node.above(), _arrowLabelContext(c));
    if (node.below())
        below = nodeBox(*node.below(), c.sub());
    const double labels = std::max(above ? above->width() : 0.0, below ? below->width() : 0.0);
    const double scale = c.scale();
    // With scale 1 a label of 1.3 gives an arrow of 2.0, while one of 0.5 or none at all gives the
    // minimum of 1.5. arrowFill relies on the 0.7 when it sizes its label.
    const double width = std::max(1.5 * scale, labels + 0.7 * scale);
    const Box arrow = _arrowShape(QString::fromUcs4(std::u32string(1, arrowFor(node.cmd())).data(), 1), c, info(node), width);
    return _stackArrow(arrow, above, below, c);
}

LayoutContext LayoutEngine::_arrowLabelContext(const LayoutContext& c)
{
    const bool big = c.style == MathStyle::display || c.style == MathStyle::text;
    return c.withStyle(big ? MathStyle::script : MathStyle::scriptScript, c.cramped);
}

// The size of an upper label relative to the text around it, used to turn a width in outer em into
// label em. A scale of 0 gives 1, which avoids a division by zero.
double LayoutEngine::_arrowLabelScale(const LayoutContext& c)
{
    return c.scale() > 0 ? _arrowLabelContext(c).scale() / c.scale() : 1;
}

Box LayoutEngine::_arrowShape(const QString& text, const LayoutContext& c, const ItemInfo& info, double w)
{
    const double scale = c.scale();
    const char32_t cp = symbol_chars::firstCodePoint(text);
    const int glyph = _font->glyph(cp);
    if (glyph) {
        const Box box = _stretcher.horizontal(glyph, info, w, scale);
        // A form up to 2% short is accepted: for w 2 a width of 1.96 will do. Anything shorter is
        // put together below.
        if (box.width() >= 0.98 * w)
            return box.decorate(std::nullopt, c.color);
    }
    const double t = _thick(_font->constant(MathConstant::fractionRuleThickness) * scale);
    if (text == u"=") {
        // The two bars lie at equal distances e above and below y 0, so the shape is symmetric
        // before it is centred on the axis.
        const double e = 0.1 * scale;
        return Box::vbox({{ruleBox(0, -(e + t), w, t, c, info), 0, 0}, {ruleBox(0, e, w, t, c, info), 0, 0}}, w)
            .withSize(e + t, e + t)
            .withItalic(0);
    }
    if (!glyph)
        return Box::vbox({{ruleBox(0, -t / 2, w + t, t, c, info), 0, 0}}, w).withSize(t, t).withItalic(0);
    if (hasTwoEnds(cp)) {
        // Both ends keep their size: the assembly's first and last parts joined by the rule.
        const std::optional<StretchInfo>& stretch = _font->horizontalStretch(glyph);
        // Without two separate end parts there is nothing to join, so the whole glyph is scaled to
        // the width.
        if (!stretch || stretch->parts.size() < 2)
            return _stretcher.horizontalScaled(glyph, info, w, scale).decorate(std::nullopt, c.color);
        const Box first = _stretcher.glyphBox(stretch->parts.first().glyph, info, scale).decorate(std::nullopt, c.color);
        const Box last = _stretcher.glyphBox(stretch->parts.last().glyph, info, scale).decorate(std::nullopt, c.color);
        const double lastX = w - last.width();
        // The rule runs t into each end part so that no seam shows. With w 3, ends of 0.5 and 0.6
        // and t 0.04, lastX is 2.4 and the rule goes from 0.46 to 2.44. If the ends already
        // overlap by more than that, its length is held at 0.
        const Box rule = ruleBox(first.width() - t, -t / 2, std::max(0.0, lastX - first.width() + 2 * t), t, c, info);
        return Box::vbox({{rule, 0, 0}, {first, 0, 0}, {last, 0, lastX}}, w)
            .withSize(std::max({first.depth(), last.depth(), t}), std::max({first.height(), last.height(), t}))
            .withItalic(0);
    }
    const Box head = _stretcher.glyphBox(glyph, info, scale).decorate(std::nullopt, c.color);
    // When the head alone is wider than w there is no room for a shaft, and the head stays at x 0.
    const double r = std::max(0.0, w - head.width());
    // Left-pointing arrows take the head at x 0 and the rule to its right.
    const bool left = pointsLeft(cp);
    // The shaft overlaps the head by t on the side where they meet: with w 2, a head of 1 and t
    // 0.04 it runs from 0.96 to 2 for a left arrow and from 0 to 1.04 for a right one.
    const Box rule = left ? ruleBox(head.width() - t, -t / 2, std::max(0.0, w - head.width() + t), t, c, info)
                          : ruleBox(0, -t / 2, r + t, t, c, info);
    return Box::vbox({{rule, 0, 0}, {head, 0, left ? 0 : r}}, w)
        .withSize(std::max(head.depth(), t), std::max(head.height(), t))
        .withItalic(0);
}

Box LayoutEngine::_stackArrow(const Box& arrow, const std::optional<Box>& above, const std::optional<Box>& below,
                              const LayoutContext& c) const
{
    // Centring comes first because the label distances below are taken from the arrow's height and
    // depth in its final position.
    const Box a = _centerOnAxis(arrow, c);
    const double w = std::max({a.width(), above ? above->width() : 0.0, below ? below->width() : 0.0});
    std::vector<PlacedBox> entries{{a, 0, (w - a.width()) / 2}};
    if (above) {
        // The label's baseline rises by half the font's shift or by what clears the arrow,
        // whichever is more: arrow height 0.5, gap 0.1 and label depth 0.2 need 0.8. Offsets grow
        // downward, so the rise is entered as a negative one.
        const double rise = std::max(0.5 * c.c(MathConstant::stretchStackTopShiftUp),
                                     a.height() + c.c(MathConstant::stretchStackGapAboveMin) + above->depth());
        entries.push_back({*above, -rise, (w - above->width()) / 2});
    }
    if (below) {
        // Below the arrow it is the label's height that has to clear the gap, where above it was
        // the depth.
        const double drop = std::max(0.5 * c.c(MathConstant::stretchStackBottomShiftDown),
                                     a.depth() + c.c(MathConstant::stretchStackGapBelowMin) + below->height());
        entries.push_back({*below, drop, (w - below->width()) / 2});
    }
    return Box::vbox(entries, w);
}

}  // namespace orin
