// Arrays and matrices: the grid, cell placement, spanning rows, delimiters, rules, colours
// and row numbers, and fills in cells; CD diagrams. Positions against the rules computed here
// from the main font's axis and the boxes of the cells laid out on their own.
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/tests/layout_fixture.h"

#include <gtest/gtest.h>

#include <map>

using namespace orin;
using namespace orin::layout_testing;

namespace {

double axisHeight() { return MathFont::latinModern().constant(QStringLiteral("axisHeight")); }

template <typename T>
std::vector<T> itemsOf(const MathLayout& layout)
{
    std::vector<T> out;
    for (const DisplayItem& item : *layout.items()) {
        if (const auto* t = item.as<T>())
            out.push_back(*t);
    }
    return out;
}

struct ColouredRect {
    RectItem rect;
    std::optional<LatexColor> color;
};

std::vector<ColouredRect> colouredRects(const MathLayout& layout)
{
    std::vector<ColouredRect> out;
    for (const DisplayItem& item : *layout.items()) {
        if (const auto* r = item.as<RectItem>())
            out.push_back({*r, item.color});
    }
    return out;
}

double widthOf(const QString& formula) { return layoutOf(formula)->box().width(); }

// The glyph items of the code point, in item order.
std::vector<GlyphItem> glyphsOf(const MathLayout& layout, char32_t cp)
{
    const int id = MathFont::latinModern().glyph(cp);
    std::vector<GlyphItem> out;
    for (const GlyphItem& g : itemsOf<GlyphItem>(layout)) {
        if (g.glyph == id)
            out.push_back(g);
    }
    return out;
}

// The parenthesis the stretcher makes for a size, to compare with the array's.
Box parenthesisAt(double size)
{
    const Stretcher stretcher(MathFont::latinModern());
    return stretcher.vertical(MathFont::latinModern().glyph('('), ItemInfo(), size, 1);
}

// A vertical glyph or assembly: the glyph parts at one x between two baselines.
struct VerticalGlyph {
    double centre = 0;
    double length = 0;
};

std::vector<VerticalGlyph> verticalGlyphs(const MathLayout& layout, double fromY, double toY)
{
    std::map<long, std::pair<double, double>> extents;
    std::map<long, double> centres;
    for (const GlyphItem& g : itemsOf<GlyphItem>(layout)) {
        if (g.y <= fromY || g.y >= toY)
            continue;
        const GlyphMetrics& m = g.font->metrics(g.glyph);
        const long key = std::lround(g.x * 1000);
        auto [it, added] = extents.try_emplace(key, g.y - m.height * g.size, g.y + m.depth * g.size);
        it->second.first = std::min(it->second.first, g.y - m.height * g.size);
        it->second.second = std::max(it->second.second, g.y + m.depth * g.size);
        centres[key] = g.x + g.advance() / 2;
    }
    std::vector<VerticalGlyph> out;
    for (const auto& [key, extent] : extents)
        out.push_back({centres[key], extent.second - extent.first});
    return out;
}

// The glyphs of `alone`, each found in `layout` moved right by dx.
bool sameGlyphsMoved(const MathLayout& layout, const MathLayout& alone, double dx)
{
    const auto glyphs = itemsOf<GlyphItem>(layout);
    const auto expected = itemsOf<GlyphItem>(alone);
    if (glyphs.size() != expected.size() || glyphs.empty())
        return false;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        if (glyphs[i].glyph != expected[i].glyph || std::abs(glyphs[i].x - expected[i].x - dx) > 1e-9)
            return false;
    }
    return true;
}

}  // namespace

TEST(ArrayGrid, AnEmptyMatrixIsOneStrutBetweenItsParentheses)
{
    const auto layout = layoutOf("\\begin{pmatrix}\\end{pmatrix}");
    const Box expected = parenthesisAt(1.0812);
    const auto glyphs = itemsOf<GlyphItem>(*layout);
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_EQ(glyphs[0].glyph, expected.items()->front().as<GlyphItem>()->glyph);
    // The parentheses touch: the matrix between them is 0 wide.
    EXPECT_NEAR(glyphs[1].x, glyphs[0].advance(), 1e-9);

    // The bare grid of an empty matrix: 1.2 em tall, its middle on the axis.
    const auto bare = layoutOf("\\begin{matrix}\\end{matrix}");
    EXPECT_NEAR(bare->box().height(), 0.6 + axisHeight(), 1e-9);
    EXPECT_NEAR(bare->box().depth(), 0.6 - axisHeight(), 1e-9);
    EXPECT_NEAR(bare->box().width(), 0, 1e-9);
    // An empty array has the half gap at both outer edges.
    EXPECT_NEAR(widthOf("\\begin{array}{c}\\end{array}"), 1.0, 1e-9);
}

