// Shapes of a document whose cost once grew faster than their bytes, held to the fuzz
// properties (testing/base/fuzz_properties.h) on the view's own path: every segment rendered by
// `IncrementalMdView` here and laid out whole. Work is counted, never timed:
//   tables, square (N header cells over N one-cell rows) and ragged: the cells the tables hold
//     and the rows they measure and lay out, and the bytes held at the peak;
//   N distinct inline formulas in one paragraph: the engine's work (WorkMeter, which counts the
//     sweep of the formulas' shared sources too);
//   N looping definitions in one paragraph: the engine's work, which the block's budget holds,
//     and the bytes held at the peak (a failed formula keeps no tree).
// Beside them: the view's first height, before it lays out, against its height laid out whole.
#include "rill_markdown/custom_views/table.h"
#include "rill_markdown/incremental_md_view.h"
#include "rill_markdown/renderer.h"
#include "rill_markdown/rill_markdown.h"
#include "rill_markdown/tests/render_fixtures.h"

#include "orin_latex_view/src/math_cache.h"
#include "orin_latex_view/src/math_view.h"
#include "boxes/box_host.h"
#include "boxes/selection_area.h"
#include "testing/base/fuzz_properties.h"
#include "testing/base/small_stack.h"

#include <gtest/gtest.h>

#include <functional>

using namespace rill;
using namespace rill::rendertest;

namespace {

QString squareTable(int n)
{
    return QStringLiteral("| c").repeated(n) + QStringLiteral("|\n") + QStringLiteral("|-").repeated(n) +
           QStringLiteral("|\n") + QStringLiteral("| a |\n").repeated(n);
}

// Rows of 1 to 150 cells in turn, under a header of 3.
QString raggedTable(int rows)
{
    QString text = QStringLiteral("| a | b | c |\n|---|---|---|\n");
    for (int i = 0; i < rows; ++i)
        text += QStringLiteral("| x").repeated(1 + (i * 37) % 150) + QStringLiteral("|\n");
    return text;
}

QString distinctFormulas(int n)
{
    QString text;
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("\\(x_{%1}\\) ").arg(i, 6, 10, QLatin1Char('0'));
    return text;
}

// Definitions that run to the parse's limits: one whose argument doubles at each step (the
// token limit) and one that makes nodes until the node limit, each formula distinct.
QString loopingFormulas(int n)
{
    QString text;
    for (int i = 0; i < n; ++i) {
        text += i % 2 ? QStringLiteral("\\(\\def\\a#1{\\a{#1#1}}\\a{%1}\\) ").arg(i, 6, 10, QLatin1Char('0'))
                      : QStringLiteral("\\(\\def\\b{xxxxxxxxxxxxxxxx}\\def\\a{\\b\\b\\b\\b\\a}\\a %1\\) ").arg(i, 6, 10, QLatin1Char('0'));
    }
    return text;
}

// The view of `text`, every segment rendered here, laid out whole at 900 px; kept while `look` runs.
void buildView(const QString& text, const std::function<void(Box&)>& look = {})
{
    TextStyle style;
    style.fontSize = 13;
    detail::IncrementalMdView view(text, RillMarkdownConfig(style));
    const LayoutContext context = contextFor();
    const BoxPtr root = view.build(context);
    boxes::layOutWhole(*root, BoxConstraints::maxWidthOnly(900), context);
    if (look)
        look(*root);
}

int64_t tableWork(const QString& text)
{
    int64_t work = 0;
    buildView(text, [&work](Box& root) {
        for (TableBox* table : boxesOf<TableBox>(root)) {
            for (const QList<BoxPtr>& row : table->rows())
                work += row.size();
            work += table->rowMeasureCount() + table->rowLayoutCount();
        }
    });
    return work;
}

int64_t engineWork(const QString& text)
{
    const int64_t before = orin::WorkMeter::total();
    buildView(text);
    return orin::WorkMeter::total() - before;
}

// The caches start empty and are left so (another test may count their parses).
struct EmptyCaches {
    EmptyCaches() { orin::MathCache::clear(); }
    ~EmptyCaches() { orin::MathCache::clear(); }
};

} // namespace

