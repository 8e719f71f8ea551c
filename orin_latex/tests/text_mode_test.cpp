// Text mode through parseLatex and the dump: ligatures and quotes, the text-mode step,
// composed accents, math islands and the switches that wrap the rest of a row.
#include "orin_latex/tests/parse_cases.h"

#include <gtest/gtest.h>

using namespace orin;
using namespace orin::parse_cases;

namespace {


}  // namespace

// Runs of hyphens are taken from the left, three at a time where possible: four give an em dash
// and a hyphen, five an em dash and an en dash. \texttt turns this off for its own content only,
// so the hyphens after it combine again. A quote produced by a command such as \textquotesingle is
// not curled, while a typed one next to it is.
TEST(TextMode, LigaturesQuotesAndTextSymbols)
{
    // Math-only input in text is reported but still used: \frac takes 1 and 2 as text, and ^ and _
    // stay as plain characters. Offsets count from the start of the formula, so with the six
    // characters of "\text{" and the letter a in front, ^ sits at [7, 8). In the blanks case \/,
    // \relax, \@ and \- leave nothing behind, which is why d and e join.
    check({
        {"en dash", "\\text{a--b}", {textDump("a\u2013b")}, {}},
        {"em dash", "\\text{a---b}", {textDump("a\u2014b")}, {}},
        {"four and five hyphens", "\\text{---- -----}", {textDump("\u2014- \u2014\u2013")}, {}},
        {"curly quotes", "\\text{``x''}", {textDump("\u201Cx\u201D")}, {}},
        {"single quotes", "\\text{`x'}", {textDump("\u2018x\u2019")}, {}},
        {"inverted marks", "\\text{?` !`}", {textDump("\u00BF \u00A1")}, {}},
        {"texttt keeps hyphens and quotes", "\\texttt{--``}",
         {"(font font=\"texttt\" (textgroup cmd=\"\\\\texttt\" (row braced " + textDump("--``") + ")))"}, {}},
        {"ligatures come back after texttt", "\\text{\\texttt{--}--}", {textDump("--"), textDump("\u2013")}, {}},
        {"text symbol quotes stay straight", "\\text{\\textquotesingle'\\textasciigrave`}", {textDump("'\u2019`\u2018")},
         {}},
        {"scripts are text", "\\text{a^b_c}", {textDump("a^b_c")},
         {"warning scriptInText at [7, 8): ^ is only meaningful in math mode",
          "warning scriptInText at [9, 10): _ is only meaningful in math mode"}},
        {"scripts ignored", "\\text{a^b}", {textDump("a^b")}, {}, withStrict(Strict::ignore)},
        {"blanks and nothing", "\\text{a\\ b\\space c\\nobreakspace d\\/\\relax\\@\\-e}", {textDump("a b c\u00A0de")}, {}},
        {"thorn", "\\text{\\th}", {textDump("\u00FE")}, {}},
        {"par is a blank outside boxes", "\\text{a\\par b}", {textDump("a b")}, {}},
        {"math command in text", "\\text{\\frac12}", {"(frac num:" + textDump("1") + " den:" + textDump("2") + ")"},
         {"warning mathCommandInText at [6, 11): \\frac is a math command used in text mode"}},
        {"text command in text", "\\text{\\underline{x}\\fbox{y}}", {"(underline", "(enclose"}, {}},
        {"math symbol in text", "\\text{\\alpha}", {textDump("\u03B1")},
         {"warning mathSymbolInText at [6, 12): \\alpha is a math symbol used in text mode"}},
    });
}

// An accent applies to the first letter of its argument and is composed with it into one
// character; the rest of the group follows unchanged, and an empty group leaves the accent
// standing alone. A math island becomes a row of its own, and the blanks beside it stay in the
// neighbouring texts.
TEST(TextMode, AccentsAndMathIslands)
{
    // By default an unclosed island gives an incomplete row and no errors. With noPartial() both
    // open constructs are reported, the inner one first: the missing $ as an empty span at the
    // end, [8, 8), then the missing brace from where it was opened, [5, 8).
    check({
        {"precomposed", "\\text{\\'e}", {textDump("\u00E9")}, {}},
        {"first letter of a group", "\\text{\\'{ab}}", {textDump("\u00E1b")}, {}},
        {"empty group gives the accent", "\\text{\\'{}}", {textDump("\u00B4")}, {}},
        {"cedilla", "\\text{\\c c}", {textDump("\u00E7")}, {}},
        {"island between texts", "\\text{a $x$ b}",
         {"(row braced " + textDump("a ") + " (row " + sym("x") + ") " + textDump(" b") + ")"}, {}},
        {"paren island", "\\text{\\(x\\)}", {"(row braced (row " + sym("x") + "))"}, {}},
        {"unclosed island", "\\text{$x", {"(row incomplete " + sym("x") + ")"}, {}},
        {"unclosed island reported", "\\text{$x", {"(row incomplete"},
         {"error unexpectedEnd at [8, 8): Unexpected end of input: expected $",
          "error unexpectedEnd at [5, 8): Unexpected end of input: expected }"},
         noPartial()},
    });
}

// A switch takes no argument: what follows it, up to the end of the enclosing group, becomes its
// body. In "{\bf x}y" the y therefore stays outside the font node, and in "\displaystyle\small x"
// the size node ends up inside the style node.
TEST(TextMode, SwitchesWrapTheRestOfTheRow)
{
    // In text \bf first resets to textnormal and then adds textbf, while \bfseries adds textbf
    // without the reset. \boldmath in math is reported but still takes effect. An unknown colour
    // gives an error, and the rest is kept in a plain row without a colour node.
    check({
        {"bf in math", "\\bf x", {"(font font=\"mathbf\" (row " + sym("x") + "))"}, {}},
        {"bf in text", "\\text{\\bf x}", {"(font font=\"textnormal\" (font font=\"textbf\" (row " + textDump("x") + ")))"},
         {}},
        {"rm in text", "\\text{\\rm x}", {"(font font=\"textnormal\" (row " + textDump("x") + "))"}, {}},
        {"bfseries in both", "\\text{\\bfseries x}\\bfseries y", {"(font font=\"textbf\" (row " + textDump("x"),
                                                                  "(font font=\"textbf\" (row " + sym("y")},
         {}},
        {"boldmath in math", "\\boldmath x", {"(font font=\"boldsymbol\""},
         {"warning boldmathInMath at [0, 9): \\boldmath is for text (it changes the math that follows)"}},
        {"style and size", "\\displaystyle\\small x", {"(style style=\"display\" (row (size size=5"}, {}},
        {"switch ends with its group", "{\\bf x}y", {"(row braced (font font=\"mathbf\" (row " + sym("x") + "))) " +
                                                     sym("y")},
         {}},
        {"colour", "\\color{red} a b", {"(color color=#ff0000 (row " + sym("a") + " " + sym("b") + "))"}, {}},
        {"unknown colour", "\\color{nocolour} a", {"(row (row " + sym("a") + "))"},
         {"error invalidColor at [0, 6): Invalid colour 'nocolour'"}},
    });
}