TEST(ArrayGrid, ParenthesesGrowWithTheContent)
{
    // 3 em of content centred on the axis asks for max(0.901 x 3, 3 - 0.5).
    const auto layout = layoutOf("\\begin{pmatrix}\\rule[-1em]{1em}{3em}\\end{pmatrix}");
    const Box expected = parenthesisAt(2.703);
    const auto glyphs = itemsOf<GlyphItem>(*layout);
    ASSERT_FALSE(glyphs.empty());
    EXPECT_EQ(glyphs.front().glyph, expected.items()->front().as<GlyphItem>()->glyph);
}

TEST(ArrayGrid, AlignedAlternatesRightAndLeftWithOneEmBetweenPairs)
{
    const auto layout = layoutOf("\\begin{aligned}a&=b&c&=d\\\\aa&=b&cc&=d\\end{aligned}");
    const double w0 = widthOf("aa");
    const double w1 = widthOf("{}=b");
    const double w2 = widthOf("cc");
    const auto a = glyphsOf(*layout, 0x1D44E);
    const auto c = glyphsOf(*layout, 0x1D450);
    const auto eq = glyphsOf(*layout, U'=');
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(c.size(), 3u);
    ASSERT_EQ(eq.size(), 4u);
    // Column 0 right-aligned: the lone "a" ends where "aa" ends.
    EXPECT_NEAR(a[0].x, a[2].x, 1e-9);
    // Column 1 starts right after column 0, with relation spacing before "=".
    EXPECT_NEAR(eq[0].x, w0 + widthOf("{}=") - layoutOf("=")->box().width(), 1e-9);
    // Column 2 begins 1 em after column 1 and is right-aligned.
    EXPECT_NEAR(c[1].x, w0 + w1 + 1.0, 1e-9);
    EXPECT_NEAR(c[0].x, c[2].x, 1e-9);
    // Column 3 follows column 2 with no gap.
    EXPECT_NEAR(eq[1].x, w0 + w1 + 1.0 + w2 + (eq[0].x - w0), 1e-9);
    EXPECT_NEAR(layout->box().width(), w0 + w1 + 1.0 + w2 + widthOf("{}=d"), 1e-9);
}

