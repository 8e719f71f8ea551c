// tikz-cd diagrams through parseLatex: the grid, the arrow commands and the resolved arrows.
#include "orin_latex/tests/parse_cases.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orin;
using namespace orin::parse_cases;

namespace {

// A parse whose first top-level node is a diagram.
struct Diagram {
    // node points into the tree reached through this result, so a Diagram has to stay alive for as
    // long as its node, arrows or labels are being read.
    ParseResult result;
    // Stays null when the formula has no diagram at the top level, which is why the tests assert
    // node before they use it.
    const DiagramNode* node = nullptr;

    // Casts the top-level nodes in turn and stops at the first diagram. A failed cast writes null
    // into node, so a formula without a diagram leaves node null rather than pointing at some
    // other kind of node.
    explicit Diagram(const QString& formula, const ParseOptions& options = {})
        : result(parseLatex(formula, options))
    {
        for (const NodePtr& n : result.root()->nodes()) {
            if ((node = n->as<DiagramNode>()))
                return;
        }
    }
    // Dereferences node without a check and asks at() for the entry, so both a found diagram and
    // an index below arrows().size() are preconditions. Tests that count arrows do so before
    // calling this.
    const DiagramArrow& arrow(int i = 0) const { return node->arrows().at(i); }
    // Turns the diagnostics into text so that a failing expectation can print them.
    QStringList diagnostics() const
    {
        QStringList out;
        for (const Diagnostic& d : result.diagnostics())
            out << d.toString();
        return out;
    }
};

// Puts the arrow command into cell (0,0) of a two by two grid. From there r means (0,1), d means
// (1,0) and rd means (1,1), which is what the expected targets below are counted from.
QString inDiagram(const QString& arrow) { return "\\begin{tikzcd} A " + arrow + " & B \\\\ C & D \\end{tikzcd}"; }

}  // namespace

// Each case gives a name, the input, pieces to find in the dump and the expected diagnostics, with
// parse options as an optional last field. The pieces are fragments, so an unclosed one such as
// "(tikzcd incomplete" is enough to pin the flag without fixing the rest of the tree.
TEST(Tikzcd, GridAndArrowDump)
{
    check({
        {"one arrow", "\\begin{tikzcd} A \\arrow[r, \"f\"] & B \\end{tikzcd}",
         {"(tikzcd (tr (row (sym text=\"A\" atom=\"ord\")) (row (sym text=\"B\" atom=\"ord\"))) "
          "(arrow from=0,0 to=0,1 label:(row (sym text=\"f\" atom=\"ord\"))))"},
         {}},
        {"rows and a target below", "\\begin{tikzcd} A \\arrow[rd, \"g\"'] & B \\\\ C & D \\end{tikzcd}",
         {"(tr (row (sym text=\"C\" atom=\"ord\")) (row (sym text=\"D\" atom=\"ord\")))",
          "(arrow from=0,0 to=1,1 label[']:(row (sym text=\"g\" atom=\"ord\")))"},
         {}},
        {"unknown options are kept", "\\begin{tikzcd} A \\arrow[r, foo, foo=bar] & B \\end{tikzcd}",
         {"(arrow from=0,0 to=0,1 opts=\"foo, foo=bar\")"}, {}},
        {"comma inside a quoted label", "\\begin{tikzcd} A \\arrow[r, \"a, b\"] & B \\end{tikzcd}",
         {"label:(row (sym text=\"a\" atom=\"ord\") (sym text=\",\" atom=\"punct\") (sym text=\"b\" atom=\"ord\"))"},
         {}},
        {"diagram options", "\\begin{tikzcd}[row sep=large, foo] A \\end{tikzcd}",
         {"(tikzcd options=\"row sep=large, foo\" (tr"}, {}},
        {"trailing empty row dropped", "\\begin{tikzcd} A & B \\\\ \\end{tikzcd}",
         {"(tikzcd (tr (row (sym text=\"A\" atom=\"ord\")) (row (sym text=\"B\" atom=\"ord\"))))"}, {}},
        {"trailing row kept for its arrow", "\\begin{tikzcd} A \\\\ \\arrow[u] \\end{tikzcd}",
         {"(tr (row)) (arrow from=1,0 to=0,0))"}, {}},
        {"unterminated", "\\begin{tikzcd} A & B", {"(tikzcd incomplete (tr"}, {}},
        {"unterminated, no partial input", "\\begin{tikzcd} A & B", {"(tikzcd incomplete"},
         {"error unexpectedEnd at [20, 20): Unexpected end of input: expected \\end{tikzcd}"}, noPartial()},
        {"other end", "\\begin{tikzcd} A \\end{CD}", {"(tikzcd (tr"},
         {"error mismatchedEnvironment at [17, 21): \\begin{tikzcd} ended by \\end{CD}"}},
        {"end name cut off", "\\begin{tikzcd} A \\end{tik", {"(tikzcd incomplete"}, {}},
        {"arrows undefined after the diagram", "\\begin{tikzcd} A \\end{tikzcd}\\arrow x", {},
         {"error undefinedControlSequence at [29, 35): Undefined control sequence: \\arrow (did you mean \\uparrow?)"}},
        {"ampersand replacement", "\\begin{tikzcd}[ampersand replacement=\\&] A \\& B & C \\end{tikzcd}",
         {"(tr (row (sym text=\"A\" atom=\"ord\")) (row (sym text=\"B\" atom=\"ord\")) (row (sym text=\"C\" atom=\"ord\")))"},
         {}},
    });
}

