// Scripts, fractions, radicals, large operators and delimiters: item positions against TeX's
// rules computed here from each main font's MATH constants and glyph metrics.
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/tests/layout_fixture.h"

#include <gtest/gtest.h>

using namespace orin;
using namespace orin::layout_testing;

namespace {

// Glyphs and rectangles are copied out in drawing order, and the tests find the parts of a
// structure by index in these lists. Text and path items are left out; tests that need them read
// the box of the layout.
struct StructureLayout {
    std::shared_ptr<const MathLayout> layout;
    std::vector<GlyphItem> glyphs;
    std::vector<RectItem> rects;
};

// The font is passed to the engine directly, so a test compares positions with the constants of
// that same font. The layout is the unbroken one, with no line width in play.
StructureLayout structureOf(const QString& formula, const MathFont& font, bool display = false)
{
    LayoutOptions options;
    options.displayMode = display;
    LayoutEngine engine(parseLatex(formula), options, std::make_shared<FixedShaper>(), font);
    StructureLayout out{engine.unbroken(), {}, {}};
    for (const DisplayItem& item : *out.layout->box().items()) {
        if (const auto* g = item.as<GlyphItem>())
            out.glyphs.push_back(*g);
        if (const auto* r = item.as<RectItem>())
            out.rects.push_back(*r);
    }
    return out;
}

// Metrics are for size 1, so a script glyph must be scaled by its own size. The glyph's own font
// is asked, which keeps this right for glyphs from a fallback font.
double heightOf(const GlyphItem& g) { return g.font->metrics(g.glyph).height * g.size; }
double depthOf(const GlyphItem& g) { return g.font->metrics(g.glyph).depth * g.size; }

// Each test runs once with Latin Modern (false) and once with STIX Two (true). The expected values
// are built from the constants of the font under test, so no number here is tied to one font.
class LayoutRules : public ::testing::TestWithParam<bool> {
protected:
    const MathFont& font() const { return GetParam() ? MathFont::stixTwo() : MathFont::latinModern(); }
    double k(const char* name) const { return font().constant(QString::fromLatin1(name)); }
};

}  // namespace

TEST_P(LayoutRules, SuperscriptAndSubscriptOfALetter)
{
    const StructureLayout sup = structureOf("x^2", font());
    ASSERT_EQ(sup.glyphs.size(), 2u);
    const GlyphItem& x = sup.glyphs[0];
    // The superscript rises by the font's standard shift, or by more if its bottom would otherwise
    // come too near the baseline. With shift 0.36, depth 0.02 and minimum 0.1 the standard shift
    // wins, since 0.12 is less.
    const double u = std::max(k("superscriptShiftUp"), depthOf(sup.glyphs[1]) + k("superscriptBottomMin"));
    EXPECT_NEAR(sup.glyphs[1].y, -u, 1e-9);
    EXPECT_DOUBLE_EQ(sup.glyphs[1].size, k("scriptPercentScaleDown"));
    // The kern is read from the nucleus's top right corner at the height u, so u must be known
    // before the horizontal place can be computed.
    const double kern = font().kernAt(x.glyph, MathKernCorner::topRight, u);
    const double xWidth = font().metrics(x.glyph).advance;
    // The superscript starts after the letter's italic correction; the subscript below starts at
    // the plain advance, since a slanted letter leans away from it.
    EXPECT_NEAR(sup.glyphs[1].x, xWidth + font().metrics(x.glyph).italic + kern, 1e-9);

    const StructureLayout sub = structureOf("x_1", font());
    ASSERT_EQ(sub.glyphs.size(), 2u);
    // The subscript drops by the font's standard shift, or further if its top would stand higher
    // than the allowed maximum above the baseline.
    const double v = std::max(k("subscriptShiftDown"), heightOf(sub.glyphs[1]) - k("subscriptTopMax"));
    EXPECT_NEAR(sub.glyphs[1].y, v, 1e-9);
    EXPECT_NEAR(sub.glyphs[1].x, xWidth + font().kernAt(x.glyph, MathKernCorner::bottomRight, -v), 1e-9);

    // Both: the subscript never comes closer than the gap minimum.
    const StructureLayout both = structureOf("x_1^2", font());
    ASSERT_EQ(both.glyphs.size(), 3u);
    // The superscript is drawn before the subscript although the source has them the other way
    // round. The first bracket is the superscript's bottom and the second the subscript's top,
    // both measured upward, so the signs of y are turned.
    const double gap = (-both.glyphs[1].y - depthOf(both.glyphs[1])) - (heightOf(both.glyphs[2]) - both.glyphs[2].y);
    EXPECT_GE(gap, k("subSuperscriptGapMin") - 1e-9);
    EXPECT_GE(-both.glyphs[1].y - depthOf(both.glyphs[1]), k("superscriptBottomMaxWithSubscript") - 1e-9);
}