TEST(ArrayGrid, ColumnGapsByKind)
{
    const double a = widthOf("a"), b = widthOf("b"), eq = widthOf("=");
    const double scriptA = widthOf("\\scriptstyle a"), scriptB = widthOf("\\scriptstyle b");
    const double scriptScale = MathFont::latinModern().constant(QStringLiteral("scriptPercentScaleDown"));
    struct Case {
        const char* formula;
        double width;
    };
    const Case cases[] = {
        {"\\begin{array}{cc}a&b\\end{array}", a + b + 2.0},
        {"\\begin{matrix}a&b\\end{matrix}", a + b + 1.0},
        {"\\begin{smallmatrix}a&b\\end{smallmatrix}", scriptA + scriptB + 2 * 5.0 / 18 * scriptScale},
        {"\\begin{eqnarray*}a&=&b\\end{eqnarray*}", a + eq + b + 2.0},
        {"\\begin{gathered}a\\\\b\\end{gathered}", std::max(a, b)},
        {"\\begin{array}{@{}c@{}}a\\end{array}", a},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(widthOf(c.formula), c.width, 1e-9) << c.formula;
}

TEST(ArrayGrid, IntertextRowsStandAtTheLeftEdgeWithTheirSpace)
{
    const auto layout = layoutOf("\\begin{align*}a\\\\\\intertext{xyz}b\\\\\\shortintertext{q}c\\end{align*}");
    const auto texts = itemsOf<TextItem>(*layout);
    const auto a = glyphsOf(*layout, 0x1D44E), b = glyphsOf(*layout, 0x1D44F), c = glyphsOf(*layout, 0x1D450);
    ASSERT_EQ(texts.size(), 2u);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    ASSERT_EQ(c.size(), 1u);
    // Strut rows with the jot below: 1 em around \intertext, 0 above and 0.7 em below \shortintertext.
    const double row = 0.36 + 0.3 + 0.84;
    EXPECT_NEAR(texts[0].y - a[0].y, row + 1.0, 1e-9);
    EXPECT_NEAR(b[0].y - texts[0].y, row + 1.0, 1e-9);
    EXPECT_NEAR(texts[1].y - b[0].y, row, 1e-9);
    EXPECT_NEAR(c[0].y - texts[1].y, row + 0.7, 1e-9);
    EXPECT_NEAR(texts[0].x, 0, 1e-12);
    EXPECT_NEAR(layout->box().width(), 1.5, 1e-9);
}

TEST(ArrayGrid, VerticalPlaceSizeAndBorderParentheses)
{
    // [t] hangs from the first row's baseline, [b] stands on the last one's.
    const Box top = layoutOf("\\begin{array}[t]{c}a\\\\b\\end{array}")->box();
    const Box bottom = layoutOf("\\begin{array}[b]{c}a\\\\b\\end{array}")->box();
    EXPECT_NEAR(top.height(), 0.84, 1e-9);
    EXPECT_NEAR(bottom.depth(), 0.36, 1e-9);
    // An mmatrix is the matrix at 0.8 of the size.
    const Box m = layoutOf("\\begin{matrix}a\\end{matrix}")->box();
    const Box small = layoutOf("\\begin{mmatrix}a\\end{mmatrix}")->box();
    EXPECT_NEAR(small.width(), 0.8 * m.width(), 1e-9);
    EXPECT_NEAR(small.height() + small.depth(), 0.8 * (m.height() + m.depth()), 1e-9);
    // \bordermatrix: no parentheses with one column; with more they span the rows after the first.
    EXPECT_EQ(glyphsOf(*layoutOf("\\bordermatrix{a\\cr b}"), 0x1D44E).size(), 1u);
    const auto border = layoutOf("\\bordermatrix{&a&a\\cr a&a&a\\cr a&a&a}");
    const auto glyphs = itemsOf<GlyphItem>(*border);
    ASSERT_EQ(glyphs.size(), 10u);
    const auto a = glyphsOf(*border, 0x1D44E);
    ASSERT_EQ(a.size(), 8u);
    // The left parenthesis stands 0.65 em left of the second column's cells, past the labels.
    EXPECT_GT(glyphs[8].x, a[2].x + widthOf("a"));
    EXPECT_LT(glyphs[8].x + glyphs[8].advance(), a[3].x);
}

TEST(ArrayGrid, RowsOfDifferentLengthsLeaveSlotsEmpty)
{
    const auto layout = layoutOf("\\begin{matrix}a&b&c\\\\a\\end{matrix}");
    EXPECT_EQ(glyphsOf(*layout, 0x1D44E).size(), 2u);
    // Three columns with two inner half-gap pairs.
    EXPECT_NEAR(layout->box().width(), widthOf("a") + widthOf("b") + widthOf("c") + 2.0, 1e-9);
}

TEST(ArrayGrid, MultirowCellsCentreOverTheRowsTheyCover)
{
    // Equal rows of strut size: baselines 1.2 em apart.
    const auto up = layoutOf("\\begin{array}{cc}a&b\\\\a&b\\\\a&b\\\\\\multirow{-2}{*}{x}&b\\end{array}");
    const auto b = glyphsOf(*up, 0x1D44F);
    ASSERT_EQ(b.size(), 4u);
    const auto texts = itemsOf<TextItem>(*up);
    ASSERT_EQ(texts.size(), 1u);
    // The text box is 0.7 high and 0.2 deep: its middle on the middle of rows 2 and 3.
    const double middle = (b[2].y - 0.84 + b[3].y + 0.36) / 2;
    EXPECT_NEAR(texts[0].y, middle + (0.7 - 0.2) / 2, 1e-9);

    const auto down = layoutOf("\\begin{array}{cc}a&b\\\\\\multirow{5}{*}{x}&b\\\\a&b\\end{array}");
    const auto b2 = glyphsOf(*down, 0x1D44F);
    ASSERT_EQ(b2.size(), 3u);
    const auto texts2 = itemsOf<TextItem>(*down);
    ASSERT_EQ(texts2.size(), 1u);
    EXPECT_NEAR(texts2[0].y, (b2[1].y - 0.84 + b2[2].y + 0.36) / 2 + 0.25, 1e-9);
}

TEST(ArrayGrid, AMultirowOfCountZeroStaysOnItsOwnRow)
{
    for (const char* formula : {"\\begin{array}{cc}\\multirow{0}{*}{x}&b\\\\a&b\\end{array}",
                                "\\begin{array}{cc}a&b\\\\\\multirow{0}{*}{x}&b\\end{array}"}) {
        const auto layout = layoutOf(formula);
        const auto b = glyphsOf(*layout, 0x1D44F);
        const auto texts = itemsOf<TextItem>(*layout);
        ASSERT_EQ(b.size(), 2u);
        ASSERT_EQ(texts.size(), 1u);
        const bool first = QByteArray(formula).indexOf("multirow") < QByteArray(formula).indexOf("\\\\");
        const double base = first ? b[0].y : b[1].y;
        EXPECT_NEAR(texts[0].y, base + (0.36 - 0.84) / 2 + 0.25, 1e-9) << formula;
    }
}

TEST(ArrayGrid, ColoursBeforeASpanningCellKeepItsSpan)
{
    const auto layout = layoutOf("\\begin{array}{ccc}\\rowcolor{red}\\multicolumn{2}{c}{ab}&c\\\\a&b&c\\\\"
                                 "\\cellcolor{blue}\\multirow{-2}{*}{x}&b&c\\end{array}");
    const auto c = glyphsOf(*layout, 0x1D450);
    const auto b = glyphsOf(*layout, 0x1D44F);
    ASSERT_EQ(c.size(), 3u);
    ASSERT_EQ(b.size(), 3u);
    // "c" of the first row stands in the third column, as in the rows below.
    EXPECT_NEAR(c[0].x, c[1].x, 1e-9);
    const auto rects = colouredRects(*layout);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].color, LatexColor(0xFFFF0000u));
    EXPECT_NEAR(rects[0].rect.width, layout->box().width(), 1e-9);
    // The multi-row cell spans rows 1 and 2; its colour covers its own row only.
    EXPECT_EQ(rects[1].color, LatexColor(0xFF0000FFu));
    EXPECT_NEAR(rects[1].rect.y, b[2].y - 0.84, 1e-9);
    const auto texts = itemsOf<TextItem>(*layout);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NEAR(texts[0].y, (b[1].y - 0.84 + b[2].y + 0.36) / 2 + 0.25, 1e-9);
}

