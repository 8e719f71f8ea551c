// Hostile formulas through every stage of the engine and its view, on a thread with a
// 256 KiB stack: parsed (tree, dump, speech, ids), laid out with the fixed shaper and with
// the view's own, selected and hit-tested, shown by the view (typeset box painted, spoken,
// selected and copied; the element with its error box) and freed. Each ends with its limit's
// diagnostic or a bounded result; a recursion that input drives shows here as a crash.
#include "orin_latex_view/src/math_cache.h"
#include "orin_latex_view/src/math_view.h"
#include "orin_latex_view/src/render_math.h"

#include "boxes/box_host.h"
#include "orin_latex/orin_latex.h"
#include "orin_latex/src/layout/engine.h"
#include "orin_latex/src/layout/hit_test.h"
#include "testing/base/small_stack.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <functional>

using namespace orin;
using testing_support::runOnThread;

namespace {

QString repeated(const QString& unit, int n) { return unit.repeated(n); }

QString nested(const QString& open, const QString& inner, const QString& close, int n)
{
    return open.repeated(n) + inner + close.repeated(n);
}

// One hostile shape: its text at a given count of its repeated unit, the limits whose
// diagnostic it may end with from `limitFrom` units on (none: any bounded result will do),
// and its longest count (nestings stop at the parser's depth long before a million, and a
// million of them is dozens of megabytes).
struct Shape {
    const char* name;
    std::function<QString(int)> text;
    QList<DiagnosticCode> limits;
    int limitFrom = 0;
    int longest = 1000000;
};

const DiagnosticCode expansions = DiagnosticCode::maxExpand;
const DiagnosticCode tokens = DiagnosticCode::maxTokens;
const DiagnosticCode nesting = DiagnosticCode::maxNesting;
const DiagnosticCode nodes = DiagnosticCode::maxNodes;
constexpr int kDeep = 100000;

// Every chain of expansions (primitives, conditionals, scans and each kind of macro), every
// construct the parser nests, and every tree that grows deeper than the parser's nesting
// or wider than its node budget.
QList<Shape> shapes()
{
    auto chain = [](const char* unit, const char* tail = "") {
        return [unit, tail](int n) { return repeated(QString::fromUtf8(unit), n) + QString::fromUtf8(tail); };
    };
    auto defined = [](const char* definition, const char* unit) {
        return [definition, unit](int n) { return QString::fromUtf8(definition) + repeated(QString::fromUtf8(unit), n); };
    };
    auto wrapped = [](const char* open, const char* inner, const char* close) {
        return [open, inner, close](int n) {
            return nested(QString::fromUtf8(open), QString::fromUtf8(inner), QString::fromUtf8(close), n);
        };
    };
    return {
        // Expansion chains.
        {"\\the", chain("\\the", "\\count0"), {nesting}},
        {"\\number", chain("\\number", "1"), {nesting}},
        {"\\romannumeral", chain("\\romannumeral", "1"), {nesting}},
        {"\\csname", chain("\\csname"), {nesting}},
        {"\\expandafter", defined("\\def\\a{x}", "\\expandafter"), {nesting}},
        {"\\noexpand", chain("\\noexpand", "x")},
        {"\\ifnum", chain("\\ifnum"), {nesting}},
        {"\\ifdim", chain("\\ifdim"), {nesting}},
        {"\\ifodd", chain("\\ifodd"), {nesting}},
        {"\\ifcase", chain("\\ifcase"), {nesting}},
        {"\\if", chain("\\if"), {nesting}},
        {"\\ifcat", chain("\\ifcat"), {nesting}},
        {"\\ifcsname", chain("\\ifcsname"), {nesting}},
        {"\\unless\\ifnum", chain("\\unless\\ifnum"), {nesting}},
        {"skipped conditionals", chain("\\iffalse", "x")},
        {"number scan of a conditional", chain("\\ifnum1<\\ifnum1<"), {nesting}},
        {"dimension scan", chain("\\ifdim\\dimexpr"), {nesting}},
        // The nesting limit of a skip's size, reported as the skip's invalid size.
        {"glue scan", [](int n) { return "\\hskip" + repeated("\\glueexpr", n) + "1pt"; }, {DiagnosticCode::invalidSize}},
        {"\\numexpr parentheses", [](int n) { return "\\count0=\\numexpr" + QString(n, u'(') + "1"; }, {nesting}},
        {"\\count registers", chain("\\count", "1 x"), {nesting}},
        {"\\detokenize", chain("\\detokenize\\expandafter{\\number", "1}"), {nesting}},
        {"macro to itself", [](int) { return QStringLiteral("\\def\\a{\\a}\\a"); }, {expansions}},
        {"macro reading itself", defined("\\def\\a{\\number\\a}", "\\a"), {nesting}},
        {"delimited macro", defined("\\def\\a#1.{\\ifnum#1}", "\\a1."), {nesting}},
        {"\\let chain", defined("\\let\\a\\ifnum", "\\a"), {nesting}},
        {"macro chain", defined("\\def\\a{\\b}\\def\\b{\\c}\\def\\c{x}", "\\a"), {nodes}, 10000},
        // Expansions of nested arguments and bodies: each level reads the rest again.
        {"\\edef", wrapped("\\edef\\a{", "x", "}"), {nesting, tokens}, 0, kDeep},
        {"\\xdef", wrapped("\\xdef\\a{\\number", "1", "}"), {nesting, tokens}, 0, kDeep},
        {"\\uppercase", wrapped("\\uppercase{", "x", "}"), {nesting, tokens}, 0, kDeep},
        {"macro argument", defined("\\def\\a#1{#1}", "\\a{"), {nesting, tokens}, 0, kDeep},
        {"optional argument macro", defined("\\newcommand\\a[1][1]{\\number#1}", "\\a["), {nesting, tokens}, 0, kDeep},
        {"document command", defined("\\NewDocumentCommand\\a{m}{\\ifnum#1}", "\\a{"), {nesting, tokens}, 0, kDeep},
        // Constructs the parser nests.
        {"braces", wrapped("{", "x", "}"), {nesting}, 0, kDeep},
        {"\\frac", wrapped("\\frac{", "x", "}{y}"), {nesting}, 0, kDeep},
        {"\\sqrt", wrapped("\\sqrt{", "x", "}"), {nesting}, 0, kDeep},
        {"\\left", wrapped("\\left(", "x", "\\right)"), {nesting}, 0, kDeep},
        {"matrix", wrapped("\\begin{matrix}", "x", "\\end{matrix}"), {nesting}, 0, kDeep},
        {"\\text", wrapped("\\text{$", "x", "$}"), {nesting}, 0, kDeep},
        {"scripts", wrapped("x^{", "x", "}"), {nesting}, 0, kDeep},
        {"\\overbrace", wrapped("\\overbrace{", "x", "}"), {nesting}, 0, kDeep},
        {"\\xrightarrow", wrapped("\\xrightarrow{", "x", "}"), {nesting}, 0, kDeep},
        {"\\boxed", wrapped("\\boxed{", "x", "}"), {nesting}, 0, kDeep},
        {"\\color", wrapped("\\color{red}{", "x", "}"), {nesting}, 0, kDeep},
        {"\\parbox", wrapped("\\parbox{9em}{", "x", "}"), {nesting, tokens}, 0, kDeep},
        {"itemize", wrapped("\\begin{itemize}\\item ", "x", "\\end{itemize}"), {nesting}, 0, kDeep},
        {"tabular", wrapped("\\begin{tabular}{|p{3em}|}\\hline ", "x", "\\end{tabular}"), {nesting}, 0, kDeep},
        {"\\substack", wrapped("\\substack{", "x", "}"), {nesting}, 0, kDeep},
        {"tikz-cd label", wrapped("\\begin{tikzcd}a\\ar[r,\"", "b", "\"]&c\\end{tikzcd}"), {nodes}, 10000, kDeep},
        {"\\ce", wrapped("\\ce{(", "A", ")}"), {nesting, tokens}, 0, kDeep},
        {"\\ce parentheses", wrapped("\\ce{", "(", "A)}"), {}, 0, kDeep},
        {"\\ce groups", [](int n) { return "\\ce{" + nested("{", "A", "}", n) + "}"; }, {nesting}, 0, kDeep},
        {"switches", chain("\\rm ", "x"), {nesting}},
        // Trees deeper than the parser's nesting, and runs of nodes of every kind.
        {"double superscripts", chain("^1", "x"), {nodes}, 10000},
        {"\\limits", chain("\\limits_a^b", "\\sum"), {nodes}, 10000},
        {"primes after superscripts", chain("'^a", "x"), {nodes}, 10000},
        {"\\ooalign", [](int n) { return "\\ooalign{a" + repeated("\\cr a", n) + "}"; }, {nodes}},
        {"proof chain", [](int n) {
             return "\\begin{prooftree}\\AxiomC{A}" + repeated("\\UnaryInfC{B}", n) + "\\end{prooftree}";
         }, {nodes}},
        {"primes", [](int n) { return "x" + QString(n, u'\''); }, {nodes}, 10000},
        {"unicode superscripts", [](int n) { return "x" + QString(n, QChar(0x00B2)); }, {nodes}, 10000},
        {"unicode script runs", [](int n) { return "x" + repeated(QStringLiteral("\u00B2 "), n); }, {nodes}, 10000},
        {"items", [](int n) { return "\\begin{itemize}" + repeated("\\item x", n) + "\\end{itemize}"; }, {nodes}},
        {"cells", [](int n) { return "\\begin{matrix}" + repeated("x&", n) + "\\end{matrix}"; }, {nodes}, 10000},
        {"rules", [](int n) { return "\\begin{array}{c}" + repeated("\\hline", n) + "\\end{array}"; }, {nodes}, 10000},
        {"columns", [](int n) { return "\\begin{array}{" + QString(n, u'c') + "}x\\end{array}"; }, {nodes}, 10000},
        {"tikz-cd arrows", [](int n) { return "\\begin{tikzcd}" + repeated("\\ar[r]", n) + "\\end{tikzcd}"; }, {nodes},
         10000},
        {"tikz-cd labels", [](int n) { return "\\begin{tikzcd}a\\ar{r}" + repeated("{f}", n) + "\\end{tikzcd}"; },
         {nodes}},
        {"CD arrows", [](int n) { return "\\begin{CD}" + repeated("@>>>", n) + "\\end{CD}"; }, {nodes}, 10000},
    };
}

// The parse options of every stage: a node budget small enough that the budget's shapes
// reach it at the smaller counts too, and the layout and view stay quick.
ParseOptions options()
{
    ParseOptions o;
    o.maxNodes = 5000;
    return o;
}

// What the stages made of one formula.
struct Outcome {
    QList<DiagnosticCode> errors;
    qsizetype items = 0;
    bool shown = false;
};

// The view's side: the layout with the view's shaper, and the typeset box painted, spoken,
// selected and copied. The shaper and painter are this thread's own: Qt's font engines
// serve the thread that made them.
void show(const std::shared_ptr<const ParseResult>& result)
{
    auto shaper = std::make_shared<ParagraphTextShaper>();
    PreparedFormula prepared = prepareFormula(*result, {}, shaper);
    RenderMath box(prepared.layoutAt(), std::make_shared<MathPainter>(shaper), 20, Qt::black);
    box.setResult(result);
    box.layout(boxes::BoxConstraints::loose({400, 4000}), {});
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter canvas(&image);
        box.paint(canvas, {});
    }
    (void)box.accessibilityNodes();
    box.dispatchSelectionEvent(boxes::SelectionEvent::selectAll());
    (void)box.getSelectedContent();
    (void)box.boundingBoxes();
}

