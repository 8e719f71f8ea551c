/*
 * Checks what the physics package's commands expand to, and which of them work without the
 * extension. Most cases are rows of a name, a formula and the expected expansion, handed to
 * expectExpansions with the options from withPhysics(); leaving the options out tests the
 * defaults. The expected text may still hold other package commands, such as \vdot or \pmqty, so a
 * row pins the output of one command and not the final formula. Other tests fix the order of the
 * macro table, the size caps of generated matrices and the token limit that ends huge ones.
 */
#include "orin_latex/orin_latex.h"
#include "orin_latex/src/macros/extensions/extensions.h"
#include "orin_latex/src/macros/extensions/physics.h"
#include "orin_latex/tests/package_expansion.h"

#include "testing/base/qt_printers.h"

#include <gtest/gtest.h>

using namespace orin;
using namespace orin::package_expansion;

namespace {

// Adds physics to the default options, so the remaining settings are the same as in the tests that
// pass none.
ParseOptions withPhysics()
{
    ParseOptions o;
    o.extensions.insert(LatexExtension::physics);
    return o;
}

}  // namespace

TEST(Physics, TableHoldsItsNamesInOrder)
{
    const OrderedTable<MacroPtr>& table = physics::physicsMacros();
    // The size and the names at 0, 55 and 201 together reveal a row that is added, lost or moved
    // across one of these points.
    ASSERT_EQ(table.size(), 202);
    EXPECT_EQ(table.at(0).first, QStringLiteral("\\varE"));
    EXPECT_EQ(table.at(55).first, QStringLiteral("\\sine"));
    EXPECT_EQ(table.at(201).first, QStringLiteral("\\homework"));
    for (const auto& [name, definition] : table)
        EXPECT_TRUE(definition) << name.toStdString();
    const QStringList& all = allExtensionCommands();
    EXPECT_EQ(all.last(), QStringLiteral("\\homework"));
    // The physics names form the last block of the full list. As indexOf gives the first match,
    // this also shows that \varE does not occur earlier in it.
    EXPECT_EQ(all.indexOf(QStringLiteral("\\varE")), all.size() - 202);
}

// Starred forms put the content in \smash, so that the delimiters do not grow with it, and give
// the height back with \vphantom. A star wins over a size, which is then dropped.
TEST(Physics, BracingAndOperators)
{
    // An argument form that is tried but not used must be put back in the output: \qty[y](x) ends
    // with (x), and \sin[2]x keeps its [2] because the power is read only before a parenthesis.
    // One size is taken at most, so in \pqty\Big\big{x} the token \big becomes the argument and
    // {x} stays behind. For an unclosed \pqty{x the expansion stops after the content, without the
    // right delimiter.
    expectExpansions(
        {
            {"pqty", "\\pqty{x}", "\\left({x}\\right)"},
            {"abs starred", "\\abs*{x}", "\\left\\lvert\\smash{x}\\right\\rvert\\vphantom{x}"},
            {"norm sized", "\\norm\\Big{x}", "\\Bigl\\lVert{x}\\Bigr\\rVert"},
            {"star wins over size", "\\pqty*\\big{x}", "\\left(\\smash{x}\\right)\\vphantom{x}"},
            {"sizes in spec order", "\\pqty\\Big\\big{x}", "\\Bigl({\\big}\\Bigr){x}"},
            {"order", "\\order\\big{x}", "\\mathcal{O}\\mathopen{}\\mathclose{\\bigl({x}\\bigr)}"},
            {"braces", "\\braces{\\langle}{\\rangle}{x}", "\\left\\langle{x}\\right\\rangle"},
            {"commutator starred", "\\comm*{A}{B}", "\\left\\lbrack\\smash{A,B}\\right\\rbrack\\vphantom{A,B}"},
            {"qty none", "\\qty", "()"},
            {"qty star stays", "\\qty*(x)", "()*(x)"},
            {"qty parens", "\\qty(x)[y]", "\\left({x}\\right)[y]"},
            {"qty brackets put parens back", "\\qty[y](x)", "\\left\\lbrack{y}\\right\\rbrack(x)"},
            {"qty braced puts all back", "\\qty\\big{a}[b](c)|d|",
             "\\bigl\\lbrace{a}\\bigr\\rbrace[b](c)|d|"},
            {"eval limits", "\\eval{x^2}_0^1", "\\left.x^2\\vphantom{\\int}\\right\\rvert_0^1"},
            {"eval alone", "\\eval*", "\\mathopen{}\\mathclose{\\left.\\vphantom{\\int}\\right\\rvert}"},
            {"eval paren", "\\eval(x|", "\\left(x\\vphantom{\\int}\\right\\rvert"},
            {"eval puts back", "\\eval{x}(y|", "\\left.x\\vphantom{\\int}\\right\\rvert(y|"},
            {"eval starred", "\\eval*[x|", "\\vphantom{x}\\left[\\smash{x}\\vphantom{\\int}\\right\\rvert"},
            {"sin", "\\sin x", "\\operatorname{sin}x"},
            {"sin power kept", "\\sin[2]x", "\\operatorname{sin}[2]x"},
            {"sin parens", "\\sin[2](x)", "\\operatorname{sin}^{2}\\mathopen{}\\mathclose{\\left(x\\right)}"},
            {"exp", "\\exp(x)", "\\operatorname{exp}\\mathopen{}\\mathclose{\\left\\lparen{x}\\right\\rparen}"},
            {"det braced", "\\det{A}[b]", "\\operatorname*{det}\\mathopen{}\\mathclose{\\left\\lbrace{A}\\right\\rbrace}[b]"},
            {"grad", "\\grad{f}", "\\boldsymbol{\\nabla}f"},
            {"div", "\\div(f)", "\\boldsymbol{\\nabla}\\vdot\\left(f\\right)"},
            {"grad parens", "\\grad(f)", "\\boldsymbol{\\nabla}\\mathopen{}\\mathclose{\\left\\lparen{f}\\right\\rparen}"},
            {"curl brackets", "\\curl[f](g)", "\\boldsymbol{\\nabla}\\cross\\left[f\\right](g)"},
            {"vector", "\\va*{v}", "\\vec{\\boldsymbol{v}}"},
            {"quick word starred", "\\qif*", "\\text{if}\\quad"},
            {"qcc", "\\qcc", "\\quad\\text{c.c.}\\quad"},
            {"qq", "\\qq{so}", "\\quad\\text{so}\\quad"},
            {"Re", "\\Re", "\\operatorname{Re}"},
            {"Re braced", "\\Re{z}", "\\operatorname{Re}\\mathopen{}\\mathclose{\\left\\lbrace{z}\\right\\rbrace}"},
            {"pv", "\\pv{x}", "\\mathcal{P}\\mathord{x}"},
            {"trigbraces", "\\trigbraces{\\operatorname{f}}(x)",
             "\\operatorname{f}\\mathopen{}\\mathclose{\\left(x\\right)}"},
            {"cut off", "\\pqty{x", "\\left({x"},
        },
        withPhysics());
}