TEST(ArrayGrid, ParagraphCellsBreakAtTheirWidth)
{
    // Justified: every line but the last ends exactly at the paragraph's right edge.
    const auto lineEnds = [](const MathLayout& layout) {
        std::map<double, double> ends;
        for (const TextItem& t : itemsOf<TextItem>(layout))
            ends[t.y] = std::max(ends[t.y], t.x + t.width);
        return ends;
    };
    const auto parbox = lineEnds(*layoutOf("\\parbox{6em}{the quick brown fox jumps over the lazy dog}"));
    ASSERT_GT(parbox.size(), 2u);
    for (auto it = parbox.begin(); std::next(it) != parbox.end(); ++it)
        EXPECT_NEAR(it->second, 6.0, 1e-9) << it->first;
    // A p column of a table starts after its half gap.
    const auto column = lineEnds(*layoutOf("\\begin{tabular}{|p{6em}|}the quick brown fox jumps over the lazy dog\\end{tabular}"));
    ASSERT_EQ(column.size(), parbox.size());
    for (auto it = column.begin(); std::next(it) != column.end(); ++it)
        EXPECT_NEAR(it->second, 0.04 + 0.5 + 6.0, 1e-9) << it->first;
}

TEST(ArrayRules, SeparatorAndHlineGiveOneRuleEachOfTheArrayThickness)
{
    const auto layout = layoutOf("\\begin{array}{c|c}a&b\\\\\\hline c&d\\end{array}");
    const auto rects = itemsOf<RectItem>(*layout);
    ASSERT_EQ(rects.size(), 2u);
    const RectItem& vertical = rects[0];
    const RectItem& horizontal = rects[1];
    EXPECT_NEAR(vertical.width, 0.04, 1e-12);
    EXPECT_NEAR(horizontal.height, 0.04, 1e-12);
    // The vertical rule spans the whole array, the horizontal one its whole width.
    EXPECT_NEAR(vertical.y, -layout->box().height(), 1e-9);
    EXPECT_NEAR(vertical.height, layout->box().height() + layout->box().depth(), 1e-9);
    EXPECT_NEAR(horizontal.x, 0, 1e-12);
    EXPECT_NEAR(horizontal.width, layout->box().width(), 1e-9);
    // The boundary takes the rule's width between the half gaps.
    EXPECT_NEAR(vertical.x, widthOf("a") + 1.0, 1e-9);
    // Centred on the bottom of the first row.
    const auto a = glyphsOf(*layout, 0x1D44E);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_NEAR(horizontal.y + 0.02, a[0].y + 0.36, 1e-9);
}

