// The parser core through parseLatex and the dump: rows, atoms, dispatch, arguments,
// characters, limits, options and ids.
#include "orin_latex/orin_latex.h"
#include "orin_latex/src/parser/latex_parser.h"
#include "orin_latex/src/parser/name_trie.h"
#include "orin_latex/tests/parse_cases.h"
#include "testing/base/small_stack.h"

#include <QtCore/QRandomGenerator>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace orin;

using namespace orin::parse_cases;

// Spans count code units of the formula once the C++ escapes are resolved, and leave out their
// end: in {a \over b \over c} the second \over covers offsets 11 to 15, so its error is at [11,
// 16). An empty diagnostics list asserts that nothing is reported. Dumps are only searched for a
// part, so a case can name just the subtree it is about.
TEST(ParserRows, InfixSwitchesAndMisplacedTokens)
{
    // An infix command splits the group it stands in: what came before becomes num and the rest
    // den, so \choose alone gives two empty rows, and after a second \over the c joins b in the
    // same denominator. Switches such as \rm wrap what follows up to the end of their group, which
    // is why b stays outside the font in {\bf a}b. As an unbraced argument a switch has nothing to
    // wrap: \mathrm\displaystyle x gives an empty style row, and x stands after it.
    check({
        {"empty", "", {"(row)"}, {}},
        {"over", "a \\over b",
         {"(row (frac num:(row " + sym("a") + ") den:(row " + sym("b") + ")))"}, {}},
        {"second infix", "{a \\over b \\over c}",
         {"den:(row " + sym("b") + " " + sym("c") + ")"},
         {"error multipleInfix at [11, 16): Only one infix operator (\\over) per group"}},
        {"above 0pt has no rule", "a\\above 0pt b", {"(frac nobar bar=0pt"}, {}},
        {"above braced 2,5pt", "a\\above{2,5pt}b", {"(frac bar=2.5pt"}, {}},
        {"above bad size", "a\\above{abc}b", {"(frac num:"},
         {"error invalidSize at [1, 7): Invalid size 'abc' for \\above"}},
        {"choose alone", "\\choose", {"(frac nobar left=\"(\" right=\")\" num:(row) den:(row))"}, {}},
        {"withdelims", "a\\atopwithdelims[] b", {"(frac nobar left=\"[\" right=\"]\""}, {}},
        {"rm", "\\rm a b", {"(row (font font=\"mathrm\" (row " + sym("a") + " " + sym("b") + ")))"}, {}},
        {"switch ends at the brace", "{\\bf a}b",
         {"(row (row braced (font font=\"mathbf\" (row " + sym("a") + "))) " + sym("b") + ")"}, {}},
        {"style and size", "\\displaystyle\\small x",
         {"(style style=\"display\" (row (size size=5 (row " + sym("x") + "))))"}, {}},
        {"switch as a one-token argument", "\\mathrm\\displaystyle x\\frac\\small y",
         {"(font font=\"mathrm\" (row braced (style style=\"display\" (row)))) " + sym("x"),
          "(frac num:(row braced (size size=5 (row))) den:" + sym("y")},
         {}},
        {"colour", "\\color{red}x", {"(color color=#ff0000 (row " + sym("x") + "))"}, {}},
        {"bad colour", "\\color{nosuch}x", {"(row " + sym("x") + ")"},
         {"error invalidColor at [0, 6): Invalid colour 'nosuch'"}},
        {"boldmath", "\\boldmath x", {"(font font=\"boldsymbol\""},
         {"warning boldmathInMath at [0, 9): \\boldmath is for text (it changes the math that follows)"}},
        {"lone brace", "a}b", {"(error code=\"extraBrace\" raw=\"}\") " + sym("b")},
         {"error extraBrace at [1, 2): Unmatched }"}},
        {"ampersand in a group", "{a&b}", {"(error code=\"misplacedAlignment\" raw=\"&\")"},
         {"error misplacedAlignment at [2, 3): & is only allowed inside an array or aligned environment"}},
        {"right without left", "\\right)", {"(row (error code=\"unmatchedRight\" raw=\"\\\\right\"))"},
         {"error unmatchedRight at [0, 6): \\right without \\left"}},
        {"end without begin", "\\end{foo}", {"(error code=\"unexpectedEnd\""},
         {"error unexpectedEnd at [0, 4): \\end{foo} without a matching \\begin"}},
        {"partial end", "x\\end", {"(incomplete partial=\"\\\\end\")"}, {}},
        {"line break with gap", "a\\\\[2pt]b", {"(newline gap=2pt)"}, {}},
        {"paragraph at the top", "a\n\nb", {sym("a") + " (newline) " + sym("b")},
         {"warning paragraphInMath at [1, 3): An empty line (\\par) ends a paragraph, not allowed in math"}},
        {"paragraph in a group", "{a\n\n}", {"(row (row braced " + sym("a") + "))"},
         {"error paragraphInMath at [2, 4): An empty line (\\par) ends a paragraph, not allowed in math"},
         withStrict(Strict::error)},
        {"paragraph ignored", "a\n\nb", {"(newline)"}, {}, withStrict(Strict::ignore)},
        {"dollars", "a$b$", {"(row " + sym("b") + ")"},
         {"warning mathShiftInMath at [1, 2): $ inside math does nothing here"}},
        {"double dollars", "$$b$$", {"(style style=\"display\" (row " + sym("b") + "))"},
         {"warning mathShiftInMath at [0, 1): $$ inside math does nothing here"}},
        {"lone dollar", "a$b", {"(row " + sym("b") + ")"},
         {"error misplacedDollar at [1, 2): $ cannot appear inside math; use \\$ for a dollar sign"}},
        {"endgroup", "\\endgroup", {"(error code=\"unmatchedEndgroup\""},
         {"error unmatchedEndgroup at [0, 9): \\endgroup without \\begingroup"}},
    });
}

