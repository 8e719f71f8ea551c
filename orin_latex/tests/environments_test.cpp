// Environments and arrays through parseLatex and the dump: the environment table, \begin,
// arguments, column specifications, rows, rules, cell commands and plain alignments.
#include "orin_latex/src/parser/environment_table.h"
#include "orin_latex/tests/parse_cases.h"

#include <gtest/gtest.h>

using namespace orin;
using namespace orin::parse_cases;

namespace {

// A math cell is a row of its own even around a single symbol, so a bare sym would not match.
QString cell(const char* c) { return "(row " + sym(c) + ")"; }
// A cell read in text mode has its characters in one text node inside a textgroup. It is expected
// for tabular, for p columns and for the second column of cases, and shows that a cell such as x>0
// was not split into math symbols.
QString textCell(const char* t) { return QStringLiteral("(row (textgroup (row (text text=\"%1\"))))").arg(t); }

}  // namespace

// Pins both the set of environments and the order in which the table yields them.
TEST(EnvironmentTable, NamesInOrder)
{
    // The order is part of the expectation, so a new environment has to be entered here at the
    // position it has in the table, and the count below has to grow with it.
    const QStringList expected = {
        "array", "darray", "subarray", "crampedsubarray", "matrix", "mmatrix", "matrix*", "pmatrix", "pmatrix*",
        "bmatrix", "bmatrix*", "Bmatrix", "Bmatrix*", "vmatrix", "vmatrix*", "Vmatrix", "Vmatrix*", "smallmatrix",
        "smallmatrix*", "psmallmatrix", "psmallmatrix*", "bsmallmatrix", "bsmallmatrix*", "Bsmallmatrix",
        "Bsmallmatrix*", "vsmallmatrix", "vsmallmatrix*", "Vsmallmatrix", "Vsmallmatrix*", "cases", "dcases", "rcases",
        "drcases", "cases*", "dcases*", "rcases*", "drcases*", "numcases", "subnumcases", "aligned", "alignedat",
        "align", "flalign", "align*", "flalign*", "split", "alignat", "xalignat", "alignat*", "xalignat*", "xxalignat",
        "eqnarray", "eqnarray*", "gathered", "gather", "gather*", "lgathered", "rgathered", "spreadlines", "medsize",
        "fleqn", "ceqn", "table", "table*", "subequations", "center", "flushleft", "flushright", "proof", "empheq",
        "prooftree", "equation", "equation*", "displaymath", "math", "multline", "multline*", "multlined", "CD",
        "tikzcd", "tabular", "tabular*", "tabularx", "longtable", "minipage", "itemize", "enumerate", "description",
    };
    QStringList names;
    // Iterating the table yields pairs whose first part is the name; the properties of the entry
    // are looked up separately below.
    for (const auto& entry : environments())
        names << entry.first;
    EXPECT_EQ(names.size(), 88);
    EXPECT_EQ(names, expected);
    // alignOption goes with the optional [l], [c] or [r] that the starred matrices read after
    // their name, as in \begin{matrix*}[r].
    EXPECT_TRUE(environments().find(u"pmatrix*")->alignOption);
    // The double bar is the single character U+2225, not two vertical bars.
    EXPECT_EQ(environments().find(u"Vmatrix")->left, QStringLiteral("\u2225"));
}