TEST_P(LayoutRules, AGroupNucleusStartsFromItsBaselineDrop)
{
    const StructureLayout s = structureOf("{ab}^2", font());
    ASSERT_EQ(s.glyphs.size(), 3u);
    const double h = std::max(heightOf(s.glyphs[0]), heightOf(s.glyphs[1]));
    // For a group the superscript also hangs from the top of the box: a nucleus 1.0 tall with a
    // drop of 0.25 asks for a rise of at least 0.75. A single letter, as in the test above, has no
    // such term.
    const double u = std::max({h - k("superscriptBaselineDropMax"), k("superscriptShiftUp"),
                               depthOf(s.glyphs[2]) + k("superscriptBottomMin")});
    EXPECT_NEAR(s.glyphs[2].y, -u, 1e-9);
}

TEST_P(LayoutRules, FractionsInTextAndDisplayStyle)
{
    for (const bool display : {false, true}) {
        const StructureLayout f = structureOf("\\frac{a}{b}", font(), display);
        ASSERT_EQ(f.glyphs.size(), 2u);
        ASSERT_EQ(f.rects.size(), 1u);
        const double a = k("axisHeight");
        const double t = k("fractionRuleThickness");
        // The numerator rises by the standard shift, or by as much as clears the bar: up to the
        // axis, half the bar's thickness, the smallest gap, then the numerator's own depth.
        const double u = std::max(k(display ? "fractionNumeratorDisplayStyleShiftUp" : "fractionNumeratorShiftUp"),
                                  a + t / 2 + k(display ? "fractionNumDisplayStyleGapMin" : "fractionNumeratorGapMin") +
                                      depthOf(f.glyphs[0]));
        // The bar's lower edge is a − t/2 above the baseline, and that distance is taken off what
        // the denominator needs, as its drop is counted from the baseline.
        const double v =
            std::max(k(display ? "fractionDenominatorDisplayStyleShiftDown" : "fractionDenominatorShiftDown"),
                     heightOf(f.glyphs[1]) + k(display ? "fractionDenomDisplayStyleGapMin" : "fractionDenominatorGapMin") -
                         a + t / 2);
        EXPECT_NEAR(f.glyphs[0].y, -u, 1e-9) << display;
        EXPECT_NEAR(f.glyphs[1].y, v, 1e-9) << display;
        // In display style the parts are set at full size, in text style one step smaller; the
        // constants for shifts and gaps change with the style too.
        EXPECT_DOUBLE_EQ(f.glyphs[0].size, display ? 1.0 : k("scriptPercentScaleDown"));
        // The bar starts after an empty margin of 0.12 em, the width of a null delimiter.
        EXPECT_NEAR(f.rects[0].x, 0.12, 1e-9);
        EXPECT_NEAR(f.rects[0].y, -(a + t / 2), 1e-9);
        EXPECT_NEAR(f.rects[0].height, t, 1e-9);
    }
}

TEST_P(LayoutRules, BinomialsUseTheStackConstantsAndParentheses)
{
    const StructureLayout b = structureOf("\\binom{n}{k}", font());
    EXPECT_TRUE(b.rects.empty());
    ASSERT_GE(b.glyphs.size(), 4u);
    // The opening parenthesis comes first, so n and k are the second and third glyphs. This holds
    // as long as that parenthesis is a single glyph and not put together from several.
    const GlyphItem& n = b.glyphs[1];
    const GlyphItem& kk = b.glyphs[2];
    const double u0 = k("stackTopShiftUp");
    const double v0 = k("stackBottomShiftDown");
    // Space between the bottom of n and the top of k at the standard shifts. It is negative when
    // the two would overlap.
    const double gap = (u0 - depthOf(n)) - (heightOf(kk) - v0);
    // What is missing from the smallest gap is split evenly: with a minimum of 0.3 and a gap of
    // 0.2, n goes up by 0.05 and k down by 0.05. A gap that is wide enough moves neither.
    const double extra = gap < k("stackGapMin") ? (k("stackGapMin") - gap) / 2 : 0;
    EXPECT_NEAR(n.y, -(u0 + extra), 1e-9);
    EXPECT_NEAR(kk.y, v0 + extra, 1e-9);
    EXPECT_GE(heightOf(b.glyphs[0]) + depthOf(b.glyphs[0]), 1.01 - 1e-9);
}

