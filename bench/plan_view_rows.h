#pragma once
// The plan view as the Files tab shows it (a `RillMarkdown` in a `SelectionArea` in a
// column in a `QScrollArea`, 900×800, shown offscreen and painted by its paint events)
// beside `QTextBrowser::setMarkdown` of the same text in a window of the same size, on the
// large plans (large_plans.h). Each side in interleaved rounds, wall clock:
// - open: the window made and shown until its first screen is painted (target ≤ 1×);
// - resize: the window 900 → 600 → 900 px in 50 px steps, each step laid out and painted:
//   the worst step (target ≤ 3×);
// - scroll: the scroll bar dragged to the end and the wheel turned (scroll_frames.h), once
//   the view's pending layout is done (as it is when a user starts to scroll; the anchor
//   lays out all before its first paint): the worst frame (target ≤ 1.5×; the frames that
//   "painted the list" count paints of the scroll area's viewport, which the plan view,
//   a widget of its own, covers);
// - theme: the view's context switched to dark and back, each switch painted, beside the
//   anchor's palette switched to the same colours and back, painted: the worst of each, and
//   the ratio of the medians (target: under 100 ms, and at most 1 × the anchor's);
// - unserved: the longest gap of a 5 ms heartbeat timer while the event loop runs each
//   operation as the program does (open, resize 900 → 600 → 900, scroll to the end, dark
//   and back), until the view's pending layout is done, beside the same on the 30 KB plan
//   (target under 100 ms). Growth, select all and copy are timed on the Files tab itself,
//   which reads the plan file and hands it to its view (files_tab_rows.h).
#include "bench/large_plans.h"
#include "bench/scroll_frames.h"

#include "boxes/selection_area.h"
#include "rill_markdown/rill_markdown.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <memory>

namespace plan_rows {

constexpr int kWidth = 900, kHeight = 800;

// Sends posted events until `widget` painted (at most a bounded number of passes).
inline void paintedNow(QWidget* window, QWidget* widget)
{
    PaintCount paints(widget);
    for (int pass = 0; pass < 20 && paints.count == 0; ++pass)
        showNow(window);
}

struct PlanWindow {
    QScrollArea area;
    rill::RillMarkdown* view;
    PlanWindow(const QString& text, const boxes::LayoutContext& context)
    {
        area.setWidgetResizable(true);
        area.resize(kWidth, kHeight);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(20, 4, 20, 20);
        view = new rill::RillMarkdown(text, context);
        column->addWidget(new boxes::SelectionArea(view));
        area.setWidget(content);
        area.show();
        paintedNow(&area, view);
    }
};

struct BrowserWindow {
    QTextBrowser browser;
    explicit BrowserWindow(const QString& text)
    {
        browser.resize(kWidth, kHeight);
        browser.setMarkdown(text);
        browser.show();
        paintedNow(&browser, browser.viewport());
    }
};

// The worst step of resizing `window` 900 → 600 → 900 px in 50 px steps.
inline double worstResize(QWidget* window)
{
    double worst = 0;
    for (int w : {850, 800, 750, 700, 650, 600, 650, 700, 750, 800, 850, 900}) {
        worst = std::max(worst, threadTime([&] {
            window->resize(w, kHeight);
            showNow(window);
        }, RoundClock::wall));
    }
    return worst;
}

inline boxes::LayoutContext darkened(boxes::LayoutContext context)
{
    context.colors = boxes::ColorScheme::baseline(boxes::Brightness::dark);
    context.selectionColor = boxes::withAlpha(context.colors.primary, 0.3);
    return context;
}

// The anchor's palette in the colours of `context`: its page, its text and its selection.
inline QPalette paletteOf(const boxes::LayoutContext& context)
{
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Base, context.colors.surface);
    palette.setColor(QPalette::Window, context.colors.surface);
    palette.setColor(QPalette::Text, context.colors.onSurface);
    palette.setColor(QPalette::WindowText, context.colors.onSurface);
    palette.setColor(QPalette::Highlight, context.selectionColor.value_or(context.colors.primary));
    return palette;
}

// The longest time (seconds) a 5 ms heartbeat timer went unserved while the event loop ran
// `act` (as a queued call) and went on until `busy` was false for 50 ms (at most 60 s).
inline double longestGap(const std::function<void()>& act, const std::function<bool()>& busy)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, worst = 0;
    QTimer beat;
    beat.setInterval(5);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        worst = std::max(worst, clock.nsecsElapsed() - last);
        last = clock.nsecsElapsed();
    });
    beat.start();
    QTimer::singleShot(0, act);
    qint64 idleSince = -1;
    while (clock.elapsed() < 60'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (busy()) {
            idleSince = -1;
        } else if (idleSince < 0) {
            idleSince = clock.elapsed();
        } else if (clock.elapsed() - idleSince > 50) {
            break;
        }
    }
    worst = std::max(worst, clock.nsecsElapsed() - last);
    return double(worst) / 1e9;
}

struct Gaps {
    double open = 0, resize = 0, scroll = 0, theme = 0;
};

