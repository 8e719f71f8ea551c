/*
 * Checks the package macros as entries of an ordered table, as the tokens their expansion yields,
 * and as the tree and diagnostics of a full parse. Expansion cases go through expectExpansions(),
 * which expands the head of the input, reads the rest raw and also requires that nothing was
 * reported. Group scope, colours and precedence over other definitions need more than one
 * expansion, so they are checked with parses or by driving a macro table and an expander by hand.
 */
#include "orin_latex/orin_latex.h"
#include "orin_latex/src/macros/builtin_macros.h"
#include "orin_latex/src/macros/extensions/extensions.h"
#include "orin_latex/src/macros/extensions/packages.h"
#include "orin_latex/tests/package_expansion.h"
#include "orin_latex/tests/parse_cases.h"

#include "testing/base/qt_printers.h"

#include <gtest/gtest.h>

using namespace orin;
using namespace orin::package_expansion;

TEST(PackageMacros, TableHoldsItsNamesInOrder)
{
    const OrderedTable<MacroPtr>& table = packageMacros();
    // The count is exact, so adding or removing a package macro means changing it here. It is an
    // ASSERT because the checks below make no sense on a table of another size.
    ASSERT_EQ(table.size(), 227);
    QStringList names;
    for (const auto& entry : table)
        names << entry.first;
    EXPECT_EQ(names.first(), QStringLiteral("\\relbar"));
    EXPECT_EQ(names.last(), QStringLiteral("\\mleftrightrestoredefault"));
    // indexOf() gives -1 for a missing name, which would satisfy a "less than" on its left side;
    // the exact count above limits how far that can hide a lost entry.
    EXPECT_LT(names.indexOf(QStringLiteral("\\AmS")), names.indexOf(QStringLiteral("\\bigstrut")));
    EXPECT_LT(names.indexOf(QStringLiteral("\\dotsint")), names.indexOf(QStringLiteral("\\indices")));
    EXPECT_LT(names.indexOf(QStringLiteral("\\unitfrac")), names.indexOf(QStringLiteral("\\mleft")));
    EXPECT_LT(names.indexOf(QStringLiteral("\\empheqlbrace")), names.indexOf(QStringLiteral("\\empheqrbrace")));
    EXPECT_LT(names.indexOf(QStringLiteral("\\empheqrbrace")), names.indexOf(QStringLiteral("\\empheqbiglbrace")));
    // Pins \empheqbigrparen to the fourth place from the end: with 227 entries its index is 223,
    // and three more names follow it.
    EXPECT_EQ(names.indexOf(QStringLiteral("\\empheqbigrparen")) + 3, names.size() - 1);
}

TEST(PackageMacros, TokenMacrosExpandToTheirTex)
{
    // The three lengths of \Space are width, height and depth: {1em}{2ex}{3pt} gives a strut 2ex
    // high, a second one lowered by 3pt, and a skip of 1em. \mathtip keeps its first argument and
    // drops the tip. \mathtoolsset reads its settings and yields no tokens, so just the x behind
    // it is left.
    expectExpansions({
        {"accent", "\\Hat{x}", "\\hat{x}"},
        {"vec", "\\Vec{v}", "\\vec{v}"},
        {"vdots within", "\\vdotswithin{=}", "\\vdots"},
        {"short vdots within", "\\shortvdotswithin{=}", "\\vdots"},
        {"tip", "\\mathtip{a}{b}", "{a}"},
        {"space", "\\Space{1em}{2ex}{3pt}", "\\rule{0pt}{2ex}\\rule[-3pt]{0pt}{3pt}\\hspace{1em}"},
        {"row break", "\\MTFlushSpaceAbove", "\\\\"},
        {"long arrow", "\\xlongrightarrow[a]{b}", "\\xrightarrow[a]{b}"},
        {"empheq", "\\empheqlbrace", "\\left\\lbrace\\mkern-3mu\\right.\\kern-1.2pt"},
        {"empheq big", "\\empheqbiglbrace", "\\left\\lbrace\\mkern-3mu\\right.\\kern-1.2pt"},
        {"empheq right", "\\empheqrangle", "\\kern-1.2pt\\left.\\mkern-3mu\\right\\rangle"},
        {"reference", "\\secref{a}", "\\text{\\S}\\ref{a}"},
        {"reader", "\\mathtoolsset{a=b}x", "x"},
        {"wide dot", "\\widedot{x}", "\\dot{\\wideparen{x}}"},
    });
}