TEST(ArrayRules, DashedRulesAndPartialRules)
{
    const auto dashed = layoutOf("\\begin{array}{c:c}a&b\\\\\\hdashline c&d\\end{array}");
    const auto lines = itemsOf<LineItem>(*dashed);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].dashed && lines[1].dashed);
    EXPECT_NEAR(lines[0].x1, lines[0].x2, 1e-12);
    EXPECT_NEAR(lines[1].y1, lines[1].y2, 1e-12);

    // Columns 2-3 of four: from column 2's left half gap to column 3's right one; 0-9 clamps.
    const auto partial = layoutOf("\\begin{array}{cccc}a&a&a&a\\\\\\cline{2-3}a&a&a&a\\\\\\cline{0-9}\\end{array}");
    const auto rects = itemsOf<RectItem>(*partial);
    ASSERT_EQ(rects.size(), 2u);
    const double w = widthOf("a");
    EXPECT_NEAR(rects[0].x, w + 1.0, 1e-9);
    EXPECT_NEAR(rects[0].width, 2 * (w + 1.0), 1e-9);
    EXPECT_NEAR(rects[1].x, 0, 1e-12);
    EXPECT_NEAR(rects[1].width, partial->box().width(), 1e-9);
}

TEST(ArrayRules, APartialRuleWithoutColumnsRunsOverTheWholeWidth)
{
    const auto layout = layoutOf("\\begin{align}\\intertext{xyz}\\cline{1-1}\\end{align}");
    const auto rects = itemsOf<RectItem>(*layout);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_NEAR(rects[0].x, 0, 1e-12);
    EXPECT_NEAR(rects[0].width, 1.5, 1e-9);
}

TEST(ArrayRules, RowAndCellColoursPaintTheirSlots)
{
    const auto layout = layoutOf("\\begin{array}{cc}\\rowcolor{red}a&b\\\\c&\\cellcolor{blue}d\\end{array}");
    const auto rects = colouredRects(*layout);
    ASSERT_EQ(rects.size(), 2u);
    const double height = layout->box().height() + layout->box().depth();
    // Each row is a strut: the row colour covers the first row over the full width.
    EXPECT_EQ(rects[0].color, LatexColor(0xFFFF0000u));
    EXPECT_NEAR(rects[0].rect.x, 0, 1e-12);
    EXPECT_NEAR(rects[0].rect.width, layout->box().width(), 1e-9);
    EXPECT_NEAR(rects[0].rect.y, -layout->box().height(), 1e-9);
    EXPECT_NEAR(rects[0].rect.height, height / 2, 1e-9);
    // The cell colour covers the second column's slot with its half gaps.
    const double column1 = std::max(widthOf("b"), widthOf("d"));
    EXPECT_EQ(rects[1].color, LatexColor(0xFF0000FFu));
    EXPECT_NEAR(rects[1].rect.x + rects[1].rect.width, layout->box().width(), 1e-9);
    EXPECT_NEAR(rects[1].rect.width, column1 + 1.0, 1e-9);
    EXPECT_NEAR(rects[1].rect.y + rects[1].rect.height, layout->box().depth(), 1e-9);
}

TEST(ArrayNumbers, AlignRowsAreNumberedAtTheirBaselines)
{
    const auto layout = layoutOf("\\begin{align}a&=b\\\\c&=d\\end{align}");
    ASSERT_EQ(layout->numbers().size(), 2);
    const auto a = glyphsOf(*layout, 0x1D44E);
    const auto c = glyphsOf(*layout, 0x1D450);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_NEAR(layout->numbers()[0].y, a[0].y, 1e-9);
    EXPECT_NEAR(layout->numbers()[1].y, c[0].y, 1e-9);
    EXPECT_EQ(textItems(layout->numbers()[0].box).front().text, "(1)");
    EXPECT_EQ(textItems(layout->numbers()[1].box).front().text, "(2)");

    EXPECT_TRUE(layoutOf("\\frac{\\begin{align}a\\\\b\\end{align}}{x}")->numbers().isEmpty());

    const auto sub = layoutOf("\\begin{subequations}\\begin{align}a\\\\b\\end{align}\\end{subequations}");
    ASSERT_EQ(sub->numbers().size(), 2);
    EXPECT_EQ(textItems(sub->numbers()[0].box).front().text, "(1a)");
    EXPECT_EQ(textItems(sub->numbers()[1].box).front().text, "(1b)");

    // A tag replaces the row's number; a starred row has none.
    const auto tagged = layoutOf("\\begin{align}a\\tag{x}\\\\b\\nonumber\\\\c\\end{align}");
    ASSERT_EQ(tagged->numbers().size(), 2);
    EXPECT_EQ(textItems(tagged->numbers()[1].box).front().text, "(1)");
}

