// Layout options, contexts and text fonts: lengths with their clamp, derived contexts, font
// commands, and options as cache keys.
#include "orin_latex/tests/layout_fixture.h"

#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/layout/context.h"

#include <gtest/gtest.h>

#include <limits>

using namespace orin;
using namespace orin::layout_testing;

namespace {

// Sets only the font and the style; the other fields keep their defaults, so a test that needs a
// size or cramping changes the returned copy.
LayoutContext contextIn(MathStyle style = MathStyle::text)
{
    LayoutContext c;
    c.font = &MathFont::latinModern();
    c.style = style;
    return c;
}

}  // namespace

TEST(LayoutContext, LengthsConvertAndClamp)
{
    const LayoutContext text = contextIn();
    const LayoutContext script = contextIn(MathStyle::script);
    // Read from the font for use in the table below; the next check pins the value, so a change of
    // font data shows up here first.
    const double scriptScale = MathFont::latinModern().constant(QStringLiteral("scriptPercentScaleDown"));
    EXPECT_DOUBLE_EQ(scriptScale, 0.7);
    LayoutContext large = text;
    large.sizeMultiplier = 1.44;
    // Results are in em, with 10pt to the em. 20000pt would be 2000 em but is held at
    // 16383.99999pt, or 1638.399999 em, with the sign kept; NaN gives 0. Absolute units ignore
    // style and size, so 10pt is 1 em in script style and at size 1.44 alike. Units tied to the
    // font follow them: 18mu is 1 em times 0.7 in script style. An inch is 72.27pt, hence 7.227.
    struct Case {
        const char* name;
        LayoutContext context;
        Dimension length;
        double em;
    } cases[] = {
        {"20000pt", text, Dimension(20000, LengthUnit::pt), 1638.399999},
        {"-20000pt", text, Dimension(-20000, LengthUnit::pt), -1638.399999},
        {"NaN", text, Dimension(std::numeric_limits<double>::quiet_NaN(), LengthUnit::pt), 0},
        {"NaN em", text, Dimension(std::numeric_limits<double>::quiet_NaN(), LengthUnit::em), 0},
        {"18mu in script style", script, Dimension(18, LengthUnit::mu), scriptScale},
        {"10pt in script style", script, Dimension(10, LengthUnit::pt), 1},
        {"10pt at size 1.44", large, Dimension(10, LengthUnit::pt), 1},
        {"1em at size 1.44", large, Dimension(1, LengthUnit::em), 1.44},
        {"1ex", text, Dimension(1, LengthUnit::ex), MathFont::latinModern().xHeight()},
        {"1in", text, Dimension(1, LengthUnit::inch), 7.227},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.context.length(c.length), c.em, 1e-9) << c.name;
}

TEST(LayoutContext, OneEmInALargeSizeNode)
{
    // \Large is size 8 (1.44); a space of 1em inside it is 1.44 em wide.
    EXPECT_NEAR(layoutOf(QStringLiteral("\\Large\\hspace{1em}"))->box().width(), 1.44, 1e-9);
    // A length in pt is absolute, so the size switch that widens 1em to 1.44 leaves it at 1.
    EXPECT_NEAR(layoutOf(QStringLiteral("\\Large\\hspace{10pt}"))->box().width(), 1, 1e-9);
}