TEST(PackageMacros, HandlersRewriteTheirArguments)
{
    // Each index of \tensor gets an empty base, which staggers ^a_b; the starred form leaves them
    // stacked. A centred \mathmakebox halves its width, 1.5em to 0.75em on either side, while [l]
    // and [r] put it all on one side. \Aboxed draws the box without width and lets phantoms of
    // both halves hold the space around the &. An inner \mleft stays as written until it is
    // expanded itself. \bigstrut runs from -0.56em to 1.04em; [t] keeps that top and [b] that
    // bottom.
    expectExpansions({
        {"tensor", "\\tensor{T}{^a_b}", "{T}{}^{a}{}_{b}"},
        {"tensor starred", "\\tensor*{T}{^a_b}", "T^a_b"},
        {"tensor pre-indices", "\\tensor[^a]{T}{_b}", "{}^{a}{T}{}_{b}"},
        {"indices braced", "\\indices{^{ab}_c}", "{}^{{ab}}{}_{c}"},
        {"indices trailing", "\\indices{^}", "{}^{}"},
        {"indices spaces dropped", "\\indices{ ^a _b}", "{}^{a}{}_{b}"},
        {"nuclide", "\\nuclide[14][6]{C}", "\\prescript{14}{6}{\\mathrm{C}}"},
        {"makebox centred", "\\mathmakebox[2pt]{x}", "\\hspace{1.0pt}\\mathclap{x}\\hspace{1.0pt}"},
        {"makebox odd", "\\mathmakebox[1.5em]{x}", "\\hspace{0.75em}\\mathclap{x}\\hspace{0.75em}"},
        {"makebox left", "\\mathmakebox[2pt][l]{x}", "\\mathrlap{x}\\hspace{2pt}"},
        {"makebox right", "\\mathmakebox[2.5pt][r]{x}", "\\hspace{2.5pt}\\mathllap{x}"},
        {"makebox tiny", "\\mathmakebox[0.0000001pt]{x}", "\\hspace{0.00000005pt}\\mathclap{x}\\hspace{0.00000005pt}"},
        {"makebox tiny left", "\\mathmakebox[0.0000001pt][l]{x}", "\\mathrlap{x}\\hspace{0pt}"},
        {"makebox no width", "\\mathmakebox[wide]{x}", "x"},
        {"aboxed", "\\Aboxed{a&=b}",
         "\\mathrlap{\\boxed{a=b}}\\hphantom{\\boxed{a}}\\mkern-6.12mu&\\hphantom{{}=b}\\mkern6.12mu"},
        {"aboxed plain", "\\Aboxed{{a&b}}", "\\boxed{{a&b}}"},
        {"unicode x", "\\unicode{x41}", "\\char\"41"},
        {"unicode U+", "\\unicode{U+41}", "\\char\"41"},
        {"unicode 0x", "\\unicode{0x41}", "\\char\"41"},
        {"unicode decimal", "\\unicode{65}", "\\char\"41"},
        {"unicode options", "\\unicode[a][b]{65}", "\\char\"41"},
        {"unicode unfinished", "\\unicode{", ""},
        {"mleft", "\\mleft(x\\mright)", "\\mathopen{}\\mathclose{\\left(x\\right)}"},
        {"mleft nested", "\\mleft(\\mleft[x\\mright]\\mright)",
         "\\mathopen{}\\mathclose{\\left(\\mleft[x\\mright]\\right)}"},
        {"mleft in braces", "\\mleft({\\mright}\\mright)", "\\mathopen{}\\mathclose{\\left({\\mright}\\right)}"},
        {"mleft unfinished", "\\mleft(x", "\\left(x"},
        {"mleft no delimiter", "\\mleft(x\\mright", "\\left(x\\right"},
        {"toggle", "\\toggle{a}{b}{c}\\endtoggle x", "{a}x"},
        {"toggle single", "\\toggle{a} x", "{a}x"},
        {"strut", "\\bigstrut", "\\rule[-0.56em]{0pt}{1.60em}"},
        {"strut top", "\\bigstrut[t]", "\\rule[-0.36em]{0pt}{1.40em}"},
        {"strut bottom", "\\bigstrut[b]", "\\rule[-0.56em]{0pt}{1.40em}"},
        {"move left", "\\MoveEqLeft[3]", "\\kern3em&\\kern-3em"},
        {"move left default", "\\MoveEqLeft", "\\kern2em&\\kern-2em"},
        {"unit fraction", "\\unitfrac[3]{m}{s}", "3\\,\\nicefrac{\\mathrm{m}}{\\mathrm{s}}"},
        {"svert", "\\sVert", "\\mathinner{\\rvert}"},
        {"svert sized", "\\sVert[2]", "\\mathinner{\\Bigr\\rvert}"},
        {"svert unreadable", "\\sVert[9]", "\\mathinner{\\rvert}"},
        {"column colour", "\\columncolor[rgb]{red}[a][b]", "\\cellcolor[rgb]{red}"},
        {"difsfrac", "\\difsfrac[x]{a}{b}", "{}^{a}/{}_{b}"},
        {"arrow between lines", "\\ArrowBetweenLines", "\\Updownarrow"},
        {"arrow between lines given", "\\ArrowBetweenLines*[\\Downarrow]", "\\Downarrow"},
        {"strut of", "\\xmathstrut[1]{2}", "\\vphantom{(}"},
        {"eqno", "\\eqno(1) \\\\ x", "\\eqno(1) \\\\ x"},  // the parser's own \eqno applies
        {"cramped lap", "\\crampedclap[\\scriptstyle]{x}", "\\mathclap{\\cramped[\\scriptstyle]{x}}"},
        {"cramped lap plain", "\\crampedrlap{x}", "\\mathrlap{\\cramped{x}}"},
    });
}