// The dump prints sub before sup whatever the typed order, so x_1^2 and x^2_1 expect the same
// text. When a script slot is already taken, the scripts read so far become the braced base of a
// new pair: x_1_2 reports the second _ at offset 3 and still has a base:(row braced in its dump.
TEST(ParserAtoms, ScriptsPrimesAndGroups)
{
    const QString x = sym("x");
    // Primes and a power typed right after them share one sup row, so x'^2 holds ′ and 2 together,
    // while the space in x' ^2 makes the ^ at offset 3 a double superscript. Unicode powers join
    // as well, x^a² giving a row of a and 2, but a caret after one, as in x²^3, is an error. Cut
    // input appears twice: x^ is a silent incomplete node by default, and with noPartial() also an
    // error at [2, 2), the empty span at the end.
    check({
        {"sub then sup", "x_1^2", {"(scripts base:" + x + " sub:" + sym("1") + " sup:" + sym("2") + ")"}, {}},
        {"sup then sub", "x^2_1", {"(scripts base:" + x + " sub:" + sym("1") + " sup:" + sym("2") + ")"}, {}},
        {"primes", "x''", {"sup:(row (sym text=\"′\" atom=\"ord\" cmd=\"'\") (sym text=\"′\" atom=\"ord\" cmd=\"'\"))"},
         {}},
        {"prime then power", "x'^2", {"sup:(row (sym text=\"′\" atom=\"ord\" cmd=\"'\") " + sym("2") + ")"}, {}},
        {"prime after power", "x^2'",
         {"(scripts base:(row braced (scripts base:" + x + " sup:" + sym("2") + ")) sup:(row (sym text=\"′\""},
         {"warning primeAfterSuperscript at [3, 4): A prime after a superscript: read as {…}'"}},
        {"prime after power ignored", "x^2'", {"base:(row braced"}, {}, withStrict(Strict::ignore)},
        {"spaced power after prime", "x' ^2", {"base:(row braced"}, {"error doubleSuperscript at [3, 4): Double superscript"}},
        {"double subscript", "x_1_2", {"base:(row braced"}, {"error doubleSubscript at [3, 4): Double subscript"}},
        {"unicode powers", "x²³", {"sup:(row " + sym("2") + " " + sym("3") + ")"}, {}},
        {"unicode indices", "x₁₂", {"sub:(row " + sym("1") + " " + sym("2") + ")"}, {}},
        {"power joined with unicode", "x^a²", {"sup:(row " + sym("a") + " " + sym("2") + ")"}, {}},
        {"unicode then caret", "x²^3", {}, {"error doubleSuperscript at [2, 3): Double superscript"}},
        {"unicode power alone", "²", {"(row (scripts sup:(row " + sym("2") + ")))"}, {}},
        {"caret alone", "^2", {"(row (scripts sup:" + sym("2") + "))"}, {}},
        {"limits", "\\sum\\limits_i", {"(scripts base:(op symbol defaultLimits limits=\"limits\" cmd=\"\\\\sum\""}, {}},
        {"limits without operator", "x\\limits", {"(row " + x + ")"},
         {"error limitsWithoutOperator at [1, 8): \\limits must follow a large operator"}},
        {"power at the end", "x^", {"(scripts base:" + x + " sup:(incomplete))"}, {}},
        {"power at the end, not partial", "x^", {"sup:(incomplete)"},
         {"error unexpectedEnd at [2, 2): Unexpected end of input: expected a superscript"}, noPartial()},
        {"power before brace", "{x^}", {"sup:(error code=\"missingScript\" raw=\"^\")"},
         {"error missingScript at [2, 3): Expected a superscript after ^"}},
        {"unclosed group", "{x", {"(row (row braced incomplete " + x + "))"}, {}},
        {"unclosed group, not partial", "{x", {"incomplete"},
         {"error unexpectedEnd at [0, 2): Unexpected end of input: expected }"}, noPartial()},
        {"inner group left open", "{a}+{b{c}d", {"incomplete"},
         {"error unexpectedEnd at [4, 10): Unexpected end of input: expected }"}, noPartial()},
        {"prime alone", "'", {"(row (scripts sup:(row (sym text=\"′\" atom=\"ord\" cmd=\"'\"))))"}, {}},
        {"primes then power with no base", "''^2", {"(row (scripts sup:(row (sym text=\"′\"", sym("2") + "))"}, {}},
        {"sideset prime", "\\sideset{}{'}\\sum", {"sup:(row (sym text=\"′\" atom=\"ord\" cmd=\"'\"))"}, {}},
        {"sideset prime and index", "\\sideset{_a}{'_b}\\sum", {"presub:" + sym("a"), "sup:(row (sym text=\"′\""}, {}},
    });
}