TEST_P(LayoutRules, RadicalOverbarAndBody)
{
    const StructureLayout r = structureOf("\\sqrt{x}", font());
    ASSERT_EQ(r.rects.size(), 1u);
    ASSERT_EQ(r.glyphs.size(), 2u);
    const GlyphItem& sign = r.glyphs[0];
    const GlyphItem& x = r.glyphs[1];
    EXPECT_NEAR(r.rects[0].height, k("radicalRuleThickness"), 1e-9);
    // The bar and the body both begin where the sign's advance ends, and the bar is as wide as the
    // body alone, so sign and bar join without a break.
    EXPECT_NEAR(r.rects[0].x, font().metrics(sign.glyph).advance, 1e-9);
    EXPECT_NEAR(x.x, font().metrics(sign.glyph).advance, 1e-9);
    EXPECT_NEAR(r.rects[0].width, structureOf("x", font()).layout->box().width(), 1e-9);
    // The sign's top meets the bar's top; the gap over the body is at least the constant.
    EXPECT_NEAR(sign.y - heightOf(sign), r.rects[0].y, 1e-9);
    // From the bar's top, the thickness leads down to its lower edge and the height of x to the
    // top of the letter; what is left is the clear space. It may exceed the constant, because the
    // sign comes in fixed sizes.
    EXPECT_GE(-r.rects[0].y - k("radicalRuleThickness") - heightOf(x), k("radicalVerticalGap") - 1e-9);
}

TEST_P(LayoutRules, DisplaySumStacksItsLimits)
{
    const StructureLayout s = structureOf("\\sum_{i}^{n}", font(), true);
    ASSERT_EQ(s.glyphs.size(), 3u);
    // The operator is drawn first, then the upper limit, then the lower one, whatever their order
    // in the source.
    const GlyphItem& op = s.glyphs[0];
    const GlyphItem& n = s.glyphs[1];
    const GlyphItem& i = s.glyphs[2];
    // The first size variant at least displayOperatorMinHeight tall, else the last.
    const std::optional<StretchInfo> stretch = font().verticalStretch(font().glyph(0x2211));
    ASSERT_TRUE(stretch && !stretch->variants.isEmpty());
    // Starts from the last variant, so an operator with no variant tall enough still gets one. The
    // loop takes the first that reaches the minimum, which relies on the variants being listed
    // from small to large.
    int expected = stretch->variants.last().first;
    for (const auto& [variant, size] : stretch->variants) {
        if (size >= k("displayOperatorMinHeight")) {
            expected = variant;
            break;
        }
    }
    EXPECT_EQ(op.glyph, expected);
    // Centred on the axis.
    EXPECT_NEAR((-op.y + heightOf(op) - depthOf(op) - op.y) / 2, k("axisHeight"), 1e-9);
    // Each limit is placed by the larger of two distances: one fixed for its baseline, and one
    // that keeps a gap between its ink and the operator. The depth counts for the upper limit, the
    // height for the lower one.
    const double rise = std::max(k("upperLimitBaselineRiseMin"), k("upperLimitGapMin") + depthOf(n));
    EXPECT_NEAR(n.y, op.y - heightOf(op) - rise, 1e-9);
    const double drop = std::max(k("lowerLimitBaselineDropMin"), k("lowerLimitGapMin") + heightOf(i));
    EXPECT_NEAR(i.y, op.y + depthOf(op) + drop, 1e-9);
    EXPECT_NEAR(n.x + n.advance() / 2, op.x + op.advance() / 2, 1e-9);  // \sum has no italic correction

    // In text style the same scripts sit at the operator's right.
    const StructureLayout t = structureOf("\\sum_{i}^{n}", font());
    ASSERT_EQ(t.glyphs.size(), 3u);
    // Beside the operator the superscript starts no earlier than the operator's right edge, where
    // in display style its centre was on the operator's centre.
    EXPECT_GE(t.glyphs[1].x, t.glyphs[0].x + t.glyphs[0].advance() - 1e-9);
}

TEST_P(LayoutRules, LeftRightReachesTheContentsExtentFromTheAxis)
{
    const StructureLayout s = structureOf("\\left(\\frac{a}{b}\\right)", font());
    const auto inner = structureOf("\\frac{a}{b}", font()).layout->box();
    const double a = k("axisHeight");
    // The larger reach from the axis, above or below. Delimiters are centred on the axis, so the
    // farther side decides for both.
    const double e = std::max(inner.height() - a, inner.depth() + a);
    // TeX's rule with its usual factor of 901 and shortfall of 5pt: cover 90.1% of the full
    // extent, or miss it by no more than 0.5 em, whichever is larger. For e = 1 that is 1.802
    // against 1.5, for e = 3 it is 5.406 against 5.5.
    const double size = std::max(0.901 * 2 * e, 2 * e - 0.5);
    const Box& box = s.layout->box();
    EXPECT_GE(box.height() + box.depth(), size - 1e-9);
    ASSERT_GE(s.glyphs.size(), 4u);
    // Both parentheses are made for one size and centred alike, so their glyphs share one
    // baseline.
    EXPECT_NEAR(s.glyphs.front().y, s.glyphs.back().y, 1e-9);
}