// Covers what \begin reads before the first cell, and how a bad name, argument or ending still
// leaves an array to lay out.
TEST(Environments, BeginEndAndArguments)
{
    // A wrong \end closes the array anyway and is reported at its own place: \begin{align}a is 14
    // characters, so \end is [14, 18). An unknown name falls back to gathered. Input cut off
    // becomes an incomplete node without an error, unless noPartial() is given, which reports an
    // empty span at the end, [15, 15). A position [c] is dropped as the default, while [tb] is no
    // position and becomes content. For tabularx, 12cm over three columns makes each X p{4cm}. A
    // last row holding just \hline becomes the rule after the rows.
    check({
        {"pmatrix", "\\begin{pmatrix}a&b\\end{pmatrix}",
         {"(array env=\"pmatrix\" kind=\"matrix\" left=\"(\" right=\")\" (tr " + cell("a") + " " + cell("b") + "))"}, {}},
        {"mismatched end", "\\begin{align}a\\end{aligned}", {"(array env=\"align\""},
         {"error mismatchedEnvironment at [14, 18): \\begin{align} ended by \\end{aligned}"}},
        {"unknown environment", "\\begin{foo}x\\end{foo}", {"(array env=\"foo\" kind=\"gathered\" (tr " + cell("x")},
         {"error unknownEnvironment at [0, 11): Unknown environment 'foo'"}},
        {"name cut off", "\\begin{ali", {"(row (incomplete partial=\"\\\\begin{ali\"))"}, {}},
        {"unclosed", "\\begin{matrix}a", {"(array env=\"matrix\" kind=\"matrix\" incomplete"},
         {"error unexpectedEnd at [15, 15): Unexpected end of input: expected \\end{matrix}"}, noPartial()},
        {"end name cut off", "\\begin{matrix}a\\end{mat", {"incomplete"}, {}},
        {"matrix alignment", "\\begin{matrix*}[r]a\\end{matrix*}\\begin{matrix*}[x]b\\end{matrix*}",
         {"(array env=\"matrix*\" kind=\"matrix\" cols=\"r\""},
         {"error invalidAlign at [32, 38): Matrix alignment must be l, c or r"}},
        {"position", "\\begin{aligned}[t]a\\end{aligned}", {"pos=\"t\""}, {}},
        {"centred position is none", "\\begin{aligned}[c]a\\end{aligned}", {"(array env=\"aligned\" kind=\"aligned\" (tr"},
         {}},
        {"no position", "\\begin{aligned}[tb]a\\end{aligned}", {"(row (sym text=\"[\" atom=\"open\") " + sym("t")}, {}},
        {"column count", "\\begin{alignat}{two}a\\end{alignat}", {"(array env=\"alignat\""},
         {"error invalidArgument at [0, 6): Expected a column count, got \"two\""}},
        {"table width", "\\begin{spreadlines}{wide}a\\end{spreadlines}", {"(array env=\"gathered\""},
         {"error invalidArgument at [0, 6): Invalid table width 'wide'"}},
        {"flexible columns", "\\begin{tabularx}{12cm}{lXX}a&b&c\\end{tabularx}",
         {"env=\"tabular\" kind=\"array\" cols=\"lp{4cm}p{4cm}\" (tr " + textCell("a")}, {}},
        {"position after the width", "\\begin{tabular*}{10cm}[t]{ll}a&b\\end{tabular*}",
         {"(array env=\"tabular\" kind=\"array\" cols=\"ll\" pos=\"t\""}, {}},
        {"position before the columns", "\\begin{tabular}[t]{ll}a&b\\end{tabular}", {"cols=\"ll\" pos=\"t\""}, {}},
        {"wrapper", "\\begin{subequations}\\begin{align}a\\\\b\\end{align}\\end{subequations}",
         {"(array env=\"align\" kind=\"aligned\" container=\"subequations\""}, {}},
        {"wrapper of plain rows", "\\begin{subequations}a\\\\b\\end{subequations}",
         {"(array env=\"subequations\" kind=\"gathered\" cols=\"c\""}, {}},
        {"numbered cases", "\\begin{numcases}{f=}1&x>0\\end{numcases}",
         {"(row (row " + sym("f") + " (sym text=\"=\" atom=\"rel\") (array env=\"numcases\" kind=\"cases\"",
          textCell("x>0")},
         {}},
        {"text cases", "\\begin{cases*}a & if b\\end{cases*}", {cell("a") + " " + textCell("if b")}, {}},
        {"empty last row gives the final rules", "\\begin{array}{c}a\\\\\\hline\\end{array}",
         {"(array env=\"array\" kind=\"array\" cols=\"c\" (tr " + cell("a") + ") hline)"}, {}},
    });
}

// An ampersand outside an environment is forgiven at the top level but is an error inside a group.
TEST(Environments, ImplicitAlignment)
{
    // At the top level the whole formula becomes one aligned array, so the warning spans all 8
    // characters of a&b\\c&d. In {a & b} just the ampersand at offset 3 is replaced by an error
    // node, because the group cannot be split into cells.
    check({
        {"top-level ampersand", "a&b\\\\c&d",
         {"(row (array env=\"aligned\" kind=\"aligned\" (tr " + cell("a") + " " + cell("b") + ") (tr " + cell("c")},
         {"warning implicitAlignment at [0, 8): & outside an environment: the formula is laid out as "
          "\\begin{aligned}\u2026\\end{aligned}"}},
        {"ampersand in a group", "{a & b}", {"(error code=\"misplacedAlignment\" raw=\"&\")"},
         {"error misplacedAlignment at [3, 4): & is only allowed inside an array or aligned environment"}},
    });
}