TEST(LayoutContext, DerivedContexts)
{
    // There is no style below scriptScript, so a subscript of it keeps the style and only becomes
    // cramped.
    const LayoutContext ss = contextIn(MathStyle::scriptScript);
    EXPECT_EQ(ss.sub().style, MathStyle::scriptScript);
    EXPECT_TRUE(ss.sub().cramped);
    EXPECT_EQ(contextIn(MathStyle::display).sub().style, MathStyle::script);

    // A numerator passes on the cramping of its surroundings, whereas a denominator is cramped
    // even when they are not. Both go one style down: display to text, and for the numerator also
    // text to script and script to scriptScript.
    const LayoutContext crampedText = contextIn().cramp();
    EXPECT_EQ(crampedText.numerator().style, MathStyle::script);
    EXPECT_TRUE(crampedText.numerator().cramped);
    EXPECT_FALSE(contextIn().numerator().cramped);
    EXPECT_EQ(contextIn(MathStyle::display).numerator().style, MathStyle::text);
    EXPECT_EQ(contextIn(MathStyle::script).numerator().style, MathStyle::scriptScript);
    EXPECT_TRUE(contextIn(MathStyle::display).denominator().cramped);
    EXPECT_EQ(contextIn(MathStyle::display).denominator().style, MathStyle::text);

    // Text inside a subscript returns to text style but must not grow, so the script factor 0.7
    // moves into sizeMultiplier and the total scale stays 0.7.
    const LayoutContext textInSub = contextIn().sub().textModeHere();
    EXPECT_EQ(textInSub.style, MathStyle::text);
    EXPECT_TRUE(textInSub.textMode);
    EXPECT_DOUBLE_EQ(textInSub.sizeMultiplier, 0.7);
    EXPECT_DOUBLE_EQ(textInSub.scale(), 0.7);
    // Unlike the raw font constant, c() returns the value scaled to the current style.
    EXPECT_DOUBLE_EQ(contextIn(MathStyle::script).c(MathConstant::axisHeight),
                     0.7 * MathFont::latinModern().constant(QStringLiteral("axisHeight")));
}

TEST(LayoutContext, FontCommands)
{
    const LayoutContext c = contextIn();
    // The slanted command replaces the italic shape instead of adding to it, so the two are not
    // set together.
    const TextFont slanted = withFont(withFont(c, QStringLiteral("textit")), QStringLiteral("textsl")).textFont;
    EXPECT_FALSE(slanted.italic);
    EXPECT_TRUE(slanted.slanted);
    // The command toggles: the second one inside the first turns italic off again.
    EXPECT_FALSE(withFont(withFont(c, QStringLiteral("emph")), QStringLiteral("emph")).textFont.italic);
    // A math font command can reach the text font too: mathbf also makes it bold, while mathbb
    // below leaves it at its default.
    const LayoutContext bold = withFont(c, QStringLiteral("mathbf"));
    EXPECT_EQ(bold.mathFont, QStringLiteral("mathbf"));
    EXPECT_TRUE(bold.textFont.bold);
    EXPECT_EQ(withFont(c, QStringLiteral("mathbb")).textFont, TextFont());
    // textnormal goes back to the default text font, dropping the bold set just before.
    EXPECT_EQ(withFont(withFont(c, QStringLiteral("textbf")), QStringLiteral("textnormal")).textFont, TextFont());

    // The same through text groups.
    const auto fontOf = [](const char* formula) { return textItems(layoutOf(QString::fromUtf8(formula))->box()).at(0).font; };
    EXPECT_EQ(fontOf("\\textit{\\textsl{a}}").toString(), QStringLiteral("roman+slanted"));
    EXPECT_EQ(fontOf("\\emph{\\emph{a}}").toString(), QStringLiteral("roman"));
    EXPECT_EQ(fontOf("\\textbf{\\textit{\\texttt{a}}}").toString(), QStringLiteral("mono+bold+italic"));
}

TEST(LayoutContext, OptionsEqualAndHashAlikeWhateverTheInsertionOrder)
{
    LayoutOptions a, b;
    a.classScales.insert(QStringLiteral("x"), 2);
    a.classScales.insert(QStringLiteral("y"), 1.5);
    // Twenty entries are put into b and taken out again, and the two real ones go in reversed.
    // Equality and hash must depend on the final contents and not on this history, or equal
    // options would miss each other as cache keys.
    for (int i = 0; i < 20; ++i)
        b.classScales.insert(QStringLiteral("z%1").arg(i), 1);
    for (int i = 0; i < 20; ++i)
        b.classScales.remove(QStringLiteral("z%1").arg(i));
    b.classScales.insert(QStringLiteral("y"), 1.5);
    b.classScales.insert(QStringLiteral("x"), 2);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // One changed value under the same keys is enough to make the options differ.
    b.classScales[QStringLiteral("x")] = 3;
    EXPECT_NE(a, b);
    LayoutOptions display;
    display.displayMode = true;
    EXPECT_NE(display, LayoutOptions());
    EXPECT_EQ(toString(TextFamily::roman), QStringLiteral("TextFamily.roman"));
}