// Every stage of the engine and the view's typeset box, on the calling thread; `walkWhole`
// adds the dump and the ids, walks of the whole tree that a deep tree makes long.
Outcome runStages(const std::shared_ptr<const ParseResult>& result, bool walkWhole = true)
{
    Outcome out;
    if (walkWhole) {
        (void)result->root()->dump();
        (void)result->idOf(*result->root());
    }
    (void)toSpeech(*result);
    for (const Diagnostic& d : result->diagnostics())
        out.errors.append(d.code);
    PreparedFormula fixed = prepareFormula(*result, {}, std::make_shared<FixedShaper>());
    const std::shared_ptr<const MathLayout> layout = fixed.layoutAt();
    out.items = qsizetype(layout->items()->size());
    selectionUnits(*result, *layout);
    deepSelectionUnits(*result, *layout);
    mathParts(*result);
    show(result);
    out.shown = true;
    return out;
}

// The element of the view (parsed through its cache, shown as its error box or typeset);
// interface thread only.
void buildElement(const QString& tex)
{
    const Math element{.tex = tex, .options = options(), .errorBuilder = [](const ParseResult&) { return boxes::BoxPtr(); }};
    if (boxes::BoxPtr shown = element.build())
        shown->layout(boxes::BoxConstraints::loose({400, 4000}), {});
    MathCache::clear();
}

