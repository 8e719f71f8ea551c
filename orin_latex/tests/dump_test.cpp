/*
 * Builds syntax tree nodes by hand and pins the exact text they print, so a change in attribute
 * order, escaping or omitted defaults shows up as a string mismatch. Small node classes are
 * covered by tables of node and expected text, while arrays, diagrams and proof trees are filled
 * in as plain structs first and then handed to a node. Slots and children are checked beside the
 * text, because they show which parts a node exposes to a walk. The last tests stress very deep
 * trees, trees passed between threads and subtrees with several owners. The tests share one leaf
 * node that none of them modifies, so they can run in any order.
 */
#include "orin_latex/src/ast/structure_nodes.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

using namespace orin;

namespace {

// Spans do not appear in the expected dumps, so one dummy value serves nearly every node. It has
// to stay above x, whose initialiser reads it: globals in one source file are initialised in the
// order they are written.
const SourceSpan kSpan(0, 1);

// The defaults give the shortest form, text and atom alone; cmd and variant show up in the dump
// when they are set.
NodePtr symbolNode(const QString& text, AtomType atom = AtomType::ord, OptText cmd = std::nullopt, bool variant = false)
{
    return makeNode<SymbolNode>(kSpan, text, atom, std::move(cmd), variant);
}

RowPtr rowNode(NodeList nodes = {}, bool braced = false) { return makeNode<RowNode>(kSpan, std::move(nodes), braced); }

// Decodes UTF-8 explicitly because many literals hold symbols such as ∑ or ⏞, which a Latin-1
// conversion would split into several wrong characters.
QString q(const char* utf8) { return QString::fromUtf8(utf8); }

// This one leaf becomes a child of many trees, and sometimes fills two slots of the same parent,
// as in the binomial case. That works because parents share ownership of their children and do not
// take them over.
const NodePtr x = symbolNode(QStringLiteral("x"));
// The dump of x, kept as a constant for the thread test, which assembles its expected strings from
// pieces.
const QString X = QStringLiteral("(sym text=\"x\" atom=\"ord\")");

// Reads slots rather than children, so a slot that holds no node is still listed. The proof tree
// test relies on this to see s0left on an axiom that has no left label.
QStringList slotNames(const MathNode& node)
{
    QStringList names;
    for (const auto& s : node.slots())
        names << s.name;
    return names;
}

// One table row: the name labels a failure message, and dump holds raw UTF-8 bytes that go through
// q() just before the comparison.
struct Golden {
    const char* name;
    NodePtr node;
    const char* dump;
};

}  // namespace

