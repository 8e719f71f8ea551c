// The markdown view on a 30 KB plan (bench/plans/plan30k.md: 20 formulas, 10 code blocks,
// tables, lists and alerts), beside its anchor in the same run: Qt's own markdown import
// of the same bytes (`QTextDocument::setMarkdown`), laid out at the same width and the
// same viewport painted into an image.
// - First paint, warm (fonts and grammars loaded): split, parse, render, build and layout at
//   900 px, paint of an 800 px viewport; by stage, with the code blocks' highlighting
//   beside it. The formula caches are process-wide, so they are emptied before every
//   first-paint run; the reopen (a new view on the same text, the formulas still cached) is
//   a row of its own. First paint and anchor run in interleaved rounds (wall clock: code
//   blocks highlight on worker threads). Target: at most 3 × the anchor's first paint.
// - Resize from 900 to 600 px and back in 10 px steps, each step laid out again and the
//   viewport painted: worst and median frame. Target: worst at most 1.5 × the anchor's.
// - Scroll through the whole plan at 900 px and back in 80 px steps, each step the viewport
//   painted at its place on a view laid out once: worst and median frame, beside the anchor
//   drawing the same clip of its document.
// Resize and scroll run in interleaved rounds with the anchor (one sweep of each side per
// round, the side that goes first alternating); the ratios are per round, with their spread.
// The parser has its own benchmark, markdown_parse_bench.
// First the hostile table (markdown_hostile_table.h); `--hostile` runs only that table,
// `--hostile=NAME` only its shapes whose name holds NAME, `--hostile-scale=F` at F × its sizes,
// `--hostile-selectable` with the view inside a selection area, as the program shows it.
// Last the large plans as the Files tab shows them (plan_view_rows.h), their memory at open
// (plan_memory_rows.h), then the Files tab
// itself on generated plans (files_tab_rows.h: also growth, select all and copy, and quit
// while building); `--plans[=NAME]` runs only those (whose name holds NAME; "files tab" for
// the tab's rows), `--plans-rounds=N` in N rounds (3).
#include "bench_rounds.h"
#include "files_tab_rows.h"
#include "bench_run.h"
#include "markdown_hostile_table.h"
#include "plan_memory_rows.h"
#include "plan_view_rows.h"

#include "rill_markdown/brindle/block_parser.h"
#include "rill_markdown/brindle/definitions.h"
#include "rill_markdown/brindle/stream_splitter.h"
#include "rill_markdown/renderer.h"
#include "rill_markdown/custom_views/code_field.h"
#include "orin_latex_view/src/math_cache.h"
#include "rill_markdown/rill_markdown.h"
#include "testing/base/source_paths.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QTextDocument>
#include <cstdio>

namespace {

constexpr int kWidth = 900, kViewport = 800, kRuns = 7;
constexpr int kSweepRounds = 6; // resize and scroll, interleaved with the anchor

struct Plan {
    QString text;
    boxes::LayoutContext context;
    QList<std::pair<QString, QString>> code; // label, code
    Plan()
    {
        QFile f(testing_support::sourceDir() + QStringLiteral("/bench/plans/plan30k.md"));
        f.open(QIODevice::ReadOnly);
        text = QString::fromUtf8(f.readAll());
        context.defaultTextStyle.fontSize = 13;
        // As the Files tab sets it: the text in the scheme's colour, whichever it is.
        context.defaultTextStyle.color = boxes::ThemeColor::of(boxes::ColorRole::onSurface);
        context.selectionColor = boxes::withAlpha(context.colors.primary, 0.3);
        static const QRegularExpression fence(QStringLiteral("```(\\w+)\\n(.*?)```"),
                                              QRegularExpression::DotMatchesEverythingOption);
        for (auto it = fence.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            code << std::pair{m.captured(1), m.captured(2)};
        }
    }
};

Plan& plan()
{
    static Plan p;
    return p;
}

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

struct Stages {
    std::vector<double> split, parse, render, view, layout, paint, highlight, total, runs;
    std::vector<double> anchorImport, anchorLayout, anchorPaint, anchorTotal;
    std::vector<double> reopen;
} stages;

void paintViewport(QWidget& view, QImage& image)
{
    image.fill(Qt::white);
    view.render(&image, QPoint(), QRegion(0, 0, kWidth, kViewport));
}

// The stages one by one, as the view runs them.
void BM_StagesByHand(benchmark::State& state)
{
    const Plan& p = plan();
    boxes::TextStyle style;
    style.fontSize = 13;
    const rill::RillMarkdownConfig config(style, true);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QStringList segments = rill::splitStreamSegments(p.text);
        stages.split.push_back(msSince(t));
        t.restart();
        const rill::MarkdownDefinitions definitions = rill::MarkdownDefinitions::collect(p.text);
        QList<rill::MdDocument> documents;
        for (const QString& s : segments)
            documents << rill::parseDocument(s, definitions);
        stages.parse.push_back(msSince(t));
        t.restart();
        int spans = 0;
        for (const rill::MdDocument& d : documents)
            spans += int(rill::BrindleRenderer::renderDocument(p.context, d, config).size());
        benchmark::DoNotOptimize(spans);
        stages.render.push_back(msSince(t));
        t.restart();
        for (const auto& [label, code] : p.code)
            benchmark::DoNotOptimize(rill::highlightCodeSpans(code, rill::grammarForLabel(label)));
        stages.highlight.push_back(msSince(t));
    }
}