// The text fonts are registered on the interface thread, as the program does.
void registerFonts() { buildElement(QStringLiteral("\\text{x}")); }

NodePtr leaf() { return makeNode<SymbolNode>(SourceSpan(0, 1), QStringLiteral("x"), AtomType::ord); }

// A chain of `depth` nodes, each made by `wrap` around the one before, over a symbol.
NodePtr chainOf(int depth, const std::function<NodePtr(const NodePtr&)>& wrap)
{
    NodePtr node = leaf();
    for (int i = 0; i < depth; ++i)
        node = wrap(node);
    return node;
}

RowPtr rowOf(const NodePtr& node) { return makeNode<RowNode>(node->span(), NodeList{node}); }

// Every node kind that holds another node, as one link of a chain.
QList<std::pair<const char*, std::function<NodePtr(const NodePtr&)>>> links()
{
    const SourceSpan at(0, 1);
    const Dimension em(1, LengthUnit::em);
    auto cell = [](const NodePtr& n) {
        ArrayFields f;
        f.env = QStringLiteral("matrix");
        f.rows = {ArrayRow{{rowOf(n)}}};
        return f;
    };
    return {
        {"row", [](const NodePtr& n) { return makeNode<RowNode>(n->span(), NodeList{n}, true); }},
        {"frac", [at](const NodePtr& n) { return makeNode<FracNode>(at, n, leaf()); }},
        {"scripts", [at](const NodePtr& n) { return makeNode<ScriptsNode>(at, n, leaf(), leaf()); }},
        {"sqrt", [at](const NodePtr& n) { return makeNode<SqrtNode>(at, n, rowOf(leaf())); }},
        {"op", [at](const NodePtr& n) { return makeNode<OpNode>(at, n, false, true); }},
        {"leftRight", [at](const NodePtr& n) { return makeNode<LeftRightNode>(at, QStringLiteral("("), QStringLiteral(")"), rowOf(n)); }},
        {"accent", [at](const NodePtr& n) { return makeNode<AccentNode>(at, n, QStringLiteral("\u0302")); }},
        {"line", [at](const NodePtr& n) { return makeNode<LineNode>(at, n, true); }},
        {"brace", [at](const NodePtr& n) { return makeNode<BraceNode>(at, n, QStringLiteral("\u23DE"), true); }},
        {"overUnder", [at](const NodePtr& n) { return makeNode<OverUnderNode>(at, n, leaf(), leaf()); }},
        {"extArrow", [at](const NodePtr& n) { return makeNode<ExtArrowNode>(at, QStringLiteral("\\xrightarrow"), n, rowOf(leaf())); }},
        {"enclose", [at](const NodePtr& n) {
             return makeNode<EncloseNode>(at, n, std::nullopt, std::nullopt, QSet<QString>{QStringLiteral("box")});
         }},
        {"phantom", [at](const NodePtr& n) { return makeNode<PhantomNode>(at, n); }},
        {"smash", [at](const NodePtr& n) { return makeNode<SmashNode>(at, n); }},
        {"lap", [at](const NodePtr& n) { return makeNode<LapNode>(at, n, QStringLiteral("left")); }},
        {"reflect", [at](const NodePtr& n) { return makeNode<ReflectNode>(at, QStringLiteral("\\reflectbox"), n); }},
        {"raise", [at, em](const NodePtr& n) { return makeNode<RaiseNode>(at, n, em); }},
        {"vCenter", [at](const NodePtr& n) { return makeNode<VCenterNode>(at, n); }},
        {"style", [at](const NodePtr& n) { return makeNode<StyleNode>(at, MathStyle::text, rowOf(n)); }},
        {"size", [at](const NodePtr& n) { return makeNode<SizeNode>(at, 3, rowOf(n)); }},
        {"font", [at](const NodePtr& n) { return makeNode<FontNode>(at, QStringLiteral("mathbf"), n); }},
        {"color", [at](const NodePtr& n) { return makeNode<ColorNode>(at, LatexColor(0xFFFF0000), n); }},
        {"textGroup", [at](const NodePtr& n) { return makeNode<TextGroupNode>(at, rowOf(n)); }},
        {"atomClass", [at](const NodePtr& n) { return makeNode<ClassNode>(at, AtomType::rel, n); }},
        {"array", [at, cell](const NodePtr& n) { return makeNode<ArrayNode>(at, cell(n)); }},
        {"multiColumn", [at](const NodePtr& n) { return makeNode<MultiColumnNode>(at, 2, ColumnList{}, n); }},
        {"multiRow", [at](const NodePtr& n) { return makeNode<MultiRowNode>(at, 2, n); }},
        {"tag", [at](const NodePtr& n) { return makeNode<TagNode>(at, rowOf(n)); }},
        {"link", [at](const NodePtr& n) { return makeNode<LinkNode>(at, QStringLiteral("https://example.org"), n); }},
        {"html", [at](const NodePtr& n) { return makeNode<HtmlNode>(at, QStringLiteral("class"), QStringLiteral("c"), n); }},
        {"cdArrow", [at](const NodePtr& n) { return makeNode<CdArrowNode>(at, QStringLiteral(">"), n, leaf()); }},
        {"mathChoice", [at](const NodePtr& n) { return makeNode<MathChoiceNode>(at, n, leaf(), leaf(), leaf()); }},
        {"diagram", [at](const NodePtr& n) {
             DiagramFields f;
             f.rows = {{rowOf(leaf()), rowOf(leaf())}};
             DiagramArrow arrow;
             arrow.toColumn = 1;
             arrow.labels = {DiagramLabel{n}};
             f.arrows = {arrow};
             return makeNode<DiagramNode>(at, f);
         }},
        {"proofTree", [at](const NodePtr& n) {
             ProofStep step;
             step.command = QStringLiteral("\\UnaryInfC");
             step.conclusion = n;
             return makeNode<ProofTreeNode>(at, QList<ProofStep>{step});
         }},
    };
}