// An unclosed brace is reported where it was typed, innermost first, also when a package
// command rewrote the argument it opens; inside an environment the \end closes the body and
// the brace left open before it is the one error, with or without partial input.
TEST(ParserAtoms, UnclosedBracesAreReportedWhereTheyOpen)
{
    // Start is the offset of the open brace and end the length of the formula: in {a {b the inner
    // brace is at 3 and the outer one at 0, and both spans run to 5.
    const auto expected = [](int start, int end) {
        return QStringLiteral("error unexpectedEnd at [%1, %2): Unexpected end of input: expected }").arg(start).arg(end);
    };
    // For \ce{A {B the spans start at 6 and 3, the offsets in the formula as typed, whatever the
    // command made of its argument. A brace cut off by \end gets the code missingBrace, and its
    // span stops where \end starts, at 24 in both formulas, not at the end of the input.
    check({
        {"nested groups", "{a {b", {}, {expected(3, 5), expected(0, 5)}, noPartial()},
        {"mhchem", "\\ce{A {B", {}, {expected(6, 8), expected(3, 8)}, noPartial()},
        {"derivative", "\\pdv{f}{x {y", {}, {expected(10, 12), expected(7, 12)}, noPartial()},
        {"derivative's second argument", "\\pdv{f}{x", {}, {expected(7, 9)}, noPartial()},
        {"siunitx SI", "\\SI{3}{\\metre {x", {}, {expected(14, 16), expected(6, 16)}, noPartial()},
        {"siunitx qty", "\\qty{3}{m {x", {}, {expected(10, 12), expected(7, 12)}, noPartial()},
        {"group cut by \\end", "\\begin{pmatrix} a & { b \\end{pmatrix}",
         {"(array env=\"pmatrix\" kind=\"matrix\" left=\"(\" right=\")\" (tr"},
         {"error missingBrace at [20, 24): Missing } before \\end"}, noPartial()},
        {"group cut by \\end, partial input", "\\begin{itemize}\\item {a \\end{itemize} b", {"(row braced incomplete"},
         {"error missingBrace at [21, 24): Missing } before \\end"}},
    });
}

TEST(ParserCharacters, SymbolsOperatorsAccentsAndDelimiters)
{
    // The delimiter is read before an unmatched \right or \middle is reported, so the message
    // about the delimiter comes first although its span lies later: [6, 8) before [0, 6) for
    // \right\]. An invalid delimiter is not consumed, which is why x follows the error node as an
    // ordinary symbol. An unterminated \verb takes the rest of the input with no diagnostic.
    check({
        {"minus and asterisk", "-*", {sym("−", "bin") + " " + sym("∗", "bin")}, {}},
        {"precomposed latin extended", "\u1EA5",
         {"(accent accent=\"´\" (accent accent=\"^\" " + sym("a") + "))"}, {}},
        {"precomposed latin", "\u00E9", {"(row " + sym("é") + ")"}, {}},
        {"combining mark", "x\u0302", {"(accent accent=\"^\" " + sym("x") + ")"}, {}},
        {"unknown mark", "x\u0323", {"(row (sym text=\"x\u0323\""}, {}},
        {"typed sum", "\u2211", {"(op symbol defaultLimits (sym text=\"∑\" atom=\"op\"))"}, {}},
        {"typed integral", "\u222B", {"(op symbol (sym text=\"∫\" atom=\"op\"))"}, {}},
        {"intop", "\\intop", {"(op symbol defaultLimits cmd=\"\\\\intop\""}, {}},
        {"lim", "\\lim", {"(op defaultLimits cmd=\"\\\\lim\" (row " + sym("l") + " " + sym("i") + " " + sym("m") + "))"},
         {}},
        {"sin", "\\sin", {"(op cmd=\"\\\\sin\" (row"}, {}},
        {"overbracket", "\\overbracket[1pt][2pt]{x}", {"(brace brace=\"⎴\" over (row braced " + sym("x") + "))"}, {}},
        {"hash", "#", {"(error code=\"parameterOutsideMacro\" raw=\"#\")"},
         {"error parameterOutsideMacro at [0, 1): # is only allowed inside a macro definition; use \\# for the sign"}},
        {"accent", "\\hat x", {"(accent accent=\"^\" cmd=\"\\\\hat\" " + sym("x") + ")"}, {}},
        {"arrow", "\\xrightarrow[g]{}", {"(xarrow cmd=\"\\\\xrightarrow\" below:(row " + sym("g") + "))"}, {}},
        {"escaped bracket after right", "\\right\\]", {"unmatchedRight"},
         {"warning escapedBracket at [6, 8): \\] is not a delimiter; read as ]",
          "error unmatchedRight at [0, 6): \\right without \\left"}},
        {"bad delimiter is read again", "\\right x", {"(error code=\"unmatchedRight\" raw=\"\\\\right\") " + sym("x")},
         {"error invalidDelimiter at [7, 8): Invalid delimiter 'x' after \\right",
          "error unmatchedRight at [0, 6): \\right without \\left"}},
        {"partial right at the end", "\\right", {"(incomplete partial=\"\\\\right\")"}, {}},
        {"delimiter at the end, not partial", "\\middle", {},
         {"error unexpectedEnd at [7, 7): Unexpected end of input: expected a delimiter after \\middle",
          "error unmatchedMiddle at [0, 7): \\middle without \\left"},
         noPartial()},
        {"verb", "\\verb|a|", {"(verb text=\"a\")"}, {}},
        {"verb unterminated", "\\verb|abc", {"(verb text=\"abc\")"}, {}},
        {"verb empty", "\\verb||", {"(verb text=\"\")"}, {}},
        {"verb starred", "\\verb*|x|", {"(verb text=\"x\" starred)"}, {}},
    });
}