TEST(FractionNumbers, SidesAndCramping)
{
    const StructureLayout f = structureOf("\\frac12", MathFont::latinModern());
    ASSERT_EQ(f.glyphs.size(), 2u);
    // The box is as wide as the wider digit plus 0.12 em on each side.
    EXPECT_NEAR(f.layout->box().width(), std::max(f.glyphs[0].advance(), f.glyphs[1].advance()) + 0.24, 1e-9);
    // A bar of zero thickness draws nothing but keeps the fraction constants.
    EXPECT_TRUE(structureOf("\\genfrac{}{}{0pt}{}{a}{b}", MathFont::latinModern()).rects.empty());
}

TEST(DelimiterNumbers, BigFamilyReachesItsTargets)
{
    const double targets[] = {1.2, 1.8, 2.4, 3.0};
    const char* commands[] = {"\\big(", "\\Big(", "\\bigg(", "\\Bigg("};
    for (int i = 0; i < 4; ++i) {
        const StructureLayout d = structureOf(commands[i], MathFont::latinModern());
        const Box& box = d.layout->box();
        EXPECT_GE(box.height() + box.depth(), targets[i] - 1e-9) << commands[i];
        // Half the difference of height and depth is the middle of the box above the baseline, so
        // each size must stay centred on the axis as it grows.
        EXPECT_NEAR((box.height() - box.depth()) / 2, MathFont::latinModern().constant("axisHeight"), 1e-9);
        EXPECT_EQ(d.glyphs.size() > 1, i == 3) << commands[i];  // Latin Modern's \Bigg( is an assembly
    }
    // "∣" is drawn with the glyph of "|"; the null delimiter is an empty 0.12 em box.
    const StructureLayout bar = structureOf("\\left. x \\right|", MathFont::latinModern());
    // The null delimiter draws nothing, so the two glyphs are the letter and the bar.
    ASSERT_EQ(bar.glyphs.size(), 2u);
    EXPECT_EQ(bar.glyphs[1].glyph, MathFont::latinModern().glyph('|'));
    EXPECT_NEAR(bar.glyphs[0].x, 0.12, 1e-9);
}

// Delimiters only STIX Two has grow with its variants and assembly; one without an assembly
// is drawn as its outline stretched to the size.
TEST(DelimiterNumbers, StixOnlyDelimitersGrowWithTheFallbackFont)
{
    const MathFont& lm = MathFont::latinModern();
    const MathFont& stix = MathFont::stixTwo();
    const double axis = lm.constant("axisHeight");
    // These three checks guard the test's premise: if Latin Modern had one of the glyphs, the
    // fallback would not be used and the assertions below would test something else.
    ASSERT_FALSE(lm.glyph(0x2983));
    ASSERT_FALSE(lm.glyph(0x23B0));
    ASSERT_FALSE(lm.glyph(0x2987));

    const StructureLayout brace = structureOf("\\Bigg\\lBrace", lm);  // a STIX size variant
    ASSERT_EQ(brace.glyphs.size(), 1u);
    // Fonts are compared by address, which works because stixTwo() returns a reference to the font
    // that the glyph items point to.
    EXPECT_EQ(brace.glyphs[0].font, &stix);
    const Box& b = brace.layout->box();
    EXPECT_GE(b.height() + b.depth(), 3.0 - 1e-9);
    // The axis is that of the main font even though the glyph comes from STIX Two, so the
    // delimiter lines up with the rest of the formula.
    EXPECT_NEAR((b.height() - b.depth()) / 2, axis, 1e-9);

    const StructureLayout moustache = structureOf("\\Bigg\\lmoustache", lm);  // a STIX assembly
    ASSERT_GT(moustache.glyphs.size(), 1u);
    for (const GlyphItem& g : moustache.glyphs)
        EXPECT_EQ(g.font, &stix);
    const Box& m = moustache.layout->box();
    EXPECT_GE(m.height() + m.depth(), 3.0 - 1e-9);
    EXPECT_NEAR((m.height() - m.depth()) / 2, axis, 1e-9);

    // No assembly: the largest variant's outline stretched to exactly the size.
    const Box paren = structureOf("\\Bigg\\llparenthesis", lm).layout->box();
    ASSERT_EQ(paren.items()->size(), 1u);
    ASSERT_TRUE(paren.items()->front().as<PathItem>());
    // An outline can be stretched to any size, so here the total is exactly 3.0; variants and
    // assemblies above are merely at least that tall.
    EXPECT_NEAR(paren.height() + paren.depth(), 3.0, 1e-9);
    EXPECT_NEAR((paren.height() - paren.depth()) / 2, axis, 1e-9);
    const std::optional<StretchInfo> stretch = stix.verticalStretch(stix.glyph(0x2987));
    const int largest = stretch && !stretch->variants.isEmpty() ? stretch->variants.last().first : stix.glyph(0x2987);
    // The stretch is vertical and leaves the width at the advance of the largest variant, or of
    // the base glyph when there are no variants.
    EXPECT_NEAR(paren.width(), stix.metrics(largest).advance, 1e-9);
    // Around a small letter the size stays below the glyph's own: the glyph itself.
    const StructureLayout small = structureOf("\\left\\llparenthesis x\\right.", lm);
    // The null delimiter on the right adds no glyph: the two are the parenthesis, drawn as a glyph
    // and not as a path, and x.
    ASSERT_EQ(small.glyphs.size(), 2u);
    EXPECT_EQ(small.glyphs[0].font, &stix);
}