TEST(PackageMacros, UnicodeReportsCodesBeyondTheLastCharacter)
{
    // 0x110000 is one past 0x10FFFF, the last Unicode code point; the other two are a negative
    // number and no number at all. All three are reported under the same code and leave no tokens.
    for (const char* code : {"x110000", "-5", "banana"}) {
        SCOPED_TRACE(code);
        const QString input = QStringLiteral("\\unicode{%1}").arg(QLatin1String(code));
        const Expanded e = expand(input);
        EXPECT_TRUE(e.tokens.isEmpty());
        EXPECT_EQ(e.diagnostics, QStringList{QStringLiteral("error invalidCharacter at [0, %1): Invalid character code "
                                                            "'%2' for \\unicode")
                                                 .arg(input.size())
                                                 .arg(QLatin1String(code))});
    }
}

TEST(PackageMacros, FallbackEntriesOfTheirOwn)
{
    // A separator given to \sfrac is braced, which keeps a colon from getting relation spacing.
    // The plain and var Greek names are easily swapped: \mupepsilon is U+03F5 and \mupvarepsilon
    // U+03B5, \mupphi is U+03D5 and \mupvarphi U+03C6. The two bold math cases use the new command
    // right after defining it, once with a bare name and once with a braced one, so they show that
    // the definition takes effect.
    expectExpansions({
        {"sfrac", "\\sfrac{1}{2}", "\\mathord{{}^{1}\\mkern-2mu/\\mkern-1mu{}_{2}}"},
        {"sfrac separator", "\\sfrac{1}[:]{2}", "\\mathord{{}^{1}\\mkern-2mu{:}\\mkern-1mu{}_{2}}"},
        {"nicefrac font", "\\nicefrac[\\mathrm]{a}{b}",
         "\\mathord{{}^{\\mathrm{a}}\\mkern-2mu/\\mkern-1mu{}_{\\mathrm{b}}}"},
        {"vv", "\\vv{a}", "\\overrightarrow{a}"},
        {"vv starred", "\\vv*{a}{b}", "\\overrightarrow{a}_{\\mkern-1mu b}"},
        {"mupepsilon", "\\mupepsilon", "\\mathrm{\u03F5}"},
        {"mupvarepsilon", "\\mupvarepsilon", "\\mathrm{\u03B5}"},
        {"mupphi", "\\mupphi", "\\mathrm{\u03D5}"},
        {"mupvarphi", "\\mupvarphi", "\\mathrm{\u03C6}"},
        {"mupOmega", "\\mupOmega", "\\mathrm{\u03A9}"},
        {"mupSigma", "\\mupSigma", "\\mathrm{\u03A3}"},
        {"Upgamma", "\\Upgamma", "\\mathrm{\\Gamma}"},
        {"upepsilon", "\\upepsilon", "\\mathrm{\\epsilon}"},
        {"Span", "\\Span", "\\operatorname{span}"},
        {"Corr", "\\Corr", "\\operatorname{\\rho}"},
        {"floor", "\\floor{x}", "{\\left\\lfloor x\\right\\rfloor}"},
        {"bold math", "\\bmdefine\\bA{A}\\bA", "\\bm{A}"},
        {"bold math braced", "\\DeclareBoldMathCommand[x]{\\bB}{B}\\bB", "\\bm{B}"},
    });
}