TEST(ArrayGrid, ListsInsideListItemsHangFromTheirFirstRow)
{
    const auto layout = layoutOf("\\begin{itemize}\\item a\\begin{itemize}\\item b\\end{itemize}\\end{itemize}");
    EXPECT_FALSE(layout->items()->empty());
    // Rows of one item follow without the 0.4 em item gap.
    const auto flat = layoutOf("\\begin{itemize}\\item a\\item b\\end{itemize}");
    const auto texts = itemsOf<TextItem>(*flat);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_NEAR(texts[2].y - texts[0].y, 1.2 + 0.4, 1e-9);
}

TEST(Fill, DotfillOutsideAnArrayIsTwoEmOfFourDots)
{
    const auto layout = layoutOf("\\dotfill");
    EXPECT_NEAR(layout->box().width(), 2.0, 1e-9);
    const auto dots = glyphsOf(*layout, U'.');
    ASSERT_EQ(dots.size(), 4u);
    EXPECT_NEAR(dots[0].x, 0.12 + 0.081, 1e-9);
    EXPECT_NEAR(dots[1].x - dots[0].x, 0.44, 1e-9);
    EXPECT_NEAR(2.0 - (dots[3].x + 0.278 + 0.081), 0.12, 1e-9);
}

TEST(Fill, FillsInACellShareItsSlack)
{
    // \hdotsfor with factor 2: 1/6 em on each side of every dot.
    const auto dots = layoutOf("\\begin{matrix}\\rule{5em}{1pt}&x\\\\\\hdotsfor[2]{1}&x\\end{matrix}");
    const auto points = glyphsOf(*dots, U'.');
    ASSERT_GE(points.size(), 2u);
    EXPECT_NEAR(points[1].x - points[0].x, 2 * 2 * 1.5 / 18 + 0.278, 1e-9);
    EXPECT_EQ(points.size(), size_t(5.0 / (2 * 2 * 1.5 / 18 + 0.278)));

    // Two \hrulefill share the slack of a 4 em slot beside 1 em of text: 1.5 em each.
    const auto rules = layoutOf("\\begin{array}{c}\\rule{4em}{1pt}\\\\\\hrulefill\\text{ab}\\hrulefill\\end{array}");
    const auto rects = itemsOf<RectItem>(*rules);
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_NEAR(rects[1].width, 1.5, 1e-9);
    EXPECT_NEAR(rects[2].width, 1.5, 1e-9);
    EXPECT_NEAR(rects[2].x - rects[1].x, 2.5, 1e-9);
}