// Each operation of the program on `text`, timed by the heartbeat.
inline Gaps unservedGaps(const QString& text, const boxes::LayoutContext& context)
{
    Gaps g;
    std::unique_ptr<PlanWindow> w;
    const auto busy = [&] { return w && w->view->root() && w->view->root()->hasPendingLayout(); };
    g.open = longestGap([&] { w = std::make_unique<PlanWindow>(text, context); }, busy);
    for (int width : {600, kWidth})
        g.resize = std::max(g.resize, longestGap([&] { w->area.resize(width, kHeight); }, busy));
    QScrollBar* bar = w->area.verticalScrollBar();
    g.scroll = longestGap([&] { bar->setValue(bar->maximum()); }, busy);
    g.scroll = std::max(g.scroll, longestGap([&] { bar->setValue(bar->maximum() / 2); }, busy));
    for (const auto& look : {darkened(context), context})
        g.theme = std::max(g.theme, longestGap([&] { w->view->setLayoutContext(look); }, busy));
    return g;
}

inline void printGaps(const boxes::LayoutContext& context, const QString& text, const QString& small)
{
    const Gaps ours = unservedGaps(text, context), base = unservedGaps(small, context);
    std::printf("unserved, longest heartbeat gap (ms), this plan against the 30 KB plan (target: under 100 ms): "
                "open %.1f / %.1f, resize %.1f / %.1f, scroll %.1f / %.1f, theme %.1f / %.1f\n",
                ours.open * 1e3, base.open * 1e3, ours.resize * 1e3, base.resize * 1e3, ours.scroll * 1e3,
                base.scroll * 1e3, ours.theme * 1e3, base.theme * 1e3);
}

