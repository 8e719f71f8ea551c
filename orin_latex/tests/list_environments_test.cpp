// Lists, minipage, the math environment and proofs through parseLatex and the dump.
#include "orin_latex/tests/parse_cases.h"

#include <gtest/gtest.h>

using namespace orin;
using namespace orin::parse_cases;

namespace {

// Dump of a row's label cell. The parenthesis of "(tr" is left open on purpose, so that a caller
// can append the body cell and close the row itself; used alone, it matches the row whatever
// follows the label.
QString label(const QString& text) { return "(tr (row (textgroup (row (text text=\"" + text + "\"))))"; }
QString nested(const char* outer, const QString& body, int depth)
{
    // Wraps from the inside out, so depth 0 returns the body unchanged and depth 2 gives two outer
    // lists, each with one \item holding the next level. The name is filled into the wrapper
    // pieces only, never into the formula built so far.
    QString formula = body;
    for (int i = 0; i < depth; ++i)
        formula = QStringLiteral("\\begin{%1}\\item ").arg(outer) + formula + QStringLiteral("\\end{%1}").arg(outer);
    return formula;
}

}  // namespace

TEST(ListEnvironments, LabelsByKindAndDepth)
{
    const QString two = "\\begin{enumerate}\\item a\\item b\\end{enumerate}";
    // Each row holds a name, the input, fragments of the dump and the diagnostics. Depth counts
    // the enclosing lists of either kind: an enumerate inside two itemize lists is numbered in
    // roman. At depth 4 the numbering is back to "1.". The bullets row nests five lists but names
    // only the four outer labels. An own label still advances the counter, so the item after
    // \item[x] is "2.", and an empty own label leaves the cell empty instead of falling back to
    // the bullet.
    check({
        {"numbers", two, {label("1."), label("2.")}, {}},
        {"letters at depth 1", nested("itemize", two, 1), {label("(a)"), label("(b)")}, {}},
        {"roman at depth 2", nested("itemize", two, 2), {label("i."), label("ii.")}, {}},
        {"capitals at depth 3", nested("itemize", two, 3), {label("A."), label("B.")}, {}},
        {"numbers again at depth 4", nested("itemize", two, 4), {label("1."), label("2.")}, {}},
        {"bullets", nested("itemize", "\\begin{itemize}\\item x\\end{itemize}", 4),
         {label("\u2022"), label("\u2013"), label("\u2217"), label("\u00B7")}, {}},
        {"own label counts", "\\begin{enumerate}\\item[x] a \\item b\\end{enumerate}", {label("x"), label("2.")}, {}},
        {"empty own label", "\\begin{itemize}\\item[] a\\end{itemize}", {"(tr (row (textgroup (row))) "}, {}},
        {"description", "\\begin{description}\\item[x] a \\item b\\end{description}",
         {"(tr (row (font font=\"textbf\" (textgroup (row (text text=\"x\")))))",
          "(tr (row (font font=\"textbf\" (textgroup (row (text text=\"\")))))"},
         {}},
    });
}

TEST(ListEnvironments, BodiesAndEnds)
{
    // The first fragment runs from the opening of the array to its closing parenthesis, which is
    // what proves that "junk" left nothing behind. A nested list gets a row of its own with an
    // empty label cell, and so does the text after it, so "a", the inner list and "c" make three
    // rows of one item; a list that comes first shares the row of the label. A wrong \end still
    // closes the list, with the error on the \end token at [22, 26). With noPartial(), input that
    // stops early is reported at the empty span at its end.
    check({
        {"text before the first item is dropped", "\\begin{itemize}junk\\item a\\end{itemize}",
         {"(array env=\"itemize\" kind=\"array\" cols=\"rl\" " + label("\u2022") + " (row (textgroup (row (text "
                                                                                  "text=\"a\"))))))"},
         {}},
        {"nested list splits paragraphs", "\\begin{itemize}\\item a \\begin{itemize}\\item b\\end{itemize} c\\end{itemize}",
         {label("\u2022") + " (row (textgroup (row (text text=\"a\")))))", "(tr (row) (row (textgroup (row (array",
          "(tr (row) (row (textgroup (row (text text=\"c\")))))"},
         {}},
        {"nested list first", "\\begin{itemize}\\item\\begin{itemize}\\item b\\end{itemize}\\end{itemize}",
         {label("\u2022") + " (row (textgroup (row (array env=\"itemize\""}, {}},
        {"empty item", "\\begin{itemize}\\item\\end{itemize}", {label("\u2022") + " (row (textgroup (row))))"}, {}},
        {"mismatched end", "\\begin{itemize}\\item a\\end{enumerate}", {"(array env=\"itemize\""},
         {"error mismatchedEnvironment at [22, 26): \\begin{itemize} ended by \\end{enumerate}"}},
        {"unfinished", "\\begin{itemize}\\item a", {"(array env=\"itemize\" kind=\"array\" cols=\"rl\" incomplete"},
         {"error unexpectedEnd at [22, 22): Unexpected end of input: expected \\end{itemize}"}, noPartial()},
    });
}