// The cols string in the dump is the specification after repeats and user column types have been
// expanded.
TEST(Environments, ColumnSpecifications)
{
    // \begin{array} takes 13 characters, so the brace of the specification is at 13 and its first
    // letter at 14. The repeat *{3}{c|} unrolls to c|c|c|, and a count of 200 is capped at 100. A
    // bad or missing p width turns the column into l, and X without a table width becomes p{10em}.
    // A missing group is reported at the closing brace: in {c*{2}} that is offset 19. The brace
    // still ends the specification, so the cells after it are read normally.
    check({
        {"separators", "\\begin{array}{|l|c|}a\\end{array}", {"cols=\"|l|c|\""}, {}},
        {"codes", "\\begin{array}{>{\\bf}c<{!}}a\\end{array}", {"cols=\">{\\\\bf}c<{!}\""}, {}},
        {"repeat", "\\begin{array}{*{3}{c|}}a\\end{array}", {"cols=\"c|c|c|\""}, {}},
        {"repeat capped", "\\begin{array}{*{200}{c}}a\\end{array}", {"cols=\"" + QString(100, u'c') + "\""}, {}},
        {"paragraph column", "\\begin{array}{p{2cm}}a\\end{array}", {"cols=\"p{2cm}\""}, {}},
        {"bad width", "\\begin{array}{p{wide}}a\\end{array}", {"cols=\"l\""},
         {"error invalidColumnSpec at [14, 15): Invalid width 'wide' for a p column"}},
        {"spacer", "\\begin{array}{c@{.}c}a\\end{array}", {"cols=\"c@{(row braced (sym text=\\\".\\\""}, {}},
        {"unknown letter", "\\begin{array}{c q}a\\end{array}", {"cols=\"c\""},
         {"error invalidColumnSpec at [16, 17): Unknown column type 'q'"}},
        {"single letter", "\\begin{array}l a\\end{array}", {"cols=\"l\""}, {}},
        {"bad single letter", "\\begin{array}q a\\end{array}", {"(array env=\"array\" kind=\"array\" (tr"},
         {"error invalidColumnSpec at [13, 14): Invalid column specification 'q'"}},
        {"user column type", "\\newcolumntype{C}{>{\\centering}p{2cm}}\\begin{array}{C}x\\end{array}",
         {"cols=\">{\\\\centering}p{2cm}\" (tr " + textCell("x")}, {}},
        {"flexible without a width", "\\begin{array}{X}a\\end{array}", {"cols=\"p{10em}\""}, {}},
        // The closing brace ends the specification even where a column type wants a group.
        {"code without a group", "\\begin{array}{>}a&b\\end{array}", {"(tr " + cell("a") + " " + cell("b") + ")"},
         {"error missingArgument at [15, 16): Expected an argument"}},
        {"after code without a group", "\\begin{array}{c<}a\\end{array}", {"cols=\"c\" (tr " + cell("a") + ")"},
         {"error missingArgument at [16, 17): Expected an argument"}},
        {"repeat without a count", "\\begin{array}{c*}a&b\\end{array}", {"cols=\"c\" (tr " + cell("a") + " " + cell("b")},
         {"error missingArgument at [16, 17): Expected an argument"}},
        {"repeat without a body", "\\begin{array}{c*{2}}a\\end{array}", {"cols=\"c\" (tr " + cell("a") + ")"},
         {"error missingArgument at [19, 20): Expected an argument"}},
        {"width without a group", "\\begin{array}{cp}a\\end{array}", {"cols=\"cl\" (tr " + cell("a") + ")"},
         {"error missingArgument at [16, 17): Expected an argument"}},
    });
    // Nested repeats make columns against the node budget instead of growing without bound.
    const Parsed runaway = parse("\\begin{array}{*{100}{*{100}{*{100}{c}}}}x\\end{array}");
    // The three nested repeats ask for 100 * 100 * 100 = 1,000,000 columns, each level being
    // within the cap of 100. The test stops here if the list is empty, since the next check reads
    // its first entry.
    ASSERT_EQ(runaway.diagnostics.size(), 1);
    // Just the start of the message is compared, which leaves the position and the size of the
    // budget free to change.
    EXPECT_TRUE(runaway.diagnostics.first().startsWith("error maxNodes")) << runaway.diagnostics.first().toStdString();
}