TEST(Fill, BraceAndArrowFillsByWidth)
{
    // 3 em: the four pieces with two rules of 0.6 em; 1.5 em: the font's brace over a space.
    const auto wide = layoutOf("\\begin{array}{c}\\rule{3em}{1pt}\\\\\\downbracefill\\end{array}");
    const auto wideRects = itemsOf<RectItem>(*wide);
    ASSERT_EQ(wideRects.size(), 3u);
    EXPECT_NEAR(wideRects[1].width, 0.6, 1e-9);
    EXPECT_NEAR(wideRects[2].width, 0.6, 1e-9);
    const auto narrow = layoutOf("\\begin{array}{c}\\rule{1.5em}{1pt}\\\\\\upbracefill\\end{array}");
    EXPECT_EQ(itemsOf<RectItem>(*narrow).size(), 1u);
    EXPECT_FALSE(itemsOf<GlyphItem>(*narrow).empty());

    // An arrow fill in a 0.5 em slot has its minimum length; in a 3 em slot it spans the slot
    // (as \\hrulefill does), in the array and in a smaller matrix alike.
    const auto shortArrow = layoutOf("\\begin{array}{c}\\rule{0.5em}{1pt}\\\\\\rightarrowfill\\end{array}");
    EXPECT_TRUE(sameGlyphsMoved(*shortArrow, *layoutOf("\\xrightarrow{}"), 0.5));
    for (const char* formula : {"\\begin{array}{c}\\rule{3em}{1pt}\\\\\\rightarrowfill\\end{array}",
                                "\\begin{array}{c}\\rule{3em}{1pt}\\\\\\leftarrowfill\\end{array}",
                                "\\begin{smallmatrix}\\rule{3em}{1pt}\\\\\\rightarrowfill\\end{smallmatrix}"}) {
        const auto layout = layoutOf(formula);
        const auto rects = itemsOf<RectItem>(*layout);  // the slot's rule first
        const auto glyphs = itemsOf<GlyphItem>(*layout);
        ASSERT_FALSE(rects.empty()) << formula;
        ASSERT_FALSE(glyphs.empty()) << formula;
        const RectItem& slot = rects[0];
        double left = glyphs[0].x, right = glyphs[0].x + glyphs[0].advance();
        for (const GlyphItem& g : glyphs) {
            left = std::min(left, g.x);
            right = std::max(right, g.x + g.advance());
        }
        for (size_t i = 1; i < rects.size(); ++i) {
            left = std::min(left, rects[i].x);
            right = std::max(right, rects[i].x + rects[i].width);
        }
        EXPECT_NEAR(left, slot.x, 0.02 * slot.width) << formula;
        EXPECT_NEAR(right, slot.x + slot.width, 0.02 * slot.width) << formula;
    }
}

TEST(Fill, AFarTooWideFillStopsAtTenThousandDots)
{
    const auto layout =
        layoutOf("\\begin{array}{c}\\rule{1600em}{1pt}\\rule{1600em}{1pt}\\rule{1600em}{1pt}\\\\\\dotfill\\end{array}");
    EXPECT_EQ(glyphsOf(*layout, U'.').size(), 10000u);
}

TEST(CdDiagram, ArrowColumnsAreAtLeastFourEm)
{
    const auto layout = layoutOf("\\begin{CD}A@>>>B\\end{CD}");
    const double a = widthOf("A");
    const double b = widthOf("B");
    EXPECT_NEAR(layout->box().width(), a + 4.0 + b, 1e-9);
    // The arrow is 1 em shorter than its column, centred in it.
    const auto labelled = layoutOf("\\begin{CD}A@>\\rule{30pt}{1pt}>>B\\end{CD}");
    EXPECT_NEAR(labelled->box().width(), a + 4.7 + b, 1e-9);

    // The square: rows alternate objects and vertical arrows under them.
    const auto square = layoutOf("\\begin{CD}A@>f>>B\\\\@VVV@VVV\\\\C@>>>D\\end{CD}");
    EXPECT_NEAR(square->box().width(), std::max(a, widthOf("C")) + 4.0 + std::max(b, widthOf("D")), 1e-9);
}

TEST(CdDiagram, ArrowRowsAndTheEmptyDiagram)
{
    // Down, empty and up arrows stand under objects 0, 1 and 2.
    const auto layout = layoutOf("\\begin{CD}A@>>>A@>>>A\\\\@VVV@.@AAA\\end{CD}");
    const Box a = layoutOf("A")->box();
    const double object = std::max(0.84, a.height()) + std::max(0.36, a.depth());
    EXPECT_NEAR(layout->box().height() + layout->box().depth(), object + 0.3 + 2.3, 1e-9);
    // Centred in columns 0 and 4, under the first and the last object, 0.9 x 2.3 em long.
    const auto objects = glyphsOf(*layout, 0x1D434);
    ASSERT_EQ(objects.size(), 3u);
    const std::vector<VerticalGlyph> vertical = verticalGlyphs(*layout, objects[0].y + 0.1, 1e9);
    ASSERT_EQ(vertical.size(), 2u);
    const double column = a.width() + 4.0;
    EXPECT_NEAR(vertical[0].centre, a.width() / 2, 1e-9);
    EXPECT_NEAR(vertical[1].centre, 2 * column + a.width() / 2, 1e-9);
    EXPECT_GE(vertical[0].length, 0.9 * 2.3 - 1e-9);
    EXPECT_GE(vertical[1].length, 0.9 * 2.3 - 1e-9);

    const auto empty = layoutOf("\\begin{CD}\\end{CD}");
    EXPECT_NEAR(empty->box().width(), 0, 1e-12);
    EXPECT_NEAR(empty->box().height(), 0.6 + axisHeight(), 1e-9);
    EXPECT_NEAR(empty->box().depth(), 0.6 - axisHeight(), 1e-9);

    // A row of empty arrows only keeps its grid but takes the arrow row's minimum height.
    const auto none = layoutOf("\\begin{CD}A\\\\@.\\\\B\\end{CD}");
    const double objectA = std::max(0.84, layoutOf("A")->box().height()) + std::max(0.36, layoutOf("A")->box().depth());
    const double objectB = std::max(0.84, layoutOf("B")->box().height()) + std::max(0.36, layoutOf("B")->box().depth());
    EXPECT_NEAR(none->box().height() + none->box().depth(), objectA + 0.3 + 2.3 + 0.3 + objectB, 1e-9);
}