TEST(ListEnvironments, MinipageMathAndProof)
{
    // A minipage is an array with one p column and empty material on both sides; without a usable
    // width it takes 10em and reports the error on \begin. A stray \item closes the math row, so b
    // lands outside it and the later \end{math} finds nothing to match, which gives two errors for
    // one mistake. The square of a proof is added only once \end{proof} is read: the fragment for
    // the unfinished proof closes its text group right after "x".
    check({
        {"minipage", "\\begin{minipage}{3cm}x\\end{minipage}",
         {"(array env=\"minipage\" kind=\"array\" cols=\"@{(row)}p{3cm}@{(row)}\" (tr (row (textgroup"}, {}},
        {"minipage without a width", "\\begin{minipage}[t]{}x\\end{minipage}", {"cols=\"@{(row)}p{10em}@{(row)}\" pos=\"t\""},
         {"error invalidSize at [0, 6): Invalid size '' for \\begin"}},
        {"math", "\\begin{math}a+b\\end{math}", {"(row (row " + sym("a") + " " + sym("+", "bin")}, {}},
        {"item in math", "\\begin{math} a \\item b \\end{math}", {"(row (row " + sym("a") + ") " + sym("b")},
         {"error misplacedItem at [15, 20): \\item outside a list",
          "error unexpectedEnd at [23, 27): \\end{math} without a matching \\begin"}},
        {"proof", "\\begin{proof} Trivial. \\end{proof}",
         {"(array env=\"proof\" kind=\"gathered\" cols=\"l\" (tr (row (textgroup (row (font font=\"textit\" (textgroup "
          "(row (text text=\"Proof\")))) (text text=\". \") (text text=\"Trivial.\") (text text=\"\u2003\u25A1\")))))))"},
         {}},
        {"proof title", "\\begin{proof}[Sketch] x\\end{proof}", {"(text text=\"Sketch\")"}, {}},
        {"unfinished proof has no square", "\\begin{proof} x", {"cols=\"l\" incomplete", "(text text=\". \") (text text=\"x\"))))"},
         {}},
    });
}

TEST(ListEnvironments, Empheq)
{
    // The inner environment is named by the argument and has no \end of its own; \end{empheq}
    // closes both. A plain left brace becomes an attribute of the inner array, and material beside
    // it goes into a row in front. With innerbox the delimiters have to surround the frame, so a
    // leftright node wraps the box instead. \fcolorbox takes the border colour first and the
    // background second. An environment that is not accepted inside falls back to a gathered array
    // named empheq.
    const QString body = "{align}a\\end{empheq}";
    check({
        {"left brace", "\\begin{empheq}[left=\\empheqlbrace]" + body, {"(row (array env=\"align\" kind=\"aligned\" left=\"{\""},
         {}},
        {"material beside the brace", "\\begin{empheq}[left={x=\\empheqbiglbrace}]" + body,
         {"(row (row (row " + sym("x") + " (sym text=\"=\" atom=\"rel\")) (array env=\"align\" kind=\"aligned\" left=\"{\""},
         {}},
        {"framed in colours", "\\begin{empheq}[box=\\fcolorbox{red}{yellow}]" + body,
         {"(row (enclose notation=\"box\" bg=#ffff00 border=#ff0000 (array env=\"align\""}, {}},
        {"oval frame", "\\begin{empheq}[box=\\ovalbox]" + body, {"(enclose notation=\"roundedbox\""}, {}},
        {"background only", "\\begin{empheq}[box=\\colorbox{yellow}]" + body, {"(enclose notation=\"\" bg=#ffff00"}, {}},
        {"inner box inside the delimiters", "\\begin{empheq}[innerbox=\\fbox,left=\\empheqlbrace]" + body,
         {"(leftright left=\"{\" right=\".\" (row (enclose notation=\"box\" (array env=\"align\""}, {}},
        {"inner environment argument", "\\begin{empheq}{alignat=2}a\\end{empheq}", {"(array env=\"alignat\""}, {}},
        {"list inside", "\\begin{empheq}{itemize}a\\end{empheq}", {"(array env=\"empheq\" kind=\"gathered\""},
         {"error unknownEnvironment at [0, 6): Unknown environment 'itemize' in empheq"}},
    });
}