// Strings are printed in quotes with backslash and quote escaped, while newline and tab pass
// through unchanged. For example the command \" has two characters and is expected as four, \\\",
// which takes eight characters in the C++ literal. Count the two layers of escaping separately
// when adding a case.
TEST(NodeDump, InlineClasses)
{
    const LatexColor red = LatexColor::fromRgb(255, 0, 0);
    const LatexColor blue = LatexColor::fromRgb(0, 0, 255);
    // Also used negated in the rule case. Whole dimensions print without a fraction, 2pt, whereas
    // plain factors and skews keep it, 1.0.
    const Dimension pt2(2, LengthUnit::pt);
    // The symbol carries its own command and the operator around it is given the same one, so \sum
    // is expected twice in the operator dump.
    const auto sumSym = symbolNode(q("∑"), AtomType::op, q("\\sum"));
    // Optional parts left at their default are omitted, not printed as empty: the factors 0.5, 0,
    // -1 of the raise case yield just height=0.5 and width=-1.0. An empty row is different from a
    // null child, so the arrow case prints below:(row) while a null sub or sup leaves no trace.
    // Notation names come from an unordered set, so the expected text has them sorted, box before
    // updiagonalstrike; without a fixed order the dump could differ between runs.
    const Golden cases[] = {
        {"empty row", rowNode(), "(row)"},
        {"braced empty row", rowNode({}, true), "(row braced)"},
        {"incomplete row", makeNode<RowNode>(kSpan, NodeList{x}, true, true),
         "(row braced incomplete (sym text=\"x\" atom=\"ord\"))"},
        {"typed symbol", x, "(sym text=\"x\" atom=\"ord\")"},
        {"variant symbol", symbolNode(q("Γ"), AtomType::ord, q("\\varGamma"), true),
         "(sym text=\"Γ\" atom=\"ord\" cmd=\"\\\\varGamma\" variant)"},
        {"quote in command", symbolNode(q("¨"), AtomType::ord, q("\\\"")), "(sym text=\"¨\" atom=\"ord\" cmd=\"\\\\\\\"\")"},
        {"control characters unescaped", makeNode<TextNode>(kSpan, q("a\nb\t")), "(text text=\"a\nb\t\")"},
        {"verb", makeNode<VerbNode>(kSpan, q("a\\b"), true), "(verb text=\"a\\\\b\" starred)"},
        {"graphics", makeNode<GraphicsNode>(kSpan, q("pic.png"), Dimension(2, LengthUnit::cm), std::nullopt,
                                            Dimension(1, LengthUnit::inch), q("A")),
         "(graphics src=\"pic.png\" width=2cm totalheight=1in alt=\"A\")"},
        {"error with empty raw", makeNode<ErrorNode>(kSpan, DiagnosticCode::missingArgument),
         "(error code=\"missingArgument\" raw=\"\")"},
        {"incomplete empty", makeNode<IncompleteNode>(kSpan), "(incomplete)"},
        {"incomplete partial", makeNode<IncompleteNode>(kSpan, q("fra")), "(incomplete partial=\"fra\")"},
        {"fixed space", makeNode<SpaceNode>(kSpan, Dimension(1, LengthUnit::em), SpaceKind::fixed, q("\\quad")),
         "(space width=1em cmd=\"\\\\quad\")"},
        {"interword space", makeNode<SpaceNode>(kSpan, std::nullopt, SpaceKind::interword, q("\\ ")),
         "(space kind=\"interword\" cmd=\"\\\\ \")"},
        {"rule", makeNode<RuleNode>(kSpan, Dimension(1, LengthUnit::pt), Dimension(0.5, LengthUnit::ex), -pt2),
         "(rule width=1pt height=0.5ex shift=-2pt)"},
        {"fraction", makeNode<FracNode>(kSpan, rowNode({symbolNode(q("a"))}), rowNode({symbolNode(q("b"))})),
         "(frac num:(row (sym text=\"a\" atom=\"ord\")) den:(row (sym text=\"b\" atom=\"ord\")))"},
        {"binomial", makeNode<FracNode>(kSpan, x, x, false, std::nullopt, q("("), q(")"), MathStyle::display),
         "(frac nobar left=\"(\" right=\")\" style=\"display\" num:(sym text=\"x\" atom=\"ord\") "
         "den:(sym text=\"x\" atom=\"ord\"))"},
        {"continued fraction",
         makeNode<FracNode>(kSpan, x, x, true, Dimension(0.4, LengthUnit::pt), std::nullopt, std::nullopt,
                            std::nullopt, true, q("l")),
         "(frac bar=0.4pt continued align=\"l\" num:(sym text=\"x\" atom=\"ord\") den:(sym text=\"x\" atom=\"ord\"))"},
        {"scripts example", makeNode<ScriptsNode>(kSpan, x, nullptr, rowNode({symbolNode(q("2"))})),
         "(scripts base:(sym text=\"x\" atom=\"ord\") sup:(row (sym text=\"2\" atom=\"ord\")))"},
        {"nested scripts",
         makeNode<ScriptsNode>(kSpan, x, symbolNode(q("i")),
                               rowNode({makeNode<ScriptsNode>(kSpan, symbolNode(q("2")), nullptr, symbolNode(q("n")))}, true),
                               symbolNode(q("k"))),
         "(scripts presub:(sym text=\"k\" atom=\"ord\") base:(sym text=\"x\" atom=\"ord\") "
         "sub:(sym text=\"i\" atom=\"ord\") sup:(row braced (scripts base:(sym text=\"2\" atom=\"ord\") "
         "sup:(sym text=\"n\" atom=\"ord\"))))"},
        {"script without base", makeNode<ScriptsNode>(kSpan, nullptr, nullptr, x), "(scripts sup:(sym text=\"x\" atom=\"ord\"))"},
        {"root", makeNode<SqrtNode>(kSpan, x, rowNode({symbolNode(q("3"))})),
         "(sqrt index:(row (sym text=\"3\" atom=\"ord\")) body:(sym text=\"x\" atom=\"ord\"))"},
        {"operator", makeNode<OpNode>(kSpan, sumSym, true, true, LimitsMode::auto_, q("\\sum"), q("lr")),
         "(op symbol defaultLimits cmd=\"\\\\sum\" smashSides=\"lr\" (sym text=\"∑\" atom=\"op\" cmd=\"\\\\sum\"))"},
        {"named operator", makeNode<OpNode>(kSpan, rowNode({symbolNode(q("s")), symbolNode(q("i"))}), false, false, LimitsMode::limits),
         "(op limits=\"limits\" (row (sym text=\"s\" atom=\"ord\") (sym text=\"i\" atom=\"ord\")))"},
        {"left right",
         makeNode<LeftRightNode>(kSpan, q("("), q("."), rowNode({x, makeNode<MiddleNode>(kSpan, q("∣"))}), true),
         "(leftright left=\"(\" right=\".\" incomplete (row (sym text=\"x\" atom=\"ord\") (middle delim=\"∣\")))"},
        {"delimiter size", makeNode<DelimSizeNode>(kSpan, q("("), 2, AtomType::open),
         "(delimsize delim=\"(\" size=2 atom=\"open\")"},
        {"accent with skew", makeNode<AccentNode>(kSpan, x, q("^"), false, false, q("\\hat"), 0.5),
         "(accent accent=\"^\" cmd=\"\\\\hat\" skew=0.5 (sym text=\"x\" atom=\"ord\"))"},
        {"accent without skew", makeNode<AccentNode>(kSpan, x, q("~"), true, true, q("\\utilde")),
         "(accent accent=\"~\" stretchy under cmd=\"\\\\utilde\" (sym text=\"x\" atom=\"ord\"))"},
        {"whole skew keeps .0", makeNode<AccentNode>(kSpan, x, q("^"), false, false, std::nullopt, 1.0),
         "(accent accent=\"^\" skew=1.0 (sym text=\"x\" atom=\"ord\"))"},
        {"tiny skew", makeNode<AccentNode>(kSpan, x, q("^"), false, false, std::nullopt, 1e-7),
         "(accent accent=\"^\" skew=1e-7 (sym text=\"x\" atom=\"ord\"))"},
        {"huge skew", makeNode<AccentNode>(kSpan, x, q("^"), false, false, std::nullopt, 1e21),
         "(accent accent=\"^\" skew=1e+21 (sym text=\"x\" atom=\"ord\"))"},
        {"overline", makeNode<LineNode>(kSpan, x, true), "(overline (sym text=\"x\" atom=\"ord\"))"},
        {"underline", makeNode<LineNode>(kSpan, x, false), "(underline (sym text=\"x\" atom=\"ord\"))"},
        {"brace", makeNode<BraceNode>(kSpan, x, q("⏞"), true), "(brace brace=\"⏞\" over (sym text=\"x\" atom=\"ord\"))"},
        {"over under", makeNode<OverUnderNode>(kSpan, symbolNode(q("="), AtomType::rel), symbolNode(q("!")), nullptr, AtomType::rel),
         "(overunder atom=\"rel\" over:(sym text=\"!\" atom=\"ord\") base:(sym text=\"=\" atom=\"rel\"))"},
        {"under only", makeNode<OverUnderNode>(kSpan, x, nullptr, x),
         "(overunder base:(sym text=\"x\" atom=\"ord\") under:(sym text=\"x\" atom=\"ord\"))"},
        {"extensible arrow", makeNode<ExtArrowNode>(kSpan, q("\\xrightarrow"), rowNode({symbolNode(q("f"))}), rowNode()),
         "(xarrow cmd=\"\\\\xrightarrow\" above:(row (sym text=\"f\" atom=\"ord\")) below:(row))"},
        {"enclose",
         makeNode<EncloseNode>(kSpan, x, Dimension(3, LengthUnit::pt), Dimension(0.4, LengthUnit::pt),
                               QSet<QString>{q("updiagonalstrike"), q("box")}, red, blue, symbolNode(q("0")), q("\\fcolorbox")),
         "(enclose notation=\"box,updiagonalstrike\" bg=#ff0000 border=#0000ff cmd=\"\\\\fcolorbox\" pad=3pt "
         "rule=0.4pt (sym text=\"x\" atom=\"ord\") to:(sym text=\"0\" atom=\"ord\"))"},
        {"vphantom", makeNode<PhantomNode>(kSpan, x, false, true), "(phantom height (sym text=\"x\" atom=\"ord\"))"},
        {"smash top", makeNode<SmashNode>(kSpan, x, true, false), "(smash height (sym text=\"x\" atom=\"ord\"))"},
        {"lap", makeNode<LapNode>(kSpan, x, q("left")), "(lap side=\"left\" (sym text=\"x\" atom=\"ord\"))"},
        {"reflect", makeNode<ReflectNode>(kSpan, q("\\reflectbox"), x),
         "(reflect command=\"\\\\reflectbox\" (sym text=\"x\" atom=\"ord\"))"},
        {"raise", makeNode<RaiseNode>(kSpan, x, pt2), "(raise shift=2pt (sym text=\"x\" atom=\"ord\"))"},
        {"raise with factors", makeNode<RaiseNode>(kSpan, x, Dimension(-1, LengthUnit::pt), 0.5, 0, -1),
         "(raise shift=-1pt height=0.5 width=-1.0 (sym text=\"x\" atom=\"ord\"))"},
        {"vcenter", makeNode<VCenterNode>(kSpan, x), "(vcenter (sym text=\"x\" atom=\"ord\"))"},
        {"style", makeNode<StyleNode>(kSpan, MathStyle::scriptScript, rowNode()), "(style style=\"scriptScript\" (row))"},
        {"cramped keep style", makeNode<StyleNode>(kSpan, MathStyle::text, rowNode(), true, true), "(style cramped (row))"},
        {"size", makeNode<SizeNode>(kSpan, 5, rowNode()), "(size size=5 (row))"},
        {"font", makeNode<FontNode>(kSpan, q("mathbf"), rowNode({x})), "(font font=\"mathbf\" (row (sym text=\"x\" atom=\"ord\")))"},
        {"colour", makeNode<ColorNode>(kSpan, red, rowNode()), "(color color=#ff0000 (row))"},
        {"translucent colour", makeNode<ColorNode>(kSpan, LatexColor::fromRgb(255, 0, 0, 128), rowNode()),
         "(color color=#ff000080 (row))"},
        {"text group", makeNode<TextGroupNode>(kSpan, rowNode({makeNode<TextNode>(kSpan, q("if"))}), q("\\text")),
         "(textgroup cmd=\"\\\\text\" (row (text text=\"if\")))"},
        {"class", makeNode<ClassNode>(kSpan, AtomType::bin, x), "(class atom=\"bin\" (sym text=\"x\" atom=\"ord\"))"},
    };
    for (const auto& c : cases) {
        // A non-fatal check, so one wrong case does not hide the ones after it.
        EXPECT_EQ(c.node->dump(), q(c.dump)) << c.name;
        EXPECT_EQ(c.node->toString(), c.node->dump()) << c.name;
    }
}

