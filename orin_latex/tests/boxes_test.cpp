// Boxes, raising, overlaps, phantoms, colour and math alphabets through parseLatex and the
// dump.
#include "orin_latex/tests/parse_cases.h"

#include <gtest/gtest.h>

using namespace orin;
using namespace orin::parse_cases;

namespace {

// The column attribute expected of both vertical boxes: one "l" column with an empty row on each
// side of it.
const QString kVboxColumns = "cols=\"@{(row)}l@{(row)}\"";

// A vbox row holding one text group of the given text.
QString line(const QString& t) { return "(tr (row (textgroup (row " + textDump(t) + "))))"; }

}  // namespace

// In math, \textbf opens a text group inside its font; within \text the mode is already text, so
// the font holds the braced row directly. A box with "to 3cm" becomes a one-column array of that
// width, whereas the size after "spread" leaves no trace.
TEST(Boxes, TextCommands)
{
    // A case lists its name, the formula, pieces of the expected dump and the expected messages.
    // Some pieces stop before their closing brackets, so the tree may go on after them.
    check({
        {"text", "\\text{x}", {"(row (textgroup cmd=\"\\\\text\" (row braced " + textDump("x") + ")))"}, {}},
        {"textbf", "\\textbf{x}", {"(font font=\"textbf\" (textgroup cmd=\"\\\\textbf\" (row braced"}, {}},
        {"textbf in text", "\\text{\\textbf{x}}", {"(font font=\"textbf\" (row braced " + textDump("x") + "))"}, {}},
        {"mbox", "\\mbox{a b}", {"(textgroup cmd=\"\\\\mbox\" (row braced " + textDump("a b") + "))"}, {}},
        {"unbraced", "\\text x", {"(textgroup cmd=\"\\\\text\" (row " + textDump("x") + "))"}, {}},
        {"hbox to", "\\hbox to 3cm{abc}",
         {"(array env=\"\\\\hbox\" kind=\"multline\" cols=\"l{3cm}\" pos=\"t\" (tr (row (textgroup cmd=\"\\\\hbox\" "
          "(row braced " +
          textDump("abc") + ")))))"},
         {}},
        {"hbox spread is a plain hbox", "\\hbox spread 1cm{abc}",
         {"(row (textgroup cmd=\"\\\\hbox\" (row braced " + textDump("abc") + ")))"}, {}},
        {"hbox without size", "\\hbox{t}", {"(textgroup cmd=\"\\\\hbox\" (row braced " + textDump("t") + "))"}, {}},
    });
}

// A vertical box becomes an array with one row for each line. A double backslash, \par and each
// inner \hbox start a row; blank rows are dropped. Outer blanks are trimmed even inside a font, so
// "\textbf{ c }" leaves "c", but a fill at the end of a line stays. \vbox has position "b" and
// \vtop "t", and the size after "to" does not show in the dump.
TEST(Boxes, VerticalBoxes)
{
    // Without a brace the command turns into an error node covering [0, 5), the five units of
    // \vbox, and parsing goes on with x as a math symbol. Input that ends right after the command
    // is just marked incomplete. An unclosed "\vbox{a" reports the empty range [7, 7), the end of
    // its seven units. The last case makes sure that text mode ends with the box.
    check({
        {"lines at breaks", "\\vbox{a\\\\b}",
         {"(array env=\"\\\\vbox\" kind=\"array\" " + kVboxColumns + " pos=\"b\" " + line("a") + " " + line("b") +
          ")"},
         {}},
        {"blank lines dropped", "\\vbox{a \\\\ \\\\ b}", {line("a") + " " + line("b") + ")"}, {}},
        {"a line per hbox", "\\vbox{\\hbox{a}\\hbox{b}}",
         {"(tr (row (textgroup cmd=\"\\\\hbox\" (row braced " + textDump("a") + "))))",
          "(tr (row (textgroup cmd=\"\\\\hbox\" (row braced " + textDump("b") + "))))"},
         {}},
        {"par breaks lines", "\\vbox{a\\par b}", {line("a") + " " + line("b")}, {}},
        {"lines trimmed into fonts", "\\vbox{ a \\\\ \\textbf{ c } }",
         {line("a"), "(tr (row (textgroup (row (font font=\"textbf\" (row braced " + textDump("c") + "))))))"}, {}},
        {"fills stay", "\\vbox{a\\hfill}", {textDump("a") + " (space width=1em cmd=\"\\\\hfill\")"}, {}},
        {"vtop", "\\vtop to 2cm{a}", {"(array env=\"\\\\vtop\" kind=\"array\" " + kVboxColumns + " pos=\"t\" " +
                                      line("a") + ")"},
         {}},
        {"missing brace", "\\vbox x", {"(error code=\"missingArgument\" raw=\"\\\\vbox\") " + sym("x")},
         {"error missingArgument at [0, 5): \\vbox needs {\u2026}"}},
        {"at the end", "\\vbox", {"(row (incomplete))"}, {}},
        {"unclosed", "\\vbox{a", {"incomplete pos=\"b\" " + line("a")},
         {"error unexpectedEnd at [7, 7): Unexpected end of input: expected }"}, noPartial()},
        {"math mode comes back", "\\vbox{a}x", {"))) " + sym("x")}, {}},
    });
}