// Labels sticking out of the grid widen and heighten the box; the grid moves right by what
// sticks out on the left and keeps its rows and baselines.
TEST(CdDiagram, TheBoxHoldsLabelsStickingOutOfTheGrid)
{
    const QString labelled = "\\begin{CD}A @>f>> B\\\\ @VgVV @VVhV\\\\ C @>>k> D\\end{CD}";
    const QString bare = "\\begin{CD}A @>>> B\\\\ @VVV @VVV\\\\ C @>>> D\\end{CD}";
    for (const MathFont* font : {&MathFont::latinModern(), &MathFont::stixTwo()}) {
        const auto layoutIn = [font](const QString& formula) {
            return LayoutEngine(parseLatex(formula), {}, std::make_shared<FixedShaper>(), *font).unbroken();
        };
        const auto diagram = layoutIn(labelled);
        const auto grid = layoutIn(bare);
        const Box& box = diagram->box();
        for (const GlyphItem& g : itemsOf<GlyphItem>(*diagram)) {
            const GlyphMetrics& m = g.font->metrics(g.glyph);
            EXPECT_GE(g.x, -1e-9);
            EXPECT_LE(g.x + m.advance * g.size, box.width() + 1e-9);
            EXPECT_GE(g.y - m.height * g.size, -box.height() - 1e-9);
            EXPECT_LE(g.y + m.depth * g.size, box.depth() + 1e-9);
        }
        std::vector<GlyphItem> objects, unmoved;
        for (const char32_t cp : {0x1D434, 0x1D435, 0x1D436, 0x1D437}) {
            for (const GlyphItem& g : itemsOf<GlyphItem>(*diagram))
                if (g.glyph == font->glyph(cp))
                    objects.push_back(g);
            for (const GlyphItem& g : itemsOf<GlyphItem>(*grid))
                if (g.glyph == font->glyph(cp))
                    unmoved.push_back(g);
        }
        ASSERT_EQ(objects.size(), 4u);
        ASSERT_EQ(unmoved.size(), 4u);
        const double left = objects[0].x - unmoved[0].x;
        EXPECT_GT(left, 0.1);  // the left label g sticks out
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(objects[i].x - unmoved[i].x, left, 1e-9);
            EXPECT_NEAR(objects[i].y, unmoved[i].y, 1e-9);
        }
        EXPECT_GT(box.width(), grid->box().width() + left);  // and h on the right
        EXPECT_GT(box.height(), grid->box().height());      // f rises above the first row
    }
}

TEST(CdDiagram, EqualsAndVerticalEquals)
{
    const auto layout = layoutOf("\\begin{CD}A@=B\\\\@|@|\\\\C@=D\\end{CD}");
    const auto a = glyphsOf(*layout, 0x1D434);
    const auto c = glyphsOf(*layout, 0x1D436);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(c.size(), 1u);
    // The "=" shapes span the arrow columns less 1 em; the double bars the arrow row.
    const MathFont& font = MathFont::latinModern();
    double left = 1e9, right = -1e9;
    for (const GlyphItem& g : itemsOf<GlyphItem>(*layout)) {
        if (std::abs(g.y - a[0].y) < 0.2 && g.glyph != a[0].glyph && g.glyph != font.glyph(0x1D435)) {
            left = std::min(left, g.x);
            right = std::max(right, g.x + g.advance());
        }
    }
    EXPECT_NEAR(right - left, 3.0, 0.02);
    const std::vector<VerticalGlyph> bars = verticalGlyphs(*layout, a[0].y + 0.5, c[0].y - 0.5);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_GE(bars[0].length, 0.9 * 2.3 - 1e-9);
}
