// Hit testing: item bounds, selection units at the top level and inside constructs, the
// selected span and the parts tree.
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/layout/hit_test.h"
#include "orin_latex/tests/layout_fixture.h"

#include <gtest/gtest.h>

using namespace orin;
using namespace orin::layout_testing;

namespace {

// The first symbol node of the tree with the text.
NodePtr symbolNode(const ParseResult& result, const QString& text)
{
    NodePtr found;
    std::vector<NodePtr> stack{result.root()};
    while (!stack.empty() && !found) {
        const NodePtr n = stack.back();
        stack.pop_back();
        if (const auto* sym = n->as<SymbolNode>(); sym && sym->text() == text)
            found = n;
        const NodeList children = n->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(*it);
    }
    return found;
}

DisplayItem rectAt(double x, SourceSpan span)
{
    ItemInfo info;
    info.span = span;
    return DisplayItem{RectItem{x, -1, 0.5, 1}, std::nullopt, info};
}

}  // namespace

TEST(HitTestBounds, ItemsOfEveryKind)
{
    const MathFont& font = MathFont::latinModern();
    // A glyph whose ink starts left of its origin.
    int glyph = 0;
    for (char32_t cp : {0x1D453u, 0x1D457u, 0x222Bu, 0x1D6FDu, 0x1D70Cu}) {
        const int g = font.glyph(cp);
        if (g && font.metrics(g).inkLeft < 0) {
            glyph = g;
            break;
        }
    }
    ASSERT_NE(glyph, 0);
    const GlyphMetrics& m = font.metrics(glyph);
    const EmRect g = itemBounds(DisplayItem{GlyphItem{&font, glyph, 1, 2, 2, false, false}, std::nullopt, {}});
    EXPECT_NEAR(g.left, 1 + 2 * m.inkLeft, 1e-12);
    EXPECT_LT(g.left, 1);
    EXPECT_NEAR(g.top, 2 - 2 * m.height, 1e-12);
    EXPECT_NEAR(g.right, 1 + std::max(2 * m.advance, 2 * m.inkRight), 1e-12);
    EXPECT_NEAR(g.bottom, 2 + 2 * m.depth, 1e-12);

    struct Case {
        ItemShape shape;
        EmRect bounds;
    } cases[] = {
        {TextItem{false, std::nullopt, QStringLiteral("t"), TextFont(), 1, 0, 2, 3}, {1, -1.5, 4, 0.5}},
        // Curves count by their end points, not by their control points.
        {PathItem{{MoveTo{0, 0}, CubicTo{5, -5, 6, 6, 1, 1}, QuadTo{9, 9, 2, 0.5}, ClosePath{}}, std::nullopt, true},
         {0, 0, 2, 1}},
        {PathItem{{ClosePath{}}, std::nullopt, true}, EmRect()},
        {LineItem{2, 1, 0, 0, 0.2, false}, {-0.1, -0.1, 2.1, 1.1}},
        {RectItem{1, -1, 2, 1}, {1, -1, 3, 0}},
        {ImageItem{false, QStringLiteral("p"), 0, -2, 1, 2, std::nullopt}, {0, -2, 1, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(itemBounds(DisplayItem{c.shape, std::nullopt, {}}), c.bounds) << c.bounds.toString().toStdString();
    EXPECT_EQ(EmRect({0, -0.7, 0.5, 0.2}).toString(), QStringLiteral("EmRect(0.000, -0.700, 0.500, 0.200)"));
}

TEST(HitTestUnits, FractionPartsSelectAtomsOrTheWholeFraction)
{
    const ParseResult result = parseLatex(QStringLiteral("\\frac{a}{b}"));
    const NodePtr frac = result.root()->nodes().front();
    const NodePtr a = symbolNode(result, QStringLiteral("a"));
    const NodePtr b = symbolNode(result, QStringLiteral("b"));
    ASSERT_TRUE(frac->as<FracNode>() && a && b);
    // The items a fraction layout makes: a, the bar (the fraction's span), b.
    const MathLayout layout(Box(1, 1, 1, {rectAt(0, a->span()), rectAt(0, frac->span()), rectAt(0.1, b->span())}), {});
    const std::vector<SelectionUnit> units = deepSelectionUnits(result, layout);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].node, a);
    EXPECT_EQ(units[1].node, b);
    EXPECT_EQ(units[0].path, NodeList({frac, a}));
    EXPECT_EQ(units[1].path, NodeList({frac, b}));
    EXPECT_EQ(units[1].bounds, (EmRect{0.1, -1, 0.6, 0}));
    EXPECT_EQ(selectedSpan(units, 0, 2), frac->span());
    EXPECT_EQ(selectedSpan(units, 0, 1), a->span());
    EXPECT_EQ(selectedSpan(units, 1, 2), b->span());
    // At the top level the fraction is one unit, bar included.
    const std::vector<SelectionUnit> top = selectionUnits(result, layout);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].node, frac);
    EXPECT_TRUE(top[0].path.isEmpty());
    EXPECT_EQ(top[0].bounds, (EmRect{0, -1, 0.6, 0}));
}