TEST(PackageMacros, FallbacksYieldToOtherDefinitions)
{
    using namespace orin::parse_cases;
    // A user definition wins over the package macro, and \providecommand also counts \sgn as free
    // to define. The last case leaves the group at offset 17, so the \bA behind it, at [17, 20),
    // is undefined again.
    check({
        {"no option needed", "\\sgn x+\\floor{y}+\\tensor{T}{^a}", {"(op ", "(leftright "}, {}},
        {"own definition", "\\newcommand{\\floor}{x}\\floor", {"(row (sym text=\"x\" atom=\"ord\"))"}, {}},
        {"provided", "\\providecommand{\\sgn}{y}\\sgn", {"(row (sym text=\"y\" atom=\"ord\"))"}, {}},
        {"bold math ends with its group", "{\\bmdefine\\bA{A}}\\bA", {},
         {"error undefinedControlSequence at [17, 20): Undefined control sequence: \\bA (did you mean \\b?)"}},
    });
    // The parser uses a reduced set of the fallbacks. These three names are in the full set but
    // must not be in the reduced one, or they would stand in for the parser's own \eqno, \leqno
    // and \providecolor. \od shows that ordinary entries pass the filter.
    const MacroMapPtr& filtered = LatexParser::_fallbacks();
    for (const char* name : {"\\eqno", "\\leqno", "\\providecolor"}) {
        EXPECT_TRUE(fallbackMacros()->contains(QLatin1String(name))) << name;
        EXPECT_FALSE(filtered->contains(QLatin1String(name))) << name;
    }
    EXPECT_TRUE(filtered->contains(QStringLiteral("\\od")));
}

TEST(PackageMacros, ColourDefinitions)
{
    using namespace orin::parse_cases;
    // c!50 mixes the colour half and half with white: red keeps 255, and the other channels rise
    // from 0 to 127.5, rounded to 128, which gives #ff8080. An empty name defines nothing and is
    // not reported, and neither is a definition cut off by the end of input. An unknown model is
    // reported over the whole command, 23 characters.
    check({
        {"rgb", "\\definecolor{c}{rgb}{1,0,0}\\color{c} x", {"(color color=#ff0000"}, {}},
        {"redefined name", "\\definecolor{red}{rgb}{0,0,1}\\color{red} x", {"(color color=#0000ff"}, {}},
        {"colorlet of an expression", "\\definecolor{c}{RGB}{255,0,0}\\colorlet{d}{c!50}\\color{d} x",
         {"(color color=#ff8080"}, {}},
        {"bad model", "\\definecolor{c}{foo}{1}", {}, {"error invalidColor at [0, 23): Invalid colour '1'"}},
        {"no name", "\\definecolor{}{rgb}{1,0,0}x", {"(row (sym text=\"x\""}, {}},
        {"cut off", "\\definecolor{c}{rgb}{1,0", {}, {}},
    });
    // The colour is local to its group. The x inside is green, and after the brace c is unknown
    // again, so #00ff00 may occur once in the dump and not for y.
    const ParseResult grouped = parseLatex(QStringLiteral("{\\definecolor{c}{rgb}{0,1,0}\\color{c}x}\\color{c}y"));
    EXPECT_EQ(grouped.root()->dump().count(QStringLiteral("#00ff00")), 1) << grouped.root()->dump().toStdString();
}