// Rules belong to the row they stand above, so in the dump they come right after "(tr"; the ones
// after the last row are listed after the rows.
TEST(Environments, RulesAndCellCommands)
{
    // A span that does not fit is cut to the columns left, while the message quotes the count
    // asked for. With {cc}, \multicolumn{3} becomes 2. A matrix has no specification and allows
    // ten columns, so after a& \hdotsfor{12} has 9 left. A count of 0 becomes 1 for \multicolumn
    // but stays 0 for \multirow, and 99999999999 saturates at the largest int, 2147483647. A
    // malformed \cline is reported and dropped, and its row is kept. An unknown cell colour
    // becomes an error node.
    check({
        {"hline and cline", "\\begin{array}{cc}\\hline a&b\\\\\\cline{1-1}c&d\\end{array}", {"(tr hline", "(tr cline1-1"},
         {}},
        {"bad cline", "\\begin{array}{c}\\cline{a-b}x\\end{array}", {"(tr " + cell("x")},
         {"error invalidCline at [16, 22): \\cline needs a column range like 2-3"}},
        {"booktabs", "\\begin{array}{c}\\toprule x\\\\\\midrule y\\\\\\bottomrule\\end{array}",
         {"(tr toprule", "(tr midrule", ") bottomrule)"}, {}},
        // cmidrule's width and trim in either order, the one booktabs documents first.
        {"cmidrule width then trim", "\\begin{array}{cc}a&b\\\\\\cmidrule[0.5pt](lr){1-2}c&d\\end{array}",
         {"(tr cmidrule1-2"}, {}},
        {"cmidrule trim then width", "\\begin{array}{cc}a&b\\\\\\cmidrule(r)[1pt]{2-2}c&d\\end{array}",
         {"(tr cmidrule2-2"}, {}},
        {"misplaced rule", "x\\hline", {"(error code=\"misplacedRule\" raw=\"\\\\hline\")"},
         {"error misplacedRule at [1, 7): \\hline is only allowed at the start of an array row"}},
        {"misplaced noalign", "\\noalign{x}", {"(error code=\"misplacedNoalign\""},
         {"error misplacedNoalign at [0, 8): \\noalign is only allowed between the rows of an alignment"}},
        {"multicolumn too wide", "\\begin{array}{cc}\\multicolumn{3}{c}{x}\\end{array}", {"(multicolumn count=2"},
         {"error multicolumnTooWide at [17, 38): \\multicolumn spans 3 columns; the array has 2 left"}},
        {"multicolumn count", "\\multicolumn{0}{c}{x}", {"(multicolumn count=1"},
         {"error invalidMulticolumn at [0, 12): \\multicolumn needs a column count"}},
        {"huge multicolumn count saturates", "\\begin{array}{c}\\multicolumn{99999999999}{c}{x}\\end{array}",
         {"(multicolumn count=1"},
         {"error multicolumnTooWide at [16, 47): \\multicolumn spans 2147483647 columns; the array has 1 left"}},
        {"hdotsfor in a matrix", "\\begin{matrix}a&\\hdotsfor{12}\\end{matrix}", {"(multicolumn count=9"},
         {"error multicolumnTooWide at [16, 29): \\hdotsfor spans 12 columns; the array has 9 left"}},
        {"multirow", "\\multirow{2}{3cm}[1ex]{x}\\multirow[c]{0}{*}{y}", {"(multirow count=2", "(multirow count=0"}, {}},
        {"cell colours", "\\rowcolor{red}\\cellcolor{nocolour}", {"(cellcolor color=#ff0000 row)",
                                                                   "(error code=\"invalidColor\" raw=\"\\\\cellcolor\")"},
         {"error invalidColor at [14, 24): Invalid colour 'nocolour'"}},
        {"vline", "\\vline", {"(rule width=0.4pt height=1.2em shift=-0.36em)"}, {}},
    });
}

