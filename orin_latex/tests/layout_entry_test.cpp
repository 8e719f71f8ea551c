// The layout's entry: lines stacked at forced breaks with their gaps and vertical space,
// the formula's tag as an equation number, and the cached layout.
#include "orin_latex/tests/layout_fixture.h"

#include <gtest/gtest.h>

using namespace orin;
using namespace orin::layout_testing;

namespace {

// The baselines of the text items, in order.
std::vector<double> lineBaselines(const QString& formula)
{
    std::vector<double> ys;
    // textItems returns copies, so the loop stays valid although the layout is released once the
    // range is built. Each text item adds one entry, so the result is one baseline per line only
    // for formulas with a single \text on each line.
    for (const TextItem& t : textItems(layoutOf(formula)->box()))
        ys.push_back(t.y);
    return ys;
}

}  // namespace

TEST(LayoutEntry, LinesStackAtForcedBreaks)
{
    const double huge = 2.488;
    // y grows downwards from the first baseline. Ordinary lines are 1.2 apart, and 2pt adds 0.2,
    // which gives 1.4. At normal size depth + height + 0.1 is just 0.2 + 0.7 + 0.1 = 1.0, so the
    // skip of 1.2 wins. At \Huge the sum is 0.9 * 2.488 + 0.1 = 2.3392, which exceeds the skip,
    // and the gap brings it to 2.5392.
    struct Case {
        const char* formula;
        std::vector<double> ys;
    } cases[] = {
        {"\\text{a}", {0}},
        {"\\text{a}\\\\[2pt]\\text{b}", {0, 1.4}},
        {"\\text{a}\\\\\\text{b}\\\\\\text{c}", {0, 1.2, 2.4}},
        // A tall line pair: depth + height + 0.1, then the gap.
        {"\\text{\\Huge a}\\\\[2pt]\\text{\\Huge b}", {0, 0.2 * huge + 0.7 * huge + 0.1 + 0.2}},
        // Vertical space before a break adds to that break's gap.
        {"\\text{a}\\vspace{1em}\\\\\\text{b}", {0, 2.2}},
        {"\\text{a}\\vspace{1em}\\\\[2pt]\\text{b}", {0, 2.4}},
        {"\\text{a\\vspace{1em}}\\\\\\text{b}", {0, 2.2}},
    };
    for (const Case& c : cases) {
        const std::vector<double> ys = lineBaselines(QString::fromUtf8(c.formula));
        // The sizes must agree before the loop below indexes both vectors.
        ASSERT_EQ(ys.size(), c.ys.size()) << c.formula;
        for (size_t i = 0; i < ys.size(); ++i)
            EXPECT_NEAR(ys[i], c.ys[i], 1e-9) << c.formula << " line " << i;
    }
}

TEST(LayoutEntry, VerticalSpaceAtTheEndAndAFinalBreak)
{
    // The text's own depth is 0.2, so 1em of trailing space makes 1.2. A negative space does not
    // cut into the text: the next case stays at 0.2.
    EXPECT_NEAR(layoutOf(QStringLiteral("\\text{a}\\vspace{1em}"))->box().depth(), 1.2, 1e-9);
    EXPECT_NEAR(layoutOf(QStringLiteral("\\text{a}\\vspace{-1em}"))->box().depth(), 0.2, 1e-9);
    // The empty last line still takes its baseline skip.
    const auto ended = layoutOf(QStringLiteral("\\text{a}\\\\"));
    EXPECT_NEAR(ended->box().depth(), 1.2, 1e-9);
    EXPECT_NEAR(ended->box().height(), 0.7, 1e-9);
    EXPECT_EQ(ended->items()->size(), 1u);
}