// A display island inside a formula becomes a display-style row, with the warning placed on its
// opening two units: [0, 2) on its own, [6, 8) behind the six units of "\text{". An assignment
// inside \begingroup ends at \endgroup, so the first \fbox has a 5pt pad and the second has none.
TEST(Boxes, IslandsGroupsAndShifts)
{
    // \moveright 2pt puts 2pt before the box and -2pt after it, so what follows is not displaced.
    // \lower is a raise with the sign turned. A shift given in \height is kept as a factor, -0.5,
    // beside a zero length. With explicit sizes \raisebox smashes its content and rules supply the
    // size: 2pt of height, and a 1pt rule shifted by -1pt for the depth.
    check({
        {"display island", "\\[x\\]", {"(row (style style=\"display\" (row " + sym("x") + ")))"},
         {"warning displayMathInMath at [0, 2): \\[\u2026\\] inside a formula: read as display-style math"}},
        {"display island in text", "\\text{\\[x\\]}", {"(row braced (row (style style=\"display\""},
         {"warning displayMathInMath at [6, 8): \\[\u2026\\] inside a formula: read as display-style math"}},
        {"unclosed display island", "\\[x", {"(style style=\"display\""},
         {"error unexpectedEnd at [3, 3): Unexpected end of input: expected \\]"},
         [] {
             ParseOptions o = noPartial();
             // Ignoring strictness silences the warning about display math, which leaves the
             // end-of-input error as the one expected message.
             o.strict = Strict::ignore;
             return o;
         }()},
        {"begingroup", "\\begingroup a\\endgroup b", {"(row (row " + sym("a") + ") " + sym("b") + ")"}, {}},
        {"begingroup scopes assignments", "\\begingroup\\fboxsep=5pt\\fbox{x}\\endgroup\\fbox{y}",
         {"cmd=\"\\\\fbox\" pad=5pt", "cmd=\"\\\\fbox\" (textgroup (row braced " + textDump("y")}, {}},
        {"unclosed begingroup", "\\begingroup a", {"(row incomplete " + sym("a") + ")"}, {}},
        {"moveright", "\\moveright 2pt \\hbox{x}",
         {"(row (space width=2pt cmd=\"\\\\hspace\") (textgroup cmd=\"\\\\hbox\"", "(space width=-2pt cmd=\"\\\\hspace\")"},
         {}},
        {"moveleft", "\\moveleft 2pt x", {"(space width=-2pt cmd=\"\\\\hspace\") " + sym("x")}, {}},
        {"raise and lower", "\\raise2pt x\\lower1pt y",
         {"(raise shift=2pt " + sym("x") + ")", "(raise shift=-1pt " + sym("y") + ")"}, {}},
        {"raisebox", "\\raisebox{1ex}{x}", {"(raise shift=1ex (textgroup (row braced " + textDump("x") + ")))"}, {}},
        {"raisebox by the height", "\\raisebox{-0.5\\height}{x}", {"(raise shift=0pt height=-0.5 (textgroup"}, {}},
        {"raisebox with height and depth", "\\raisebox{0pt}[2pt][1pt]{x}",
         {"(row (smash height depth (raise shift=0pt", "(rule width=0pt height=2pt) (rule width=0pt height=1pt "
                                                      "shift=-1pt))"},
         {}},
        {"raisebox with height", "\\raisebox{0pt}[2pt]{x}", {"(row (smash height (raise", "height=2pt))"}, {}},
        {"vcenter", "\\vcenter{x}", {"(vcenter (row braced " + sym("x") + "))"}, {}},
    });
}