// A new view on the plan: built, laid out at 900 px and its viewport painted, by stage.
void firstPaint(QImage& image)
{
    const Plan& p = plan();
    QElapsedTimer all, t;
    all.start();
    t.start();
    rill::RillMarkdown view(p.text, p.context);
    stages.view.push_back(msSince(t));
    t.restart();
    view.resize(kWidth, view.heightForWidth(kWidth));
    stages.layout.push_back(msSince(t));
    t.restart();
    paintViewport(view, image);
    stages.paint.push_back(msSince(t));
    stages.total.push_back(msSince(all));
}

// The anchor's first paint: import, layout at 900 px and the viewport painted, by stage.
void anchorFirstPaint(const QByteArray& bytes, QImage& image)
{
    QElapsedTimer all, t;
    all.start();
    t.start();
    QTextDocument doc;
    doc.setMarkdown(QString::fromUtf8(bytes));
    stages.anchorImport.push_back(msSince(t));
    t.restart();
    doc.setTextWidth(kWidth);
    benchmark::DoNotOptimize(doc.documentLayout()->documentSize());
    stages.anchorLayout.push_back(msSince(t));
    t.restart();
    image.fill(Qt::white);
    QPainter painter(&image);
    doc.drawContents(&painter, QRectF(0, 0, kWidth, kViewport));
    painter.end();
    stages.anchorPaint.push_back(msSince(t));
    stages.anchorTotal.push_back(msSince(all));
}

// The reopen: a new view while the formulas of the last one are still cached.
void BM_Reopen(benchmark::State& state)
{
    QImage image(kWidth, kViewport, QImage::Format_ARGB32_Premultiplied);
    firstPaint(image);
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        rill::RillMarkdown view(plan().text, plan().context);
        view.resize(kWidth, view.heightForWidth(kWidth));
        paintViewport(view, image);
        recordIteration(state, t, stages.reopen);
    }
}

// First paint (caches emptied before each run) and the anchor's in interleaved rounds.
Rounds compareFirstPaint()
{
    const QByteArray bytes = plan().text.toUtf8();
    QImage image(kWidth, kViewport, QImage::Format_ARGB32_Premultiplied);
    Rounds rounds;
    for (int i = 0; i < kRuns; ++i) {
        orin::MathCache::clear(); // the anchor has no such cache
        addRound(rounds, i, [&] { firstPaint(image); }, [&] { anchorFirstPaint(bytes, image); }, RoundClock::wall);
    }
    return rounds;
}

QList<int> resizeSteps()
{
    QList<int> widths;
    for (int w = kWidth - 10; w >= 600; w -= 10)
        widths << w;
    for (int w = 610; w <= kWidth; w += 10)
        widths << w;
    return widths;
}

// The frames of one sweep, each timed by the wall clock.
struct Sweep {
    std::vector<double> ours, anchor;
};

// One resize sweep of the view and of the anchor's document, both at every width.
void resizeSweep(rill::RillMarkdown& view, QTextDocument& doc, QImage& image, bool anchorFirst, Sweep& out)
{
    const auto ours = [&](int w) {
        QElapsedTimer t;
        t.start();
        view.resize(w, view.heightForWidth(w));
        paintViewport(view, image);
        out.ours.push_back(msSince(t));
    };
    const auto anchor = [&](int w) {
        QElapsedTimer t;
        t.start();
        doc.setTextWidth(w);
        benchmark::DoNotOptimize(doc.documentLayout()->documentSize());
        image.fill(Qt::white);
        QPainter painter(&image);
        doc.drawContents(&painter, QRectF(0, 0, w, kViewport));
        painter.end();
        out.anchor.push_back(msSince(t));
    };
    const QList<int> widths = resizeSteps();
    for (int w : widths)
        anchorFirst ? anchor(w) : ours(w);
    for (int w : widths)
        anchorFirst ? ours(w) : anchor(w);
}

