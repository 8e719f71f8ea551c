// Enclosures, cancels, framed and coloured boxes, lines, and the untrusted link, image and
// attribute commands through parseLatex and the dump.
#include "orin_latex/tests/parse_cases.h"

#include <gtest/gtest.h>

using namespace orin;
using namespace orin::parse_cases;

namespace {

QString untrusted(const QString& name, int end)
{
    return QStringLiteral("warning untrusted at [0, %1): ").arg(end) + name +
           " is not trusted; its content is shown without it";
}

}  // namespace

// The expected strings are fragments of the dump, and several stop before their closing
// parenthesis, so a case pins just the part it is about.
TEST(Enclosures, NotationsAndFrames)
{
    // The dump of the argument {x}: the braces stay visible as a braced row around the symbol.
    const QString x = "(row braced " + sym("x") + ")";
    check({
        {"enclose words", "\\enclose{circle, box}{x}", {"(enclose notation=\"box,circle\" cmd=\"\\\\enclose\" " + x}, {}},
        {"enclose spaces and attributes", "\\enclose{box  circle,,}[mathcolor=red]{x}",
         {"(enclose notation=\"box,circle\""}, {}},
        {"enclose nothing", "\\enclose{ , }{x}", {"(enclose notation=\"\" cmd=\"\\\\enclose\""}, {}},
        {"notations", "\\angl{x}\\phase{x}\\longdiv{x}",
         {"notation=\"actuarial\"", "notation=\"phasorangle\"", "notation=\"longdiv\""}, {}},
        {"cancels", "\\cancel{x}\\bcancel{x}\\xcancel{x}\\slashed{x}",
         {"notation=\"updiagonalstrike\" cmd=\"\\\\cancel\"", "notation=\"downdiagonalstrike\" cmd=\"\\\\bcancel\"",
          "notation=\"downdiagonalstrike,updiagonalstrike\"", "notation=\"slash\""},
         {}},
        {"sout in text", "\\text{\\sout{x}}", {"(enclose notation=\"horizontalstrike\" cmd=\"\\\\sout\" (row braced " +
                                               textDump("x")},
         {}},
        {"cancelto", "\\cancelto{0}{x}",
         {"(enclose notation=\"updiagonalarrow\" cmd=\"\\\\cancelto\" " + x + " to:(row braced " + sym("0") + "))"}, {}},
        {"textcircled", "\\textcircled{a}", {"(enclose notation=\"circle\" cmd=\"\\\\textcircled\" (textgroup"}, {}},
        {"fbox keeps spaces", "\\fbox{a b}",
         {"(enclose notation=\"box\" cmd=\"\\\\fbox\" (textgroup (row braced " + textDump("a b") + ")))"}, {}},
        {"fbox with its lengths", "\\fboxsep=5pt \\fboxrule=1pt \\fbox{x}", {"cmd=\"\\\\fbox\" pad=5pt rule=1pt"}, {}},
        {"boxed is display", "\\boxed{x}",
         {"(enclose notation=\"box\" cmd=\"\\\\boxed\" (style style=\"display\" " + x + "))"}, {}},
        {"colorbox", "\\colorbox{red}{x}", {"(enclose notation=\"\" bg=#ff0000 cmd=\"\\\\colorbox\" (textgroup"}, {}},
        {"colorbox unknown colour", "\\colorbox{nosuchcolour}{x}", {"(enclose notation=\"\" cmd=\"\\\\colorbox\""},
         {"error invalidColor at [0, 9): Invalid colour 'nosuchcolour'"}},
        {"fcolorbox shared model", "\\fcolorbox[rgb]{1,0,0}{0,1,0}{x}",
         {"(enclose notation=\"box\" bg=#00ff00 border=#ff0000"}, {}},
        {"fcolorbox own models", "\\fcolorbox{red}[rgb]{0,0,1}{x}", {"bg=#0000ff border=#ff0000"}, {}},
        {"lines", "\\overline{x}\\underline{y}", {"(overline " + x + ")", "(underline (row braced " + sym("y")}, {}},
        {"text mode marks", "\\text{\\underline{x}\\fbox{y}\\overline{z}\\boxed{w}}", {"(underline", "(overline"},
         {"warning mathCommandInText at [27, 36): \\overline is a math command used in text mode",
          "warning mathCommandInText at [39, 45): \\boxed is a math command used in text mode"}},
    });
}

// Refusal does not lose the formula: the body is laid out as if the command were absent, and the
// warning is expected even under Strict::ignore.
TEST(Links, TheGateRefusesEveryCommand)
{
    check({
        {"href shows its text", "\\href{page}{x}", {"(row (row braced " + sym("x") + "))"}, {untrusted("\\href", 5)}},
        {"href under ignore", "\\href{https://a.b}{x}", {"(row (row braced " + sym("x") + "))"},
         {untrusted("\\href", 5)}, withStrict(Strict::ignore)},
        {"url unescaped in texttt", "\\url{a\\_b\\%c\\#\\\\d}",
         {"(row (textgroup (row (font font=\"texttt\" " + textDump("a_b%c#\\\\d") + "))))"}, {untrusted("\\url", 4)}},
        {"url in text", "\\text{\\url{a}}", {"(row braced (font font=\"texttt\" " + textDump("a") + "))"},
         {"warning untrusted at [6, 10): \\url is not trusted; its content is shown without it"}},
        {"attribute commands show the body", "\\htmlClass{big}{x}\\style{color:red}{y}",
         {"(row (row braced " + sym("x") + ") (row braced " + sym("y") + "))"},
         {untrusted("\\htmlClass", 10),
          "warning untrusted at [18, 24): \\style is not trusted; its content is shown without it"}},
        {"includegraphics", "\\includegraphics[width=2cm]{pic.png} x",
         {"(row (error code=\"untrusted\" raw=\"\\\\includegraphics[width=2cm]{pic.png}\") " + sym("x") + ")"},
         {untrusted("\\includegraphics", 16)}},
        {"includegraphics at the end", "\\includegraphics{a.png}",
         {"(error code=\"untrusted\" raw=\"\\\\includegraphics{a.png}\")"}, {untrusted("\\includegraphics", 16)}},
        {"link with a missing argument", "\\href{page}", {"(row (incomplete))"}, {untrusted("\\href", 5)}},
    });
}
