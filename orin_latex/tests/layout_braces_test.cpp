// Braces over and under material with their labels, over/under stacks, and the drawn accents
// (triangle, segments): positions against the rules computed here from each main font's
// MATH constants and glyph metrics.
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/tests/layout_fixture.h"

#include <gtest/gtest.h>

using namespace orin;
using namespace orin::layout_testing;

namespace {

struct BraceLayout {
    std::shared_ptr<const MathLayout> layout;
    std::vector<GlyphItem> glyphs;
    std::vector<RectItem> rects;
    std::vector<LineItem> lines;
};

// Builds the engine itself so that the font can be chosen, then sorts copies of the items by kind,
// keeping paint order within a kind. Paths and text are dropped. The engine ends with this call,
// while the shared layout lives on in the result.
BraceLayout braceLayoutOf(const QString& formula, const MathFont& font = MathFont::latinModern())
{
    LayoutEngine engine(parseLatex(formula), LayoutOptions(), std::make_shared<FixedShaper>(), font);
    BraceLayout out{engine.unbroken(), {}, {}, {}};
    for (const DisplayItem& item : *out.layout->box().items()) {
        if (const auto* g = item.as<GlyphItem>())
            out.glyphs.push_back(*g);
        else if (const auto* r = item.as<RectItem>())
            out.rects.push_back(*r);
        else if (const auto* l = item.as<LineItem>())
            out.lines.push_back(*l);
    }
    return out;
}

// The brace's glyphs (a size variant or an assembly) between the body's three glyphs and the
// labels, with their common baseline and their extent.
struct BraceShape {
    double y = 0, height = 0, depth = 0;
};

// Relies on the paint order body, brace, labels: whatever is left between the given counts is
// taken as the brace. A wrong count would mix a body or label glyph into the extent.
BraceShape braceShape(const BraceLayout& b, size_t bodyGlyphs, size_t labels)
{
    BraceShape shape{0, -1e9, -1e9};  // a brace glyph may lie wholly above or below its baseline
    // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns nothing.
    EXPECT_GT(b.glyphs.size(), bodyGlyphs + labels);
    shape.y = b.glyphs[bodyGlyphs].y;
    // The label count is added on the left, since subtracting it from the unsigned size could wrap
    // around.
    for (size_t i = bodyGlyphs; i + labels < b.glyphs.size(); ++i) {
        const GlyphMetrics& m = b.glyphs[i].font->metrics(b.glyphs[i].glyph);
        EXPECT_DOUBLE_EQ(b.glyphs[i].y, shape.y);
        // Taken without the glyph's size, so the extent is right for a brace set at size 1.
        shape.height = std::max(shape.height, m.height);
        shape.depth = std::max(shape.depth, m.depth);
    }
    return shape;
}

// Labels are set smaller than the metrics' size of 1, so their depth and height have to be scaled:
// 0.2 at size 0.7 is 0.14.
double depthOf(const GlyphItem& g) { return g.font->metrics(g.glyph).depth * g.size; }
double heightOf(const GlyphItem& g) { return g.font->metrics(g.glyph).height * g.size; }

// Runs each rule once per font, false for Latin Modern and true for STIX Two. Expected values are
// read from the same font, so no number is tied to one of them.
class LayoutRulesBraces : public ::testing::TestWithParam<bool> {
protected:
    const MathFont& font() const { return GetParam() ? MathFont::stixTwo() : MathFont::latinModern(); }
    double k(const char* name) const { return font().constant(QString::fromLatin1(name)); }
};

}  // namespace