// The viewport's tops from the top of a page `height` high to its end and back.
QList<int> scrollSteps(double height)
{
    QList<int> tops;
    for (int y = 0; y + kViewport < height; y += 80)
        tops << y;
    for (qsizetype k = tops.size() - 2; k >= 0; --k)
        tops << tops[k];
    return tops;
}

// One scroll sweep of the view and of the anchor's document over the same tops.
void scrollSweep(rill::RillMarkdown& view, QTextDocument& doc, QImage& image, bool anchorFirst, Sweep& out)
{
    const auto ours = [&](int top) {
        QElapsedTimer t;
        t.start();
        image.fill(Qt::white);
        view.render(&image, QPoint(), QRegion(0, top, kWidth, kViewport));
        out.ours.push_back(msSince(t));
    };
    const auto anchor = [&](int top) {
        QElapsedTimer t;
        t.start();
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.translate(0, -top);
        doc.drawContents(&painter, QRectF(0, top, kWidth, kViewport));
        painter.end();
        out.anchor.push_back(msSince(t));
    };
    const QList<int> tops = scrollSteps(std::min<double>(view.height(), doc.documentLayout()->documentSize().height()));
    for (int top : tops)
        anchorFirst ? anchor(top) : ours(top);
    for (int top : tops)
        anchorFirst ? ours(top) : anchor(top);
}