// The with... methods return a new operator and leave the one they are called on unchanged, so the
// two calls are chained here to show that each keeps what the previous step set.
TEST(NodeDump, OperatorCopies)
{
    const auto op = makeNode<OpNode>(kSpan, symbolNode(q("∫"), AtomType::op), true, false, LimitsMode::auto_, q("\\int"));
    // The new span is passed in because the copy covers different source text from the original
    // operator; (3, 9) differs from kSpan so that a span carried over by mistake would be noticed.
    const auto limited = op->withLimits(LimitsMode::noLimits, SourceSpan(3, 9));
    EXPECT_EQ(limited->limits(), LimitsMode::noLimits);
    EXPECT_EQ(limited->span(), SourceSpan(3, 9));
    EXPECT_EQ(limited->body(), op->body());  // shared, not copied
    EXPECT_EQ(limited->cmd(), op->cmd());
    // Called on the first copy, not on op, so noLimits has to survive a second copy.
    const auto smashed = limited->withSmashedLimits(q("l"));
    EXPECT_EQ(smashed->smash(), q("l"));
    EXPECT_EQ(smashed->limits(), LimitsMode::noLimits);
    // The limits attribute appears because the mode is no longer auto_, which is printed as
    // nothing. The symbol flag and the command must have come through both copies.
    EXPECT_EQ(smashed->dump(), q("(op symbol limits=\"noLimits\" cmd=\"\\\\int\" smashSides=\"l\" (sym text=\"∫\" atom=\"op\"))"));
}

