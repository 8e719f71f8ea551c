// The math commands of the command table: fractions and roots, delimiters and negation,
// operators and stacked scripts, accents, arrows and overprints.
#include "orin_latex/src/parser/command_table.h"
#include "orin_latex/tests/parse_cases.h"

#include <gtest/gtest.h>

using namespace orin;
using namespace orin::parse_cases;

// Zero thickness is judged by value, so 0em drops the bar just as 0pt does, and the written length
// stays in the node. A bad thickness is reported over the command's own range, [0, 8) for
// \genfrac, and the fraction is still built. In "\frac1}" the brace at 6 isn't consumed as an
// argument, so it causes two errors: the missing denominator and the unmatched brace. Input that
// just stops yields an incomplete node without an error, unless noPartial() is set; then the
// errors sit at the empty range [7, 7).
TEST(FractionCommands, FractionsBinomialsAndRoots)
{
    const QString one = sym("1"), two = sym("2");
    // Rows give a label, the input, pieces of the dumped tree, the diagnostics and, where needed,
    // parse options. Many pieces stop mid-node, so they pin only the attributes up to that point.
    check({
        {"frac of single tokens", "\\frac12", {"(row (frac num:" + one + " den:" + two + "))"}, {}},
        {"dfrac", "\\dfrac12", {"(frac style=\"display\" num:"}, {}},
        {"tbinom", "\\tbinom12", {"(frac nobar left=\"(\" right=\")\" style=\"text\""}, {}},
        {"genfrac like binom", "\\genfrac(){0pt}{}{n}{k}", {"(frac nobar bar=0pt left=\"(\" right=\")\" num:"}, {}},
        {"genfrac zero em removes the bar", "\\genfrac{}{}{0em}{}{a}{b}", {"(frac nobar bar=0em num:"}, {}},
        {"genfrac display with bar", "\\genfrac{}{}{2pt}{0}{a}{b}", {"(frac bar=2pt style=\"display\" num:"}, {}},
        {"genfrac unknown style", "\\genfrac{}{}{2pt}{9}{a}{b}", {"(frac bar=2pt num:"}, {}},
        {"genfrac bad thickness", "\\genfrac{}{}{abc}{}{a}{b}", {"(frac num:"},
         {"error invalidSize at [0, 8): Invalid bar thickness 'abc'"}},
        {"cfrac bad align", "\\cfrac[x]{1}{2}", {"(frac style=\"display\" continued num:"},
         {"error invalidAlign at [0, 6): \\cfrac alignment must be l, c or r"}},
        {"cfrac trimmed align", "\\cfrac[ r ]{1}{2}", {"continued align=\"r\""}, {}},
        {"cfrac centred", "\\cfrac[c]{1}{2}", {"continued num:"}, {}},
        {"frac missing argument", "\\frac1}", {"den:(error code=\"missingArgument\" raw=\"\")"},
         {"error missingArgument at [6, 7): Expected an argument for \\frac",
          "error extraBrace at [6, 7): Unmatched }"}},
        {"sqrt index", "\\sqrt[3]{x}", {"(sqrt index:(row " + sym("3") + ") body:(row braced"}, {}},
        {"root", "\\root 3 \\of x", {"(sqrt index:(row braced " + sym("3") + ") body:" + sym("x") + ")"}, {}},
        {"root with empty index", "\\root\\of x", {"(sqrt index:(row braced) body:"}, {}},
        {"root without of", "\\root 3", {"(sqrt index:(row braced " + sym("3") + ") body:(incomplete))"}, {}},
        {"root without of, not partial", "\\root 3", {},
         {"error unexpectedEnd at [7, 7): Unexpected end of input: expected \\of",
          "error unexpectedEnd at [7, 7): Unexpected end of input: expected an argument for \\root"},
         noPartial()},
        {"sqrt at the end", "\\sqrt", {"(row (sqrt body:(incomplete)))"}, {}},
        {"uproot too large", "\\uproot{1e9}", {"(space width=16383.99999mu cmd=\"\\\\uproot\")"},
         {"error dimensionTooLarge at [0, 7): Number too large for \\uproot (the largest is 16383.99999)"}},
        {"leftroot no number", "\\leftroot{x}", {"(space width=0mu cmd=\"\\\\leftroot\")"}, {}},
    });
}

