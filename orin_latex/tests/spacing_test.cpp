// Spaces, kerns, fills, rules and break hints through parseLatex and the dump.
#include "orin_latex/tests/parse_cases.h"

#include <gtest/gtest.h>

using namespace orin;
using namespace orin::parse_cases;

// A row gives a name, the LaTeX input, pieces of the expected dump, the expected diagnostics and
// sometimes parse options. The pieces may be cut off mid-node, as in "(space width=3mu", so a case
// can leave out attributes it does not care about. Spans in the diagnostics are half-open offsets
// into the input: [0, 5) covers the five characters of \kern, not its argument.
TEST(SpacingCommands, SpacesKernsFillsRulesAndBreaks)
{
    // The dump writes a backslash inside quotes as two, and the C++ literal doubles both again,
    // hence four here. A fill is dumped as a space of width 1em, told apart from \quad only by its
    // cmd.
    const QString hfill = "(space width=1em cmd=\"\\\\hfill\")";
    // A wrong unit is reported but the space keeps it: \kern3mu still dumps 3mu. A fill needs a
    // zero natural length, so "3pt plus 1fill" stays a 3pt \hskip. For rules, height is the full
    // extent and shift is minus the depth: height 2pt with depth 1pt gives height=3pt shift=-1pt.
    // Break levels turn into penalties, negative to invite a break and positive to resist one;
    // level 9 gives the same -10000 as no level at all.
    check({
        {"thin space", "\\,", {"(row (space width=3mu cmd=\"\\\\,\"))"}, {}},
        {"thin space after the register", "\\thinmuskip=5mu \\,\\!",
         {"(space width=5mu cmd=\"\\\\mskip\") (space width=-5mu cmd=\"\\\\mskip\")"}, {}},
        {"quad", "\\quad", {"(space width=1em cmd=\"\\\\quad\")"}, {}},
        {"interword", "a\\ b", {"(space kind=\"interword\" cmd=\"\\\\ \")"}, {}},
        {"no-break space name", "a\\\u00A0b", {"(space kind=\"interword\" cmd=\"\\\\ \")"}, {}},
        {"nobreakspace", "\\nobreakspace", {"(space kind=\"nonBreaking\" cmd=\"\\\\nobreakspace\")"}, {}},
        {"two fills", "\\hskip 0pt plus 2fill", {"(row (row " + hfill + " " + hfill + "))"}, {}},
        {"fil", "\\hskip 0pt plus 1fil", {"(row (space width=1em cmd=\"\\\\hfil\"))"}, {}},
        {"at most ten fills", "\\hskip 0pt plus 25fill", {QStringList(10, hfill).join(u' ') + "))"}, {}},
        {"natural length is no fill", "\\hskip 3pt plus 1fill", {"(row (space width=3pt cmd=\"\\\\hskip\"))"}, {}},
        {"hspace fill", "\\hspace{0pt plus 1fill}", {"(row " + hfill + ")"}, {}},
        {"hspace starred", "\\hspace*{1cm}", {"(row (space width=1cm cmd=\"\\\\hspace\"))"}, {}},
        {"kern in mu", "\\kern3mu", {"(space width=3mu cmd=\"\\\\kern\")"},
         {"warning muUnit at [0, 5): \\kern does not accept mu units; use \\mkern"}},
        {"kern in mu ignored", "\\kern3mu", {"(space width=3mu"}, {}, withStrict(Strict::ignore)},
        {"mkern in pt", "\\mkern3pt", {"(space width=3pt cmd=\"\\\\mkern\")"},
         {"warning muUnit at [0, 6): \\mkern expects mu units"}},
        {"mkern in mu", "\\mkern3mu", {"(space width=3mu cmd=\"\\\\mkern\")"}, {}},
        {"vskip", "\\vskip 2pt plus 1pt", {"(space width=2pt cmd=\"\\\\vspace\")"}, {}},
        {"vrule defaults", "\\vrule", {"(rule width=0.4pt height=1em shift=-0.25em)"}, {}},
        {"hrule defaults", "\\hrule", {"(rule width=1em height=0.4pt shift=0pt)"}, {}},
        {"vrule keywords", "\\vrule height 2pt depth 1pt width 3pt", {"(rule width=3pt height=3pt shift=-1pt)"}, {}},
        {"rule", "\\rule{2cm}{1pt}", {"(rule width=2cm height=1pt)"}, {}},
        {"raised rule", "\\rule[-1pt]{2cm}{1pt}", {"(rule width=2cm height=1pt shift=-1pt)"}, {}},
        {"linebreak", "\\linebreak", {"penalty=-10000"}, {}},
        {"linebreak level", "\\linebreak[2]", {"penalty=-151"}, {}},
        {"nolinebreak level", "\\nolinebreak[1]", {"penalty=51"}, {}},
        {"linebreak level too high", "\\linebreak[9]", {"penalty=-10000"}, {}},
        {"penalty", "\\penalty-500 \\penalty+20", {"penalty=-500", "penalty=20"}, {}},
        {"penalty without number", "\\penalty x", {"(error code=\"invalidPenalty\" raw=\"\\\\penalty\") " + sym("x")},
         {"error invalidPenalty at [0, 8): \\penalty needs a number"}},
        {"penalty at the end", "\\penalty", {"(row (incomplete))"}, {}},
        {"nothing", "\\relax\\/\\@", {"(row)"}, {}},
        {"break hints", "\\allowbreak\\nobreak\\*", {"penalty=0", "penalty=10000", "penalty=700"}, {}},
        {"oversized kern", "\\kern 20000pt", {"(space width=16383.99999pt"},
         {"error dimensionTooLarge at [0, 5): Dimension too large for \\kern (the largest is \\maxdimen, "
          "16383.99999pt)"}},
    });
}