// Runs the event loop until both sides' work between events is done (ours: its pending
// layout; the anchor's document lays out after a resize in timer slices too): no pass of
// the loop over half a millisecond for 300 ms, at most 60 s. Each side is timed with the
// other quiet.
inline void settle(rill::RillMarkdown* view)
{
    QElapsedTimer clock;
    clock.start();
    qint64 busyAt = 0;
    while (clock.elapsed() - busyAt < 300 && clock.elapsed() < 60'000) {
        const qint64 start = clock.nsecsElapsed();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if ((view->root() && view->root()->hasPendingLayout()) || clock.nsecsElapsed() - start > 500'000)
            busyAt = clock.elapsed();
    }
}

// `anchorText` (when not empty) is what the anchor shows in place of `text`: a smaller plan of
// the same shape, for a plan the anchor takes minutes over.
inline void run(const char* name, const QString& text, const QString& small, const boxes::LayoutContext& context,
                int rounds, const QString& anchorText = {})
{
    std::printf("\nplan view, %s: %lld bytes\n", name, qint64(text.toUtf8().size()));
    if (!anchorText.isEmpty())
        std::printf("(the anchor shows %lld bytes of the same shape: its ratios are against that)\n",
                    qint64(anchorText.toUtf8().size()));
    const QString& anchored = anchorText.isEmpty() ? text : anchorText;
    Rounds open, resize;
    ScrollRounds scroll;
    Rounds theme;
    std::unique_ptr<PlanWindow> ours;
    std::unique_ptr<BrowserWindow> anchor;
    for (int round = 0; round < rounds; ++round) {
        ours.reset();
        anchor.reset();
        addRound(open, round, [&] { ours = std::make_unique<PlanWindow>(text, context); },
                 [&] { anchor = std::make_unique<BrowserWindow>(anchored); }, RoundClock::wall);
        settle(ours->view);
        if (round % 2)
            resize.anchor.push_back(worstResize(&anchor->browser));
        settle(ours->view);
        resize.ours.push_back(worstResize(&ours->area));
        settle(ours->view);
        if (!(round % 2))
            resize.anchor.push_back(worstResize(&anchor->browser));
        settle(ours->view);
        const ScrollRounds one = scrollRounds(
            1, [&] { return scrollFrames(&ours->area, ours->area.verticalScrollBar(), ours->area.viewport(), 30, 40); },
            [&] { return scrollFrames(&anchor->browser, anchor->browser.verticalScrollBar(), anchor->browser.viewport(), 30, 40); });
        scroll.worst.ours.push_back(one.worst.ours.front());
        scroll.worst.anchor.push_back(one.worst.anchor.front());
        for (auto [all, from] : {std::pair{&scroll.oursAll, &one.oursAll}, std::pair{&scroll.anchorAll, &one.anchorAll}}) {
            all->worst = std::max(all->worst, from->worst);
            all->total += from->total;
            all->frames += from->frames;
            all->painted += from->painted;
        }
        settle(ours->view);
        for (const auto& look : {darkened(context), context}) {
            addRound(theme, round, [&] {
                ours->view->setLayoutContext(look);
                showNow(&ours->area);
            }, [&] {
                anchor->browser.setPalette(paletteOf(look));
                showNow(&anchor->browser);
            }, RoundClock::wall);
            settle(ours->view);
        }
    }
    printRounds("open to the first painted screen, against QTextBrowser", "the window made and shown until painted", open, 1);
    printRounds("resize, worst step against QTextBrowser's", "900 -> 600 -> 900 px in 50 px steps, each laid out and painted",
                resize, 3);
    // The plan's goal is the ratio below, not a frame time of its own.
    printScroll("scroll, worst frame", "the scroll bar dragged to the end, the wheel turned up and down", scroll, 0);
    std::printf("scroll: ratio of the worst frames median %.2f (target: at most 1.5)\n", scroll.worst.medianRatio());
    std::printf("theme switch to dark and back, painted: worst %.1f ms, median %.1f ms (target: under 100 ms); "
                "QTextBrowser's palette the same way: worst %.1f ms, median %.1f ms\n",
                *std::max_element(theme.ours.begin(), theme.ours.end()) * 1e3, median(theme.ours) * 1e3,
                *std::max_element(theme.anchor.begin(), theme.anchor.end()) * 1e3, median(theme.anchor) * 1e3);
    printRounds("theme switch against QTextBrowser's palette switch", "each switch to dark or back, painted", theme, 1);
    ours.reset();
    anchor.reset();
    printGaps(context, text, small);
}

// Every large plan, `rounds` interleaved rounds each, its gaps beside `small`'s (the 30 KB
// plan); `only` (when not empty) picks the plans whose name holds it.
inline void runAll(const QString& small, const boxes::LayoutContext& context, int rounds, const QString& only)
{
    const std::vector<std::pair<const char*, QString (*)()>> plans = {
        {"generated 1 MB (400 formulas, 100 code blocks)", [] { return large_plans::generatedPlan(1 << 20); }},
        {"generated 5 MB (2,000 formulas, 500 code blocks)", [] { return large_plans::generatedPlan(5 << 20); }},
        {"generated 16 MB, the plan cap (6,400 formulas, 1,600 code blocks)", [] { return large_plans::generatedPlan(16 << 20); }},
        {"80,000 blocks of '# h - a - b' with CRLF", [] { return large_plans::headingBlocks(80'000); }},
        {"one paragraph of 8 MB on one line", [] { return large_plans::oneLineParagraph(8 << 20); }},
        {"one paragraph of 16 MB on one line, the plan cap", [] { return large_plans::oneLineParagraph(16 << 20); }},
        {"one paragraph of 8 MB of short lines", [] { return large_plans::manyLineParagraph(8 << 20); }},
        {"one code block of 8 MB", [] { return large_plans::oneCodeBlock(8 << 20); }},
        {"one code block of 16 MB, the plan cap", [] { return large_plans::oneCodeBlock(16 << 20); }},
        {"one code line of 4 MB", [] { return large_plans::oneCodeLine(4 << 20); }},
        {"one code line of 16 MB, the plan cap", [] { return large_plans::oneCodeLine(16 << 20); }},
        {"one word of 4 MB", [] { return large_plans::oneWord(4 << 20); }},
        {"one list item of 8 MB on one line", [] { return large_plans::oneListItem(8 << 20); }},
        {"one quote of 8 MB on one line", [] { return large_plans::oneQuote(8 << 20); }},
        {"eight formulas of 90,000 touching glyphs", [] { return large_plans::touchingFormulas(8, 90'000); }},
    };
    for (const auto& [name, make] : plans) {
        if (only.isEmpty() || QString::fromUtf8(name).contains(only))
            run(name, make(), small, context, rounds);
    }
    // The anchor takes over 200 s to open a table of 400,000 rows (20,000 rows: 42 s): it shows 20,000.
    const char* table = "one table of 400,000 rows '|1|x|' (anchor: 20,000 rows)";
    if (only.isEmpty() || QString::fromUtf8(table).contains(only))
        run(table, large_plans::oneTable(400'000), small, context, rounds, large_plans::oneTable(20'000));
    // One paragraph costs it time square in its length (128 KB of code and links: 4 s, 512 KB: 65 s;
    // 64 KB of code and formulas: 3 s, 256 KB: 55 s): it shows 128 KB and 64 KB.
    const char* links = "one paragraph of 8 MB of inline code and links (anchor: 128 KB)";
    if (only.isEmpty() || QString::fromUtf8(links).contains(only))
        run(links, large_plans::codeAndLinkParagraph(8 << 20), small, context, rounds,
            large_plans::codeAndLinkParagraph(128 << 10));
    const char* math = "one paragraph of 2 MB of inline code and formulas (anchor: 64 KB)";
    if (only.isEmpty() || QString::fromUtf8(math).contains(only))
        run(math, large_plans::mathParagraph(2 << 20), small, context, rounds, large_plans::mathParagraph(64 << 10));
    // So it does a list of 200,000 items: it shows 20,000.
    const char* list = "one list of 200,000 items '- an item' (anchor: 20,000 items)";
    if (only.isEmpty() || QString::fromUtf8(list).contains(only))
        run(list, large_plans::oneList(200'000), small, context, rounds, large_plans::oneList(20'000));
}

} // namespace plan_rows