// Slots are the named positions of a node, filled or not; children are the nodes actually present,
// in the same order.
TEST(NodeSlots, ChildrenFollowSlotOrder)
{
    const auto base = symbolNode(q("b"));
    const auto sup = symbolNode(q("s"));
    const auto scripts = makeNode<ScriptsNode>(kSpan, base, nullptr, sup);
    // Five slots are expected although just base and sup are filled here. The check is fatal
    // because the next line indexes into the result.
    ASSERT_EQ(scripts->slots().size(), 5u);
    // Two slots come before the base, which matches the nested scripts dump, where presub is
    // printed ahead of base.
    EXPECT_EQ(scripts->slots()[2].name, q("base"));
    // The null subscript is skipped, so sup moves up to index 1. Code that needs to know which
    // part a child is must go through the slots.
    const NodeList kids = scripts->children();
    ASSERT_EQ(kids.size(), 2);
    EXPECT_EQ(kids[0], base);
    EXPECT_EQ(kids[1], sup);

    // A row has one slot per entry, and the same node listed twice counts twice.
    EXPECT_EQ(makeNode<RowNode>(kSpan, NodeList{x, x})->slots().size(), 2u);
    EXPECT_TRUE(makeNode<TextNode>(kSpan, q("a"))->slots().empty());
    EXPECT_EQ(scripts->nodeKind(), NodeKind::scripts);
    EXPECT_EQ(scripts->kind(), q("scripts"));
    // The cast gives the typed pointer when the class matches and null when it does not, so
    // callers can use it as a type test.
    EXPECT_NE(scripts->as<ScriptsNode>(), nullptr);
    EXPECT_EQ(scripts->as<RowNode>(), nullptr);
}

namespace {

// Sets the cells and leaves the other fields at their defaults; callers add gap, tag, label or
// lines afterwards.
ArrayRow arrayRow(NodeList cells)
{
    ArrayRow r;
    r.cells = std::move(cells);
    return r;
}

}  // namespace

// Exercises the column string, the row attributes and the closing lines in one array, since their
// relative order in the dump matters as much as their content.
TEST(NodeDump, ArrayWithRulesMultiColumnCellsAndTags)
{
    ArrayFields f;
    f.env = q("array");
    f.arrayKind = ArrayKind::array;
    // The five columns are written one after another: l, then | for the solid separator, r, the
    // spacer as @{...} around the dump of its content, and : for the dashed separator.
    f.columns = {AlignColumn{q("l")}, SeparatorColumn{LineStyle::solid}, AlignColumn{q("r")},
                 SpacerColumn{rowNode({symbolNode(q(","), AtomType::punct)})}, SeparatorColumn{LineStyle::dashed}};
    f.left = q("(");
    f.right = q(")");
    f.stretch = 1.5;
    f.colsep = Dimension(5, LengthUnit::pt);

    // A cell that spans two columns is still one entry in the row, so it takes the single slot
    // r0c1.
    ArrayRow r0 = arrayRow({x, makeNode<MultiColumnNode>(kSpan, 2, ColumnList{AlignColumn{q("c")}}, symbolNode(q("y")))});
    // A default line prints as hline, placed before the gap at the start of the row.
    r0.linesAbove = {HLine{}};
    r0.gap = Dimension(2, LengthUnit::pt);
    r0.tag = makeNode<TagNode>(kSpan, rowNode({symbolNode(q("1"))}));
    ArrayRow r1 = arrayRow({makeNode<MultiRowNode>(kSpan, 2, symbolNode(q("z")), q("t"), Dimension(3, LengthUnit::cm))});
    r1.numbered = true;
    r1.label = q("a\"b");
    f.rows = {r0, r1};
    // Prints as cmidrule2-3: the command without its backslash, followed by the column range. The
    // weight does not show in the text.
    HLine cmid;
    cmid.weight = 0.75;
    cmid.command = q("\\cmidrule");
    cmid.firstColumn = 2;
    cmid.lastColumn = 3;
    HLine bottom;
    bottom.weight = 2;
    bottom.command = q("\\bottomrule");
    // These belong to the array and not to a row, so they are printed after the last row is
    // closed.
    f.trailingLines = {cmid, bottom};
    const auto array = makeNode<ArrayNode>(kSpan, f);

    EXPECT_EQ(array->dump(),
              q("(array env=\"array\" kind=\"array\" cols=\"l|r@{(row (sym text=\\\",\\\" atom=\\\"punct\\\"))}:\" "
                "left=\"(\" right=\")\" stretch=1.5 colsep=5pt "
                "(tr hline gap=2pt (sym text=\"x\" atom=\"ord\") (multicolumn count=2 cols=\"c\" "
                "(sym text=\"y\" atom=\"ord\")) tag:(tag (row (sym text=\"1\" atom=\"ord\")))) "
                "(tr numbered label=\"a\"b\" (multirow count=2 pos=\"t\" width=\"3cm\" (sym text=\"z\" atom=\"ord\"))) "
                "cmidrule2-3 bottomrule)"));
    // The property holds the column string before quoting, with text=\",\" inside the spacer
    // written as text=",". The backslashes seen in the dump are added when the string is put
    // between quotes. std::get throws if the property holds another type.
    EXPECT_EQ(std::get<QString>(*array->props().value(q("cols"))),
              q("l|r@{(row (sym text=\",\" atom=\"punct\"))}:"));

    // r1tag is absent because the second row has no tag, unlike proof steps, which list their
    // empty slots. The extra parentheses keep the commas in the braces from being read as macro
    // argument separators.
    EXPECT_EQ(slotNames(*array), (QStringList{q("r0c0"), q("r0c1"), q("r0tag"), q("r1c0")}));
}