// An unknown \smash option such as [q] keeps the node but flattens neither height nor depth.
// \mathrlap and \mathreflectbox keep their content in math, while \clap, \llap and \reflectbox
// read it as text.
TEST(Boxes, OverlapsPhantomsColourAndAlphabets)
{
    // Colours are stored resolved: the rgb triple 1,0,0 becomes #ff0000. An unknown name drops the
    // colour but keeps the content, with an error over [0, 10), the length of \textcolor.
    // \boldsymbol around a single symbol holds it directly, whereas "xy" keeps its braced row.
    check({
        {"smash", "\\smash{a}\\smash[t]{b}\\smash[b]{c}\\smash[q]{d}",
         {"(smash height depth (row braced " + sym("a"), "(smash height (row braced " + sym("b"),
          "(smash depth (row braced " + sym("c"), "(smash (row braced " + sym("d")},
         {}},
        {"laps", "\\mathrlap{x}\\clap{y}\\llap{z}",
         {"(lap side=\"right\" (row braced " + sym("x"), "(lap side=\"center\" (textgroup",
          "(lap side=\"left\" (textgroup"},
         {}},
        {"phantoms", "\\phantom{x}\\hphantom{y}\\vphantom{z}",
         {"(phantom width height (row braced " + sym("x"), "(phantom width (row braced " + sym("y"),
          "(phantom height (row braced " + sym("z")},
         {}},
        {"reflections", "\\reflectbox{x}\\mathreflectbox{y}",
         {"(reflect command=\"\\\\reflectbox\" (textgroup", "(reflect command=\"\\\\mathreflectbox\" (row braced"}, {}},
        {"mathchoice", "\\mathchoice{a}{b}{c}{d}",
         {"(mathchoice d:(row braced " + sym("a") + ") t:(row braced " + sym("b") + ") s:(row braced " + sym("c") +
          ") ss:(row braced " + sym("d") + "))"},
         {}},
        {"textcolor", "\\textcolor{blue}{x}", {"(color color=#0000ff (row braced " + sym("x") + "))"}, {}},
        {"textcolor model", "\\textcolor[rgb]{1,0,0}{x}", {"(color color=#ff0000"}, {}},
        {"textcolor unknown", "\\textcolor{nocolour}{x}", {"(row (row braced " + sym("x") + "))"},
         {"error invalidColor at [0, 10): Invalid colour 'nocolour'"}},
        {"boldsymbol of a symbol", "\\boldsymbol{\\alpha}",
         {"(font font=\"boldsymbol\" (sym text=\"\u03B1\" atom=\"ord\" cmd=\"\\\\alpha\"))"}, {}},
        {"boldsymbol unbraced", "\\boldsymbol\\alpha", {"(font font=\"boldsymbol\" (sym text=\"\u03B1\""}, {}},
        {"boldsymbol of a row", "\\bm{xy}", {"(font font=\"boldsymbol\" (row braced " + sym("x") + " " + sym("y")},
         {}},
        {"mathbf unbraced", "\\mathbf x", {"(font font=\"mathbf\" (row braced " + sym("x") + "))"}, {}},
        {"aliases", "\\Bbb R\\frak g", {"(font font=\"mathbb\"", "(font font=\"mathfrak\""}, {}},
        {"mathcal in text", "\\text{\\mathcal{A}}", {"(font font=\"mathcal\""},
         {"warning mathCommandInText at [6, 14): \\mathcal is a math command used in text mode"}},
    });
}