TEST(Physics, DerivativesBracketsAndMatrices)
{
    // With two variables \pdv writes order 2 and ignores the [3]. \bra looks ahead for a \ket,
    // even past a space, and merges both into one pair of delimiters; any other group is left
    // alone. \xmat numbers its entries with one index when there is a single row, as in a_{1}, and
    // with two otherwise. Sizes may be hexadecimal, so 0x2 is 2, and an unreadable size counts as
    // 1.
    expectExpansions(
        {
            {"dv", "\\dv{f}{x}", "\\frac{\\mathrm{d}f}{\\mathrm{d}x}"},
            {"dv order", "\\dv[2]{f}{x}", "\\frac{\\mathrm{d}^{2}f}{\\mathrm{d}x^{2}}"},
            {"dv one", "\\dv{x}", "\\frac{\\mathrm{d}}{\\mathrm{d}x}"},
            {"dv applied", "\\dv{x}(y)", "\\frac{\\mathrm{d}}{\\mathrm{d}x}\\mathopen{}\\mathclose{\\left(y\\right)}"},
            {"dv group put back", "\\dv{f}{x}(y)", "\\frac{\\mathrm{d}f}{\\mathrm{d}x}(y)"},
            {"fdv", "\\fdv{F}{g}", "\\frac{\\delta F}{\\delta g}"},
            {"pdv mixed", "\\pdv[3]{f}{x}{y}", "\\frac{\\partial ^2f}{\\partial x\\partial y}"},
            {"pdv empty", "\\pdv{}{t}", "\\frac{\\partial }{\\partial t}"},
            {"dd", "\\dd", "{\\mathrm{d}}"},
            {"dd applied", "\\dd(\\cos t)", "\\mathinner{\\mathrm{d}\\mathopen{}\\mathclose{\\left(\\cos t\\right)}}"},
            {"dd order", "\\dd[3]{x}", "\\mathinner{\\mathrm{d}^{3}x}"},
            {"dd unread", "\\dd x", "{\\mathrm{d}}x"},
            {"ket", "\\ket*{x}", "\\vphantom{x}\\left\\lvert\\smash{x}\\right\\rangle"},
            {"bra ket", "\\bra{a} \\ket{b}", "\\left\\langle{a}\\middle\\vert{b}\\right\\rangle"},
            {"bra ket smashed", "\\bra{a}\\ket*{b}", "\\vphantom{ab}\\left\\langle\\smash{a}\\middle\\vert\\smash{b}\\right\\rangle"},
            {"bra bare ket", "\\bra{a}\\ket*", "\\left\\langle{a}\\middle\\vert{}\\right\\rangle*"},
            {"bra", "\\bra*{a}", "\\vphantom{a}\\left\\langle\\smash{a}\\right\\rvert"},
            {"bra then group", "\\bra{a}{b}", "\\left\\langle{a}\\right\\rvert{b}"},
            {"braket", "\\braket{a}", "\\left\\langle{a}\\middle\\vert{a}\\right\\rangle"},
            {"ketbra", "\\ketbra{a}{b}", "\\left\\lvert{a}\\middle\\rangle\\!\\middle\\langle{b}\\right\\rvert"},
            {"expval", "\\expval{A}", "\\left\\langle{A}\\right\\rangle"},
            {"expval two stars", "\\expval**{A}{s}", "\\left\\langle{s}\\middle\\vert{A}\\middle\\vert{s}\\right\\rangle"},
            {"expval", "\\expval{A}{s}",
             "\\vphantom{A}\\left\\langle{s}\\middle\\vert\\smash{A}\\middle\\vert{s}\\right\\rangle"},
            {"mel starred", "\\mel*{n}{A}{m}",
             "\\vphantom{nAm}\\left\\langle\\smash{n}\\middle\\vert\\smash{A}\\middle\\vert\\smash{m}\\right\\rangle"},
            {"mqty", "\\mqty", "\\mathord{()}"},
            {"mqty star ignored", "\\mqty*[a]", "\\mathord{\\bmqty{a}}"},
            {"mqty parens", "\\mqty(a&b\\\\c&d)", "\\mathord{\\pmqty{a&b\\\\c&d}}"},
            {"smqty starred", "\\smqty*(a)", "\\mathord{\\sPmqty{a}}"},
            {"imat", "\\imat{2}", "1&0\\\\0&1"},
            {"imat unreadable", "\\imat{x}", "1"},
            {"imat hexadecimal", "\\imat{0x2}", "1&0\\\\0&1"},
            {"zmat", "\\zmat{2}{3}", "0&0&0\\\\0&0&0"},
            {"xmat", "\\xmat*{a}{2}{2}", "a_{11}&a_{12}\\\\a_{21}&a_{22}"},
            {"xmat row", "\\xmat*{a}{1}{3}", "a_{1}&a_{2}&a_{3}"},
            {"pmat other", "\\pmat{4}", ""},
            {"pmat z", "\\pmat{ z }", "1&0\\\\0&-1"},
            {"dmat one", "\\dmat{a}", "a"},
            {"admat", "\\admat{a,b}x", "&\\mqty{a}\\\\\\mqty{b}&x"},
        },
        withPhysics());
    // The size is capped at 256, and a row of 256 cells has 255 separators. Without the cap the
    // count would be 300 * 299.
    EXPECT_EQ(expand(QStringLiteral("\\imat{300}"), withPhysics()).text().count(u'&'), 256 * 255);
    // The trailing comma makes a third, empty entry, so the matrix is 3 by 3 with two separators
    // in each row, six in all.
    EXPECT_EQ(expand(QStringLiteral("\\dmat[0]{a,b,}"), withPhysics()).text().count(u'&'), 6);
}