// The plain TeX forms take their rows in one braced group with \cr between them; the dump keeps
// the backslash in env, which tells \pmatrix from the environment pmatrix.
TEST(Environments, PlainAlignments)
{
    // The second column of \cases is text, as the textCell shows. \oalign has an empty spacer on
    // both sides of its column. Without an opening brace \matrix becomes an error node. In
    // \leqalignno{a&=b&(1)&x\cr c&=d\cr} the third cell (1) moves into the tag, the fourth cell x
    // is dropped, the second row has no tag, and the final \cr opens no empty row.
    check({
        {"pmatrix", "\\pmatrix{a&b\\cr c&d}", {"(array env=\"\\\\pmatrix\" kind=\"matrix\" left=\"(\"", ") (tr "}, {}},
        {"cases", "\\cases{a & b}", {"(array env=\"\\\\cases\" kind=\"cases\" cols=\"ll\" left=\"{\"", textCell("b")}, {}},
        {"oalign", "\\text{\\oalign{a\\cr b}}", {"(array env=\"\\\\oalign\" kind=\"array\" cols=\"@{(row)}l@{(row)}\" pos=\"t\""},
         {}},
        {"missing brace", "\\matrix x", {"(error code=\"missingArgument\" raw=\"\\\\matrix\")"},
         {"error missingArgument at [0, 7): \\matrix needs {\u2026}"}},
        // The third cell of a row is its number: a starred tag, at the left for \\leqalignno.
        {"eqalignno", "\\eqalignno{a&=b&(1)\\cr}",
         {"(array env=\"\\\\eqalignno\" kind=\"aligned\" (tr " + cell("a") + " (row " + sym("=", "rel") + " " + sym("b") +
          ") tag:(tag starred (row braced (row " + sym("(", "open") + " " + sym("1") + " " + sym(")", "close") + "))))))"},
         {}},
        {"leqalignno", "\\leqalignno{a&=b&(1)&x\\cr c&=d\\cr}",
         {"(array env=\"\\\\leqalignno\" kind=\"aligned\" (tr " + cell("a") + " (row " + sym("=", "rel") + " " + sym("b") +
          ") tag:(tag starred left (row braced (row " + sym("(", "open") + " " + sym("1") + " " + sym(")", "close") +
          ")))) (tr " + cell("c") + " (row " + sym("=", "rel") + " " + sym("d") + ")))"},
         {}},
    });
}