TEST(HitTestUnits, RowsGroupsAndUnitsWithoutItems)
{
    struct Case {
        const char* formula;
        size_t units;      // deep units of the real layout
        size_t topUnits;   // top-level units
        SourceSpan all;    // the span of selecting every deep unit
    } cases[] = {
        {"a+b", 3, 3, {0, 3}},
        {"a{}\\,b", 2, 2, {0, 6}},     // the empty group and the space have no items
        {"{ab}c", 3, 2, {0, 5}},
        {"{ab}", 2, 1, {0, 4}},        // inside one braced group: the whole group
        {"x{ab}", 3, 2, {0, 5}},
    };
    for (const Case& c : cases) {
        const ParseResult result = parseLatex(QString::fromUtf8(c.formula));
        const auto layout = prepareFormula(result, {}, std::make_shared<FixedShaper>()).layoutAt();
        const std::vector<SelectionUnit> units = deepSelectionUnits(result, *layout);
        ASSERT_EQ(units.size(), c.units) << c.formula;
        EXPECT_EQ(selectionUnits(result, *layout).size(), c.topUnits) << c.formula;
        EXPECT_EQ(selectedSpan(units, 0, units.size()), c.all) << c.formula;
    }
    // Two atoms of one group: the group; two atoms of the root row: just them.
    const ParseResult grouped = parseLatex(QStringLiteral("x{ab}c"));
    const auto layout = prepareFormula(grouped, {}, std::make_shared<FixedShaper>()).layoutAt();
    const std::vector<SelectionUnit> units = deepSelectionUnits(grouped, *layout);
    ASSERT_EQ(units.size(), 4u);
    EXPECT_EQ(selectedSpan(units, 1, 3), SourceSpan(1, 5));
    EXPECT_EQ(selectedSpan(units, 1, 2), SourceSpan(2, 3));
    EXPECT_EQ(selectedSpan(units, 0, 1), SourceSpan(0, 1));
}

TEST(HitTestUnits, EmptySpansTakeOnlyEmptyItems)
{
    const ParseResult result(SourceText(QStringLiteral("ab")),
                             makeNode<RowNode>(SourceSpan(0, 2),
                                               NodeList{makeNode<SymbolNode>(SourceSpan(1, 1), QString(), AtomType::ord),
                                                        makeNode<SymbolNode>(SourceSpan(0, 2), QStringLiteral("ab"),
                                                                             AtomType::ord)}),
                             {});
    const MathLayout layout(Box(1, 1, 0, {rectAt(0, SourceSpan(0, 1)), rectAt(1, SourceSpan(1, 1))}), {});
    const std::vector<SelectionUnit> top = selectionUnits(result, layout);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].node->span(), SourceSpan(1, 1));  // took the empty item only
    EXPECT_EQ(top[0].bounds.left, 1);
    EXPECT_EQ(top[1].bounds.left, 0);
}

TEST(HitTestParts, PartsSkipSpacesAndLoneWrapperLevels)
{
    const ParseResult result = parseLatex(QStringLiteral("a\\,\\frac{b}{cd}\\color{red}{e}"));
    const std::vector<MathPart> parts = mathParts(result);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_TRUE(parts[0].node->as<SymbolNode>());
    EXPECT_TRUE(parts[0].children.empty());
    ASSERT_TRUE(parts[1].node->as<FracNode>());
    ASSERT_EQ(parts[1].children.size(), 2u);
    EXPECT_TRUE(parts[1].children[0].node->as<SymbolNode>());  // the row {b} steps down to b
    EXPECT_TRUE(parts[1].children[1].node->as<RowNode>());
    EXPECT_EQ(parts[1].children[1].children.size(), 2u);
    // The colour wrapper keeps its level and takes its lone child's children.
    EXPECT_TRUE(parts[2].node->as<ColorNode>());
}
