// Glyph substitutes: Roman numerals, vulgar fractions, wide forms, Arabic mathematical
// letters, combining marks and enclosing shapes.
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/tests/layout_fixture.h"

#include <gtest/gtest.h>

namespace orin::layout_testing {

struct SymbolAccess {
    static Box enclosed(LayoutEngine& e, const Box& base, char32_t mark)
    {
        return e._enclosed(base, mark, *e.result().root(), e.initialContext());
    }
};

}  // namespace orin::layout_testing

using namespace orin;
using namespace orin::layout_testing;

namespace {

QString substituteText(char32_t cp)
{
    return QString::fromUcs4(&cp, 1);
}

std::vector<GlyphItem> substituteGlyphs(const MathLayout& layout)
{
    std::vector<GlyphItem> glyphs;
    for (const DisplayItem& item : *layout.items()) {
        if (const auto* g = item.as<GlyphItem>())
            glyphs.push_back(*g);
    }
    return glyphs;
}

// A formula of one symbol node with the given text (the parser turns marks into accents).
std::shared_ptr<const MathLayout> substituteLayout(const QString& text)
{
    const SourceSpan span{0, text.size()};
    const auto symbol = makeNode<SymbolNode>(span, text, AtomType::ord);
    const ParseResult result(SourceText(text), makeNode<RowNode>(span, NodeList{symbol}), {});
    return prepareFormula(result, {}, std::make_shared<FixedShaper>()).layoutAt();
}

int substituteGlyph(char32_t cp)
{
    return MathFont::latinModern().glyph(cp);
}
double substituteAdvance(char32_t cp)
{
    return MathFont::latinModern().metrics(substituteGlyph(cp)).advance;
}

}  // namespace

TEST(Substitute, RomanNumeralsAreUprightLetters)
{
    const std::vector<GlyphItem> twelve = substituteGlyphs(*layoutOf(substituteText(0x216B)));
    ASSERT_EQ(twelve.size(), 3u);
    EXPECT_EQ(twelve[0].glyph, substituteGlyph('X'));
    EXPECT_EQ(twelve[1].glyph, substituteGlyph('I'));
    EXPECT_EQ(twelve[2].glyph, substituteGlyph('I'));
    EXPECT_NEAR(twelve[1].x, substituteAdvance('X'), 1e-9);
    const std::vector<GlyphItem> thousand = substituteGlyphs(*layoutOf(substituteText(0x217F)));
    ASSERT_EQ(thousand.size(), 1u);
    EXPECT_EQ(thousand[0].glyph, substituteGlyph('m'));
    // Upright whatever the alphabet: the bold command does not change the letters.
    EXPECT_EQ(substituteGlyphs(*layoutOf("\\mathbf{" + substituteText(0x2161) + "}"))[0].glyph, substituteGlyph('I'));
}

TEST(Substitute, VulgarFractionRaisesTheNumerator)
{
    const auto layout = layoutOf(substituteText(0x215F));
    const std::vector<GlyphItem> glyphs = substituteGlyphs(*layout);
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_EQ(glyphs[0].glyph, substituteGlyph('1'));
    EXPECT_NEAR(glyphs[0].size, 0.6, 1e-9);
    EXPECT_NEAR(glyphs[0].y, -0.33, 1e-9);
    EXPECT_EQ(glyphs[1].glyph, substituteGlyph(0x2044));
    EXPECT_NEAR(glyphs[1].x, 0.6 * substituteAdvance('1') - 0.08, 1e-9);
    EXPECT_NEAR(layout->box().width(), 0.6 * substituteAdvance('1') + substituteAdvance(0x2044) - 0.16, 1e-9);
    // Two-digit denominators: 1/10.
    EXPECT_EQ(substituteGlyphs(*layoutOf(substituteText(0x2152))).size(), 4u);
}

TEST(Substitute, WideForms)
{
    const std::vector<GlyphItem> minus = substituteGlyphs(*layoutOf(substituteText(0xFF0D)));
    ASSERT_EQ(minus.size(), 1u);
    EXPECT_EQ(minus[0].glyph, substituteGlyph(0x2212));
    const std::vector<GlyphItem> zero = substituteGlyphs(*layoutOf(substituteText(0xFF10)));
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_EQ(zero[0].glyph, substituteGlyph('0'));
    // A full-width Latin letter has no wide form: its text is shaped.
    const auto letter = layoutOf(substituteText(0xFF21));
    ASSERT_EQ(letter->items()->size(), 1u);
    EXPECT_EQ(letter->items()->front().as<TextItem>()->text, substituteText(0xFF21));
    // The full-width less-than sign is a relation like "<"; the ideographic space one em.
    EXPECT_NEAR(layoutOf("a" + substituteText(0xFF1C) + "b")->box().width(), layoutOf("a<b")->box().width(), 1e-9);
    EXPECT_NEAR(layoutOf("\\scriptstyle " + substituteText(0x3000))->box().width(),
                MathFont::latinModern().constant(QStringLiteral("scriptPercentScaleDown")), 1e-9);
}