// A closing brace ends an open \left: the node gets "." as its right delimiter and an error over
// \left, [1, 6). Running out of input builds the same incomplete node without an error. \not
// merges with the next symbol, either into a ready-made character such as ≠ or by appending
// U+0338, and keeps the symbol's class, so \not a stays ord. Before a group or a closing brace it
// stands alone as a rel symbol.
TEST(DelimiterCommands, LeftRightSizesAndNegation)
{
    const QString x = sym("x");
    check({
        {"left right with middle", "\\left( x \\middle| y \\right)",
         {"(leftright left=\"(\" right=\")\" (row " + x + " (middle delim=\"∣\") " + sym("y") + "))"}, {}},
        {"missing right in a group", "{\\left( x}",
         {"(row braced (leftright left=\"(\" right=\".\" incomplete (row " + x + ")))"},
         {"error missingRight at [1, 6): Missing \\right"}},
        {"left at the end", "\\left( x", {"(leftright left=\"(\" right=\".\" incomplete"}, {}},
        {"bigl", "\\bigl(", {"(delimsize delim=\"(\" size=1 atom=\"open\")"}, {}},
        {"Biggm", "\\Biggm|", {"(delimsize delim=\"∣\" size=4 atom=\"rel\")"}, {}},
        {"bigg", "\\bigg)", {"(delimsize delim=\")\" size=3 atom=\"ord\")"}, {}},
        {"not equals", "\\not=", {"(sym text=\"≠\" atom=\"rel\" cmd=\"\\\\not=\")"}, {}},
        {"not in", "\\not\\in", {"(sym text=\"∉\" atom=\"rel\" cmd=\"\\\\not\\\\in\")"}, {}},
        {"not letter", "\\not a", {"(sym text=\"a\u0338\" atom=\"ord\" cmd=\"\\\\not a\")"}, {}},
        {"not alpha", "\\not\\alpha", {"(sym text=\"α\u0338\" atom=\"ord\" cmd=\"\\\\not\\\\alpha\")"}, {}},
        {"not group", "\\not{x+y}", {"(row (row (sym text=\"\u0338\" atom=\"rel\" cmd=\"\\\\not\") (row braced"}, {}},
        {"not before brace", "{\\not}", {"(row braced (sym text=\"\u0338\" atom=\"rel\" cmd=\"\\\\not\"))"}, {}},
    });
    // The rows above touch only two ready-made negations, so the count guards the rest of the
    // table against lost or added entries.
    EXPECT_EQ(negationCount(), 44);
}

// \prescript takes the superscript first, so {14}{6} puts 6 in presub and 14 in presup, and empty
// arguments leave no script behind. \sideset sends the scripts of its first argument to the left
// of the operator and those of its second to the right, with limits still in force. \stackrel
// forces the rel class, whereas \overset sets none. An unknown accent in \skew is dropped without
// an error and its body kept.
TEST(OperatorCommands, OperatorsClassesAndStackedScripts)
{
    const QString x = sym("x");
    check({
        {"mathop of a letter", "\\mathop{x}", {"(op symbol defaultLimits cmd=\"\\\\mathop\" (row braced " + x + "))"},
         {}},
        {"mathop of sum", "\\mathop{\\sum}",
         {"(op symbol defaultLimits cmd=\"\\\\mathop\" (sym text=\"∑\" atom=\"op\" cmd=\"\\\\sum\"))"}, {}},
        {"operatorname star", "\\operatorname*{argmax}", {"(op defaultLimits cmd=\"\\\\operatorname\""}, {}},
        {"operatorname", "\\operatorname{argmax}", {"(op cmd=\"\\\\operatorname\""}, {}},
        {"operatornamewithlimits", "\\operatornamewithlimits{argmax}",
         {"(op defaultLimits cmd=\"\\\\operatornamewithlimits\""}, {}},
        {"mathbin", "\\mathbin{x}", {"(class atom=\"bin\" (row braced " + x + "))"}, {}},
        {"limits alone", "\\limits", {"(row (error code=\"limitsWithoutOperator\" raw=\"\\\\limits\"))"},
         {"error limitsWithoutOperator at [0, 7): \\limits must follow a large operator"}},
        {"sideset", "\\sideset{_a^b}{_c^d}\\sum",
         {"presub:" + sym("a"), "presup:" + sym("b"), "limits=\"limits\"", "sub:" + sym("c"), "sup:" + sym("d")}, {}},
        {"sideset of plain material", "\\sideset{a}{b}\\sum", {"(row (scripts base:(op symbol defaultLimits limits"},
         {}},
        {"prescript", "\\prescript{14}{6}{C}", {"presub:(row braced " + sym("6") + ") presup:(row braced"}, {}},
        {"prescript empty", "\\prescript{}{}{C}", {"(row (scripts base:(row braced " + sym("C") + ")))"}, {}},
        {"substack token", "\\substack x", {"(array env=\"\\\\substack\" kind=\"substack\" style=\"script\""}, {}},
        {"substack before brace", "{\\substack}", {"(error code=\"missingArgument\" raw=\"\\\\substack\")"},
         {"error missingArgument at [1, 10): \\substack needs {…}"}},
        {"stackrel", "\\stackrel{!}{=}", {"(overunder atom=\"rel\" over:(row braced"}, {}},
        {"overset keeps the class", "\\overset{!}{=}", {"(overunder over:(row braced"}, {}},
        {"underset", "\\underset{a}{b}", {"(overunder base:(row braced " + sym("b") + ") under:"}, {}},
        {"smashoperator", "\\smashoperator[r]{\\sum_{i}}", {"(row (row (scripts base:(op symbol defaultLimits", "smashSides=\"r\""}, {}},
        {"smashoperator plain", "\\smashoperator{x}", {"(row (row " + x + "))"}, {}},
        {"cramped", "\\cramped{x}", {"(style cramped"}, {}},
        {"cramped with style", "\\cramped[\\scriptstyle]{x}", {"(style style=\"script\" cramped"}, {}},
        {"skew", "\\skew{3}{\\hat}{A}", {"(accent accent=\"^\" cmd=\"\\\\hat\" skew=3.0"}, {}},
        {"skew unknown accent", "\\skew{3}{\\nothing}{A}", {"(row (row braced " + sym("A") + "))"}, {}},
    });
}