// Covers the attributes the previous test leaves at their defaults. No columns are set here, and
// the array then prints no cols at all.
TEST(NodeDump, ArrayEdgeForms)
{
    ArrayFields f;
    f.env = q("pmatrix");
    f.arrayKind = ArrayKind::matrix;
    ArrayRow r = arrayRow({x});
    r.gap = Dimension(2, LengthUnit::pt);
    f.rows = {r};
    f.style = MathStyle::script;
    f.incomplete = true;
    f.container = q("subequations");
    f.pos = q("t");
    f.jot = Dimension(3, LengthUnit::pt);
    EXPECT_EQ(makeNode<ArrayNode>(kSpan, f)->dump(),
              q("(array env=\"pmatrix\" kind=\"matrix\" style=\"script\" incomplete container=\"subequations\" "
                "pos=\"t\" jot=3pt (tr gap=2pt (sym text=\"x\" atom=\"ord\")))"));

    // Here an empty column list does print, as cols="", in contrast to the array above.
    EXPECT_EQ(makeNode<MultiColumnNode>(kSpan, 3, ColumnList{}, rowNode())->dump(), q("(multicolumn count=3 cols=\"\" (row))"));
    // The two nullopt arguments skip position and width, so that move is the sole optional
    // attribute in the result.
    EXPECT_EQ(makeNode<MultiRowNode>(kSpan, 2, x, std::nullopt, std::nullopt, Dimension(-1.5, LengthUnit::ex))->dump(),
              q("(multirow count=2 move=\"-1.5ex\" (sym text=\"x\" atom=\"ord\"))"));
}