// A paragraph being broken splits \left…\right groups into their delimiters and the body's
// pieces; scripts on the group sit on its closing delimiter, a close atom.
TEST(DelimiterNumbers, BreakingSplitsLeftRightGroups)
{
    const MathFont& lm = MathFont::latinModern();
    LayoutEngine engine(parseLatex("\\left(\\frac{a}{b}\\middle|\\frac{c}{d}\\right)^{2}c"), LayoutOptions(),
                        std::make_shared<FixedShaper>(), lm);
    const PieceList pieces = engine.paragraphPieces(engine.result().root()->nodes(), engine.initialContext());
    // In order: the opening parenthesis, the first fraction, the middle bar, the second fraction,
    // the closing parenthesis with its superscript, and c.
    ASSERT_EQ(pieces.size(), 6u);
    // Returns a copy of the piece. std::get throws if the piece is of another kind, so this also
    // checks that there are atoms at the places asked for.
    const auto atom = [&pieces](size_t i) { return std::get<AtomPiece>(pieces.at(i)); };
    EXPECT_EQ(atom(0).type, AtomType::open);
    // The opening delimiter counts +1, the middle one 0 and the closing one −1, so the counts of a
    // whole group add up to zero.
    EXPECT_EQ(atom(0).nest, 1);
    EXPECT_EQ(atom(2).type, AtomType::open);  // the middle bar
    EXPECT_EQ(atom(2).nest, 0);
    EXPECT_EQ(atom(4).type, AtomType::close);
    EXPECT_EQ(atom(4).nest, -1);
    EXPECT_EQ(atom(5).type, AtomType::ord);
    // The three delimiters reach the size the body asks for; the closing one carries the script.
    const Box frac = layoutOf("\\frac{a}{b}")->box();
    const double a = lm.constant("axisHeight");
    const double e = std::max(frac.height() - a, frac.depth() + a);
    for (const size_t i : {0, 2}) {
        // The reference is bound to a member of the returned copy, which keeps that copy alive
        // until the end of the loop body.
        const Box& delimiter = atom(i).box;
        EXPECT_GE(delimiter.height() + delimiter.depth(), std::max(0.901 * 2 * e, 2 * e - 0.5) - 1e-9) << i;
    }
    const Box& close = atom(4).box;
    // The parenthesis stands at the origin in full size, and the exponent is smaller, raised and
    // to its right. Both are in one box, so a line break cannot come between them.
    ASSERT_EQ(close.items()->size(), 2u);
    const auto* paren = close.items()->at(0).as<GlyphItem>();
    const auto* two = close.items()->at(1).as<GlyphItem>();
    ASSERT_TRUE(paren && two);
    EXPECT_DOUBLE_EQ(paren->size, 1.0);
    EXPECT_DOUBLE_EQ(paren->x, 0.0);
    EXPECT_LT(two->size, 1.0);
    EXPECT_LT(two->y, 0.0);
    EXPECT_GE(two->x, paren->advance() - 1e-9);

    LayoutEngine plain(parseLatex("\\left(a\\right)"), LayoutOptions(), std::make_shared<FixedShaper>(), lm);
    // Without a middle delimiter there are just the opening one, the letter and the closing one.
    EXPECT_EQ(plain.paragraphPieces(plain.result().root()->nodes(), plain.initialContext()).size(), 3u);
}

TEST(ScriptNumbers, PrimesJoinTheNucleus)
{
    const StructureLayout one = structureOf("x'", MathFont::latinModern());
    ASSERT_EQ(one.glyphs.size(), 2u);
    // A prime is set at full size on the baseline, as part of the nucleus and not as a script.
    EXPECT_DOUBLE_EQ(one.glyphs[1].size, 1.0);
    EXPECT_DOUBLE_EQ(one.glyphs[1].y, 0.0);
    const StructureLayout two = structureOf("x''^2", MathFont::latinModern());
    ASSERT_EQ(two.glyphs.size(), 4u);
    EXPECT_DOUBLE_EQ(two.glyphs[1].size, 1.0);
    EXPECT_DOUBLE_EQ(two.glyphs[2].size, 1.0);
    EXPECT_LT(two.glyphs[3].size, 1.0);
    // The primes belong to the nucleus, so the exponent is set after the last of them and is the
    // one small glyph of the four.
    EXPECT_GE(two.glyphs[3].x, two.glyphs[2].x + two.glyphs[2].advance() - 1e-9);
}