TEST(ListEnvironments, ProofTrees)
{
    // The dump escapes the backslash of a command, so the C++ literal needs four of them for one
    // in the input.
    const QString a = "(infer cmd=\"\\\\AxiomC\" (textgroup (row braced (text text=\"A\"))))";
    // Inferences take their premises from those read before them, and the dump nests the premises
    // inside the conclusion. When too few are there, the step is kept with what is available and
    // only a warning is given: \BinaryInfC after one axiom still holds A. Steps that no inference
    // takes up stay side by side as several roots. \fCenter splits a formula into the row before
    // it and the row after it. A half-typed command at the end, such as \Una, is dropped and the
    // tree marked incomplete.
    check({
        {"binary inference", "\\begin{prooftree}\\AxiomC{A}\\AxiomC{B}\\BinaryInfC{C}\\end{prooftree}",
         {"(prooftree (infer cmd=\"\\\\BinaryInfC\" " + a + " (infer cmd=\"\\\\AxiomC\""}, {}},
        {"too few premises", "\\begin{prooftree}\\AxiomC{A}\\BinaryInfC{C}\\end{prooftree}",
         {"(infer cmd=\"\\\\BinaryInfC\" " + a},
         {"warning proofStackUnderflow at [27, 38): \\BinaryInfC needs 2 premises; only 1 available"}},
        {"no premises", "\\begin{prooftree}\\UnaryInfC{C}\\end{prooftree}", {"(prooftree (infer cmd=\"\\\\UnaryInfC\""},
         {"warning proofStackUnderflow at [17, 27): \\UnaryInfC needs 1 premises; none are available"}},
        {"two roots", "\\begin{prooftree}\\AxiomC{A}\\AxiomC{B}\\end{prooftree}", {"(prooftree " + a + " (infer"}, {}},
        {"centred formula", "\\begin{prooftree}\\Axiom$x \\fCenter y$\\end{prooftree}",
         {"(infer cmd=\"\\\\Axiom\" before:(row " + sym("x") + ") (row " + sym("y") + "))"}, {}},
        {"stray material", "\\begin{prooftree}\\AxiomC{A} x \\UnaryInfC{B}\\end{prooftree}", {"(infer cmd=\"\\\\UnaryInfC\""},
         {"warning unexpectedInProof at [28, 29): Only bussproofs commands belong in a prooftree"}},
        {"typed at the end", "\\begin{prooftree}\\AxiomC{A}\\Una", {"(prooftree incomplete " + a + ")"}, {}},
        {"empty", "\\begin{prooftree}\\end{prooftree}", {"(row (prooftree))"}, {}},
    });
    // \doubleLine and \LeftLabel wait past the axiom for the next inference, B, and are then used
    // up, so C is back to a single line without a label. Of the two root commands, the later one
    // wins.
    const ParseResult r = parseLatex("\\begin{prooftree}\\doubleLine\\LeftLabel{r}\\AxiomC{A}\\UnaryInfC{B}"
                                     "\\UnaryInfC{C}\\rootAtBottom\\rootAtTop\\end{prooftree}");
    const ProofTreeNode* tree = r.root()->nodes().first()->as<ProofTreeNode>();
    ASSERT_TRUE(tree);
    EXPECT_TRUE(tree->rootAtTop());
    // The root is the last conclusion, C, and B is reached as its only premise.
    ASSERT_EQ(tree->steps().size(), 1);
    const ProofStep& c = tree->steps().first();
    EXPECT_EQ(c.rule, ProofRule::single);
    ASSERT_EQ(c.premises.size(), 1);
    EXPECT_EQ(c.premises.first().rule, ProofRule::double_);
    EXPECT_TRUE(c.premises.first().leftLabel);
    EXPECT_FALSE(c.leftLabel);
}