TEST_P(LayoutRulesBraces, OverbraceLabelSitsByTheStretchStackRules)
{
    const Box body = braceLayoutOf("a+b", font()).layout->box();
    const BraceLayout over = braceLayoutOf("\\overbrace{a+b}^{n}", font());
    const BraceShape shape = braceShape(over, 3, 1);
    // The gap lies between the body's top and the brace's lowest ink, hence the brace's depth in
    // the sum. With a body 0.6 high, a gap of 0.1 and a depth of -0.5, the baseline is at y = -0.2
    // and the ink ends at -0.7, just 0.1 above the body.
    EXPECT_NEAR(shape.y, -(body.height() + k("stretchStackGapBelowMin") + shape.depth), 1e-9);
    // Measured from the body's baseline; the body counts too, in case it reaches higher than the
    // brace.
    const double braceTop = std::max(body.height(), -shape.y + shape.height);
    const GlyphItem& n = over.glyphs.back();
    EXPECT_DOUBLE_EQ(n.size, k("scriptPercentScaleDown"));
    // The font's shift is the usual rise. The second term takes over when the brace stands so high
    // that the label's lowest ink would come closer than the gap.
    const double rise = std::max(k("stretchStackTopShiftUp"), braceTop + k("stretchStackGapAboveMin") + depthOf(n));
    EXPECT_NEAR(n.y, -rise, 1e-9);
    // Everything is centred on the widest part.
    const Box& box = over.layout->box();
    EXPECT_NEAR(n.x + n.advance() / 2, box.width() / 2, 0.05);

    const BraceLayout under = braceLayoutOf("\\underbrace{a+b}_{n}", font());
    const BraceShape below = braceShape(under, 3, 1);
    // The gaps change roles: they are named as seen from the stretched glyph, so the one above it
    // now separates body and brace, and the one below separates brace and label.
    EXPECT_NEAR(below.y, body.depth() + k("stretchStackGapAboveMin") + below.height, 1e-9);
    const double braceBottom = std::max(body.depth(), below.y + below.depth);
    const GlyphItem& m = under.glyphs.back();
    // This label hangs below, so it is its height, not its depth, that has to clear the brace.
    const double drop =
        std::max(k("stretchStackBottomShiftDown"), braceBottom + k("stretchStackGapBelowMin") + heightOf(m));
    EXPECT_NEAR(m.y, drop, 1e-9);
}

// An underbrace with a label above: both labels are limits of the braced whole.
TEST_P(LayoutRulesBraces, UnderbraceWithBothLabelsStacksThemAsLimits)
{
    const Box body = braceLayoutOf("a+b", font()).layout->box();
    const BraceLayout b = braceLayoutOf("\\underbrace{a+b}^{m}_{n}", font());
    const BraceShape shape = braceShape(b, 3, 2);
    // The upper label is painted before the lower one, whatever their order in the source.
    const GlyphItem& m = b.glyphs[b.glyphs.size() - 2];
    const GlyphItem& n = b.glyphs.back();
    // The limit constants apply here, not the stretch stack ones used for a single label on the
    // brace's own side.
    const double rise = std::max(k("upperLimitBaselineRiseMin"), k("upperLimitGapMin") + depthOf(m));
    // Nothing lies between the body and the upper label, so the rise counts from the body's own
    // top. The lower label starts from the bottom of the brace.
    EXPECT_NEAR(m.y, -(body.height() + rise), 1e-9);
    const double braceBottom = std::max(body.depth(), shape.y + shape.depth);
    const double drop = std::max(k("lowerLimitBaselineDropMin"), k("lowerLimitGapMin") + heightOf(n));
    EXPECT_NEAR(n.y, braceBottom + drop, 1e-9);
}

TEST_P(LayoutRulesBraces, OversetStacksByTheLimitRulesAndKeepsTheRelation)
{
    const BraceLayout s = braceLayoutOf("\\overset{!}{=}", font());
    ASSERT_EQ(s.glyphs.size(), 2u);
    // The base is painted first and the mark second.
    const GlyphItem& eq = s.glyphs[0];
    const GlyphItem& mark = s.glyphs[1];
    const double rise = std::max(k("upperLimitBaselineRiseMin"), k("upperLimitGapMin") + depthOf(mark));
    EXPECT_NEAR(mark.y, -(heightOf(eq) + rise), 1e-9);
    // Both are centred by their advances, so the mark's middle falls on the middle of the
    // relation.
    EXPECT_NEAR(mark.x + mark.advance() / 2, eq.x + eq.advance() / 2, 1e-9);
    // A relation between two letters: spaced like the bare "=".
    const double spaced = braceLayoutOf("a\\overset{!}{=}b", font()).layout->box().width();
    const double plain = braceLayoutOf("a=b", font()).layout->box().width();
    // As a relation it keeps the thick space, 5/18 em, on either side; as an ordinary atom the row
    // would be narrower. The widths can only agree because the mark is no wider than the sign.
    EXPECT_NEAR(spaced, plain, 1e-9);
}