// A number can be left open, shown as "numbered", or be worked out by the parser, shown as a tag
// with its text.
TEST(Environments, NumberingTagsAndReferences)
{
    // The tag of a whole formula is kept on the parse result and not in the node tree, which is
    // why the tag cases below dump a row with x alone.
    auto tagOf = [](const QString& formula) { return parseLatex(formula).tag(); };
    // Rows are left as "numbered" until the formula sets the counter or redefines \theequation;
    // then the parser counts itself. From 4 the align rows get 5 and 6, while multline uses one
    // number, 5, on its last row. The count carries over between environments: a multline takes A1
    // and the gather after it A2. In x\eqno(1)\eqno(2) the second \eqno starts at 1 + 5 + 3 = 9
    // and its error runs to 17, over its content; a second \label is reported on the command name
    // alone.
    check({
        {"numbered rows", "\\begin{align}a\\\\b\\notag\\\\c\\tag{x}\\end{align}",
         {"(tr numbered " + cell("a") + ") (tr " + cell("b") + ") (tr " + cell("c") +
          " tag:(tag (row braced (text text=\"x\"))))"},
         {}},
        {"counted by the parser", "\\setcounter{equation}{4}\\begin{align}a\\\\b\\end{align}",
         {"(tr " + cell("a") + " tag:(tag (row (text text=\"5\"))))", "tag:(tag (row (text text=\"6\"))))"}, {}},
        {"own equation form", "\\renewcommand{\\theequation}{A\\arabic{equation}}\\begin{gather}a\\\\b\\end{gather}",
         {"(text text=\"A1\")", "(text text=\"A2\")"}, {}},
        {"multline numbers its last row", "\\begin{multline}a\\\\b\\notag\\end{multline}", {") (tr numbered " + cell("b")},
         {}},
        {"multline counted by the parser", "\\setcounter{equation}{4}\\begin{multline}a\\\\b\\end{multline}",
         {"(tr " + cell("a") + ") (tr " + cell("b") + " tag:(tag (row (text text=\"5\"))))"}, {}},
        {"multline in its own equation form",
         "\\renewcommand{\\theequation}{A\\arabic{equation}}\\begin{multline}a\\end{multline}\\begin{gather}b\\end{gather}",
         {"(text text=\"A1\")", "(text text=\"A2\")"}, {}},
        // \\eqno takes the cell up to the next tag, which is then a second tag.
        {"second eqno", "x\\eqno(1)\\eqno(2)", {"(row " + sym("x") + ")"}, {"error multipleTag at [9, 17): Multiple \\tag"}},
        {"tag after eqno", "x\\eqno(1)\\tag{2}", {"(row " + sym("x") + ")"}, {"error multipleTag at [9, 16): Multiple \\tag"}},
        {"second tag", "x\\tag{1}\\tag{2}", {"(row " + sym("x") + ")"}, {"error multipleTag at [8, 15): Multiple \\tag"}},
        {"second label", "\\begin{align}a\\label{x}\\label{y}\\end{align}", {"(tr numbered"},
         {"error multipleLabel at [23, 29): Multiple \\label"}},
        {"eqref", "\\eqref{eq:1}", {"(row (ref name=\"eq:1\" eq))"}, {}},
        {"unknown tag form", "\\usetagform{nope}", {"(row)"}, {"error unknownTagForm at [0, 11): Unknown tag form 'nope'"}},
        {"numbered register", "\\count0=5 \\the\\count0", {"(row " + sym("5") + ")"}, {}},
    });
    // With two tags the first one stays and the second is just reported.
    EXPECT_EQ(tagOf("x\\tag{1}\\tag{2}")->dump(), "(tag (row braced (text text=\"1\")))");
    EXPECT_EQ(tagOf("x\\tag*{A}")->dump(), "(tag starred (row braced (text text=\"A\")))");
    // A \tag written before an environment tags the formula and not one of the rows.
    EXPECT_EQ(tagOf("\\tag{1}\\begin{aligned}a\\\\b\\end{aligned}")->dump(), "(tag (row braced (text text=\"1\")))");
    // \leqno differs from \eqno in the side flag of the tag.
    EXPECT_TRUE(tagOf("x\\leqno(1)")->left());
    // The first \eqno ends where the second begins, so its content is (1), the same as without the
    // second.
    EXPECT_EQ(tagOf("x\\eqno(1)\\eqno(2)")->dump(), tagOf("x\\eqno(1)")->dump());
    const ParseResult formed = parseLatex("\\newtagform{b}[\\textbf]{[}{]}\\usetagform{b}x\\tag{1}");
    // The form is dereferenced on the next line, so the test must stop here if none was set.
    ASSERT_TRUE(formed.tagForm());
    // The format is kept as LaTeX source, backslash included, and not as parsed nodes.
    EXPECT_EQ(formed.tagForm()->format, QStringLiteral("\\textbf"));
}

// Both commands read rows, but just \substack stays an array.
TEST(Environments, SubstackAndOoalign)
{
    // \ooalign folds its rows from the left into nested enclosures of two layers: for a, b, c the
    // inner one puts b over a and the outer one puts c over that, so three rows need two
    // enclosures. Its cells are text, whereas those of \substack are math in script style.
    check({
        {"substack rows", "\\substack{a\\\\b}",
         {"(array env=\"\\\\substack\" kind=\"substack\" style=\"script\" (tr " + cell("a") + ") (tr " + cell("b") + "))"},
         {}},
        {"ooalign overprints", "\\ooalign{a\\cr b\\cr c}",
         {"(row (enclose notation=\"overprint\" cmd=\"\\\\ooalign\" (enclose notation=\"overprint\" cmd=\"\\\\ooalign\" " +
          textCell("a") + " to:" + textCell("b") + ") to:" + textCell("c") + "))"},
         {}},
    });
}