TEST(ParserDispatch, UndefinedPartialAndDoubledCommands)
{
    ParseOptions userMacro;
    // The name is one letter away from \alpha, so this case shows that a defined macro is expanded
    // and not taken for a misspelling.
    userMacro.macros.insert(QStringLiteral("\\alphb"), QStringLiteral("y"));
    // A name is taken as still being typed only when it ends the input: \fra is a silent
    // incomplete node, but \alp followed by x is an error. Doubled backslashes are read as single
    // ones only if they are doubled throughout, so the run of three in \\alpha\\\beta keeps its
    // line breaks, and a\\b does too because its name has one letter. That diagnostic remains a
    // warning under Strict::error.
    check({
        {"suggestion", "\\betta", {"(error code=\"undefinedControlSequence\" raw=\"\\\\betta\")"},
         {"error undefinedControlSequence at [0, 6): Undefined control sequence: \\betta (did you mean \\beta?)"}},
        {"no suggestion", "\\qqqqqqqq", {}, {"error undefinedControlSequence at [0, 9): Undefined control sequence: \\qqqqqqqq"}},
        {"partial at the end", "x+\\fra", {"(incomplete partial=\"\\\\fra\")"}, {}},
        {"partial followed by more", "\\alp x", {},
         {"error undefinedControlSequence at [0, 4): Undefined control sequence: \\alp (did you mean \\alph?)"}},
        {"user macro", "\\alphb", {"(row " + sym("y") + ")"}, {}, userMacro},
        {"doubled", "\\\\alpha+\\\\beta", {"cmd=\"\\\\alpha\"", "cmd=\"\\\\beta\""},
         {"warning doubledBackslashes at [0, 7): Every backslash is doubled (\\\\frac); read as single backslashes"}},
        {"doubled stays a warning", "\\\\alpha", {},
         {"warning doubledBackslashes at [0, 7): Every backslash is doubled (\\\\frac); read as single backslashes"},
         withStrict(Strict::error)},
        {"one-letter name is not doubled", "a\\\\b", {"(newline)"}, {}},
        {"three backslashes are not doubled", "\\\\alpha\\\\\\beta", {"(newline)"}, {}},
    });
}