// In \rar the direction is part of the command name, so its single braced argument is the label,
// while \arrow{r}{f} needs one group for each.
TEST(Tikzcd, ArrowCommandForms)
{
    // Every form gives one arrow to (0,1) labelled f, \arrow[swap]{r}{f} swapped.
    const struct {
        const char* arrow;
        // Expected swap flag of the label. An option in front of the groups, as in
        // \arrow[swap]{r}{f}, has to reach the label that is read after it.
        bool swapped;
    } forms[] = {
        {"\\arrow[r, \"f\"]", false}, {"\\ar[r, \"f\"]", false}, {"\\arrow{r}{f}", false},
        {"\\rar{f}", false},          {"\\arrow[swap]{r}{f}", true}, {"\\rar[bend left]{f}", false},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.arrow);
        const Diagram d(inDiagram(QString::fromUtf8(form.arrow)));
        ASSERT_TRUE(d.node);
        // Fatal on purpose: arrow() below reads entry 0, which must exist.
        ASSERT_EQ(d.node->arrows().size(), 1);
        const DiagramArrow& a = d.arrow();
        EXPECT_EQ(std::tuple(a.fromRow, a.fromColumn, a.toRow, a.toColumn), std::tuple(0, 0, 0, 1));
        ASSERT_EQ(a.labels.size(), 1);
        // The label is parsed as math into a row of its own, so f arrives as a symbol node and not
        // as plain text.
        EXPECT_EQ(a.labels[0].node->dump(), "(row (sym text=\"f\" atom=\"ord\"))");
        EXPECT_EQ(a.labels[0].swap, form.swapped);
        EXPECT_TRUE(d.diagnostics().isEmpty()) << d.diagnostics().join(u'\n').toStdString();
    }
    // The name \dlar carries two steps. A stands after the first &, in cell (0,1); one down and
    // one left leads to (1,0).
    const Diagram dlar("\\begin{tikzcd} & A \\dlar \\\\ B \\end{tikzcd}");
    EXPECT_EQ(std::tuple(dlar.arrow().toRow, dlar.arrow().toColumn), std::tuple(1, 0));
    // The span runs from the command to the end of its last argument.
    const Diagram spanned("\\begin{tikzcd} A \\arrow{r}{f} & B \\end{tikzcd}");
    // "\begin{tikzcd} A " takes 17 characters and \arrow{r}{f} takes 12, so the span ends at 29,
    // before the space that follows.
    EXPECT_EQ(spanned.arrow().span, SourceSpan(17, 29));
}