TEST(ShapeCost, TablesHoldAndLayOutCellsLinearInTheirBytes)
{
    // Padded to its widest row, the square table held N² cells; capped and kept ragged, at
    // most its cells and the note. A row costs its few cells, a unit about 7 code units.
    testing_support::checkCost("square table", 7, [](int n) { return tableWork(squareTable(n)); }, 4, 4096);
    testing_support::checkCost("ragged table", 230, [](int n) { return tableWork(raggedTable(n)); }, 4, 4096);
    // About 1.1 KB a code unit (a paragraph box per cell) against the 4 GB of 210 KB padded.
    testing_support::checkPeakMemory("square table", 7, [](int n) { buildView(squareTable(n)); }, 2048, 64 << 20);
    testing_support::checkPeakMemory("ragged table", 230, [](int n) { buildView(raggedTable(n)); }, 2048, 64 << 20);
}

TEST(ShapeCost, TheTableCapsItsColumnsAndSaysSo)
{
    const int widest = BrindleRenderer::kMaxTableColumns + 50;
    const BoxPtr root = layOut(render(squareTable(widest))); // a column shows what is laid out
    const QList<TableBox*> tables = boxesOf<TableBox>(*root);
    ASSERT_EQ(tables.size(), 1);
    const TableBox& table = *tables.front();
    EXPECT_EQ(table.columnCount(), BrindleRenderer::kMaxTableColumns);
    ASSERT_EQ(table.rows().size(), widest + 1); // the header and the rows
    EXPECT_EQ(table.rows().front().size(), BrindleRenderer::kMaxTableColumns);
    EXPECT_EQ(table.rows()[1].size(), 1); // a short row keeps its one cell
    QStringList texts;
    for (const ParagraphBox* p : boxesOf<ParagraphBox>(*root))
        texts << plainText(*p->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("The table shows its first 100 of 150 columns.")));
    // A table within the cap has no note.
    const BoxPtr narrow = layOut(render(squareTable(BrindleRenderer::kMaxTableColumns)));
    EXPECT_EQ(boxesOf<ParagraphBox>(*narrow).size(), BrindleRenderer::kMaxTableColumns * 2 + 1); // and the root
}

TEST(ShapeCost, DistinctFormulasInOneParagraphCostTheirBytes)
{
    const EmptyCaches caches;
    // One formula is 15 code units; the engine takes about 2 units of work a code unit (the
    // sweep of the formulas' sources once took 30 at 1,368 formulas, and grew with their square).
    testing_support::checkCost("distinct formulas", 15, [](int n) { return engineWork(distinctFormulas(n)); }, 16,
                               1 << 16);
}

TEST(ShapeCost, LoopingFormulasShareTheirBlocksBudget)
{
    const EmptyCaches caches;
    const qsizetype unit = loopingFormulas(2).size() / 2;
    // Each formula may run to its own limits (about 10^6 units); the block's budget holds all
    // of them to its floor and share a code unit, and a failed one keeps none of its tree.
    testing_support::checkCost("looping formulas", unit, [](int n) { return engineWork(loopingFormulas(n)); },
                               orin::WorkBudget::kPerCharacter + 16, 3 * orin::WorkBudget::kFloor);
    testing_support::checkPeakMemory("looping formulas", unit, [](int n) { buildView(loopingFormulas(n)); }, 4096,
                                     64 << 20);
}