TEST(ParserLimits, EachLimitEndsTheParseWithOneError)
{
    // The depth limit, on a stack that holds it (on a smaller one the stack guard ends the
    // parse sooner, with its own error).
    const QString x = sym("x");
    ASSERT_TRUE(testing_support::runOnThread([&] {
        // 128 levels is the deepest nesting accepted, so this must parse with no diagnostic.
        const QString deep128 = QString(128, u'{') + u'x' + QString(128, u'}');
        check({{"128 groups", deep128, {x}, {}}});
        // The 129th opening brace has offset 128, hence the span [128, 129). The parse stops
        // there: the innermost content is an error node, x is not in the dump, and the 129 closing
        // braces add no errors of their own.
        const Parsed too = parse(QString(129, u'{') + u'x' + QString(129, u'}'));
        EXPECT_EQ(too.diagnostics, QStringList{"error maxNesting at [128, 129): Nesting deeper than 128 levels"});
        EXPECT_TRUE(too.dump.contains("(error code=\"maxNesting\" raw=\"\")"));
        EXPECT_FALSE(too.dump.contains(x));
    }, testing_support::kOneMegabyteStack));

    ParseOptions loop;
    // The macro expands to itself, so without a limit on expansions the parse would not end.
    loop.macros.insert(QStringLiteral("\\a"), QStringLiteral("\\a"));
    const Parsed expand = parse(QStringLiteral("y\\a"), loop);
    ASSERT_EQ(expand.diagnostics.size(), 1);
    EXPECT_TRUE(expand.diagnostics[0].startsWith("error maxExpand"));
    // The last two parentheses close the error node and the root row, so nothing may follow the
    // error in the dump.
    EXPECT_TRUE(expand.dump.endsWith("(error code=\"maxExpand\" raw=\"\"))")) << expand.dump.toStdString();

    // A long derivation of real macros is no loop: the limit grows with the input.
    QString derivation;
    // Each turn adds 14 code units and the digits of i, which makes about 18,700 in all for 1,100
    // uses of \implies. At ten expansions per code unit the limit is then near 187,000.
    for (int i = 0; i < 1100; ++i)
        derivation += QStringLiteral("a_{%1} \\implies ").arg(i);
    const Parsed longRun = parse(derivation + u'b');
    EXPECT_TRUE(longRun.diagnostics.isEmpty()) << longRun.diagnostics.value(0).toStdString();
    ParseOptions doubling;
    // Each expansion leaves two more to do, so this runs out of any finite limit. It follows the
    // long derivation to show that the larger allowance still ends in one error.
    doubling.macros.insert(QStringLiteral("\\a"), QStringLiteral("\\a\\a"));
    const Parsed doubled = parse(derivation + QStringLiteral("\\a"), doubling);
    ASSERT_EQ(doubled.diagnostics.size(), 1);
    EXPECT_TRUE(doubled.diagnostics[0].startsWith("error maxExpand")) << doubled.diagnostics[0].toStdString();
    // The limit is ten per code unit of the whole input, wherever the expansions fall: a
    // twelve-level chain used 3,000 times (36,000 expansions in 9 KB) is no loop.
    QString chain = QStringLiteral("\\def\\za{x}");
    // Each name is defined through the one before it, \zb as \za up to \zl as \zk, so one \zl
    // takes twelve expansions to reach x.
    for (char level = 'b'; level <= 'l'; ++level)
        chain += QStringLiteral("\\def\\z%1{\\z%2}").arg(QChar(level)).arg(QChar(level - 1));
    // The definitions take 142 code units and the uses 9,000, so the limit is 91,420 expansions
    // and the 36,000 needed fit. Counting the allowance per use instead would fail here, since \zl
    // has three code units and the steps behind it add no input.
    const Parsed chained = parse(chain + QStringLiteral("\\zl").repeated(3000));
    EXPECT_TRUE(chained.diagnostics.isEmpty()) << chained.diagnostics.value(0).toStdString();
    // A loop at the end of a 1 MB input still stops at a limit.
    const Parsed lateLoop = parse(u'%' + QString(1 << 20, u'x') + QStringLiteral("\n\\def\\a{\\a}\\a"));
    ASSERT_EQ(lateLoop.diagnostics.size(), 1);
    EXPECT_TRUE(lateLoop.diagnostics[0].startsWith("error max")) << lateLoop.diagnostics[0].toStdString();

    // Past 1,000 diagnostics one entry stands for the rest.
    const Parsed flood = parse(QStringLiteral("\\endgroup").repeated(100000));
    ASSERT_EQ(flood.diagnostics.size(), 1001);
    EXPECT_EQ(flood.diagnostics[999], "error unmatchedEndgroup at [8991, 9000): \\endgroup without \\begingroup");
    EXPECT_EQ(flood.diagnostics[1000], "error moreDiagnostics at [9000, 900000): and 99000 more");
    // A flood that ends at a limit still shows the limit's error, last.
    const Parsed floodToLimit = parse(u'x' + QStringLiteral("^1").repeated(200000));
    ASSERT_EQ(floodToLimit.diagnostics.size(), 1002);
    EXPECT_TRUE(floodToLimit.diagnostics[1000].startsWith("error moreDiagnostics"));
    EXPECT_TRUE(floodToLimit.diagnostics[1001].startsWith("error maxNodes")) << floodToLimit.diagnostics[1001].toStdString();

    QString switches;
    // A switch takes the rest of its group as its body, so each \rm nests one level deeper and the
    // run meets the depth limit without a single brace. It must end in one error, not one for each
    // of the 20,000 switches.
    for (int i = 0; i < 20000; ++i)
        switches += QStringLiteral("\\rm ");
    const Parsed run = parse(switches + u'x');
    ASSERT_EQ(run.diagnostics.size(), 1);
    EXPECT_TRUE(run.diagnostics[0].startsWith("error maxNesting"));

    ParseOptions few;
    // The symbols a, b and c use up the three nodes, so the error falls on d at [3, 4). What was
    // parsed before stays in the row, the error node comes after it, and e is not reported
    // separately.
    few.maxNodes = 3;
    const Parsed nodes = parse(QStringLiteral("abcde"), few);
    EXPECT_EQ(nodes.diagnostics, QStringList{"error maxNodes at [3, 4): Formula has more than 3 nodes"});
    EXPECT_EQ(nodes.dump, "(row " + sym("a") + " " + sym("b") + " " + sym("c") +
                              " (error code=\"maxNodes\" raw=\"\"))");
}