TEST(FractionNumbers, RadicalIndexNudges)
{
    const StructureLayout plain = structureOf("\\sqrt[3]{x}", MathFont::latinModern());
    const StructureLayout nudged = structureOf("\\sqrt[\\leftroot{2}\\uproot{4}3]{x}", MathFont::latinModern());
    ASSERT_EQ(plain.glyphs.size(), 3u);
    ASSERT_EQ(nudged.glyphs.size(), 3u);
    // The nudges are counted in eighteenths of an em: 2 to the left is −2/18, and 4 upward is
    // −4/18 because y points down.
    EXPECT_NEAR(nudged.glyphs[0].x - plain.glyphs[0].x, -2.0 / 18, 1e-9);
    EXPECT_NEAR(nudged.glyphs[0].y - plain.glyphs[0].y, -4.0 / 18, 1e-9);
    // The index is the first glyph; the sign and the body after it must not move with it.
    for (int i = 1; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(nudged.glyphs[i].x, plain.glyphs[i].x);
        EXPECT_DOUBLE_EQ(nudged.glyphs[i].y, plain.glyphs[i].y);
    }
}

TEST(OperatorNumbers, NamedOperatorIsOneIslandWithLimitsBelow)
{
    const StructureLayout lim = structureOf("\\lim_{x}", MathFont::latinModern(), true);
    ASSERT_EQ(lim.glyphs.size(), 4u);
    EXPECT_GT(lim.glyphs[3].y, 0.0);  // the limit below
    const ItemsPtr& items = lim.layout->box().items();
    // The letters of the name share one island and the limit is in none, so the operator's name
    // stays a unit apart from what is set below it.
    ASSERT_TRUE((*items)[0].info.island);
    EXPECT_EQ((*items)[0].info.island, (*items)[2].info.island);
    EXPECT_FALSE((*items)[3].info.island);
}

TEST(OperatorNumbers, SmashoperatorDropsTheLimitsOverhangOnItsSides)
{
    const MathFont& lm = MathFont::latinModern();
    const StructureLayout full = structureOf("\\sum_{abcdefgh}", lm, true);
    ASSERT_FALSE(full.glyphs.empty());
    const double op = full.glyphs[0].advance();
    const double stacked = full.layout->box().width();
    // The limit is centred, so it sticks out equally on both sides. With an operator of 1.4 and a
    // stack of 3.4, k is 1.0.
    const double k = (stacked - op) / 2;
    // The overhang must be clear, or the one-sided and two-sided cases below would hardly differ.
    ASSERT_GT(k, 0.5);
    // With those numbers, smashing both sides leaves width 1.4, and smashing one side leaves 2.4.
    // Dropping the left overhang puts the operator at 0; dropping the right one leaves it at k.
    const struct {
        const char* formula;
        double width, opX;
    } cases[] = {
        {"\\smashoperator{\\sum_{abcdefgh}}", op, 0},
        {"\\smashoperator[lr]{\\sum_{abcdefgh}}", op, 0},
        {"\\smashoperator[l]{\\sum_{abcdefgh}}", stacked - k, 0},
        {"\\smashoperator[r]{\\sum_{abcdefgh}}", stacked - k, k},
        // Limits narrower than the operator: nothing to smash.
        {"\\smashoperator{\\sum_{i}}", op, 0},
    };
    for (const auto& [formula, width, opX] : cases) {
        const StructureLayout s = structureOf(QString::fromLatin1(formula), lm, true);
        ASSERT_FALSE(s.glyphs.empty()) << formula;
        EXPECT_NEAR(s.layout->box().width(), width, 1e-9) << formula;
        EXPECT_NEAR(s.glyphs[0].x, opX, 1e-9) << formula;
        // Smashing changes the box and not the glyph: the operator keeps the size variant of
        // display style.
        EXPECT_EQ(s.glyphs[0].glyph, full.glyphs[0].glyph) << formula;
    }
}