TEST(Physics, HugeMatricesStopBeforeTheyAreBuilt)
{
    // Over 10,000 diagonal entries would make a square of more than a hundred million cells.
    const QString input = QStringLiteral("\\dmat{") + QStringLiteral("a,").repeated(10000) + u'}';
    // Here the cells are fewer, but each repeats a name of 10,000 letters, so a limit on the
    // number of cells alone would not be enough.
    const QString wide = QStringLiteral("\\xmat{") + QString(10000, u'a') + QStringLiteral("}{300}{300}");
    for (const QString& formula : {input, wide}) {
        const ParseResult r = parseLatex(formula);
        // One maxTokens error that starts at the command itself is expected, with nothing after it
        // from a half-built matrix.
        ASSERT_EQ(r.diagnostics().size(), 1);
        EXPECT_EQ(r.diagnostics().first().code, DiagnosticCode::maxTokens);
        EXPECT_EQ(r.diagnostics().first().span.start, 0);
    }
}

TEST(Physics, DefaultsLeaveSevenNamesToOthers)
{
    // Without the extension the built-in \bra and the parser's \sin apply; other rows are fallbacks.
    expectExpansions({
        {"built-in bra", "\\bra{a}", "\\mathinner{\\langle{a}|}"},
        {"parser sin", "\\sin(x)", "\\sin(x)"},
        {"fallback vb", "\\vb{x}", "\\mathbf{x}"},
        {"fallback pdv", "\\pdv{x}", "\\frac{\\partial }{\\partial x}"},
        {"div stays", "\\div", "\\div"},
    });
    // \qty is one of the names kept out of the fallbacks, so it needs the extension, while \mqty
    // is available without it.
    EXPECT_FALSE(fallbackMacros()->contains(QStringLiteral("\\qty")));
    EXPECT_TRUE(fallbackMacros()->contains(QStringLiteral("\\mqty")));
    // With the extension on, \bra must map to the table's own definition, which takes the place of
    // the built-in one tested above.
    EXPECT_EQ(extensionMacros({LatexExtension::physics}, PhysicsOptions{})->value(QStringLiteral("\\bra")),
              *physics::physicsMacros().find(QStringLiteral("\\bra")));
}