// The generated suffix puts the font's name in the test's name instead of a bare index.
INSTANTIATE_TEST_SUITE_P(, LayoutRulesBraces, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Stix" : "LatinModern"; });

TEST(BraceNumbers, ABraceIsAnOperatorAndGrowsWithItsBody)
{
    const MathFont& lm = MathFont::latinModern();
    // The brace's width comes close to the body's: a variant or an assembly.
    for (const char* formula : {"\\overbrace{x}", "\\overbrace{a+b+c+d}", "\\underbrace{a+b+c+d+e+f+g+h+i}"}) {
        const BraceLayout b = braceLayoutOf(QString::fromLatin1(formula));
        // If no brace glyph is found, these start values stay in place and the check left < right
        // fails.
        double left = 1e9, right = -1e9;
        const Box& box = b.layout->box();
        for (size_t i = 0; i < b.glyphs.size(); ++i) {
            const GlyphItem& g = b.glyphs[i];
            // Uses a glyph index on the full item list, which works only while every item of the
            // box is a glyph; a rectangle in between would shift the two against each other.
            const ItemInfo& info = (*box.items())[i].info;
            // The brace carries the span of its command, which starts at offset 0. Body glyphs
            // start later: the x in `\overbrace{x}` is at 11.
            if (info.span.start != 0)
                continue;  // a body glyph
            left = std::min(left, g.x + lm.metrics(g.glyph).inkLeft);
            right = std::max(right, g.x + lm.metrics(g.glyph).inkRight);
        }
        ASSERT_LT(left, right) << formula;
        EXPECT_GE(left, -1e-9) << formula;
        EXPECT_LE(right, box.width() + 1e-9) << formula;
        EXPECT_NEAR((left + right) / 2, box.width() / 2, 0.02) << formula;
        // The brace may be shorter than the body, since variants come in fixed sizes, but its ink
        // must span more than 70% of the box: over 1.4 em for a width of 2.
        EXPECT_GT(right - left, 0.7 * box.width()) << formula;
    }
    // An op atom: a thin space after a letter before it.
    const double spaced = layoutOf("x\\overbrace{y}")->box().width();
    const double apart = layoutOf("x")->box().width() + layoutOf("\\overbrace{y}")->box().width();
    // A thin space is 3 of the 18 units in an em, about 0.167. Whatever the joined width exceeds
    // the two separate widths by is the space between the atoms.
    EXPECT_NEAR(spaced - apart, 3.0 / 18, 1e-9);
}

// A brace character the font lacks: an invisible brace as wide as the body, the label placed
// as if it were there.
TEST(BraceNumbers, AMissingBraceGlyphLeavesAnInvisibleBrace)
{
    const NodePtr body = makeNode<SymbolNode>(SourceSpan(1, 2), QStringLiteral("x"), AtomType::ord);
    // The tree is built by hand to give the brace a character outside the font's set. The last
    // argument makes it an overbrace.
    const NodePtr brace = makeNode<BraceNode>(SourceSpan(0, 2), body, QStringLiteral("\u4E00"), true);
    const NodePtr label = makeNode<SymbolNode>(SourceSpan(3, 4), QStringLiteral("n"), AtomType::ord);
    // The null is the absent lower label; the upper one follows it.
    const NodePtr scripts = makeNode<ScriptsNode>(SourceSpan(0, 4), brace, nullptr, label);
    LayoutEngine engine(ParseResult(SourceText(QStringLiteral("x ^n")), makeNode<RowNode>(SourceSpan(0, 4), NodeList{scripts}), {}),
                        LayoutOptions(), std::make_shared<FixedShaper>(), MathFont::latinModern());
    const Box& box = engine.unbroken()->box();
    // Only the body and the label are drawn: the lacking brace leaves no item, not even an empty
    // one.
    ASSERT_EQ(box.items()->size(), 2u);
    const Box x = layoutOf("x")->box();
    EXPECT_NEAR(box.width(), x.width(), 1e-9);
    const auto* n = (*box.items())[1].as<GlyphItem>();
    ASSERT_TRUE(n);
    const MathFont& lm = MathFont::latinModern();
    // The invisible brace has no height or depth of its own, but both gaps around it still count,
    // so the label sits higher than it would directly over the body.
    const double rise = std::max(lm.constant("stretchStackTopShiftUp"),
                                 x.height() + lm.constant("stretchStackGapBelowMin") +
                                     lm.constant("stretchStackGapAboveMin") + depthOf(*n));
    EXPECT_NEAR(n->y, -rise, 1e-9);
}

TEST(AccentShapes, TriangleGrowsWithItsBaseUpToAnApexOf0_4)
{
    const double t = MathFont::latinModern().constant("overbarRuleThickness");
    // The first base is narrow, so the least width of 0.5 em matters; the second is 60pt, or 6 em.
    const struct {
        const char* formula;
        double minWidth;
    } cases[] = {{"\\widetriangle{x}", 0.5}, {"\\widetriangle{\\hspace{60pt}}", 6.0}};
    for (const auto& [formula, minWidth] : cases) {
        const BraceLayout tri = braceLayoutOf(QString::fromLatin1(formula));
        ASSERT_EQ(tri.lines.size(), 3u) << formula;
        // The first line is the base; the other two run up to the apex and back down.
        const double w = tri.lines[0].x2 - tri.lines[0].x1;
        EXPECT_GE(w, minWidth - 1e-9) << formula;
        // Grows with the width until it reaches 0.4 at w = 2.5: a width of 0.5 gives 0.24, while 6
        // would give 0.68 and is cut to 0.4.
        const double apex = std::min(0.08 * w + 0.2, 0.4);
        EXPECT_NEAR(tri.lines[1].x2, tri.lines[0].x1 + w / 2, 1e-9);
        // The apex stands a − t above the base line, both drawn t thick.
        EXPECT_NEAR(tri.lines[1].y1 - tri.lines[1].y2, apex - t, 1e-9) << formula;
        // The last line comes back to the level of the base line, which closes the triangle.
        EXPECT_NEAR(tri.lines[2].y2, tri.lines[0].y1, 1e-9);
        for (const LineItem& l : tri.lines)
            EXPECT_DOUBLE_EQ(l.thickness, t);
    }
    // Over a wide base the apex stops at 0.4 em.
    const BraceLayout wide = braceLayoutOf("\\widetriangle{\\hspace{60pt}}");
    EXPECT_NEAR(wide.lines[1].y1 - wide.lines[1].y2, 0.4 - t, 1e-9);
}

TEST(AccentShapes, SegmentsHaveTicksAtBothEnds)
{
    const MathFont& lm = MathFont::latinModern();
    const double t = lm.constant("overbarRuleThickness");
    const Box ab = layoutOf("AB")->box();
    const BraceLayout over = braceLayoutOf("\\overlinesegment{AB}");
    // The bar comes first, then the left and the right tick; the checks below depend on that
    // order.
    ASSERT_EQ(over.rects.size(), 3u);
    const RectItem& bar = over.rects[0];
    EXPECT_NEAR(bar.width, ab.width(), 1e-9);
    EXPECT_NEAR(bar.height, t, 1e-9);
    // The segment's bottom lies half an overbar gap above the base; the bar crosses its middle.
    const double bottom = -(ab.height() + lm.constant("overbarVerticalGap") * 0.5);
    EXPECT_NEAR(over.rects[1].y + over.rects[1].height, bottom, 1e-9);
    // The ticks are 0.2 em tall, so their middle lies 0.1 above the bottom. The bar is placed by
    // its centre line, hence the t / 2.
    EXPECT_NEAR(bar.y + t / 2, bottom - 0.1, 1e-9);
    // The ticks stand inside the ends of the base, flush with its edges, so the accent does not
    // widen the box.
    EXPECT_NEAR(over.rects[1].x, 0, 1e-9);
    EXPECT_NEAR(over.rects[2].x + over.rects[2].width, ab.width(), 1e-9);
    EXPECT_NEAR(over.rects[2].height, 0.2, 1e-9);
    // The bottom has a negative y, so negating it gives its height. With a base 0.7 high and a gap
    // of 0.2, the bottom is at -0.8 and the box is 0.8 + 0.2 = 1.0 high.
    EXPECT_NEAR(over.layout->box().height(), -bottom + 0.2, 1e-9);

    const Box xy = layoutOf("xy")->box();
    const BraceLayout under = braceLayoutOf("\\underlinesegment{xy}");
    ASSERT_EQ(under.rects.size(), 3u);
    // The mirror case counts down from the depth, with the underbar's gap; the letters include a y
    // so that there is a depth to clear. Here the ticks' upper edge lies at the gap.
    const double top = xy.depth() + lm.constant("underbarVerticalGap") * 0.5;
    EXPECT_NEAR(under.rects[1].y, top, 1e-9);
    EXPECT_NEAR(under.layout->box().depth(), top + 0.2, 1e-9);
}