// A \big operator whose glyph has no larger sizes and is under 0.8 em tall is drawn as its
// outline scaled to 1.4 em in display style and 1 em in text style, centred on the axis.
TEST(OperatorNumbers, SmallBigOperatorsAreScaledOutlines)
{
    const MathFont& lm = MathFont::latinModern();
    const int glyph = lm.glyph(0x22CE);  // \bigcurlyvee draws the curly vee
    ASSERT_TRUE(glyph);
    // No stretch data means no larger variants to choose from, which is the condition for drawing
    // the scaled outline.
    ASSERT_FALSE(lm.verticalStretch(glyph));
    const GlyphMetrics& m = lm.metrics(glyph);
    for (const bool display : {true, false}) {
        const double total = display ? 1.4 : 1.0;
        LayoutOptions options;
        options.displayMode = display;
        const Box box = layoutOf("\\bigcurlyvee", options)->box();
        ASSERT_EQ(box.items()->size(), 1u);
        const auto* path = box.items()->front().as<PathItem>();
        ASSERT_TRUE(path);
        EXPECT_TRUE(path->fill);
        EXPECT_NEAR(box.height() + box.depth(), total, 1e-9) << display;
        EXPECT_NEAR((box.height() - box.depth()) / 2, lm.constant("axisHeight"), 1e-9) << display;
        // The outline is scaled alike in both directions: a glyph 0.7 tall in all grows by 2 to
        // reach 1.4, and its advance doubles as well.
        EXPECT_NEAR(box.width(), m.advance * total / (m.height + m.depth), 1e-9) << display;
    }
    // An operator with display sizes keeps its glyph.
    EXPECT_TRUE(layoutOf("\\bigcup")->box().items()->front().as<GlyphItem>());
}

TEST_P(LayoutRules, AccentsAndBars)
{
    const StructureLayout hat = structureOf("\\hat x", font());  // a symbol base, not a braced row
    ASSERT_EQ(hat.glyphs.size(), 2u);
    const GlyphItem& x = hat.glyphs[0];
    const GlyphItem& accent = hat.glyphs[1];
    const GlyphMetrics& xm = font().metrics(x.glyph);
    // The attachment points meet; the accent is not raised over a short letter.
    EXPECT_NEAR(accent.x + font().metrics(accent.glyph).topAccent, xm.topAccent, 1e-9);
    // Accents are drawn to fit over a base of the height accentBaseHeight, so they are raised only
    // by what the letter exceeds it. For a lower letter the difference is negative and the maximum
    // keeps the accent from sinking.
    EXPECT_NEAR(accent.y, -std::max(0.0, xm.height - k("accentBaseHeight")), 1e-9);
    EXPECT_NEAR(hat.layout->box().width(), xm.advance, 1e-9);

    const StructureLayout over = structureOf("\\overline{x}", font());
    ASSERT_EQ(over.rects.size(), 1u);
    // A rectangle is placed by its top, so the thickness is part of the sum here; for the
    // underline below, the top is reached before the thickness and it is left out.
    EXPECT_NEAR(over.rects[0].y, -(xm.height + k("overbarVerticalGap") + k("overbarRuleThickness")), 1e-9);
    EXPECT_NEAR(over.rects[0].height, k("overbarRuleThickness"), 1e-9);
    // The extra ascender is empty space above the bar: it adds to the box's height but moves
    // nothing that is drawn.
    EXPECT_NEAR(over.layout->box().height(),
                xm.height + k("overbarVerticalGap") + k("overbarRuleThickness") + k("overbarExtraAscender"), 1e-9);

    const StructureLayout under = structureOf("\\underline{x}", font());
    ASSERT_EQ(under.rects.size(), 1u);
    EXPECT_NEAR(under.rects[0].y, xm.depth + k("underbarVerticalGap"), 1e-9);
    EXPECT_NEAR(under.layout->box().depth(),
                xm.depth + k("underbarVerticalGap") + k("underbarRuleThickness") + k("underbarExtraDescender"), 1e-9);
}

// A braced letter is seen through: the accent meets the letter's own top-accent point.
TEST_P(LayoutRules, AccentsOverABracedLetterMatchTheBareLetter)
{
    // Each pair must give the same picture. The doubly braced A shows that more than one level of
    // braces is seen through.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"\\hat{A}", "\\hat A"},     {"\\hat{x}", "\\hat x"},         {"\\tilde{f}", "\\tilde f"},
        {"\\dot{y}", "\\dot y"},     {"\\widehat{A}", "\\widehat A"}, {"\\hat{{A}}", "\\hat A"},
    };
    for (const auto& [braced, bare] : cases) {
        const StructureLayout b = structureOf(QString::fromLatin1(braced), font());
        const StructureLayout plain = structureOf(QString::fromLatin1(bare), font());
        ASSERT_EQ(b.glyphs.size(), 2u) << braced;
        ASSERT_EQ(plain.glyphs.size(), 2u) << bare;
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(b.glyphs[i].glyph, plain.glyphs[i].glyph) << braced;
            EXPECT_NEAR(b.glyphs[i].x, plain.glyphs[i].x, 1e-9) << braced;
            EXPECT_NEAR(b.glyphs[i].y, plain.glyphs[i].y, 1e-9) << braced;
        }
        EXPECT_NEAR(b.layout->box().width(), plain.layout->box().width(), 1e-9) << braced;
        const GlyphItem& letter = b.glyphs[0];
        const GlyphItem& accent = b.glyphs[1];
        // Checked on the glyphs themselves as well, since the comparison above would also pass if
        // both forms were misplaced in the same way.
        EXPECT_NEAR(accent.x + font().metrics(accent.glyph).topAccent, letter.x + font().metrics(letter.glyph).topAccent,
                    1e-9)
            << braced;
    }
    // A row of two letters keeps the accent over its middle.
    const StructureLayout row = structureOf("\\hat{xy}", font());
    ASSERT_EQ(row.glyphs.size(), 3u);
    EXPECT_NEAR(row.glyphs[2].x + font().metrics(row.glyphs[2].glyph).topAccent, row.layout->box().width() / 2, 1e-9);
}