TEST(PackageMacros, ProvideColourKeepsKnownColours)
{
    // \providecolor of a parse is the built-in one; the package form is reached directly here.
    Lexer lexer(QStringLiteral("\\pc{red}{rgb}{0,0,1}\\pc{mine}{rgb}{0,0,1}\\pc{mine}{rgb}{1,0,0}"));
    // This table holds just the built-in macros, so the package entry has to be put in by hand,
    // under a name that clashes with nothing.
    MacroTable table(builtinMacros());
    MacroExpander x(lexer, table);
    table.set(QStringLiteral("\\pc"), *packageMacros().find(QStringLiteral("\\providecolor")));
    // The definitions leave no tokens, so this one peek() runs all three calls while it looks for
    // a token and arrives at the end. The table must be complete before it, and the checks below
    // depend on it.
    EXPECT_TRUE(x.peek().isEof());
    // red is known without any definition, so the call must not add an entry that would shadow it.
    EXPECT_EQ(definedColor(table, QStringLiteral("red")), std::nullopt);
    // The first call defines mine as blue; the second finds it known and must not turn it red.
    EXPECT_EQ(definedColor(table, QStringLiteral("mine")), LatexColor::fromRgb(0, 0, 255));
    // Colours live in the macro table as token macros named \color@ plus the colour's name, with
    // the value as hex digits in the body. The cast to a reference throws if the entry is of
    // another kind.
    EXPECT_EQ(sourceText(dynamic_cast<const TokenMacro&>(*table[QStringLiteral("\\color@mine")]).body()),
              QStringLiteral("0000ffff"));
}

TEST(PackageMacros, ExtensibleArrowDefinitions)
{
    using namespace orin::parse_cases;
    // Comparing dumps checks that both sources give the same tree, without spelling that tree out.
    auto dumpOf = [](const QString& f) { return parseLatex(f).root()->dump(); };
    const struct {
        const char* definition;
        const char* like;
    } arrows[] = {
        {"\\newextarrow{\\myto}{0,0,0,0}{\\rightarrow}\\myto{a}", "\\xrightarrow{a}"},
        {"\\newextarrow{\\myto}{0,0,0,0}{\\mapstochar\\rightarrow}\\myto{a}", "\\xmapsto{a}"},
        {"\\newextarrow\\myto{0,0,0,0}{\\Relbar\\Relbar}\\myto{a}", "\\xlongequal{a}"},
        {"\\Newextarrow{\\a}{0,0,0,0}{0x21C4}\\a{b}", "\\xtofrom{b}"},
        {"\\newextarrow{\\myto}{0,0,0,0}{\\leftarrow\\rightarrow}\\myto[b]{a}",
         "\\mathrel{\\overset{a}{\\underset{b}{\\leftarrow\\rightarrow}}}"},
        {"\\Newextarrow{\\a}{0,0,0,0}{0x27F6}\\a{b}", "\\mathrel{\\overset{b}{\\underset{}{\u27F6}}}"},
    };
    for (const auto& a : arrows)
        EXPECT_EQ(dumpOf(QString::fromUtf8(a.definition)), dumpOf(QString::fromUtf8(a.like))) << a.definition;
    // Both codes are refused without a message of their own. The single diagnostic comes from
    // using \myto, which was never defined.
    for (const char* bad : {"\\Newextarrow{\\myto}{0}{31}\\myto", "\\Newextarrow{\\myto}{0}{0x110000}\\myto"}) {
        const ParseResult r = parseLatex(QLatin1String(bad));
        ASSERT_EQ(r.diagnostics().size(), 1) << bad;
        EXPECT_EQ(r.diagnostics().first().code, DiagnosticCode::undefinedControlSequence);
    }
}

TEST(PackageMacros, MleftrightWrapsEveryLeftUntilRestored)
{
    // \mleftright changes how each later \left expands, until \mleftrightrestoredefault. The
    // search for the matching \right skips braced groups, so the lone \left[ in braces does not
    // use up the \right). Without a match, the \left and what follows stay unwrapped.
    expectExpansions({
        {"wrapped", "\\mleftright\\left( x \\right)", "\\mathopen{}\\mathclose{\\left( x \\right)}"},
        {"braced left not counted", "\\mleftright\\left({\\left[}\\right)",
         "\\mathopen{}\\mathclose{\\left({\\left[}\\right)}"},
        {"unfinished", "\\mleftright\\left( x", "\\left( x"},
        {"restored", "\\mleftright\\mleftrightrestoredefault\\left(x\\right)", "\\left(x\\right)"},
    });
    // Nested pairs need a full parse, because an expansion case expands just the head. Both pairs
    // must survive as delimiter nodes, with the inner \right closing the inner \left and nothing
    // reported.
    const ParseResult r = parseLatex(QStringLiteral("\\mleftright\\left(\\left[x\\right]\\right)"));
    EXPECT_TRUE(r.diagnostics().isEmpty());
    EXPECT_EQ(r.root()->dump().count(QStringLiteral("(leftright")), 2) << r.root()->dump().toStdString();
}