// Twenty seconds of work: run by the ctest entry of its own.
class HostileFormulas : public testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("CF_HOSTILE_TESTS") != "1")
            GTEST_SKIP() << "run by the ctest entry orin_latex_view_hostile";
    }
};

}  // namespace

TEST_F(HostileFormulas, EveryStageEndsWithItsLimitOrABoundedResultOnA256KiBStack)
{
    registerFonts();
    for (const Shape& shape : shapes()) {
        for (int count : {1000, 10000, shape.longest}) {
            const QString tex = shape.text(count);
            Outcome outcome;
            ASSERT_TRUE(runOnThread([&] {
                outcome = runStages(std::make_shared<const ParseResult>(parseLatex(tex, options())));
            })) << shape.name << " " << count;
            ASSERT_TRUE(outcome.shown) << shape.name << " " << count;
            EXPECT_LE(outcome.items, LayoutEngine::kMaxItems) << shape.name << " " << count;
            if (!shape.limits.isEmpty() && count >= shape.limitFrom) {
                EXPECT_TRUE(std::any_of(shape.limits.cbegin(), shape.limits.cend(),
                                        [&](DiagnosticCode code) { return outcome.errors.contains(code); }))
                    << shape.name << " " << count;
            }
            buildElement(tex);
        }
    }
}

