#pragma once
// Memory at open: the resident bytes the plan view adds per byte of an agent's plan (UTF-8)
// once it is open as the Files tab shows it (plan_view_rows.h's column in a scroll area, put
// into a window of 900×800 shown before, as the tab's is, and painted there, its pending
// layout and code highlighting done), beside `QTextBrowser::setMarkdown` of the same text in
// the same window, shown and painted (target: at most 100 bytes per
// byte; the anchor's figure is for comparison). Also the peak over the open, per byte. The
// plan's text is decoded from UTF-8 before, as the tab reads it, and held meanwhile, as the
// tab holds what it read. Shapes:
// the generated plan (large_plans.h: days of headings, lists, formulas, code and tables in
// prose) and the dense days of plans/plan30k.md (`agentDays`: the same mix with alerts and no
// prose between), each at 30 KB, 500 KB, 2 MB and 16 MB. The anchor takes minutes over the
// 16 MB plans: there it shows the 2 MB plan of the shape, and its figure is that one's.
#include "bench/bench_memory.h"
#include "bench/large_plans.h"
#include "bench/plan_view_rows.h"
#include "bench/screen_host.h"

#include "rill_markdown/custom_views/code_field.h"

#include <cstdio>
#include <malloc.h>

namespace plan_memory_rows {

struct Bytes {
    double held = 0; // resident growth once open, per plan byte
    double peak = 0; // peak resident growth over the open, per plan byte
};

// The resident growth of making what `open` returns in `host` and keeping it (then freed).
template <typename Open>
Bytes measure(const QString& text, Open open)
{
    const double bytes = double(text.toUtf8().size());
    Host host(QSize(plan_rows::kWidth, plan_rows::kHeight));
    plan_rows::paintedNow(&host.window, &host.window);
    malloc_trim(0);
    resetPeak();
    const long long before = statusKiB("VmRSS");
    auto window = open(host);
    Bytes b;
    b.held = double(statusKiB("VmRSS") - before) * 1024 / bytes;
    b.peak = double(statusKiB("VmHWM") - before) * 1024 / bytes;
    window.reset();
    malloc_trim(0);
    return b;
}

inline Bytes ours(const QString& text, const boxes::LayoutContext& context)
{
    return measure(text, [&](Host& host) {
        auto area = std::make_unique<QScrollArea>();
        area->setWidgetResizable(true);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(20, 4, 20, 20);
        auto* view = new rill::RillMarkdown(text, context);
        column->addWidget(new boxes::SelectionArea(view));
        area->setWidget(content);
        host.layout->addWidget(area.get());
        plan_rows::paintedNow(&host.window, view);
        plan_rows::settle(view);
        rill::finishCodeHighlights();
        plan_rows::settle(view);
        return area;
    });
}

inline Bytes anchor(const QString& text)
{
    return measure(text, [&](Host& host) {
        auto browser = std::make_unique<QTextBrowser>();
        browser->setMarkdown(text);
        host.layout->addWidget(browser.get());
        plan_rows::paintedNow(&host.window, browser->viewport());
        return browser;
    });
}

inline void run(const QString& small, const boxes::LayoutContext& context, int rounds, const QString& only)
{
    using Make = QString (*)(qsizetype);
    const std::vector<std::pair<const char*, Make>> shapes = {
        {"generated plan", large_plans::generatedPlan},
        {"dense days as plans/plan30k.md", large_plans::agentDays},
    };
    for (const auto& [name, make] : shapes) {
        for (const int kib : {30, 500, 2 << 10, 16 << 10}) {
            const QString label = QStringLiteral("memory at open, %1 of %2 KB").arg(QLatin1String(name)).arg(kib);
            if (!only.isEmpty() && !label.contains(only) && !QStringLiteral("memory at open").contains(only))
                continue;
            const auto read = [](const QString& made) { return QString::fromUtf8(made.toUtf8()); };
            const QString text = read(kib == 30 && make == large_plans::agentDays ? small : make(qsizetype(kib) << 10));
            const QString anchored = kib > (2 << 10) ? read(make(qsizetype(2) << 20)) : text;
            std::vector<double> held, peak, anchorHeld, anchorPeak;
            for (int round = 0; round < rounds; ++round) {
                const auto one = [&](bool anchorSide) {
                    const Bytes b = anchorSide ? anchor(anchored) : ours(text, context);
                    (anchorSide ? anchorHeld : held).push_back(b.held);
                    (anchorSide ? anchorPeak : peak).push_back(b.peak);
                };
                one(round % 2);
                one(!(round % 2));
            }
            std::printf("%s (%lld bytes): held %s, peak %s bytes per plan byte (target: at most 100); "
                        "QTextBrowser%s held %s, peak %s\n",
                        qPrintable(label), qint64(text.toUtf8().size()), withSpread(held).c_str(),
                        withSpread(peak).c_str(), anchored.size() == text.size() ? "" : " (on the 2 MB plan)",
                        withSpread(anchorHeld).c_str(), withSpread(anchorPeak).c_str());
            std::fflush(stdout);
        }
    }
}

} // namespace plan_memory_rows