TEST(NodeDump, StructureClasses)
{
    // The second label of the cd labels case is an empty row and is expected to vanish, whereas
    // the extensible arrow in the earlier table prints its empty row. The math choice case uses
    // four different letters so that swapped slots would be caught.
    const Golden cases[] = {
        {"cell colour", makeNode<CellColorNode>(kSpan, LatexColor::fromRgb(255, 0, 0), true),
         "(cellcolor color=#ff0000 row)"},
        {"tag", makeNode<TagNode>(kSpan, rowNode(), true, true), "(tag starred left (row))"},
        {"ref", makeNode<RefNode>(kSpan, q("eq:1"), true), "(ref name=\"eq:1\" eq)"},
        {"link", makeNode<LinkNode>(kSpan, q("https://example.org/?a=\"b\""), x),
         "(link url=\"https://example.org/?a=\\\"b\\\"\" (sym text=\"x\" atom=\"ord\"))"},
        {"html", makeNode<HtmlNode>(kSpan, q("class"), q("big"), x),
         "(html attr=\"class\" value=\"big\" (sym text=\"x\" atom=\"ord\"))"},
        {"newline", makeNode<LineBreakNode>(kSpan), "(newline)"},
        {"newline with gap", makeNode<LineBreakNode>(kSpan, Dimension(4, LengthUnit::pt)), "(newline gap=4pt)"},
        {"break", makeNode<BreakNode>(kSpan, -10000, q("\\linebreak")), "(break penalty=-10000 cmd=\"\\\\linebreak\")"},
        {"cd equals", makeNode<CdArrowNode>(kSpan, q("equals")), "(cdarrow dir=\"equals\")"},
        {"cd labels", makeNode<CdArrowNode>(kSpan, q("right"), rowNode({symbolNode(q("f"))}), rowNode()),
         "(cdarrow dir=\"right\" a:(row (sym text=\"f\" atom=\"ord\")))"},
        {"math choice", makeNode<MathChoiceNode>(kSpan, symbolNode(q("a")), symbolNode(q("b")), symbolNode(q("c")), symbolNode(q("d"))),
         "(mathchoice d:(sym text=\"a\" atom=\"ord\") t:(sym text=\"b\" atom=\"ord\") s:(sym text=\"c\" atom=\"ord\") "
         "ss:(sym text=\"d\" atom=\"ord\"))"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.node->dump(), q(c.dump)) << c.name;
    // Empty label rows are dropped from the children as well as from the dump, so two of them
    // leave nothing to walk.
    EXPECT_EQ(makeNode<CdArrowNode>(kSpan, q("down"), rowNode(), rowNode())->children().size(), 0);
}

// Arrow ends are written as row,column and start from 0,0 by default. Setting toColumn to 1
// therefore gives to=0,1, and setting toRow to 1 gives to=1,0.
TEST(NodeDump, TikzCdArrowsWithLabels)
{
    DiagramFields f;
    // The options are joined with a comma and a space before quoting, and the single backslash in
    // the second one is doubled in the dump.
    f.options = {q("row sep=large"), q("ampersand replacement=\\&")};
    f.rows = {NodeList{symbolNode(q("A")), symbolNode(q("B"))}, NodeList{symbolNode(q("C"))}};
    DiagramArrow first;
    first.toColumn = 1;
    first.labels = {DiagramLabel{symbolNode(q("f"))}};
    DiagramArrow second;
    second.toRow = 1;
    second.options = {q("dashed"), q("\"x\"")};
    DiagramLabel g{symbolNode(q("g"))};
    g.options = {q("swap"), q("near start")};
    // The flag itself is not printed; the word swap in the dump comes from the options list above,
    // so the two are set together.
    g.swap = true;
    DiagramLabel h{symbolNode(q("h"))};
    second.labels = {g, h};
    f.arrows = {first, second};
    const auto diagram = makeNode<DiagramNode>(kSpan, f);

    EXPECT_EQ(diagram->dump(),
              q("(tikzcd options=\"row sep=large, ampersand replacement=\\\\&\" "
                "(tr (sym text=\"A\" atom=\"ord\") (sym text=\"B\" atom=\"ord\")) (tr (sym text=\"C\" atom=\"ord\")) "
                "(arrow from=0,0 to=0,1 label:(sym text=\"f\" atom=\"ord\")) "
                "(arrow from=0,0 to=1,0 opts=\"dashed, \\\"x\\\"\" label[swap, near start]:(sym text=\"g\" atom=\"ord\") "
                "label:(sym text=\"h\" atom=\"ord\")))"));
    // The count is that of the widest row, 2 and 1 cells here.
    EXPECT_EQ(diagram->columnCount(), 2);
    // Cells come first, row by row, then the labels: a1l0 is the first label of the second arrow.
    EXPECT_EQ(slotNames(*diagram), (QStringList{q("r0c0"), q("r0c1"), q("r1c0"), q("a0l0"), q("a1l0"), q("a1l1")}));

    // The widest row sits in the middle, so taking the first or the last row would give 2 or 1 and
    // not 3.
    DiagramFields ragged;
    ragged.rows = {NodeList{x, x}, NodeList{x, x, x}, NodeList{x}};
    EXPECT_EQ(makeNode<DiagramNode>(kSpan, ragged)->columnCount(), 3);
    // With no rows there is no widest one, and the count is expected to be 0.
    EXPECT_EQ(makeNode<DiagramNode>(kSpan, DiagramFields{})->columnCount(), 0);
    EXPECT_EQ(makeNode<DiagramNode>(kSpan, DiagramFields{})->dump(), q("(tikzcd)"));
}

// A step owns its premises as nested values, and the dump prints them inside the step, ahead of
// its own labels and conclusion.
TEST(NodeDump, ProofTrees)
{
    auto label = [](const char* t) {
        return makeNode<TextGroupNode>(kSpan, rowNode({makeNode<TextNode>(kSpan, q(t))}));
    };
    ProofStep axiom;
    axiom.command = q("\\AxiomC");
    axiom.conclusion = rowNode({symbolNode(q("A"))});
    ProofStep root;
    root.command = q("\\UnaryInfC");
    root.conclusion = rowNode({symbolNode(q("B"))});
    root.premises = {axiom};
    root.leftLabel = label("L");
    root.rightLabel = label("R");
    root.before = rowNode({symbolNode(q("C"))});
    // The axiom keeps the default rule and line and so prints neither attribute, while the root
    // prints both.
    root.rule = ProofRule::double_;
    root.line = DiagramLine::dotted;
    const auto tree = makeNode<ProofTreeNode>(kSpan, QList<ProofStep>{root}, true);

    EXPECT_EQ(tree->dump(),
              q("(prooftree rootAtTop (infer cmd=\"\\\\UnaryInfC\" rule=double style=dotted "
                "(infer cmd=\"\\\\AxiomC\" (row (sym text=\"A\" atom=\"ord\"))) "
                "left:(textgroup (row (text text=\"L\"))) before:(row (sym text=\"C\" atom=\"ord\")) "
                "(row (sym text=\"B\" atom=\"ord\")) right:(textgroup (row (text text=\"R\")))))"));

    // Steps are numbered with premises before the conclusion that uses them, so the axiom is step
    // 0 and the root is step 1. Each step lists all four slots, including the three the axiom
    // leaves empty.
    EXPECT_EQ(slotNames(*tree), (QStringList{q("s0left"), q("s0before"), q("s0"), q("s0right"), q("s1left"),
                                             q("s1before"), q("s1"), q("s1right")}));
    EXPECT_EQ(tree->children().size(), 5);  // the axiom's conclusion, then the root's four parts
    // The root comes last in the sequence, so a reader going front to back meets each premise
    // before it is needed.
    EXPECT_EQ(tree->stepSequence().back()->command, q("\\UnaryInfC"));

    // A proof that breaks off can leave several unconnected steps. They are printed side by side
    // under the tree, each as a root of its own.
    ProofStep single;
    single.command = q("\\AxiomC");
    single.conclusion = x;
    EXPECT_EQ(makeNode<ProofTreeNode>(kSpan, QList<ProofStep>{single, single}, false, true)->dump(),
              q("(prooftree incomplete (infer cmd=\"\\\\AxiomC\" (sym text=\"x\" atom=\"ord\")) "
                "(infer cmd=\"\\\\AxiomC\" (sym text=\"x\" atom=\"ord\")))"));
}

TEST(NodeRecords, ColumnsAndRules)
{
    AlignColumn p{q("p"), Dimension(3, LengthUnit::cm), q("\\centering")};
    EXPECT_EQ(p.toString(), q(">{\\centering}p{3cm}"));
    EXPECT_TRUE(p.isParagraph());
    // The alignment command in front of the column decides how its lines are set, and without one
    // a paragraph column gives j for justified, as checked below.
    EXPECT_EQ(p.lineAlign(), q("c"));
    // With two alignment commands in a row, the result follows the later one.
    EXPECT_EQ((AlignColumn{q("p"), std::nullopt, q("\\raggedleft\\centering")}).lineAlign(), q("c"));
    EXPECT_EQ((AlignColumn{q("p"), std::nullopt, q("\\raggedleft")}).lineAlign(), q("r"));
    EXPECT_EQ((AlignColumn{q("p"), std::nullopt, q("\\raggedright")}).lineAlign(), q("l"));
    EXPECT_EQ((AlignColumn{q("p")}).lineAlign(), q("j"));

    // Math mode must be both opened before the cell and closed after it; spaces around the dollar
    // sign do not matter. The next check has the opening half alone and is refused.
    EXPECT_TRUE((AlignColumn{q("c"), std::nullopt, q(" $ "), q("$")}).isMathColumn());
    EXPECT_FALSE((AlignColumn{q("c"), std::nullopt, q("$")}).isMathColumn());

    // A nullopt leaves the existing code in place, so \centering stays and \hfill is added behind
    // the cell.
    const AlignColumn coded = p.withCode(std::nullopt, q("\\hfill"));
    EXPECT_EQ(coded.before, q("\\centering"));
    EXPECT_EQ(coded.after, q("\\hfill"));
    EXPECT_EQ(coded.toString(), q(">{\\centering}p{3cm}<{\\hfill}"));

    HLine dashed;
    dashed.style = LineStyle::dashed;
    HLine cline;
    // A range without a command gives cline1-2, while the line with a command in the array test
    // used the command's name.
    cline.firstColumn = 1;
    cline.lastColumn = 2;
    HLine space;
    // A line of zero weight that just adds space still reads as hline; a command is needed to
    // change the name, as with addlinespace below.
    space.weight = 0;
    space.spaceAbove = 0.5;
    HLine addspace;
    addspace.weight = 0;
    addspace.command = q("\\addlinespace");
    EXPECT_EQ(HLine{}.toString(), q("hline"));
    EXPECT_EQ(dashed.toString(), q("hdashline"));
    EXPECT_EQ(cline.toString(), q("cline1-2"));
    EXPECT_EQ(space.toString(), q("hline"));
    EXPECT_EQ(addspace.toString(), q("addlinespace"));

    // Some formatting commands are passed back unchanged, while others, and a missing command,
    // give nullopt.
    EXPECT_EQ(TagForm::keptFormat(q("\\textbf")), q("\\textbf"));
    EXPECT_EQ(TagForm::keptFormat(q("\\emph")), q("\\emph"));
    EXPECT_EQ(TagForm::keptFormat(q("\\textcolor")), std::nullopt);
    EXPECT_EQ(TagForm::keptFormat(std::nullopt), std::nullopt);
}

// Depths far past any parse limit: dump, walk and destruction must not recurse per level.
TEST(DeepTrees, DumpWalkAndDestroyWithoutRecursion)
{
    constexpr int depth = 200000;
    NodePtr node = x;
    // Even steps wrap the tree in scripts and odd steps in a braced row, so both classes are
    // tested at depth. The last step, 199999, is odd and leaves a row outermost. Both branches are
    // converted to NodePtr because the two pointer types differ.
    for (int i = 0; i < depth; ++i)
        node = (i % 2) ? NodePtr(rowNode({node}, true)) : NodePtr(makeNode<ScriptsNode>(kSpan, x, nullptr, node));
    const QString text = dumpNode(*node);
    EXPECT_TRUE(text.startsWith(q("(scripts base:") ) || text.startsWith(q("(row braced (scripts")));
    // No symbol here contains a parenthesis, so equal counts mean that every level was closed.
    EXPECT_EQ(text.count(QLatin1Char('(')), text.count(QLatin1Char(')')));

    int visited = 0;
    int deepest = 0;
    walkNodes(*node, [&](const MathNode&, int d) {
        ++visited;
        deepest = std::max(deepest, d);
        // Returning true lets the walk go on into the children, which the exact count below
        // depends on.
        return true;
    });
    // Each of the 200000 levels is one node, every scripts level adds x as its base, 100000 more,
    // and the innermost x makes 300001.
    EXPECT_EQ(visited, depth + depth / 2 + 1);
    // The root has depth 0, so the innermost x lies at exactly 200000.
    EXPECT_EQ(deepest, depth);
    // Drops the last owner of the chain, so the teardown happens here. Plain nested destructors
    // would use stack for each level and overflow it.
    node.reset();
}

// Node blocks freed on a thread join that thread's free lists (up to their cap); a list is
// emptied when its thread ends, and nodes made from reused blocks hold their own values.
TEST(DeepTrees, NodesMadeOnOneThreadAreReadAndFreedOnAnother)
{
    const auto make = [](int n) {
        std::vector<NodePtr> nodes;
        for (int i = 0; i < n; ++i) {
            // The digit changes from one entry to the next, so a block reused with a stale value
            // would give the wrong text.
            const QString digit = QString::number(i % 10);
            nodes.push_back(i % 2 ? NodePtr(rowNode({symbolNode(digit)}, true))
                                  : NodePtr(makeNode<ScriptsNode>(kSpan, x, symbolNode(digit), nullptr)));
        }
        return nodes;
    };
    const auto check = [](const std::vector<NodePtr>& nodes) {
        for (size_t i = 0; i < nodes.size(); ++i) {
            const QString digit = QString::number(i % 10);
            const QString sym = q("(sym text=\"") + digit + q("\" atom=\"ord\")");
            // A fatal assertion needs a function returning void and leaves just this lambda, so
            // the caller carries on after a mismatch.
            ASSERT_EQ(dumpNode(*nodes[i]), i % 2 ? q("(row braced ") + sym + q(")") : q("(scripts base:") + X + q(" sub:") + sym + q(")"));
        }
    };
    std::vector<NodePtr> fromWorker;
    // Joining before the vector is read orders the two threads, so no lock is needed.
    std::thread([&] { fromWorker = make(20000); }).join();
    check(fromWorker);
    fromWorker.clear();  // freed here, past this thread's cap of kept blocks

    std::vector<NodePtr> fromHere = make(20000);
    check(fromHere);
    // The reverse direction: nodes made here are freed on the new thread, which then makes more
    // and can reuse those blocks before it ends.
    std::thread([&] {
        fromHere.clear();
        check(make(5000));
    }).join();
    // Runs after that thread has ended, to show that its cleanup did not disturb the nodes made on
    // this one.
    check(make(5000));
}

// Covers the kinds of nesting that the previous depth test does not reach: cells in rows, steps in
// steps and nodes held by column specifications.
TEST(DeepTrees, NestedArraysProofStepsAndSpacers)
{
    constexpr int depth = 100000;
    NodePtr cell = x;
    for (int i = 0; i < depth; ++i) {
        ArrayFields f;
        f.env = q("matrix");
        f.arrayKind = ArrayKind::matrix;
        f.rows = {arrayRow({cell})};
        cell = makeNode<ArrayNode>(kSpan, f);
    }
    EXPECT_EQ(dumpNode(*cell).count(q("(array")), depth);
    cell.reset();

    ProofStep step;
    step.command = q("\\AxiomC");
    step.conclusion = x;
    for (int i = 0; i < depth; ++i) {
        ProofStep next;
        next.command = q("\\UnaryInfC");
        next.conclusion = x;
        // Each new step takes the whole chain built so far as its single premise, so the axiom
        // ends up innermost.
        next.premises = {std::move(step)};
        step = std::move(next);
    }
    {
        const auto tree = makeNode<ProofTreeNode>(kSpan, QList<ProofStep>{step});
        // One inference for each round of the loop plus the axiom at the bottom gives 100001.
        EXPECT_EQ(tree->dump().count(q("(infer")), depth + 1);
        EXPECT_EQ(tree->stepSequence().size(), size_t(depth + 1));
    }
    step = ProofStep();  // a deep chain of steps outside any node is dropped iteratively too

    // Spacer columns whose content holds arrays with spacer columns: each level quotes the
    // one inside it again, so only a few levels make sense.
    RowPtr content = rowNode({x});
    // Each level puts the dump of the one inside between quotes, which turns n backslashes before
    // a quote into 2n + 1. The quotes around x pass through three levels and go from 0 to 1, 3 and
    // 7. The kind is left unset and prints as array, its default.
    for (int i = 0; i < 3; ++i) {
        ArrayFields f;
        f.env = q("array");
        f.columns = {SpacerColumn{content}};
        content = rowNode({makeNode<ArrayNode>(kSpan, f)});
    }
    EXPECT_EQ(dumpNode(*content),
              q(
                "(row (array env=\"array\" kind=\"array\" cols=\"@{(row (array env=\\\"array\\\" kind=\\\"array\\\" "
                "cols=\\\"@{(row (array env=\\\\\\\"array\\\\\\\" kind=\\\\\\\"array\\\\\\\" cols=\\\\\\\"@{(row "
                "(sym text=\\\\\\\\\\\\\\\"x\\\\\\\\\\\\\\\" atom=\\\\\\\\\\\\\\\"ord\\\\\\\\\\\\\\\"))}\\\\\\\"))}\\\"))}\"))"));
}

// Tearing down a parent must not empty a child that someone else still holds. The row has three
// owners at first: the local variable, the colour node and the font node.
TEST(DeepTrees, SharedSubtreesSurviveTheirParents)
{
    const auto shared = rowNode({x, x});
    auto a = makeNode<ColorNode>(kSpan, LatexColor(), shared);
    {
        auto b = makeNode<FontNode>(kSpan, q("mathrm"), shared);
    }
    // The font node is gone by now; had its teardown cleared the row, the count would be 0.
    EXPECT_EQ(a->body()->as<RowNode>()->nodes().size(), 2);
    // A new row over the same entries, so after the colour node is released it shows that the
    // leaves themselves are intact too.
    const auto copy = makeNode<RowNode>(kSpan, shared->nodes());
    a.reset();
    EXPECT_EQ(copy->nodes().size(), 2);
    EXPECT_EQ(copy->dump(), q("(row (sym text=\"x\" atom=\"ord\") (sym text=\"x\" atom=\"ord\"))"));
}