TEST_F(HostileFormulas, TreesOfEveryNodeKindAHundredThousandDeepAreLaidOutShownAndFreedOnA256KiBStack)
{
    registerFonts();
    for (const auto& [kind, wrap] : links()) {
        for (int depth : {100000}) {
            bool shown = false;
            ASSERT_TRUE(runOnThread([&] {
                auto result = std::make_shared<const ParseResult>(SourceText(QStringLiteral("x")),
                                                                  rowOf(chainOf(depth, wrap)), QList<Diagnostic>());
                shown = runStages(result, false).shown;
            })) << kind;
            EXPECT_TRUE(shown) << kind;
        }
    }
    // A proof whose premises nest a hundred thousand deep.
    ASSERT_TRUE(runOnThread([] {
        ProofStep step;
        step.conclusion = leaf();
        for (int i = 0; i < 100000; ++i) {
            ProofStep below;
            below.conclusion = leaf();
            below.premises = {std::move(step)};
            step = std::move(below);
        }
        const NodePtr proof = makeNode<ProofTreeNode>(SourceSpan(0, 1), QList<ProofStep>{step});
        runStages(std::make_shared<const ParseResult>(SourceText(QStringLiteral("x")), rowOf(proof), QList<Diagnostic>()), false);
    }));
    // A million levels of the plainest kind, made and freed.
    ASSERT_TRUE(runOnThread([] { rowOf(chainOf(1000000, [](const NodePtr& n) { return rowOf(n); })); }));
}