// Reads the array node directly, because the amounts of space are checked as numbers.
TEST(Environments, NoalignRulesAndText)
{
    // Each \noalign stands at the start of a row, so what it holds is stored in the linesAbove of
    // the row that follows. The result is kept in r because the array pointer below refers into
    // its tree.
    const ParseResult r = parseLatex(
        "\\begin{array}{c}\\noalign{\\vskip 5pt}a\\\\\\noalign{\\kern1em}b\\\\\\noalign{\\hrule height 2pt}c\\\\"
        "\\noalign{\\medskip}d\\end{array}");
    EXPECT_TRUE(r.diagnostics().isEmpty());
    // The array is expected as the first node under the root; as() yields null for another node
    // type, hence the assertion after it.
    const ArrayNode* array = r.root()->nodes().first()->as<ArrayNode>();
    ASSERT_TRUE(array);
    // The rows are indexed 0 to 3 below, so a wrong count must end the test.
    ASSERT_EQ(array->rows().size(), 4);
    // value(0) gives a default line when the list is empty, so a missing entry fails the
    // comparisons without an access out of range.
    const HLine vskip = array->rows()[0].linesAbove.value(0);
    // Weight 0 marks pure space with no rule drawn; the \hrule below has weight 1.
    EXPECT_EQ(vskip.weight, 0);
    // Lengths are stored in em at 10pt to the em: 5pt gives 0.5, \kern1em gives 1 and the 6pt of
    // \medskip gives 0.6.
    EXPECT_DOUBLE_EQ(vskip.spaceAbove, 0.5);
    EXPECT_DOUBLE_EQ(array->rows()[1].linesAbove.value(0).spaceAbove, 1);
    EXPECT_EQ(array->rows()[2].linesAbove.value(0).weight, 1);
    EXPECT_DOUBLE_EQ(array->rows()[3].linesAbove.value(0).spaceAbove, 0.6);
    // Content that is neither space nor a rule is not lost: it becomes a row of its own, in the
    // form \intertext gives.
    check({
        {"text becomes an intertext row", "\\begin{align}a\\\\\\noalign{some text}b\\end{align}",
         {"(tr (row (textgroup cmd=\"\\\\intertext\" (row braced (text text=\"some text\")))))"}, {}},
    });
}

// An arrow is @, its character, a label, the character again, a second label and the character
// once more.
TEST(Environments, CdArrows)
{
    // In @>f>> the first label is f and the second is empty, so just a: is dumped; @AaAbA fills
    // both. Since the label ends at the arrow's own character, the < in @>a<b>> stays in it. In
    // \begin{CD}A@xB the @x at [11, 13) is invalid and counts as an arrow of direction none, so B
    // still gets its cell. Input ending after @ gives two errors at offset 12, first for the arrow
    // and then for the unclosed environment.
    check({
        {"labelled arrow", "\\begin{CD}A@>f>>B\\end{CD}",
         {"(tr " + cell("A") + " (cdarrow dir=\"right\" a:(row " + sym("f") + ")) " + cell("B") + ")"}, {}},
        {"arrows", "\\begin{CD}A @VVV B @AaAbA C @= D @|E @.F\\end{CD}",
         {"(cdarrow dir=\"down\") ", "(cdarrow dir=\"up\" a:(row " + sym("a") + ") b:(row " + sym("b") + "))",
          "(cdarrow dir=\"equals\") ", "(cdarrow dir=\"vequals\") ", "(cdarrow dir=\"none\") "},
         {}},
        {"only the arrow character ends a label", "\\begin{CD}A@>a<b>>B\\end{CD}",
         {"(cdarrow dir=\"right\" a:(row " + sym("a") + " (sym text=\"<\" atom=\"rel\") " + sym("b") + "))"}, {}},
        {"invalid arrow", "\\begin{CD}A@xB\\end{CD}", {"(cdarrow dir=\"none\") " + cell("B")},
         {"error invalidCdArrow at [11, 13): Invalid CD arrow '@x'"}},
        {"arrow at the end", "\\begin{CD}A@", {"(cdarrow dir=\"none\")"},
         {"error unexpectedEnd at [12, 12): Unexpected end of input: expected a CD arrow",
          "error unexpectedEnd at [12, 12): Unexpected end of input: expected \\end{CD}"},
         noPartial()},
    });
}
