// Spoken English of parsed formulas.
#include "orin_latex/orin_latex.h"
#include "orin_latex/src/output/character_names.h"

#include <gtest/gtest.h>

using namespace orin;

namespace {

// Runs the parser with its default options and speaks the result, so a change in the parsed tree
// can fail these cases as well as a change in the wording. Diagnostics are not looked at here.
QString spoken(const QString& formula) { return toSpeech(parseLatex(formula)); }

// The words are the complete expected speech, not a fragment, so an extra "end" word or a doubled
// blank counts as a difference.
struct Spoken {
    QString formula;
    QString words;
};

// Uses EXPECT rather than ASSERT so that one wrong phrase does not hide the cases after it. A
// failure is reported at the line inside this loop whichever case caused it, so the formula is
// streamed to identify the case.
void expectSpoken(const QList<Spoken>& cases)
{
    for (const Spoken& c : cases)
        EXPECT_EQ(spoken(c.formula), c.words) << c.formula.toStdString();
}

}  // namespace

// Closing words depend on how much an operand holds. A single symbol needs none, as in "x to the
// power of n", while n+1 ends with "end exponent" so that a listener can hear where the script
// stops. Fractions, roots, overlines and cancels follow the same split. Exponents 2 and 3 and root
// index 3 have words of their own.
TEST(Speech, ScriptsFractionsAndRoots)
{
    expectSpoken({
        {"x^2", "x squared"},
        {"x^3", "x cubed"},
        {"x^n", "x to the power of n"},
        {"x^{n+1}", "x to the power of n plus 1 end exponent"},
        {"x_i", "x sub i"},
        {"x_i^2", "x sub i squared"},
        {"\\frac{a}{b}", "a over b"},
        {"\\frac{a+1}{b}", "the fraction with numerator a plus 1 and denominator b end fraction"},
        {"\\binom{n}{k}", "n choose k"},
        {"\\genfrac[]{0pt}{}{n}{k}", "n over k"},
        {"\\sqrt{x}", "the square root of x"},
        {"\\sqrt[3]{x}", "the cube root of x"},
        {"\\sqrt[n]{x}", "the root of index n of x"},
        {"\\sqrt{x+1}", "the square root of x plus 1 end root"},
        {"\\hat{x} \\vec{v}", "x hat v vector"},
        {"\\overline{x}", "x bar"},
        {"\\overline{a+b}", "overline a plus b end overline"},
        {"\\underline{x}", "underline x"},
        {"\\cancel{x} + \\bcancel{a+b}", "cancelled x plus cancelled a plus b end cancel"},
        {"\\overbrace{a+b}^{n}", "brace over a plus b with label n"},
        {"\\underbrace{a}_{k} \\underbrace{b}", "brace under a with label k brace under b"},
    });
}

// Limits bring in the "from", "to" and "of" phrases: \lim without a subscript is just "lim x". The
// integral takes its bounds but no "of". A round bracket paired with a square one is spoken as two
// parens, and a pair of bars is silent. The wording of \middle| depends on the enclosing pair:
// "such that" between braces, "divides" between parens.
TEST(Speech, OperatorsAndDelimiters)
{
    expectSpoken({
        {"\\sum_{i=1}^{n} i", "the sum from i equals 1 to n of i"},
        {"\\prod_k a_k", "the product from k of a sub k"},
        {"\\int_0^1 f", "the integral from 0 to 1 f"},
        {"\\lim_{x\\to 0} f", "the limit as x goes to 0 of f"},
        {"\\sin x", "sin x"},
        {"\\lim x", "lim x"},
        {"\\left( x \\right)", "open paren x close paren"},
        {"\\left( x \\right]", "open paren x close paren"},
        {"\\left[ x \\right)", "open paren x close paren"},
        {"\\left| x \\right|", "x"},
        {"a \\xrightarrow{f} b", "a goes to f b"},
        {"\\left\\{ x \\middle| x>0 \\right\\}", "x such that x is greater than 0"},
        {"\\left( a \\middle| b \\right)", "open paren a divides b close paren"},
    });
}

// The first \mid of a pair of brace symbols reads "such that", unless a colon came first;
// bars outside the pair, later bars and bars in nested groups divide.
TEST(Speech, SetBuilderBars)
{
    // The last case has no closing brace symbol, so its bar reads "divides": the choice depends on
    // a symbol that comes after the bar. A closing brace that carries a superscript still
    // completes its pair. In the nested set the inner pair uses up its own first bar, and the
    // outer pair still gets "such that" for the bar that follows.
    expectSpoken({
        {"\\{x \\mid x>0\\}", "left curly bracket x such that x is greater than 0 right curly bracket"},
        {"\\{n : 3 \\mid n\\}", "left curly bracket n colon 3 divides n right curly bracket"},
        {"\\{d \\mid d \\mid 6\\}", "left curly bracket d such that d divides 6 right curly bracket"},
        {"\\{x \\mid {3 \\mid x}\\}^c",
         "left curly bracket x such that 3 divides x right curly bracket to the power of c"},
        {"\\{a, \\{b \\mid b<a\\} \\mid a>0\\}",
         "left curly bracket a comma left curly bracket b such that b is less than a right curly bracket such that "
         "a is greater than 0 right curly bracket"},
        {"a \\mid b", "a divides b"},
        {"\\{x \\mid x", "left curly bracket x divides x"},
    });
}