TEST(ParseDimension, WrittenLengths)
{
    // Signs multiply, so -+-3pt is plus 3pt. A comma works as the decimal point, and the number
    // may lack digits on one side of it, as in .5em and 3.in. The unit is case-sensitive and must
    // end the text apart from spaces, so 3 PT and 3pts are refused, as is a number or a unit
    // alone; nullopt stands for refused text.
    const QList<std::pair<const char*, std::optional<Dimension>>> cases = {
        {"--3pt", Dimension(3, LengthUnit::pt)},   {"-+-3pt", Dimension(3, LengthUnit::pt)},
        {"-3pt", Dimension(-3, LengthUnit::pt)},   {".5em", Dimension(0.5, LengthUnit::em)},
        {"1,5 cm", Dimension(1.5, LengthUnit::cm)}, {" 2.5pt ", Dimension(2.5, LengthUnit::pt)},
        {"3.in", Dimension(3, LengthUnit::inch)},  {"3 PT", std::nullopt},
        {"3pts", std::nullopt},                    {"3", std::nullopt},
        {"pt", std::nullopt},                      {"1.2.3pt", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseDimension(QString::fromUtf8(text)), expected) << text;
}

TEST(ParserArguments, SizesAreClampedAndNumbersLimited)
{
    // The token supplies the command name and the span of the messages, here \kern at [0, 5).
    const Token token = Token::controlWord(QStringLiteral("\\kern"), SourceSpan(0, 5));
    LatexParser plain(QString(), ParseOptions{});
    // The limit of 16383.99999pt is applied in the unit of the size: at 10pt to the em it is
    // 1638.399999em. A negative size is held at the negative limit, and 3pt passes unchanged
    // without a diagnostic, so the three calls leave two.
    EXPECT_EQ(plain._clampSize(Dimension(2000, LengthUnit::em), &token), Dimension(1638.399999, LengthUnit::em));
    EXPECT_EQ(plain._clampSize(Dimension(-20000, LengthUnit::pt), &token).value, -16383.99999);
    EXPECT_EQ(plain._clampSize(Dimension(3, LengthUnit::pt), &token), Dimension(3, LengthUnit::pt));
    ASSERT_EQ(plain.diagnostics.size(), 2);
    EXPECT_EQ(plain.diagnostics[0].toString(),
              "error dimensionTooLarge at [0, 5): Dimension too large for \\kern (the largest is \\maxdimen, "
              "16383.99999pt)");

    ParseOptions capped;
    // maxSize is in em and lies below the fixed limit, so both calls return 10em. They differ in
    // what is reported: 20em only exceeds the option and gives a warning, while 2000em also
    // exceeds \maxdimen and gives an error.
    capped.maxSize = 10;
    LatexParser small(QString(), capped);
    EXPECT_EQ(small._clampSize(Dimension(20, LengthUnit::em), &token), Dimension(10, LengthUnit::em));
    EXPECT_EQ(small._clampSize(Dimension(2000, LengthUnit::em), &token), Dimension(10, LengthUnit::em));
    ASSERT_EQ(small.diagnostics.size(), 2);
    EXPECT_EQ(small.diagnostics[0].toString(),
              "warning dimensionTooLarge at [0, 5): Size for \\kern larger than maxSize (10.0em); clamped");
    EXPECT_EQ(small.diagnostics[1].severity, Severity::error);

    // Factors share the bound of 16383.99999 but have no unit. Text that is no number, or one too
    // large for a double such as 1e999, gives nullopt instead of a clamped value.
    EXPECT_EQ(plain._factor(QStringLiteral("20000"), token), 16383.99999);
    EXPECT_EQ(plain._factor(QStringLiteral("-20000"), token), -16383.99999);
    EXPECT_EQ(plain._factor(QStringLiteral("1.5"), token), 1.5);
    EXPECT_EQ(plain._factor(QStringLiteral("abc"), token), std::nullopt);
    EXPECT_EQ(plain._factor(QStringLiteral("1e999"), token), std::nullopt);
    // The same parser already held two diagnostics from the sizes above, so the five factor calls
    // add two between them.
    EXPECT_EQ(plain.diagnostics.size(), 4);
}

TEST(Suggest, ClosestShorterEarlierAndNeverItself)
{
    // A dash stands for no suggestion, so that each expectation can compare plain strings.
    auto suggest = [](const char* name, QStringList candidates) {
        return LatexParser::suggestCommand(QString::fromUtf8(name), candidates).value_or(QStringLiteral("-"));
    };
    // Swapping two neighbouring letters counts as one edit, which puts \alpha one away from
    // \alpah.
    EXPECT_EQ(suggest("\\alpah", {"\\beta", "\\alpha"}), "\\alpha");
    // Both candidates are one edit away, \sin by a swap and \ni by dropping the s, so the shorter
    // one wins although it comes later in the list.
    EXPECT_EQ(suggest("\\sni", {"\\sin", "\\ni"}), "\\ni");
    // Distance comes before list order: \abxy is two edits away and \abcz one.
    EXPECT_EQ(suggest("\\abcd", {"\\abxy", "\\abcz"}), "\\abcz");
    // Two letters are missing, and a name this short is allowed only one edit.
    EXPECT_EQ(suggest("\\abc", {"\\abcde"}), "-");
    // With equal distance and equal length the earlier candidate is taken.
    EXPECT_EQ(suggest("\\abx", {"\\aby", "\\abz"}), "\\aby");
    EXPECT_EQ(suggest("\\numexpr", {"\\numexpr"}), "-");
    EXPECT_EQ(LatexParser::_distance(u"kitten", u"sitting", 5), 3);
    // All six letters differ, but the result is 3: anything beyond max is reported as max + 1, so
    // callers can only tell that it is too far.
    EXPECT_EQ(LatexParser::_distance(u"abcdef", u"uvwxyz", 2), 3);
    // Swaps, and edits at the edges of the cells kept within max of the diagonal.
    EXPECT_EQ(LatexParser::_distance(u"abcd", u"abdc", 1), 1);
    EXPECT_EQ(LatexParser::_distance(u"abcd", u"bacd", 2), 1);
    EXPECT_EQ(LatexParser::_distance(u"ab", u"", 2), 2);
    EXPECT_EQ(LatexParser::_distance(u"abc", u"", 2), 3);
    // Dropping the leading x and adding y at the end makes two edits, although no letter matches
    // at the same index.
    EXPECT_EQ(LatexParser::_distance(u"xabc", u"abcy", 2), 2);
    EXPECT_EQ(LatexParser::_distance(u"axxxb", u"ayyyb", 2), 3);
}

TEST(Suggest, TheTrieFindsWhatTheWalkOfEveryNameFinds)
{
    // Names over a small alphabet, so that many lie within reach of each other.
    QRandomGenerator random(148);
    auto word = [&random](int shortest, int longest) {
        QString w = QStringLiteral("\\");
        // bounded() leaves out its upper bound, so the + 1 lets the longest length occur.
        const int length = shortest + int(random.bounded(longest - shortest + 1));
        for (int i = 0; i < length; ++i)
            w += QChar(u'a' + char16_t(random.bounded(4)));
        return w;
    };
    QStringList names;
    NameTrie trie;
    for (int i = 0; i < 3000; ++i) {
        // Names enter the list and the trie in the same order, so a position found in the trie is
        // an index into names. With four letters and 3,000 draws short names repeat, which also
        // tests ties between equal names.
        names << word(1, 7);
        trie.add(names.last());
    }
    for (int i = 0; i < 2000; ++i) {
        const QString name = word(0, 8);
        // The size includes the backslash: up to three letters allow one edit, longer names two.
        // This must agree with the allowance suggestCommand uses, or the two searches would differ
        // for that reason alone.
        const int max = name.size() > 4 ? 2 : 1;
        const std::optional<NameTrie::Match> found =
            trie.nearest(name, max, [&](qsizetype p) { return names[p] == name; });
        const std::optional<QString> walked = LatexParser::suggestCommand(name, names);
        // An empty result has to match as well, so both sides are compared as optionals.
        ASSERT_EQ(found ? std::optional<QString>(names[found->position]) : std::nullopt, walked) << name.toStdString();
    }
    // The search looks at the names near the misspelt one, not at every name.
    NameTrie many;
    for (int i = 0; i < 40000; ++i)
        many.add(QStringLiteral("\\macro%1").arg(i));
    qsizetype visited = 0;
    // Dropping the x gives \macro1234, added at position 1234. \macro12340 to \macro12349 are also
    // one edit away, but longer.
    EXPECT_EQ(many.nearest(u"\\macro1234x", 2, {}, &visited)->position, 1234);
    EXPECT_LT(visited, 40000 / 2);
    visited = 0;
    // Only the backslash is shared with the stored names, so two edits are used up after a few
    // letters and the search must end almost at once.
    EXPECT_FALSE(many.nearest(u"\\undefined12", 2, {}, &visited));
    EXPECT_LT(visited, 200);
}

TEST(Suggest, UserMacrosAreSuggestedAsTheWalkWould)
{
    // Among many user macros a user name wins over a known one only when nearer or shorter,
    // and one no longer defined is passed over.
    QString defs;
    for (int i = 0; i < 2000; ++i) {
        QString name;
        // Writes i in base 26 with the lowest digit first, so 0 is a, 1 is b and 26 is ab; the
        // isEmpty() test gives 0 its one letter. The names are distinct and have at most three
        // letters.
        for (int n = i; n > 0 || name.isEmpty(); n /= 26)
            name += QChar(u'a' + char16_t(n % 26));
        defs += QStringLiteral("\\def\\qq%1{x}").arg(name);
    }
    // \qqbc is macro 53 and beats \qqbcb and \qqbcc, which are as near but longer. For \gammz,
    // \gammb and \gamma are equally near and long, so the known name wins, while \gamm is shorter
    // and wins over \gamma.
    for (const auto& [formula, suggestion] : std::initializer_list<std::pair<const char*, const char*>>{
             {"\\qqbcx", "\\qqbc"},
             {"\\def\\mymacro{}\\mymacor", "\\mymacro"},
             {"\\def\\gammb{}\\gammz", "\\gamma"},
             {"\\def\\gamm{}\\gammz", "\\gamm"},
         }) {
        const ParseResult r = parseLatex(defs + QString::fromUtf8(formula));
        ASSERT_FALSE(r.diagnostics().isEmpty()) << formula;
        const QString message = r.diagnostics().first().message;
        EXPECT_TRUE(message.endsWith(QStringLiteral("(did you mean ") + QString::fromUtf8(suggestion) + QStringLiteral("?)")))
            << formula << ": " << message.toStdString();
    }
    // The definition ends with its group, so \qzxw is unknown when \qzxv is read and must not be
    // offered, although it is one letter away.
    const ParseResult undone = parseLatex(defs + QStringLiteral("{\\def\\qzxw{}}\\qzxv"));
    ASSERT_FALSE(undone.diagnostics().isEmpty());
    EXPECT_FALSE(undone.diagnostics().first().message.contains(QStringLiteral("\\qzxw")));
}

TEST(ParseOptions, EqualityAndHashIgnoreOrder)
{
    ParseOptions a, b;
    a.macros.insert(QStringLiteral("\\a"), QStringLiteral("1"));
    a.macros.insert(QStringLiteral("\\b"), QStringLiteral("2"));
    // The same entries go in the other way round, as do the extensions below, so neither the
    // comparison nor the hash may depend on insertion order.
    b.macros.insert(QStringLiteral("\\b"), QStringLiteral("2"));
    b.macros.insert(QStringLiteral("\\a"), QStringLiteral("1"));
    a.extensions = {LatexExtension::physics, LatexExtension::mhchem};
    b.extensions = {LatexExtension::mhchem, LatexExtension::physics};
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.strict = Strict::ignore;
    EXPECT_NE(a, b);
    EXPECT_EQ(toString(Strict::warn), "Strict.warn");
    EXPECT_EQ(toString(LatexExtension::siunitx), "LatexExtension.siunitx");
    EXPECT_EQ(toString(Mode::text), "Mode.text");
}

TEST(ParseIds, WalkInOrderWithRepeatsNumbered)
{
    const ParseResult r = parseLatex(QStringLiteral("x^2"));
    const auto* scripts = r.root()->nodes().first().get();
    // An id is the kind of the node, the start of its span and its depth in the tree: the root row
    // has depth 0, the scripts node 1, and the superscript, typed at offset 2, depth 2.
    EXPECT_EQ(r.idOf(*r.root()), "row@0:0");
    EXPECT_EQ(r.idOf(*scripts), "scripts@0:1");
    EXPECT_EQ(r.idOf(*scripts->as<ScriptsNode>()->sup()), "sym@2:2");
    EXPECT_FALSE(r.hasErrors());

    const ParseResult lim = parseLatex(QStringLiteral("\\lim"));
    const NodeList letters = lim.root()->nodes().first()->as<OpNode>()->body()->children();
    // The three letters come from the one command \lim, so they share the start 0, and they lie at
    // depth 3 below the root, the operator and its body row. Equal ids are told apart by a count
    // in walk order, from #2 on.
    EXPECT_EQ(lim.idOf(*letters[0]), "sym@0:3");
    EXPECT_EQ(lim.idOf(*letters[1]), "sym@0:3#2");
    EXPECT_EQ(lim.idOf(*letters[2]), "sym@0:3#3");

    // This node is not in the tree of r, so there is no id to return and the lookup throws.
    const auto foreign = makeNode<TextNode>(SourceSpan(), QStringLiteral("x"));
    EXPECT_THROW(r.idOf(*foreign), std::invalid_argument);
    EXPECT_TRUE(parseLatex(QStringLiteral("}")).hasErrors());
}

TEST(ParseResult, SpansMapBackToTheInput)
{
    // Parsing works on normalised text: the line ending \r\n becomes one code unit, and so does e
    // with its combining accent. The brace is therefore at 3 in diagnostics but at 5 in the typed
    // string, and originalSpan leads from one to the other.
    const ParseResult r = parseLatex(QStringLiteral("a\r\ne\u0301}"));
    ASSERT_EQ(r.diagnostics().size(), 1);
    EXPECT_EQ(r.diagnostics()[0].span, SourceSpan(3, 4));
    EXPECT_EQ(r.originalSpan(r.diagnostics()[0].span), SourceSpan(5, 6));
}