TEST(Substitute, ArabicLettersAreShapedInTheirForms)
{
    const std::vector<std::pair<char32_t, QString>> cases = {
        {0x1EE21, QStringLiteral("\u0628\u200D")},
        {0x1EE41, QStringLiteral("\u200D\u0628")},
        {0x1EE61, QStringLiteral("\u0628\u0640")},
        {0x1EEA1, QStringLiteral("\u0628")},
    };
    for (const auto& [cp, text] : cases) {
        const auto layout = layoutOf(substituteText(cp));
        ASSERT_EQ(layout->items()->size(), 1u);
        const auto* item = layout->items()->front().as<TextItem>();
        ASSERT_TRUE(item);
        EXPECT_EQ(item->text, text);
    }
}

TEST(Substitute, EnclosingCircleAroundABase)
{
    LayoutEngine engine(parseLatex(QStringLiteral("x")), {}, std::make_shared<FixedShaper>(), MathFont::latinModern());
    ASSERT_DOUBLE_EQ(engine.initialContext().c(MathConstant::fractionRuleThickness), 0.04);
    const ItemVector baseItems{DisplayItem{RectItem{0, -0.7, 0.5, 0.7}, std::nullopt, {}}};
    const Box circled = SymbolAccess::enclosed(engine, Box(0.5, 0.7, 0, baseItems), 0x20DD);
    EXPECT_NEAR(circled.width(), 1.114, 1e-9);
    EXPECT_NEAR(circled.height(), 0.907, 1e-9);
    EXPECT_NEAR(circled.depth(), 0.207, 1e-9);
    ASSERT_EQ(circled.items()->size(), 2u);
    EXPECT_NEAR(circled.items()->at(0).as<RectItem>()->x, 0.307, 1e-9);
    const auto* circle = circled.items()->at(1).as<PathItem>();
    ASSERT_TRUE(circle);
    EXPECT_NEAR(*circle->strokeWidth, 0.04, 1e-12);
    // The circle of radius 0.517 about (0.37, -0.35), moved right by 0.187.
    const auto& start = std::get<MoveTo>(circle->commands.front());
    EXPECT_NEAR(start.x, 0.37 + 0.517 + 0.187, 1e-9);
    EXPECT_NEAR(start.y, -0.35, 1e-9);
    // An empty base in a square: half-side g, width 2 (g + t).
    const Box square = SymbolAccess::enclosed(engine, Box(), 0x20DE);
    EXPECT_NEAR(square.width(), 2 * (0.12 + 0.04), 1e-9);
}

// Each circle is a tenth larger than the box so far: after eight, further marks are skipped.
TEST(Substitute, AtMostEightEnclosuresOnOneBase)
{
    const auto circled = [](int marks) { return substituteLayout("x" + QString(marks, QChar(0x20DD))); };
    const auto eight = circled(8);
    const auto many = circled(63);
    EXPECT_NEAR(eight->box().width(), 5.160, 5e-4);  // eight circles round an italic x, in em
    EXPECT_GT(eight->box().width(), circled(7)->box().width());
    EXPECT_EQ(many->box().width(), eight->box().width());
    EXPECT_EQ(many->box().height(), eight->box().height());
    EXPECT_EQ(many->box().depth(), eight->box().depth());
    EXPECT_EQ(many->items()->size(), 9u);  // the letter and eight circles
    // Other marks after the skipped enclosures still apply.
    EXPECT_EQ(substituteLayout("x" + QString(20, QChar(0x20DD)) + QChar(0x301))->items()->size(), 10u);
}

TEST(Substitute, CombiningMarks)
{
    const MathFont& lm = MathFont::latinModern();
    // A mark over a tall base is lifted by its height above the x-height.
    const auto base = substituteLayout(QStringLiteral("Q"));
    const auto acute = substituteLayout(QStringLiteral("Q\u0301"));
    const std::vector<GlyphItem> marked = substituteGlyphs(*acute);
    ASSERT_EQ(marked.size(), 2u);
    EXPECT_NEAR(acute->box().width(), base->box().width(), 1e-9);
    EXPECT_NEAR(marked[1].y, -(base->box().height() - lm.xHeight()), 1e-9);
    // A mark no font has is left out; the base stays.
    const auto missing = substituteLayout(QStringLiteral("A\u1AB0"));
    if (!lm.glyph(0x1AB0) && !MathFont::stixTwo().glyph(0x1AB0)) {
        EXPECT_EQ(substituteGlyphs(*missing).size(), 1u);
    }
    // An accent after an enclosure sits over the middle of the circle.
    const auto circled = substituteLayout(QStringLiteral("x\u20DD\u0301"));
    const std::vector<GlyphItem> glyphs = substituteGlyphs(*circled);
    ASSERT_EQ(glyphs.size(), 2u);
    const GlyphMetrics& m = lm.metrics(glyphs[1].glyph);
    EXPECT_NEAR(glyphs[1].x + m.topAccent, circled->box().width() / 2, 1e-9);
    // U+20E1 is no enclosure: an ordinary mark over the base, no path.
    const auto over = substituteLayout(QStringLiteral("x\u20E1"));
    for (const DisplayItem& item : *over->items())
        EXPECT_FALSE(item.as<PathItem>());
}