// Only the matrix announces its size, rows before columns, and both matrix and table number their
// rows. Cases are read straight through without row words, and an aligned block adds nothing
// around its content.
TEST(Speech, ArraysListsAndTables)
{
    expectSpoken({
        {"\\begin{pmatrix}a&b\\\\c&d\\end{pmatrix}", "2 by 2 matrix row 1 a b row 2 c d end matrix"},
        {"\\begin{cases}1 & x>0\\\\0 & x\\le 0\\end{cases}",
         "cases 1 x is greater than 0 0 x is less than or equal to 0"},
        {"\\begin{aligned}a&=b\\end{aligned}", "a equals b"},
        {"\\begin{itemize}\\item a \\item b\\end{itemize}", "list item a item b end list"},
        {"\\begin{enumerate}\\item a\\end{enumerate}", "list 1. a end list"},
        {"\\begin{tabular}{cc}a&b\\end{tabular}", "table row 1 a b end table"},
    });
}

// Object and arrow counts come before the arrows and switch between singular and plural. A proof
// tree is spoken from the premises down, and a conclusion used again is repeated as a premise: C
// is inferred from A and B, then "from C infer D". The CD environment gets no counts; its arrows
// are read in place between the objects.
TEST(Speech, DiagramsAndProofTrees)
{
    expectSpoken({
        {"\\begin{tikzcd} A \\arrow[r, \"f\"] & B \\end{tikzcd}",
         "commutative diagram with 2 objects and 1 arrow from A to B labelled f end diagram"},
        // A phantom arrow, a loop on one cell and a blank cell are not counted.
        {"\\begin{tikzcd} A \\arrow[r, phantom] \\arrow[to=1-1] & \\\\ C \\arrow[u] \\end{tikzcd}",
         "commutative diagram with 2 objects and 1 arrow from C to A end diagram"},
        // A target outside the grid is not spoken.
        {"\\begin{tikzcd} A \\arrow[rr] \\end{tikzcd}",
         "commutative diagram with 1 object and 1 arrow from A to end diagram"},
        {"\\begin{prooftree}\\AxiomC{A}\\AxiomC{B}\\RightLabel{r}\\BinaryInfC{C}\\UnaryInfC{D}\\end{prooftree}",
         "proof tree from A and B infer C by r from C infer D end proof tree"},
        {"\\begin{prooftree}\\AxiomC{A}\\end{prooftree}", "proof tree A end proof tree"},
        {"\\begin{CD} A @>f>> B \\\\ @VgVV @AAhA \\\\ C @<<< D @= E \\end{CD}",
         "A goes to labelled f B downwards arrow labelled g upwards arrow labelled h C left arrow D equals E"},
    });
}

TEST(Speech, SymbolsAndCharacterNames)
{
    // Spacing alone yields an empty string, and blanks in \text are trimmed at the ends and
    // collapsed inside. Symbols may be spoken by a Unicode character name, as with \bigcup and
    // \ncong.
    expectSpoken({
        {"", ""},
        {"\\quad \\, ", ""},
        {"x", "x"},
        {"\U0001D431", "mathematical bold small x"},
        {"\\bigcup", "n-ary union"},
        {"\\alpha + \\Delta", "alpha plus capital delta"},
        {"\\text{ so  that }", "so that"},
        {"\\eqref{a}", "a"},
        {"\\ncong", "neither approximately nor actually equal to"},
    });
    // Pairs, private-use symbols and the lookup's edges.
    EXPECT_STREQ(characterName(u"\u2266\u0338"), "not less-than over equal to");
    EXPECT_STREQ(characterName(u"=\u2237"), "equals sign proportion");
    // This character lies outside the 16-bit range, so the lookup receives two code units that
    // stand for one character.
    EXPECT_STREQ(characterName(u"\U000F002E"), "right hook");
    // A character without a name gives a null pointer, not an empty string. Plain letters have
    // none either, yet "x" is still spoken as itself.
    EXPECT_STREQ(characterName(u"\u22A7"), nullptr);
    EXPECT_STREQ(characterName(u"a"), nullptr);
    // The whole string has to match: a pair that has a name is not found once a letter follows it.
    EXPECT_STREQ(characterName(u"\u2266\u0338x"), nullptr);
    EXPECT_STREQ(characterName(u""), nullptr);
}

TEST(Speech, ArrowsRepeatingALargeCellAreCut)
{
    // 500 arrows at a cell of 50,000 letters would speak 25 million words.
    const QString formula = "\\def\\x{" + QString(1000, u'x') + "}\\def\\y{" + QString("\\x").repeated(10) +
                            "}\\begin{tikzcd}" + QString("\\y").repeated(5) + QString("\\ar[r]").repeated(500) +
                            " & B \\end{tikzcd}";
    const ParseResult result = parseLatex(formula);
    // An empty diagnostics list shows that the macros expanded without complaint, so the long cell
    // really reaches the speech step. The streamed first() is evaluated only when the assertion
    // fails, that is, when the list has an entry.
    ASSERT_TRUE(result.diagnostics().isEmpty()) << result.diagnostics().first().toString().toStdString();
    const QString words = toSpeech(result);
    // The count still says 500 although the text is cut, because the header comes before the
    // arrows.
    EXPECT_TRUE(words.startsWith("commutative diagram with 2 objects and 500 arrows from x x x"));
    // Together the two bounds place the cut close to a million characters: the output may not
    // exceed the limit, nor stop more than 1000 characters short of it.
    EXPECT_LE(words.size(), 1000000);
    EXPECT_GE(words.size(), 999000);
}
