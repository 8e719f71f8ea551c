/*
 * Checks the conversion of chemical formulas and physical quantities to TeX at three levels: the
 * converters called directly on strings, the commands expanded through a parser's macro table, and
 * full parses that must give a tree or a given diagnostic. The last test measures work instead of
 * output, reading a running meter around each conversion to show that the cost grows with the
 * length of the text.
 */
#include "orin_latex/orin_latex.h"
#include "orin_latex/src/diagnostics/work_meter.h"
#include "orin_latex/src/macros/extensions/mhchem/mhchem.h"
#include "orin_latex/tests/package_expansion.h"

#include "testing/base/qt_printers.h"

#include <gtest/gtest.h>

using namespace orin;
using namespace orin::package_expansion;

namespace {

struct TextCase {
    const char* input;
    const char* output;
};

}  // namespace

TEST(MhchemFormula, ConvertsWordsAndEquations)
{
    // The same sign is read by its surroundings. The minus in NO3- ends a word and becomes a
    // charge, between CH3 and CH3 it is the bond {-}, and before a state such as (aq) it is a
    // charge again. A script that follows a charge gets an empty base of its own, so X^2+2 becomes
    // ^{2+}{}_{2}. Of two arrow labels, the first goes above and the second into the optional
    // argument below. A lone ^ is an up arrow, but after a letter it opens an empty superscript.
    const TextCase cases[] = {
        {"2H2O", "2\\,\\mathrm{H}_{2}\\mathrm{O}"},
        {"SO4^2-", "\\mathrm{SO}_{4}^{2-}"},
        {"NO3-", "\\mathrm{NO}_{3}^{-}"},
        {"Fe^{III}", "\\mathrm{Fe}^{\\mathrm{III}}"},
        {"^{227}_{90}Th", "{}^{227}_{90}\\mathrm{Th}"},
        {"Ca(OH)2", "\\mathrm{Ca}(\\mathrm{OH})_{2}"},
        {"H2O(l)", "\\mathrm{H}_{2}\\mathrm{O}(\\mathrm{l})"},
        {"CH3-CH3", "\\mathrm{CH}_{3}{-}\\mathrm{CH}_{3}"},
        {"1/2O2", "\\frac{1}{2}\\,\\mathrm{O}_{2}"},
        {"(n-1)H2O", "(\\mathrm{n}\\text{-}1)\\,\\mathrm{H}_{2}\\mathrm{O}"},
        {"CuSO4.5H2O", "\\mathrm{CuSO}_{4}\\cdot 5\\mathrm{H}_{2}\\mathrm{O}"},
        {"[Cu(NH3)4]^2+", "\\lbrack \\mathrm{Cu}(\\mathrm{NH}_{3})_{4}\\rbrack ^{2+}"},
        {"A ->[H2O][\\Delta] B", "\\mathrm{A} \\xrightarrow[\\Delta]{\\mathrm{H}_{2}\\mathrm{O}} \\mathrm{B}"},
        {"2H2 + O2 -> 2H2O", "2\\,\\mathrm{H}_{2} + \\mathrm{O}_{2} \\xrightarrow{} 2\\,\\mathrm{H}_{2}\\mathrm{O}"},
        // Edges: blanks, leading charges, minus as bond or charge, scripts after charges.
        {"", ""},
        {"   ", ""},
        {"+", "+"},
        {"-Cl", "-\\mathrm{Cl}"},
        {"Cl-", "\\mathrm{Cl}^{-}"},
        {"C-Cl", "\\mathrm{C}{-}\\mathrm{Cl}"},
        {"C-(aq)", "\\mathrm{C}^{-}(\\mathrm{aq})"},
        {"C-[", "\\mathrm{C}{-}\\lbrack "},
        {"X^2+2", "\\mathrm{X}^{2+}{}_{2}"},
        {"SO4^{2-}_{(aq)}", "\\mathrm{SO}_{4}^{2-}{}_{(aq)}"},
        {"Na+_{(aq)}", "\\mathrm{Na}^{+}{}_{(aq)}"},
        {"\\bond{xyz}", "{-}"},
        {"\\bond", "{-}"},
        {"A\\bond{ = }B", "\\mathrm{A}{=}\\mathrm{B}"},
        {"Ca(OH", "\\mathrm{Ca}(\\mathrm{OH}"},
        {"A->[x", "\\mathrm{A}\\xrightarrow{\\mathrm{x}}"},
        {"->", "\\xrightarrow{}"},
        {"A<=>>B", "\\mathrm{A}\\xrightequilibrium{}\\mathrm{B}"},
        {"A<-->B", "\\mathrm{A}\\xrightleftarrows{}\\mathrm{B}"},
        {"A^", "\\mathrm{A}^{}"},
        {"^", "\\uparrow"},
        {"x^", "\\mathrm{x}^{}"},
        {"_", "{}_{}"},
        {"A^.", "\\mathrm{A}^{\\bullet}"},
        {"A^..", "\\mathrm{A}^{\\bullet \\bullet}"},
        {"A_-1", "\\mathrm{A}_{-1}"},
        {"{a b}", "\\text{a b}"},
        {"2", "2"},
        {"A v", "\\mathrm{A} \\downarrow"},
        {"\\frac{H2O}{2}", "\\frac{\\mathrm{H}_{2}\\mathrm{O}}{2}"},
        {"A'' 5%", "\\mathrm{A}^{\\prime \\prime} 5\\,\\%"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(ceToTex(QString::fromUtf8(c.input)), QString::fromUtf8(c.output)) << c.input;
}

TEST(MhchemFormula, DeepNestingIsCutOffInsteadOfOverflowingTheStack)
{
    // 100000 open parentheses would need as many nested calls in a converter that recurses without
    // a limit. The two-level input below shows that ordinary nesting is still converted, with the
    // A wrapped in \mathrm.
    const QString deep = QString(100000, u'(') + u'A';
    EXPECT_EQ(ceToTex(QStringLiteral("((A")), QStringLiteral("((\\mathrm{A}"));
    EXPECT_EQ(ceToTex(deep), deep);  // beyond the depth limit the text stays as written
    // Balanced braces take the same depth through groups. Only the survival of the A is required
    // here, not the exact text around it.
    const QString braces = QString(100000, u'{') + u'A' + QString(100000, u'}');
    EXPECT_TRUE(ceToTex(braces).contains(u'A'));

    // The same depth through the whole parser, where the converted text is parsed again. Any
    // diagnostics are accepted as long as there is a root.
    const ParseResult r = parseLatex(QStringLiteral("\\ce{") + QString(100000, u'(') + u'}');
    EXPECT_TRUE(r.root());
}

TEST(MhchemFormula, ScriptsAfterAChargeParseWithoutDiagnostics)
{
    for (const char* formula : {"\\ce{SO4^{2-}_{(aq)}}", "\\ce{Na+_{(aq)}}", "\\ce{X^2+2}"}) {
        const ParseResult r = parseLatex(QString::fromUtf8(formula));
        // The streamed message is evaluated only when the expectation fails, so first() is not
        // called on an empty list.
        EXPECT_TRUE(r.diagnostics().isEmpty()) << formula << ": " << r.diagnostics().first().message.toStdString();
    }
}

TEST(MhchemCommands, ExpandToConvertedText)
{
    expectExpansions({
        {"ce", "\\ce{H2O}", "{\\mathrm{H}_{2}\\mathrm{O}}"},
        {"pieces", "\\ce{A &-> B \\\\ C &-> D}",
         "{\\mathrm{A}}&{\\xrightarrow{} \\mathrm{B}}\\\\{\\mathrm{C}}&{\\xrightarrow{} \\mathrm{D}}"},
        {"empty", "\\ce{}", "{}"},
        {"lone &", "\\ce{&}", "{}&{}"},
        {"& in braces and math and escaped", "\\ce{{a&b}$c&d$\\&}", "{{\\mathrm{a}&\\mathrm{b}}c&d\\&}"},
        {"row spacing", "\\ce{A\\\\[2pt]B}", "{\\mathrm{A}}\\\\[2pt]{\\mathrm{B}}"},
        {"spacing after a blank", "\\ce{A\\\\ [2pt]B}", "{\\mathrm{A}}\\\\{\\lbrack 2\\,\\mathrm{pt}\\rbrack \\mathrm{B}}"},
        {"cf option", "\\cf[x]{H2O}", "{\\mathrm{H}_{2}\\mathrm{O}}"},
        {"cut off", "\\ce{H2O", "{\\mathrm{H}_{2}\\mathrm{O}"},
        {"cut off in a command", "\\ce{H2O \\alp", "{\\mathrm{H}_{2}\\mathrm{O}"},
        {"cut-off option", "\\cf[x", "{"},
        {"cesplit", "\\cesplit{{->}{\\quad}}{A->B}", "{\\mathrm{A}}\\quad{\\mathrm{B}}"},
        {"cesplit without pairs", "\\cesplit{{->}}{A->B}", "{\\mathrm{A}\\xrightarrow{}\\mathrm{B}}"},
        {"options", "\\mhchemoptions{anything}x", "x"},
        {"tripledash", "\\tripledash",
         "{\\vphantom{-}\\raisebox{0.13em}{$\\mkern2mu\\tiny\\text{-}\\mkern1mu\\text{-}\\mkern1mu\\text{-}\\mkern2mu$}}"},
    });
}

TEST(MhchemCommands, PuWritesQuantities)
{
    // A small e writes the power with \cdot and a capital E with \times: 1.2e3 gives 1.2\cdot
    // 10^{3}, 6.022E23 gives 6.022\times 10^{23}. The decimal comma is braced so that TeX does not
    // put punctuation space after it. Digits after a unit are its exponent, as in m2 or mol-1, but
    // not when they form a decimal: m2.5 keeps the 2 on the line and turns the dot into \cdot.
    expectExpansions({
        {"kJ", "\\pu{123 kJ}", "{123\\,\\mathrm{kJ}}"},
        {"e", "\\pu{1.2e3 kJ/mol}", "{1.2\\cdot 10^{3}\\,\\mathrm{kJ}/\\mathrm{mol}}"},
        {"E", "\\pu{6.022E23 mol-1}", "{6.022\\times 10^{23}\\,\\mathrm{mol}^{-1}}"},
        {"comma", "\\pu{1,5 m2}", "{1{,}5\\,\\mathrm{m}^{2}}"},
        {"x 10^", "\\pu{3 x 10^8 m s-1}", "{3\\times 10^{8}\\,\\mathrm{m}\\,\\mathrm{s}^{-1}}"},
        {"fraction", "\\pu{J // mol}", "{\\frac{\\mathrm{J}}{\\mathrm{mol}}}"},
        {"caret", "\\pu{J K^-1}", "{\\mathrm{J}\\,\\mathrm{K}^{-1}}"},
        {"no number", "\\pu{kJ}", "{\\mathrm{kJ}}"},
        {"empty", "\\pu{}", "{}"},
        {"not an exponent", "\\pu{m2.5}", "{\\mathrm{m}2\\cdot 5}"},
        {"e alone", "\\pu{1.2e3}", "{1.2\\cdot 10^{3}}"},
    });
    // Called directly, the converter returns the text without the outer braces seen in the
    // expansions of \pu.
    EXPECT_EQ(puToTex(QStringLiteral("5%")), QStringLiteral("5\\,\\mathrm{\\%}"));  // % takes no exponent
    EXPECT_EQ(puToTex(QStringLiteral("5 %2")), QStringLiteral("5\\,\\mathrm{\\%}2"));
}

TEST(MhchemCommands, OffWithoutTheExtension)
{
    ParseOptions options;
    // Assigning the list replaces the enabled set, so with siunitx alone \ce is an unknown
    // command. The ASSERT below stops the test before first() could be called on an empty list.
    options.extensions = {LatexExtension::siunitx};
    const ParseResult r = parseLatex(QStringLiteral("\\ce{H2O}"), options);
    ASSERT_FALSE(r.diagnostics().isEmpty());
    EXPECT_EQ(r.diagnostics().first().code, DiagnosticCode::undefinedControlSequence);
}

TEST(MhchemFormula, DeepAndLongInputsCostTheirLength)
{
    // The converters' work (chunks made, on the work meter) per code unit of the text, for
    // shapes that nest far past the depth limit or repeat a piece that looks ahead.
    struct Shape {
        const char* name;
        QString (*text)(int n);
        QString (*convert)(const QString&);
    };
    const Shape shapes[] = {
        {"nested arrow labels", [](int n) { return u'A' + QStringLiteral("->[").repeated(n) + u'x' + QString(n, u']') + u'B'; },
         ceToTex},
        {"nested brackets", [](int n) { return QString(n, u'[') + u'x' + QString(n, u']'); }, ceToTex},
        {"nested groups", [](int n) { return QString(n, u'(') + u'A'; }, ceToTex},
        {"nested braces", [](int n) { return QString(n, u'{') + u'A' + QString(n, u'}'); }, ceToTex},
        {"nested fractions", [](int n) { return QStringLiteral("\\frac{").repeated(n) + QStringLiteral("A}{B}").repeated(n); },
         ceToTex},
        {"bonds before states", [](int n) { return QStringLiteral("C-(").repeated(n); }, ceToTex},
        {"words", [](int n) { return QStringLiteral("2H2O + ").repeated(n); }, ceToTex},
        {"units", [](int n) { return QStringLiteral("m^2 kJ2 \\mu").repeated(n); }, puToTex},
    };
    for (const Shape& shape : shapes) {
        auto workOf = [&](int n) {
            const QString text = shape.text(n);
            // The meter is a running total, so the work of one conversion is the difference
            // between two readings.
            const int64_t before = WorkMeter::total();
            const QString out = shape.convert(text);
            // Output has to stay proportional to the input too. For 2000 nested arrow labels the
            // text has 10003 code units, so at most 160112 may come out.
            EXPECT_LE(out.size(), 16 * text.size() + 64) << shape.name;
            return std::pair{WorkMeter::total() - before, text.size()};
        };
        const auto [small, smallSize] = workOf(2000);
        const auto [large, largeSize] = workOf(8000);
        // Two bounds work together. The first caps the work per code unit: 8000 arrow labels make
        // 40003 units and may cost 160012 chunks. The second compares sizes: four times the input
        // may cost at most five times the work plus a small constant, which linear work meets and
        // quadratic work, at about sixteen times, does not.
        EXPECT_LE(large, 4 * largeSize) << shape.name;
        EXPECT_LE(large, 5 * small + 64) << shape.name;
    }
}