// \centerOver takes its class from the first argument: "+" wraps the result as bin, while the
// ordinary "a" needs no wrapper. An empty label, as in \xrightarrow[g]{}, is left out of the node.
// In \bbox a bare colour becomes the background and a border declaration draws the box, with or
// without a colour; "color: red" is a declaration, so it isn't taken as a background.
TEST(OverprintCommands, AccentsArrowsOverprintsAndBoxes)
{
    check({
        {"hat", "\\hat{x}", {"(accent accent=\"^\" cmd=\"\\\\hat\" (row braced"}, {}},
        {"widehat stretches", "\\widehat{x}", {"stretchy"}, {}},
        {"arrow above", "\\xrightarrow{f}", {"(xarrow cmd=\"\\\\xrightarrow\" above:(row braced " + sym("f") + "))"},
         {}},
        {"arrow below", "\\xrightarrow[g]{}", {"(xarrow cmd=\"\\\\xrightarrow\" below:(row " + sym("g") + "))"}, {}},
        {"APLnot", "\\APLnot{x}", {"to:" + sym("∼", "rel")}, {}},
        {"centerOver bin", "\\centerOver{+}{x}", {"(class atom=\"bin\" (enclose notation=\"overprint\""}, {}},
        {"centerOver ord", "\\centerOver{a}{x}", {"(row (enclose notation=\"overprint\" cmd=\"\\\\centerOver\""}, {}},
        {"bbox background", "\\bbox[red]{x}", {"(enclose notation=\"\" bg=#ff0000 cmd=\"\\\\bbox\""}, {}},
        {"bbox border", "\\bbox[5px, border: 1px solid blue]{x}",
         {"(enclose notation=\"box\" border=#0000ff cmd=\"\\\\bbox\""}, {}},
        {"bbox border without colour", "\\bbox[border: 2px]{x}", {"(enclose notation=\"box\" cmd="}, {}},
        {"bbox other declaration", "\\bbox[color: red]{x}", {"(enclose notation=\"\" cmd=\"\\\\bbox\""}, {}},
    });
}

// commandOrder() and commandTable() must agree entry by entry, so a new command has to take the
// same position in both and raise the counts here.
TEST(CommandTable, NamesInTableOrder)
{
    // Both sizes are asserted, not just expected, because the loop indexes commandOrder() by the
    // table's positions and must not run past its end.
    ASSERT_EQ(commandOrder().size(), 263);
    const OrderedTable<CommandSpec>& table = commandTable();
    ASSERT_EQ(table.size(), 263);
    for (qsizetype i = 0; i < table.size(); ++i) {
        const auto& [name, spec] = table.at(i);
        EXPECT_EQ(name, commandOrder()[i].name);
        EXPECT_EQ(spec.inText, commandOrder()[i].inText) << name.toStdString();
        // Math mode accepts every command in the table; only inText varies between entries.
        EXPECT_TRUE(spec.inMath);
        // Catches a name that has its place in the order but was never given a handler.
        EXPECT_TRUE(bool(spec.handler)) << name.toStdString();
    }
    // Fixed anchors, counted from 0, so 262 is the last of the 263 entries. The loop above would
    // still pass if both lists were reordered alike; these would not. Neighbouring pairs such as
    // 40 and 41 or 159 and 160 show on which side an entry slipped in.
    const std::pair<qsizetype, const char*> places[] = {
        {0, "\\frac"},   {25, "\\big"},       {40, "\\Biggm"},     {41, "\\overline"}, {90, "\\rule"},
        {113, "\\mathrm"}, {159, "\\symliteral"}, {160, "\\Bbb"},  {166, "\\mathchoice"}, {167, "\\,"},
        {262, "\\rowcolor"},
    };
    for (const auto& [at, name] : places)
        EXPECT_EQ(table.at(at).first, QString::fromUtf8(name)) << at;
    // Literal expectations for inText, independent of the flag in commandOrder(). A name listed
    // here must exist in the table, since the result of find is dereferenced straight away.
    for (const char* math : {"\\frac", "\\overline", "\\boxed", "\\tag", "\\hdotsfor", "\\*", "\\mkern"})
        EXPECT_FALSE(table.find(QString::fromUtf8(math))->inText) << math;
    // The last name is a backslash followed by a no-break space, which is a command of its own.
    for (const char* text : {"\\underline", "\\fbox", "\\text", "\\begin", "\\ref", "\\oalign", "\\\u00A0"})
        EXPECT_TRUE(table.find(QString::fromUtf8(text))->inText) << text;
}
