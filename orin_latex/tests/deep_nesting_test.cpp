// The deepest inputs the nesting limit lets through (and deeper ones, cut at the limit), and the trees that grow deeper
// than the limit by design (stacked double scripts, proof chains), parse, dump, speak, lay out and free on a thread
// with a 256 KiB stack. Trees deeper than the layout's own depth cap, or than that stack holds, and layouts past its
// item budget give the error layout.
#include "orin_latex/orin_latex.h"
#include "orin_latex/src/layout/hit_test.h"
#include "orin_latex/tests/layout_fixture.h"
#include "testing/base/small_stack.h"

#include <gtest/gtest.h>

#include <algorithm>


using namespace orin;
using namespace orin::layout_testing;

namespace {

QString nested(const QString& open, const QString& inner, const QString& close, int depth)
{
    QString text;
    for (int i = 0; i < depth; ++i)
        text += open;
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

using testing_support::kSmallStack;
using testing_support::runOnThread;

// The Windows main thread's: the deepest nestings the limits let through lay out whole on it,
// and on the small stack end with the nesting error layout.
const unsigned kOneMegabyte = testing_support::kOneMegabyteStack;
// For building trees deeper than the parser allows, as no input can.
const unsigned kLargeStack = CF_STACK_FRAME_SCALE * (64u << 20);
// A stack too small for the deepest lists the parser lets through, in any build.
const unsigned kTooSmall = 256 << 10;

// Whether the parse of `formula` on a thread with `stack` bytes ends at the stack guard or
// its layout is the error layout.
bool endsAtTheStackGuard(const QString& formula, unsigned stack)
{
    bool ended = false;
    EXPECT_TRUE(runOnThread([&] {
        const ParseResult result = parseLatex(formula);
        const bool guarded = std::any_of(result.diagnostics().cbegin(), result.diagnostics().cend(), [](const Diagnostic& d) {
            return d.code == DiagnosticCode::maxNesting && d.message == u"Nesting too deep for the stack";
        });
        ended = guarded || isErrorLayout(*prepareFormula(result, {}, std::make_shared<FixedShaper>()).layoutAt(),
                                         result.source().text());
    }, stack)) << formula.left(40).toStdString();
    return ended;
}

}  // namespace

TEST(DeepNesting, ParsesOnASmallStack)
{
    const QList<QString> formulas = {
        nested("{", "x", "}", 128),
        nested("\\left(", "x", "\\right)", 128),
        nested("\\frac{", "x", "}{y}", 128),
        nested("\\begin{matrix}", "x", "\\end{matrix}", 128),
        nested("\\text{$", "x", "$}", 128),
        nested("{\\bf ", "x", "}", 128),
        QString(128, u'^').replace(QStringLiteral("^"), QStringLiteral("\\displaystyle ")) + "x",
        nested("\\sqrt{", "x", "}", 200),
        nested("x^{", "x", "}", 200),
        nested("\\overbrace{", "x", "}", 200),
        nested("\\xrightarrow{", "x", "}", 200),
        nested("\\boxed{", "x", "}", 200),
        "x" + QString(63, QChar(0x301)),
        nested("{", "x", "}", 5000),
        "x" + QString(20000, u'^').replace(QStringLiteral("^"), QStringLiteral("^{1}")),
        "\\begin{prooftree}\\AxiomC{A}" + nested("", "", "\\UnaryInfC{B}", 20000) + "\\end{prooftree}",
    };
    // The last two nest 20,000 levels by design; the others stay within the parser's limits.
    const qsizetype withinLimits = formulas.size() - 2;
    for (qsizetype i = 0; i < formulas.size(); ++i) {
        const QString& formula = formulas[i];
        bool finished = false;
        bool errorLayout = false;
        QString dump;
        ASSERT_TRUE(runOnThread([&] {
            const ParseResult result = parseLatex(formula);
            dump = result.root()->dump();
            toSpeech(result);
            PreparedFormula prepared = prepareFormula(result, {}, std::make_shared<FixedShaper>());
            errorLayout = isErrorLayout(*prepared.layoutAt(), result.source().text());
            finished = true;
        }, kSmallStack)) << formula.left(40).toStdString();
        EXPECT_TRUE(finished);
        EXPECT_FALSE(dump.isEmpty());
        if (i < withinLimits) {
            EXPECT_FALSE(errorLayout) << formula.left(40).toStdString();
        }
    }
    const QString lists = nested("\\begin{itemize}\\item ", "x", "\\end{itemize}", 300);
    // Too deep for the small stack: the parse or the layout ends at the stack guard.
    EXPECT_TRUE(endsAtTheStackGuard(lists, kTooSmall));
    EXPECT_FALSE(endsAtTheStackGuard(lists, kOneMegabyte));
}

TEST(DeepNesting, TreesPastTheLayoutDepthGiveTheNestingErrorLayout)
{
    // The parser needs a large stack this deep; the layout runs on the small one.
    const QString formula = nested("{", "x", "}", 2 * LayoutEngine::kMaxDepth);
    std::unique_ptr<ParseResult> result;
    ASSERT_TRUE(runOnThread([&] {
        ParseOptions options;
        options.maxNesting = 100000;
        result = std::make_unique<ParseResult>(parseLatex(formula, options));
    }, kLargeStack));
    ASSERT_FALSE(result->hasErrors()) << result->diagnostics().first().message.toStdString();
    bool errorLayout = false;
    ASSERT_TRUE(runOnThread([&] {
        PreparedFormula prepared = prepareFormula(*result, {}, std::make_shared<FixedShaper>());
        errorLayout = isErrorLayout(*prepared.layoutAt(), formula);
    }, kSmallStack));
    EXPECT_TRUE(errorLayout);
    ASSERT_TRUE(runOnThread([&] { result.reset(); }));
}

TEST(DeepNesting, NestingJustBelowTheDepthCapLaysOutOnAOneMegabyteStackAndEndsOnASmallOne)
{
    // Each brace opens a row; the root row and the text node inside count one more each.
    for (int depth : {LayoutEngine::kMaxDepth - 2, LayoutEngine::kMaxDepth - 1}) {
        const QString formula = nested("{", "\\text{x}", "}", depth);
        std::unique_ptr<ParseResult> result;
        ASSERT_TRUE(runOnThread([&] {
            ParseOptions options;
            options.maxNesting = 100000;
            result = std::make_unique<ParseResult>(parseLatex(formula, options));
        }, kLargeStack));
        for (unsigned stack : {kOneMegabyte, kSmallStack}) {
            std::size_t items = 0;
            bool errorLayout = true;
            ASSERT_TRUE(runOnThread([&] {
                PreparedFormula prepared = prepareFormula(*result, {}, std::make_shared<FixedShaper>());
                const auto layout = prepared.layoutAt();
                errorLayout = isErrorLayout(*layout, formula);
                items = layout->items()->size();
            }, stack));
            // The small stack holds fewer levels than the cap: the layout ends before the stack does.
            EXPECT_EQ(errorLayout, stack == kSmallStack || depth == LayoutEngine::kMaxDepth - 1) << depth << " " << stack;
            EXPECT_EQ(items, 1u);
        }
        ASSERT_TRUE(runOnThread([&] { result.reset(); }));
    }
}

TEST(DeepNesting, ALoweredItemBudgetGivesTheErrorLayout)
{
    QString formula;
    for (int i = 0; i < 150; ++i)
        formula += QStringLiteral("\\text{ab}");
    PreparedFormula prepared = prepareFormula(parseLatex(formula), {}, std::make_shared<FixedShaper>());
    prepared.engine().setBudget(100, LayoutEngine::kMaxSteps);
    const auto layout = prepared.layoutAt();
    ASSERT_TRUE(isErrorLayout(*layout, formula));
    const QString shown = layout->items()->front().as<TextItem>()->text;
    EXPECT_EQ(shown.size(), 201);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_EQ(layout->box().width(), 201 * 0.5);

    PreparedFormula enough = prepareFormula(parseLatex(formula), {}, std::make_shared<FixedShaper>());
    enough.engine().setBudget(150, LayoutEngine::kMaxSteps);
    EXPECT_EQ(enough.layoutAt()->items()->size(), 150u);
}

TEST(DeepNesting, HitTestingWalksADoubleScriptChainOnASmallStack)
{
    const QString formula = "x" + QString(20000, u'^').replace(QStringLiteral("^"), QStringLiteral("^{1}"));
    bool finished = false;
    ASSERT_TRUE(runOnThread([&] {
        const ParseResult result = parseLatex(formula);
        PreparedFormula prepared = prepareFormula(result, {}, std::make_shared<FixedShaper>());
        const std::shared_ptr<const MathLayout> layout = prepared.layoutAt();
        selectionUnits(result, *layout);
        deepSelectionUnits(result, *layout);
        // Items on the innermost base and the outermost script.
        ItemInfo inner, outer;
        inner.span = SourceSpan(0, 1);
        outer.span = SourceSpan(formula.size() - 2, formula.size() - 1);
        const MathLayout marked(Box(1, 1, 0, {DisplayItem{RectItem{0, -1, 1, 1}, std::nullopt, inner},
                                              DisplayItem{RectItem{1, -1, 1, 1}, std::nullopt, outer}}),
                                {});
        const std::vector<SelectionUnit> units = deepSelectionUnits(result, marked);
        ASSERT_EQ(units.size(), 2u);
        EXPECT_EQ(units[0].path.size(), 20001);
        EXPECT_EQ(units[1].path.size(), 2);
        EXPECT_EQ(selectedSpan(units, 0, 2), SourceSpan(0, formula.size()));
        // The parts tree stops at the layout's depth cap.
        const std::vector<MathPart> parts = mathParts(result);
        int depth = 0;
        for (const MathPart* p = parts.empty() ? nullptr : &parts.front(); p;
             p = p->children.empty() ? nullptr : &p->children.front())
            ++depth;
        EXPECT_LE(depth, LayoutEngine::kMaxDepth + 1);
        EXPECT_GT(depth, 1000);
        finished = true;
    }, kSmallStack));
    EXPECT_TRUE(finished);
}

TEST(DeepNesting, DoubleScriptChainsPastTheCapGiveTheErrorLayoutAndShorterOnesLayOut)
{
    const QString deep = "x" + QString(20000, u'^').replace(QStringLiteral("^"), QStringLiteral("^1"));
    const QString shallow = "x" + QString(100, u'^').replace(QStringLiteral("^"), QStringLiteral("^1"));
    bool deepError = false;
    qsizetype shallowItems = 0;
    ASSERT_TRUE(runOnThread([&] {
        const ParseResult result = parseLatex(deep);
        PreparedFormula prepared = prepareFormula(result, {}, std::make_shared<FixedShaper>());
        const std::shared_ptr<const MathLayout> layout = prepared.layoutAt();
        deepError = isErrorLayout(*layout, deep);
        selectionUnits(result, *layout);
        const ParseResult small = parseLatex(shallow);
        shallowItems = qsizetype(prepareFormula(small, {}, std::make_shared<FixedShaper>()).layoutAt()->items()->size());
    }, kSmallStack));
    EXPECT_TRUE(deepError);
    EXPECT_EQ(shallowItems, 101);
}

TEST(DeepNesting, OverprintChainsPastTheCapGiveTheErrorLayout)
{
    QString formula = QStringLiteral("\\ooalign{a");
    for (int i = 0; i < 20000; ++i)
        formula += QStringLiteral("\\cr a");
    formula += u'}';
    std::unique_ptr<ParseResult> result;
    ASSERT_TRUE(runOnThread([&] { result = std::make_unique<ParseResult>(parseLatex(formula)); }));
    bool errorLayout = false;
    ASSERT_TRUE(runOnThread([&] {
        PreparedFormula prepared = prepareFormula(*result, {}, std::make_shared<FixedShaper>());
        const std::shared_ptr<const MathLayout> layout = prepared.layoutAt();
        errorLayout = isErrorLayout(*layout, formula);
        selectionUnits(*result, *layout);
    }, kSmallStack));
    EXPECT_TRUE(errorLayout);
    ASSERT_TRUE(runOnThread([&] { result.reset(); }));
}

TEST(DeepNesting, ArraysParboxesAndListsAsDeepAsTheParserAllowsLayOutOnAOneMegabyteStack)
{
    QString matrix = QStringLiteral("\\begin{pmatrix}");
    for (int row = 0; row < 200; ++row) {
        for (int column = 0; column < 200; ++column)
            matrix += column ? QStringLiteral("&x") : QStringLiteral("x");
        matrix += QStringLiteral("\\\\");
    }
    matrix += QStringLiteral("\\end{pmatrix}");
    const QList<QString> formulas = {
        nested("\\begin{array}{c|c}", "x&y", "\\end{array}", 128),
        nested("\\parbox{20em}{", "x", "}", 128),
        nested("\\begin{enumerate}\\item ", "x", "\\end{enumerate}", 300),
        nested("\\begin{tabular}{|p{3em}|}\\hline ", "x\\dotfill", "\\end{tabular}", 128),
        matrix,
    };
    // Whole on a 1 MB stack; on the small one some end with the nesting error layout.
    for (const QString& formula : formulas) {
        for (unsigned stack : {kOneMegabyte, kSmallStack}) {
            bool errorLayout = true;
            qsizetype items = 0;
            ASSERT_TRUE(runOnThread([&] {
                const ParseResult result = parseLatex(formula);
                PreparedFormula prepared = prepareFormula(result, {}, std::make_shared<FixedShaper>());
                const std::shared_ptr<const MathLayout> layout = prepared.layoutAt();
                errorLayout = isErrorLayout(*layout, result.source().text());
                items = layout->items()->size();
            }, stack)) << formula.left(40).toStdString();
            if (stack == kOneMegabyte)
                EXPECT_FALSE(errorLayout) << formula.left(40).toStdString();
            EXPECT_GE(items, 1) << formula.left(40).toStdString();
        }
    }
}

TEST(DeepNesting, ProofChainsPastTheCapGiveTheNestingErrorLayoutAndShorterOnesLayOut)
{
    const QString deep = "\\begin{prooftree}\\AxiomC{A}" + nested("", "", "\\UnaryInfC{B}", 20000) + "\\end{prooftree}";
    const QString shallow = "\\begin{prooftree}\\AxiomC{A}" + nested("", "", "\\UnaryInfC{B}", 1000) + "\\end{prooftree}";
    std::unique_ptr<ParseResult> deepResult;
    ASSERT_TRUE(runOnThread([&] { deepResult = std::make_unique<ParseResult>(parseLatex(deep)); }));
    bool deepError = false;
    ASSERT_TRUE(runOnThread([&] {
        PreparedFormula prepared = prepareFormula(*deepResult, {}, std::make_shared<FixedShaper>());
        deepError = isErrorLayout(*prepared.layoutAt(), deepResult->source().text());
    }));
    EXPECT_TRUE(deepError);
    ASSERT_TRUE(runOnThread([&] { deepResult.reset(); }));
    // A thousand steps lay out whole on a 1 MB stack and end with the nesting error layout on the small one.
    for (unsigned stack : {kOneMegabyte, kSmallStack}) {
        qsizetype rules = 0;
        bool error = false;
        ASSERT_TRUE(runOnThread([&] {
            const ParseResult small = parseLatex(shallow);
            const auto layout = prepareFormula(small, {}, std::make_shared<FixedShaper>()).layoutAt();
            error = isErrorLayout(*layout, shallow);
            for (const DisplayItem& item : *layout->items())
                rules += item.as<RectItem>() ? 1 : 0;
        }, stack));
        EXPECT_EQ(error, stack == kSmallStack);
        EXPECT_EQ(rules, stack == kSmallStack ? 0 : 1000);
    }
}

// Limit errors thrown deep in a parse and then nearer the top, on this thread switched to a small
// stack as the views' hostile-input tests run: the frames the first unwound leave the sanitizer no
// marks for the later ones to trip.
TEST(DeepNesting, LimitErrorsAtEveryDepthOnAStackSwitchedTo)
{
    const std::optional<QString> failure = testing_support::runOnSmallStackHere([] {
        ParseOptions options;
        options.maxNesting = 48; // the stack guard does not see a stack switched to
        for (int depth = 0; depth < 40; ++depth) {
            parseLatex(nested("{", "x", "}", 100), options);
            const ParseResult result = parseLatex(nested("{", "\\def\\a{\\a}\\a", "}", depth), options);
            EXPECT_TRUE(std::any_of(result.diagnostics().cbegin(), result.diagnostics().cend(), [](const Diagnostic& d) {
                return d.code == DiagnosticCode::maxExpand;
            })) << depth;
        }
    });
    EXPECT_FALSE(failure) << failure->toStdString();
}