// Scripts after a side-set operator are its limits; the side scripts keep the glyph's
// corners and hang beside the stack.
TEST_P(LayoutRules, SideSetOperatorTakesLimits)
{
    const MathFont& f = font();
    // Finds a script by its character, as the index of the post-scripts shifts with the length of
    // the limit. A script may be drawn with the font's script variant of the glyph, so either id
    // is accepted.
    const auto glyphOf = [&f](const StructureLayout& s, char32_t cp) {
        const int id = f.glyph(cp);
        for (const GlyphItem& g : s.glyphs) {
            if (g.glyph == id || f.scriptVariant(id, 1) == g.glyph)
                return g;
        }
        // A missing glyph is recorded as a failure, and an empty item is returned so that the
        // remaining checks still run.
        ADD_FAILURE() << "no glyph for " << uint32_t(cp);
        return GlyphItem{};
    };
    const char32_t a = 0x1D44E, b = 0x1D44F, c = 0x1D450, d = 0x1D451;
    // The same operator without a limit is the reference: the checks below measure how far the
    // limit moves each part from here.
    const StructureLayout sides = structureOf("\\sideset{_a^b}{_c^d}\\sum", f, true);
    // The two lengths let the stack take its width from the operator as well as from a longer
    // limit.
    for (const QString& limit : {QStringLiteral("1"), QStringLiteral("1234567")}) {  // no italic corrections
        const StructureLayout s = structureOf("\\sideset{_a^b}{_c^d}\\sum_{" + limit + "}", f, true);
        ASSERT_EQ(s.glyphs.size(), sides.glyphs.size() + size_t(limit.size())) << limit.toStdString();
        // Items: pre-superscript, pre-subscript, the operator and its limit, the post-scripts.
        const GlyphItem op = s.glyphs[2];
        const GlyphItem under = s.glyphs[3];
        // The limit is laid out alone in script style to get the height and depth of the whole row
        // of digits, not of its first glyph.
        const Box limitBox = structureOf("{\\scriptstyle " + limit + "}", f).layout->box();
        const double drop = std::max(k("lowerLimitBaselineDropMin"), k("lowerLimitGapMin") + limitBox.height());
        EXPECT_NEAR(under.y, op.y + depthOf(op) + drop, 1e-9);
        // The digits start at index 3, so the last is at 2 + their count. For a single digit that
        // is the same glyph as the first.
        const GlyphItem& last = s.glyphs[2 + limit.size()];
        const double limitWidth = last.x + last.advance() - under.x;
        const double stackWidth = std::max(op.advance(), limitWidth);
        // The limit is centred under the operator (less half its italic correction), the
        // operator in the stack; the pre-scripts stay put and the post-scripts follow the
        // stack, every script at the height it has without the limit.
        EXPECT_NEAR(under.x - op.x, (op.advance() - limitWidth - f.metrics(op.glyph).italic) / 2, 1e-9);
        EXPECT_NEAR(op.x - sides.glyphs[2].x, (stackWidth - op.advance()) / 2, 1e-9);
        EXPECT_NEAR(s.layout->box().width(), sides.layout->box().width() + stackWidth - op.advance(), 1e-9);
        for (const char32_t script : {a, b, c, d}) {
            // Only the post-scripts c and d shift by the whole widening. With an operator of 1.4
            // and a limit of 2.4 they move by 1.0, the operator by 0.5, and a and b not at all.
            const double moved = script == c || script == d ? stackWidth - op.advance() : 0;
            EXPECT_NEAR(glyphOf(s, script).x, glyphOf(sides, script).x + moved, 1e-9) << uint32_t(script);
            EXPECT_NEAR(glyphOf(s, script).y, glyphOf(sides, script).y, 1e-9) << uint32_t(script);
        }
        // The box must reach down to the bottom of the limit, so that a following line or an
        // enclosing structure leaves room for it.
        EXPECT_GE(s.layout->box().depth(), under.y + limitBox.depth() - 1e-9);
    }
}

// The parameter's name becomes the end of each test's name, so a failure tells which font's
// constants and metrics it concerns.
INSTANTIATE_TEST_SUITE_P(, LayoutRules, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Stix" : "LatinModern"; });