TEST(LayoutEntry, GlobalTagIsAnEquationNumber)
{
    const auto tagged = layoutOf(QStringLiteral("\\text{x}\\tag{1}"));
    ASSERT_EQ(tagged->numbers().size(), 1);
    const EquationNumber& n = tagged->numbers().front();
    EXPECT_FALSE(n.left);
    EXPECT_FALSE(tagged->leqno());
    EXPECT_EQ(n.y, 0);
    const std::vector<TextItem> parts = textItems(n.box);
    // The fixed shaper advances 0.5 per character, so the parts of the number start at 0, 0.5 and
    // 1.0.
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].text, QStringLiteral("("));
    EXPECT_EQ(parts[1].text, QStringLiteral("1"));
    EXPECT_EQ(parts[2].text, QStringLiteral(")"));
    EXPECT_EQ(parts[1].x, 0.5);
    EXPECT_EQ(parts[2].x, 1.0);
    // \text{x} fills offsets 0 to 8 and \tag{1} the seven characters after it, so the number
    // points at the whole command, not just its argument.
    EXPECT_EQ(n.box.items()->front().info.span, SourceSpan(8, 15));
    // The number is kept in numbers() alone; the formula's own box still holds just the x.
    EXPECT_EQ(textItems(tagged->box()).size(), 1u);

    const auto starred = layoutOf(QStringLiteral("\\text{x}\\tag*{1}"));
    ASSERT_EQ(starred->numbers().size(), 1);
    const std::vector<TextItem> alone = textItems(starred->numbers().front().box);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].text, QStringLiteral("1"));

    EXPECT_TRUE(layoutOf(QStringLiteral("x"))->numbers().isEmpty());
}

TEST(LayoutEntry, LayoutAtTwiceReturnsTheIdenticalLayout)
{
    PreparedFormula f = prepared(QStringLiteral("\\text{a}+b"));
    const std::shared_ptr<const MathLayout> first = f.layoutAt();
    // Pointers are compared, not contents: an equal layout built anew would fail here.
    EXPECT_EQ(f.layoutAt().get(), first.get());
    EXPECT_EQ(f.layoutAt(12.0).get(), first.get());
    EXPECT_EQ(first->items().get(), first->items().get());
    EXPECT_FALSE(first->rtl());
}

TEST(LayoutEntry, TextRunsCarryNodeInfoAndColour)
{
    const auto layout = layoutOf(QStringLiteral("\\textcolor{red}{\\text{ab}}\\text{c}"));
    const ItemVector& items = *layout->items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].color, LatexColor(0xFFFF0000u));
    // The colour ends with its group, so the second run has none. It starts at 1.0, after two
    // characters of 0.5 each.
    EXPECT_FALSE(items[1].color);
    EXPECT_EQ(items[1].as<TextItem>()->x, 1.0);
    // The 22 in the id is the offset where ab starts: \textcolor{red}{ takes 16 characters and
    // \text{ six more.
    EXPECT_EQ(items[0].info.nodeId(), QStringLiteral("text@22:5"));
    EXPECT_EQ(items[0].info.span, SourceSpan(22, 24));

    LayoutOptions rtl;
    rtl.textDirection = TextRunDirection::rtl;
    EXPECT_EQ(layoutOf(QStringLiteral("\\text{a}"), rtl)->items()->front().as<TextItem>()->rtl, true);
    EXPECT_FALSE(layoutOf(QStringLiteral("\\text{a}"))->items()->front().as<TextItem>()->rtl);
}

TEST(LayoutEntry, ItemsListsKeepTheParseResultTheirIdsPointInto)
{
    // The parse result, the prepared formula and the layout are gone; the lists remain.
    const ItemsPtr items = layoutOf(QStringLiteral("x\\text{ab}"))->items();
    std::shared_ptr<const MathLayout> tagged = layoutOf(QStringLiteral("\\text{c}\\tag{1}"));
    // The box is copied out before the layout is released, so its item list has to keep alive
    // whatever nodeId() reads.
    const Box number = tagged->numbers().front().box;
    tagged.reset();
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ(items->at(1).info.nodeId(), QStringLiteral("text@7:3"));
    EXPECT_EQ(number.items()->front().info.nodeId(), QStringLiteral("tag@8:0"));
}