TEST(ShapeCost, AFormulaCutByItsBlocksBudgetIsParsedAgainOnItsOwn)
{
    const EmptyCaches caches;
    orin::ParseOptions options;
    const QString looping = QStringLiteral("\\def\\a#1{\\a{#1#1}}\\a{x}");
    std::shared_ptr<const orin::ParseResult> cut;
    {
        const orin::FormulaBudget budget(0);
        orin::MathCache::parse(QStringLiteral("\\def\\a#1{\\a{#1#1}}\\a{y}"), options); // spends it
        cut = orin::MathCache::parse(looping, options);
    }
    ASSERT_TRUE(cut->hasErrors());
    EXPECT_EQ(cut->diagnostics().back().code, orin::DiagnosticCode::maxWork);
    EXPECT_TRUE(cut->root()->nodes().isEmpty()); // no partial tree kept
    const auto alone = orin::MathCache::parse(looping, options);
    EXPECT_NE(alone, cut);
    EXPECT_EQ(alone->diagnostics().back().code, orin::DiagnosticCode::maxTokens);
    EXPECT_TRUE(alone->root()->nodes().isEmpty());
    EXPECT_EQ(orin::MathCache::parse(looping, options), alone); // kept: its own outcome
}

TEST(ShapeCost, ASegmentGoesToAWorkerByWhatItCostsToBuild)
{
    using View = detail::IncrementalMdView;
    const QString words = QStringLiteral("plain words ").repeated(1000);
    EXPECT_EQ(View::buildCost(words), words.size());
    const QString formulas = distinctFormulas(1000); // 15 KB
    EXPECT_GE(View::buildCost(formulas), View::kBuildElsewhere);
    EXPECT_LT(formulas.size(), View::kBuildElsewhere / 16);
}

namespace {

// Days of a plan: a heading, a paragraph of a few lines, a list, a table of a few rows.
QString planOfDays(int days)
{
    QString text;
    for (int d = 1; d <= days; ++d) {
        text += QStringLiteral("## Day %1: launch step %1\n\n").arg(d);
        text += QStringLiteral("On day %1 the channel posts the **main video** and two *shorts*; the caption links "
                               "to [the product page](https://example.com/p/%1) and names the `feature-%1` flag. The "
                               "expected reach grows over the week, by the model of the day before.\n\n").arg(d);
        text += QStringLiteral("- Morning: teaser, 15 seconds, vertical\n- Noon: the main video with chapters\n\n");
        text += QStringLiteral("| Channel | Time | Video |\n|---|---|---|\n| YouTube | 10:00 | main |\n"
                               "| Telegram | 12:00 | short |\n\n");
    }
    return text;
}

} // namespace

TEST(ShapeCost, TheFirstHeightIsAboutTheHeightLaidOut)
{
    QString rows = QStringLiteral("| a | b | c |\n|---|---|---|\n");
    for (int i = 0; i < 4000; ++i)
        rows += QStringLiteral("| %1 | item %1 | x |\n").arg(i);
    for (const auto& [name, text] : {std::pair{"plan of days", planOfDays(300)}, std::pair{"table", rows}}) {
        auto* view = new RillMarkdown(text);
        boxes::SelectionArea area(view);
        const double first = view->heightForWidth(900); // estimated, but for what shows
        view->view().finishBuilds();
        LayoutContext context = view->effectiveContext(900);
        context.viewWidth = 900;
        boxes::layOutWhole(*view->root(), BoxConstraints::maxWidthOnly(900), context);
        const double laid = view->root()->size().height();
        EXPECT_NEAR(first, laid, 0.06 * laid) << name; // once 15 to 25 % above
    }
}

// The shapes rendered and laid out whole on a thread of 256 KiB of stack, as a worker builds
// a long segment: each ends with its boxes (formulas cut short show their source).
TEST(ShapeCost, TheShapesBuildOnASmallStack)
{
    const std::pair<const char*, QString> shapes[] = {
        {"square table", squareTable(3000)},
        {"ragged table", raggedTable(3000)},
        {"distinct formulas", distinctFormulas(10000)},
        {"looping formulas", loopingFormulas(300)},
        {"escaped TeX", QStringLiteral("\\\\{\\\\}0").repeated(30000)},
    };
    for (const auto& [name, text] : shapes) {
        const std::optional<QString> failure = testing_support::runOnSmallThread([&text] { buildView(text); });
        EXPECT_FALSE(failure) << name << ": " << failure->toStdString();
    }
}