double worst(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// Resize and scroll sweeps in interleaved rounds, the side that goes first alternating:
// per round the ratio of the worst resize frames and of the median scroll frames.
void compareResizeAndScroll()
{
    rill::RillMarkdown view(plan().text, plan().context);
    view.resize(kWidth, view.heightForWidth(kWidth));
    QTextDocument doc;
    doc.setMarkdown(plan().text);
    doc.setTextWidth(kWidth);
    QImage image(kWidth, kViewport, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> resizeRatios, scrollRatios;
    Sweep allResize, allScroll;
    for (int round = 0; round < kSweepRounds; ++round) {
        Sweep resize;
        resizeSweep(view, doc, image, round % 2, resize);
        view.resize(kWidth, view.heightForWidth(kWidth));
        doc.setTextWidth(kWidth);
        Sweep scroll;
        scrollSweep(view, doc, image, round % 2, scroll);
        if (worst(resize.anchor) > 0)
            resizeRatios.push_back(worst(resize.ours) / worst(resize.anchor));
        if (median(scroll.anchor) > 0)
            scrollRatios.push_back(median(scroll.ours) / median(scroll.anchor));
        allResize.ours.insert(allResize.ours.end(), resize.ours.begin(), resize.ours.end());
        allResize.anchor.insert(allResize.anchor.end(), resize.anchor.begin(), resize.anchor.end());
        allScroll.ours.insert(allScroll.ours.end(), scroll.ours.begin(), scroll.ours.end());
        allScroll.anchor.insert(allScroll.anchor.end(), scroll.anchor.begin(), scroll.anchor.end());
    }
    std::printf("resize 900-600-900 in 10 px steps, wall clock: worst %.2f ms, median %.2f ms; anchor worst %.2f ms, "
                "median %.2f ms\n",
                worst(allResize.ours), median(allResize.ours), worst(allResize.anchor), median(allResize.anchor));
    printSpread("resize, worst frame of a sweep / the anchor's", resizeRatios, 1.5);
    std::printf("scroll down and up in 80 px steps, wall clock: worst %.2f ms, median %.2f ms; anchor worst %.2f ms, "
                "median %.2f ms\n",
                worst(allScroll.ours), median(allScroll.ours), worst(allScroll.anchor), median(allScroll.anchor));
    printSpread("scroll, median frame of a sweep / the anchor's", scrollRatios, 0);
}

BENCHMARK(BM_StagesByHand)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRuns);
BENCHMARK(BM_Reopen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(kRuns);

// What the command line asks of the hostile table: `--hostile[=NAME]` runs only the table
// (only its shapes whose name holds NAME), `--hostile-scale=F` multiplies its sizes by F,
// `--hostile-selectable` puts the view inside a selection area.
struct HostileArgs {
    bool only = false;
    QString shape;
    double scale = 1;
    bool selectable = false;
    bool plansOnly = false;
    QString plan;
    int planRounds = 3;
};

// Takes the hostile table's arguments out of the command line.
HostileArgs hostileArgs(int& argc, char** argv)
{
    HostileArgs args;
    for (int i = 1; i < argc;) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith("--hostile-scale=")) {
            args.scale = arg.mid(arg.indexOf('=') + 1).toDouble();
        } else if (arg == "--plans" || arg.startsWith("--plans=")) {
            args.plansOnly = true;
            args.plan = arg == "--plans" ? QString() : QString::fromUtf8(arg.mid(arg.indexOf('=') + 1));
        } else if (arg.startsWith("--plans-rounds=")) {
            args.planRounds = std::max(1, arg.mid(arg.indexOf('=') + 1).toInt());
        } else if (arg == "--hostile-selectable") {
            args.selectable = true;
        } else if (arg == "--hostile" || arg.startsWith("--hostile=")) {
            args.only = true;
            args.shape = arg == "--hostile" ? QString() : QString::fromUtf8(arg.mid(arg.indexOf('=') + 1));
        } else {
            ++i;
            continue;
        }
        std::copy(argv + i + 1, argv + argc, argv + i);
        --argc;
    }
    return args;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) { // the child of the quit-while-building row
        if (const QByteArray arg(argv[i]); arg.startsWith("--quit-while-building="))
            return files_tab_rows::quitWhileBuildingChild(QString::fromUtf8(arg.mid(arg.indexOf('=') + 1)));
    }
    { // warm: fonts, grammars and the first layout of each kind of box
        rill::RillMarkdown warm(plan().text, plan().context);
        warm.resize(kWidth, warm.heightForWidth(kWidth));
        QImage image(kWidth, kViewport, QImage::Format_ARGB32_Premultiplied);
        paintViewport(warm, image);
        QTextDocument doc;
        doc.setMarkdown(plan().text);
    }
    const HostileArgs hostileRun = hostileArgs(argc, argv);
    if (hostileRun.plansOnly) {
        plan_rows::runAll(plan().text, plan().context, hostileRun.planRounds, hostileRun.plan);
        plan_memory_rows::run(plan().text, plan().context, hostileRun.planRounds, hostileRun.plan);
        if (hostileRun.plan.isEmpty() || QStringLiteral("files tab").contains(hostileRun.plan))
            files_tab_rows::run(plan().text);
        return 0;
    }
    if (hostileRun.only) {
        hostile::run(plan().context, kWidth, hostileRun.shape, hostileRun.scale, hostileRun.selectable);
        return 0;
    }
    // The table first, on a fresh heap: pages the plan's runs freed would be taken again
    // without growing the resident size, and its small sizes would read too little memory.
    hostile::run(plan().context, kWidth, {}, hostileRun.scale, hostileRun.selectable);
    runBenchmarks(argc, argv);
    const Rounds first = compareFirstPaint();
    const double total = median(stages.total), anchor = median(stages.anchorTotal);
    std::printf("plan: %lld bytes, %zu code blocks\n", qint64(plan().text.toUtf8().size()), size_t(plan().code.size()));
    std::printf("stages by hand (median ms): split %.2f, parse %.2f, render %.2f; code highlighting %.2f\n",
                median(stages.split), median(stages.parse), median(stages.render), median(stages.highlight));
    std::printf("first paint (median ms): view (split, parse, render, build) %.2f, layout at %d px %.2f, "
                "paint of %d px %.2f; total %.2f\n",
                median(stages.view), kWidth, median(stages.layout), kViewport, median(stages.paint), total);
    std::printf("anchor QTextDocument (median ms): import %.2f, layout %.2f, paint %.2f; total %.2f\n",
                median(stages.anchorImport), median(stages.anchorLayout), median(stages.anchorPaint), anchor);
    printRounds("first paint", "a new view on the plan with the formula caches emptied (build, layout at 900 px, viewport "
                "painted) against QTextDocument importing, laying out and painting the same markdown",
                first, 3);
    if (!stages.reopen.empty()) {
        std::vector<double> reopenRatios;
        for (double ms : stages.reopen)
            reopenRatios.push_back(ms / anchor);
        std::printf("reopen (a new view, formulas cached), median [least..largest]: %s ms, %s x the anchor's median "
                    "first paint\n",
                    withSpread(stages.reopen).c_str(), withSpread(reopenRatios).c_str());
    }
    compareResizeAndScroll();
    plan_rows::runAll(plan().text, plan().context, hostileRun.planRounds, {});
    plan_memory_rows::run(plan().text, plan().context, hostileRun.planRounds, {});
    files_tab_rows::run(plan().text);
    return 0;
}