// Each case lists just the fields its options change. The expected arrow starts from the defaults
// with target (0,1), and the case's function then edits it, so a field touched by mistake shows up
// as a difference from the default.
TEST(Tikzcd, ArrowOptions)
{
    using T = DiagramTip;
    const auto defaults = [] { return DiagramArrow{}; };
    // A bend is positive to the left and negative to the right, with 30 when no angle is given. A
    // plain shift is 0.56ex and a bare number multiplies it, so shift right=2 gives -1.12ex.
    // Values that are not finite numbers are ignored and leave the earlier setting: bend left=45
    // followed by -Infinity stays 45, and 1e400, too large for a double, counts as not finite.
    const struct {
        const char* options;
        // Edits the default arrow in place. Named cells count from 1 while the fields count from
        // 0, so to=2-3 is row 1, column 2, and a column of 0 becomes -1. Letters count from the
        // source: with from=d the arrow starts at (1,0), and r then leads to (1,1). An unreadable
        // from=x leaves the source where the command stands.
        std::function<void(DiagramArrow&)> expected;
    } cases[] = {
        {"r", [](DiagramArrow&) {}},
        {"r, Rightarrow", [](DiagramArrow& a) { a.doubleLine = true; }},
        {"r, =>", [](DiagramArrow& a) { a.doubleLine = true; }},
        {"r, <-", [](DiagramArrow& a) { a.tail = T::arrow, a.head = T::none; }},
        {"r, equal", [](DiagramArrow& a) { a.tail = T::none, a.head = T::none, a.doubleLine = true; }},
        {"r, |->", [](DiagramArrow& a) { a.tail = T::bar; }},
        {"r, hook, two heads", [](DiagramArrow& a) { a.tail = T::hook, a.head = T::twoHeads; }},
        {"r, hook'", [](DiagramArrow& a) { a.tail = T::hookOpposite; }},
        {"r, dashrightarrow", [](DiagramArrow& a) { a.line = DiagramLine::dashed; }},
        {"r, dashed, red", [](DiagramArrow& a) { a.line = DiagramLine::dashed, a.color = LatexColor(0xFFFF0000u); }},
        {"r, color=Blue", [](DiagramArrow& a) { a.color = LatexColor(0xFF0000FFu); }},
        {"r, draw=red", [](DiagramArrow& a) { a.color = LatexColor(0xFFFF0000u); }},
        {"r, draw=none", [](DiagramArrow& a) { a.draw = false; }},
        {"r, crossing over, densely dotted", [](DiagramArrow& a) { a.crossingOver = true, a.line = DiagramLine::dotted; }},
        {"rr, bend left", [](DiagramArrow& a) { a.bend = 30, a.toColumn = 2; }},
        {"r, bend right=45", [](DiagramArrow& a) { a.bend = -45; }},
        {"r, bend left=x", [](DiagramArrow&) {}},
        {"r, shift left", [](DiagramArrow& a) { a.shift = Dimension(0.56, LengthUnit::ex); }},
        {"r, shift right=2", [](DiagramArrow& a) { a.shift = Dimension(-1.12, LengthUnit::ex); }},
        {"r, shift left=3pt", [](DiagramArrow& a) { a.shift = Dimension(3, LengthUnit::pt); }},
        {"r, shift left=wide", [](DiagramArrow&) {}},
        {"r, bend left=NaN", [](DiagramArrow&) {}},
        {"r, bend right=Infinity", [](DiagramArrow&) {}},
        {"r, bend left=45, bend left=-Infinity", [](DiagramArrow& a) { a.bend = 45; }},
        {"r, bend left=1e400", [](DiagramArrow&) {}},
        {"r, shift left=NaN", [](DiagramArrow&) {}},
        {"r, shift right=Infinity", [](DiagramArrow&) {}},
        {"r, shift left=3pt, shift left=1e400pt", [](DiagramArrow& a) { a.shift = Dimension(3, LengthUnit::pt); }},
        {"to=2-3", [](DiagramArrow& a) { a.toRow = 1, a.toColumn = 2; }},
        {"from=2-2, to=1-1", [](DiagramArrow& a) { a.fromRow = 1, a.fromColumn = 1, a.toRow = 0, a.toColumn = 0; }},
        {"from=d, r", [](DiagramArrow& a) { a.fromRow = 1, a.toRow = 1, a.toColumn = 1; }},
        {"to=rd, from=x", [](DiagramArrow& a) { a.toRow = 1, a.toColumn = 1; }},
        {"to=99999999999999999999-0", [](DiagramArrow& a) { a.toRow = INT_MAX, a.toColumn = -1; }},
        {"r, no head, maps to", [](DiagramArrow& a) { a.head = T::none, a.tail = T::bar; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const Diagram d(inDiagram(QStringLiteral("\\arrow[%1]").arg(QString::fromUtf8(c.options))));
        ASSERT_TRUE(d.node);
        DiagramArrow want = defaults();
        // The r in most cases means column 1. This has to come before the case's function, which
        // overwrites the target for rr, to= and from=.
        want.toColumn = 1;
        c.expected(want);
        const DiagramArrow& a = d.arrow();
        EXPECT_EQ(std::tuple(a.fromRow, a.fromColumn, a.toRow, a.toColumn),
                  std::tuple(want.fromRow, want.fromColumn, want.toRow, want.toColumn));
        EXPECT_EQ(a.head, want.head);
        EXPECT_EQ(a.tail, want.tail);
        EXPECT_EQ(a.doubleLine, want.doubleLine);
        EXPECT_EQ(a.line, want.line);
        EXPECT_EQ(a.draw, want.draw);
        EXPECT_DOUBLE_EQ(a.bend, want.bend);
        // Fatal because the values are read next; both sides must agree on whether there is a
        // shift at all.
        ASSERT_EQ(a.shift.has_value(), want.shift.has_value());
        if (a.shift) {
            // The shift may come from a multiplication, such as 2 times 0.56, so a tiny rounding
            // difference is allowed.
            EXPECT_NEAR(a.shift->value, want.shift->value, 1e-12);
            EXPECT_EQ(a.shift->unit, want.shift->unit);
        }
        EXPECT_EQ(a.crossingOver, want.crossingOver);
        EXPECT_EQ(a.color, want.color);
    }
    // The diagram's "arrows" pieces come first, so the arrow's own options win.
    const Diagram styled("\\begin{tikzcd}[arrows={dashed, red}] A \\arrow[r, solid] & B \\end{tikzcd}");
    EXPECT_EQ(styled.arrow().line, DiagramLine::solid);
    EXPECT_EQ(styled.arrow().color, LatexColor(0xFFFF0000u));
    // The arrow's option list holds what was written on the arrow itself. The inherited dashed and
    // red take effect but are not copied into it, and the direction r is not listed either.
    EXPECT_TRUE(styled.arrow().options == QStringList{"solid"});
}

// Options before or between the quoted labels act on the arrow and set defaults for its labels;
// those written straight after a label act on that label alone.
TEST(Tikzcd, LabelOptions)
{
    using P = DiagramLabelPlacement;
    // Swapping toggles: the quote mark and the word swap after one label cancel out and give
    // false. Positions run from 0 at the start to 1 at the end and are clamped, so 1.7 becomes 1
    // and -2 becomes 0, while NaN ends up at 1. In the last case the arrow's near end is only a
    // default, and the label's own midway brings it back to 0.5.
    const struct {
        const char* options;
        bool swap;
        double position;
        P placement;
    } cases[] = {
        {"r, \"f\"", false, 0.5, P::auto_},
        {"r, \"f\"'", true, 0.5, P::auto_},
        {"r, \"f\"' swap", false, 0.5, P::auto_},
        {"r, swap, \"f\"", true, 0.5, P::auto_},
        {"r, \"f\" description", false, 0.5, P::description},
        {"r, \"f\" {pos=0.3}", false, 0.3, P::auto_},
        {"r, \"f\" near start", false, 0.25, P::auto_},
        {"r, \"f\" {pos=1.7}", false, 1, P::auto_},
        {"r, \"f\" {pos=-2}", false, 0, P::auto_},
        {"r, \"f\" {pos=NaN}", false, 1, P::auto_},
        {"r, \"f\" below", false, 0.5, P::below},
        {"r, phantom, \"f\"", false, 0.5, P::center},
        {"r, near end, \"f\" midway", false, 0.5, P::auto_},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const Diagram d(inDiagram(QStringLiteral("\\arrow[%1]").arg(QString::fromUtf8(c.options))));
        ASSERT_TRUE(d.node);
        ASSERT_EQ(d.arrow().labels.size(), 1);
        const DiagramLabel& l = d.arrow().labels[0];
        EXPECT_EQ(l.swap, c.swap);
        EXPECT_DOUBLE_EQ(l.position, c.position);
        EXPECT_EQ(l.placement, c.placement);
    }
    // The arrow's swap reaches both labels, whereas red is written after "g" and is recorded as
    // that label's own color and option.
    const Diagram two(inDiagram("\\arrow[r, swap, \"f\", \"g\" red]"));
    ASSERT_EQ(two.arrow().labels.size(), 2);
    EXPECT_TRUE(two.arrow().labels[0].swap && two.arrow().labels[1].swap);
    EXPECT_EQ(two.arrow().labels[1].color, LatexColor(0xFFFF0000u));
    EXPECT_TRUE(two.arrow().labels[1].options == QStringList{"red"});
    const Diagram phantom(inDiagram("\\arrow[r, phantom, \"\\cong\"]"));
    // A phantom arrow draws no line but still keeps its label, which is parsed like any other.
    EXPECT_FALSE(phantom.arrow().draw);
    // The dump escapes backslashes, so the command name \cong appears in it with two, which takes
    // four in this literal.
    EXPECT_EQ(phantom.arrow().labels[0].node->dump(), "(row (sym text=\"\u2245\" atom=\"rel\" cmd=\"\\\\cong\"))");
}

// A named size means different lengths for rows and columns: sep=large sets 2.7em between rows and
// 3.6em between columns.
TEST(Tikzcd, Separations)
{
    const struct {
        const char* options;
        // Empty means that the options set no usable separation. A number without a unit, as in
        // row sep=2, is one such case.
        std::optional<Dimension> rowSep, columnSep;
        // True when the distance is measured between cell origins. The braces around {1cm,between
        // origins} keep its comma from splitting the option list.
        bool columnOrigins;
    } cases[] = {
        {"row sep=large", Dimension(2.7, LengthUnit::em), std::nullopt, false},
        {"column sep={1cm,between origins}", std::nullopt, Dimension(1, LengthUnit::cm), true},
        {"row sep=2", std::nullopt, std::nullopt, false},
        {"sep=large", Dimension(2.7, LengthUnit::em), Dimension(3.6, LengthUnit::em), false},
        {"sep=tiny, column sep=3pt", Dimension(0.45, LengthUnit::em), Dimension(3, LengthUnit::pt), false},
    };
    // Options apply from left to right, so in "sep=tiny, column sep=3pt" the rows keep the tiny
    // 0.45em and the columns end at 3pt.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const Diagram d(QStringLiteral("\\begin{tikzcd}[%1] A \\end{tikzcd}").arg(QString::fromUtf8(c.options)));
        ASSERT_TRUE(d.node);
        EXPECT_EQ(d.node->rowSep(), c.rowSep);
        EXPECT_EQ(d.node->columnSep(), c.columnSep);
        EXPECT_EQ(d.node->columnSepBetweenOrigins(), c.columnOrigins);
    }
}

TEST(Tikzcd, KeptArrowCommandRecordsNothingAfterItsDiagram)
{
    // A \let copy outlives the diagram's group; using it later must not touch the old diagram.
    const Diagram d("\\begin{tikzcd} A \\global\\let\\kept\\arrow \\end{tikzcd} \\kept[r]{f} x");
    ASSERT_TRUE(d.node);
    EXPECT_TRUE(d.node->arrows().isEmpty());
    // Parsing must also carry on after the stray command, so the x behind it still reaches the
    // tree.
    EXPECT_TRUE(d.result.root()->dump().contains("(sym text=\"x\" atom=\"ord\")"));
}

TEST(Tikzcd, NestedDiagramKeepsItsOwnArrows)
{
    // The inner \arrow[d] is read while the outer diagram is still open, and \arrow[r] after the
    // inner one has closed. Each must be recorded in the diagram it was written in, so the outer
    // list has to be back in use once the inner diagram ends.
    const Diagram d("\\begin{tikzcd} \\begin{tikzcd} X \\arrow[d] \\end{tikzcd} \\arrow[r] & B \\end{tikzcd}");
    ASSERT_TRUE(d.node);
    ASSERT_EQ(d.node->arrows().size(), 1);
    EXPECT_EQ(d.arrow().toColumn, 1);
    // The inner diagram is the first node in the row of the outer cell (0,0).
    const DiagramNode* inner = d.node->rows()[0][0]->as<RowNode>()->nodes()[0]->as<DiagramNode>();
    ASSERT_TRUE(inner);
    ASSERT_EQ(inner->arrows().size(), 1);
    // The inner grid has a single row, yet the target row is 1: a target is stored as written and
    // is not cut to the grid.
    EXPECT_EQ(inner->arrows()[0].toRow, 1);
}
