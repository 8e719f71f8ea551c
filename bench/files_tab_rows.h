#pragma once
// The Files tab itself (the real `FilesTab` over a project store, 900×800) on a set whose
// plan.md is the generated plan of 1, 5 and 16 MB, beside the same on the 30 KB plan: the
// longest gap of a 5 ms heartbeat (plan_view_rows.h) while the tab opens (made, its plan
// read, shown and laid out), the language switches there and back, the window goes
// 900 → 600 → 900 px, the theme goes dark and back as Settings applies it, the plan file
// grows by a paragraph every 200 ms (ten times, as an agent writes it: rewritten whole from
// a thread of its own, as another program would, so its writing is not timed) while the plan is
// scrolled to its middle with a word selected (the tab reads the file and hands it to its
// view, as it does for any change: its own path), and all is selected and copied until the
// text is on the clipboard (target under 100 ms each; the growth also says how far the
// screen moved, target 0 px, and whether the selection stayed). Each operation runs until
// the plan is read and the view's pending layout (or the copy) is done.
// Then quitting while a worker builds: this benchmark run again as a child that opens the
// tab on a plan with one block over the worker threshold (a table of 2,600 and of 12,000
// rows with a formula and an entity in each; a paragraph of 300 KB and of 1 MB of distinct
// formulas) and returns from main as soon as a worker has the block; its exit code (target
// 0) and the time from the quit to its end. The child looks at the worker before every event
// and holds its events back from the moment the worker builds, so that the worker's block
// is never taken before the quit.
#include "app/core/app_settings.h"
#include "app/core/theme.h"
#include "app/data/project_store.h"
#include "app/ui/common/app_style.h"
#include "app/ui/project/files_tab.h"
#include "bench/large_plans.h"
#include "bench/plan_view_rows.h"
#include "bench/screen_host.h"
#include "rill_markdown/rill_markdown.h"
#include "testing/settings_in.h"

#include "boxes/selection_area.h"
#include "rill_markdown/incremental_md_view.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace files_tab_rows {

struct Gaps {
    double open = 0, language = 0, resize = 0, theme = 0, grow = 0, copy = 0;
    int moved = 0; // px the screen moved while the plan grew
    bool selectionKept = false;
    qsizetype copied = 0; // characters on the clipboard
};

// A project at `folder` with one set whose plan is `plan`.
inline models::VideoSet setWithPlan(const QString& folder, const QString& plan)
{
    QDir().mkpath(folder);
    data::ProjectStore& store = data::ProjectStore::of(folder);
    models::VideoSet set;
    set.id = QStringLiteral("s1");
    set.created = QDateTime(QDate(2026, 3, 2), QTime(12, 0));
    set.lang = QStringLiteral("en");
    set.status = models::SetStatus::done;
    set.dir = store.setDir(set.id);
    store.saveSet(set);
    const QString texts = QDir(store.textsDir()).filePath(set.id);
    QDir().mkpath(texts);
    QFile file(QDir(texts).filePath(QStringLiteral("plan.md")));
    if (file.open(QIODevice::WriteOnly))
        file.write(plan.toUtf8());
    return set;
}

// The plan file grown by a paragraph every 200 ms, ten times, with the plan scrolled to its
// middle and a word selected there.
inline void grow(project_detail::FilesTab* tab, const QString& plan, Gaps& g)
{
    auto* scroll = tab->findChild<QScrollArea*>();
    QScrollBar* bar = scroll->verticalScrollBar();
    rill::RillMarkdown* view = tab->planMarkdown();
    auto* area = static_cast<boxes::SelectionArea*>(tab->planView());
    const auto pending = [&] { return view->root() && view->root()->hasPendingLayout(); };
    // The tab at the plan, the plan (which scrolls itself) at its middle.
    plan_rows::longestGap([&] {
        bar->setValue(tab->planView()->mapTo(scroll->widget(), QPoint()).y());
        view->setScrollTop(view->maxScrollTop() / 2);
    }, pending);
    area->setFocus();
    // A word on the middle line of the screen that has one.
    const QPoint middle = view->mapFrom(scroll->viewport(), scroll->viewport()->rect().center());
    QString selected;
    for (int dy = 0; dy < 300 && selected.trimmed().isEmpty(); dy += 7) {
        area->selectWord(view->toContent(QPointF(middle.x() / 4, middle.y() + dy)));
        selected = area->selectedText();
    }
    const double before = view->scrollTop();
    constexpr int kAppends = 10;
    const QString marker = QStringLiteral("Paragraph %1 that the agent wrote while the plan was read.\n").arg(kAppends);
    // The agent is another program: it writes from a thread of its own, the whole file each
    // time (truncated, then written), every 200 ms.
    std::atomic<int> appended = 0;
    std::thread agent;
    const auto write = [&, path = tab->planPath(), text = plan]() mutable {
        for (int n = 1; n <= kAppends; ++n) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            text += QStringLiteral("\n\nParagraph %1 that the agent wrote while the plan was read.\n").arg(n);
            QFile file(path);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(text.toUtf8());
            appended = n;
        }
    };
    const auto growing = [&] { return appended < kAppends || !view->source().endsWith(marker) || pending(); };
    g.grow = plan_rows::longestGap([&] { agent = std::thread(write); }, growing);
    agent.join();
    g.moved = int(std::lround(view->scrollTop() - before));
    g.selectionKept = tab->planMarkdown() == view && !selected.isEmpty() && area->selectedText() == selected;
}

// Ctrl+A and Ctrl+C in the plan until the text is on the clipboard.
inline void selectAllAndCopy(project_detail::FilesTab* tab, Gaps& g)
{
    auto* area = static_cast<boxes::SelectionArea*>(tab->planView());
    QGuiApplication::clipboard()->clear();
    g.copy = plan_rows::longestGap([&] {
        area->selectAll();
        area->copy();
    }, [&] { return area->copyPending(); });
    g.copied = QGuiApplication::clipboard()->text().size();
}

inline Gaps gaps(const QString& folder, const QString& plan)
{
    const models::VideoSet set = setWithPlan(folder, plan);
    data::ProjectStore& store = data::ProjectStore::of(folder);
    Host host(QSize(plan_rows::kWidth, plan_rows::kHeight));
    project_detail::FilesTab* tab = nullptr;
    const auto busy = [&] {
        if (!tab)
            return true;
        const rill::RillMarkdown* view = tab->planMarkdown();
        return !tab->planButton()->isEnabled() || (view && view->root() && view->root()->hasPendingLayout());
    };
    Gaps g;
    g.open = plan_rows::longestGap([&] {
        tab = new project_detail::FilesTab(store, set, &host.window);
        host.layout->addWidget(tab);
    }, busy);
    for (const char* lang : {"ru", "en"}) {
        g.language = std::max(g.language, plan_rows::longestGap([&] {
            core::AppSettings::instance().setLang(QString::fromLatin1(lang));
            ui::announceLanguageChange();
        }, busy));
    }
    for (const int width : {600, plan_rows::kWidth})
        g.resize = std::max(g.resize, plan_rows::longestGap([&] { host.window.resize(width, plan_rows::kHeight); }, busy));
    for (const core::Brightness brightness : {core::Brightness::dark, core::Brightness::light})
        g.theme = std::max(g.theme, plan_rows::longestGap([&] { ui::applyTheme(core::buildTheme(brightness)); }, busy));
    grow(tab, plan, g);
    selectAllAndCopy(tab, g);
    delete tab;
    return g;
}

// The quit-while-building shapes: a child's argument, the plan it opens and what the row
// calls it.
struct QuitShape {
    const char* name;
    QString (*plan)();
    const char* label;
};

inline const std::vector<QuitShape>& quitShapes()
{
    static const std::vector<QuitShape> shapes = {
        {"table", [] { return large_plans::formulaTable(2600); }, "a table of 2,600 rows, a formula and an entity in each"},
        {"long-table", [] { return large_plans::formulaTable(12000); }, "a table of 12,000 rows of the same"},
        {"paragraph", [] { return large_plans::formulaParagraph(300 << 10); }, "a paragraph of 300 KB of distinct formulas"},
        {"long-paragraph", [] { return large_plans::formulaParagraph(1 << 20); }, "a paragraph of 1 MB of the same"},
    };
    return shapes;
}

// The plan of a quit-while-building child, by its shape's name.
inline QString quitPlan(const QString& shape)
{
    for (const QuitShape& s : quitShapes()) {
        if (shape == QLatin1String(s.name))
            return s.plan();
    }
    return {};
}

// Holds back every event once `building` has held before one: from then on the worker's
// block cannot be taken, so the child returns from main while the worker still builds.
class HoldOnceBuilding final : public QObject {
public:
    explicit HoldOnceBuilding(std::function<bool()> building) : _building(std::move(building)) {}
    bool seen() const { return _seen; }

protected:
    bool eventFilter(QObject*, QEvent*) override
    {
        if (!_seen)
            _seen = _building();
        return _seen;
    }

private:
    std::function<bool()> _building;
    bool _seen = false;
};

// The child: opens the tab on the plan of `shape` and returns once a worker has its long
// block (the tab left to the end of the program, as a quit leaves it); 1 when no worker
// took it (HoldOnceBuilding keeps the worker's block from being taken before it returns).
inline int quitWhileBuildingChild(const QString& shape)
{
    QTemporaryDir tmp;
    core::AppSettings::instance().load(testing_support::settingsIn(tmp.path()));
    const QString folder = QDir(tmp.path()).filePath(QStringLiteral("quit"));
    const models::VideoSet set = setWithPlan(folder, quitPlan(shape));
    auto* host = new Host(QSize(plan_rows::kWidth, plan_rows::kHeight));
    auto* tab = new project_detail::FilesTab(data::ProjectStore::of(folder), set, &host->window);
    host->layout->addWidget(tab);
    const auto building = [tab] {
        const rill::RillMarkdown* view = tab->planMarkdown();
        return view && view->root() && view->root()->hasPendingLayout() && view->view().workerBuildCount() == 0;
    };
    HoldOnceBuilding hold(building);
    QCoreApplication::instance()->installEventFilter(&hold);
    QElapsedTimer clock;
    clock.start();
    while (!building() && !hold.seen() && clock.elapsed() < 20'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const bool caught = building();
    std::printf("quitting %s\n", caught ? "while building" : "with nothing built");
    std::fflush(stdout);
    return caught ? 0 : 1;
}

// Runs the child of each shape and prints its exit code and how long it took to end.
inline void quitWhileBuilding()
{
    for (const QuitShape& shape : quitShapes()) {
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--quit-while-building=") + QLatin1String(shape.name)});
        QElapsedTimer clock;
        qint64 quitAt = -1;
        clock.start();
        while (child.state() != QProcess::NotRunning && clock.elapsed() < 120'000) {
            child.waitForReadyRead(10);
            if (quitAt < 0 && child.canReadLine() && child.readLine().startsWith("quitting"))
                quitAt = clock.elapsed();
        }
        child.waitForFinished(1000);
        const bool crashed = child.exitStatus() != QProcess::NormalExit;
        std::printf("files tab, quit while a worker builds one block (%s): exit code %d%s (target: 0), %lld ms from the "
                    "quit to the end of the program\n",
                    shape.label, crashed ? -1 : child.exitCode(), crashed ? " (crashed)" : "",
                    quitAt < 0 ? -1 : clock.elapsed() - quitAt);
    }
}

inline void run(const QString& small)
{
    QTemporaryDir tmp;
    core::AppSettings::instance().load(testing_support::settingsIn(tmp.path()));
    const Gaps base = gaps(QDir(tmp.path()).filePath(QStringLiteral("small")), small);
    for (const int megabytes : {1, 5, 16}) {
        const Gaps ours = gaps(QDir(tmp.path()).filePath(QStringLiteral("plan%1").arg(megabytes)),
                               large_plans::generatedPlan(qsizetype(megabytes) << 20));
        std::printf("files tab, generated plan of %d MB against the 30 KB plan: longest heartbeat gap (ms, target: under "
                    "100 ms): open %.1f / %.1f, language %.1f / %.1f, resize %.1f / %.1f, theme %.1f / %.1f, "
                    "grown every 200 ms %.1f / %.1f, select all and copy %.1f / %.1f\n",
                    megabytes, ours.open * 1e3, base.open * 1e3, ours.language * 1e3, base.language * 1e3,
                    ours.resize * 1e3, base.resize * 1e3, ours.theme * 1e3, base.theme * 1e3, ours.grow * 1e3,
                    base.grow * 1e3, ours.copy * 1e3, base.copy * 1e3);
        std::printf("files tab, generated plan of %d MB against the 30 KB plan: while it grew the screen moved %d / %d px "
                    "(target: 0), the selection %s / %s (target: kept); copied %lld / %lld characters\n",
                    megabytes, ours.moved, base.moved, ours.selectionKept ? "kept" : "lost",
                    base.selectionKept ? "kept" : "lost", qint64(ours.copied), qint64(base.copied));
    }
    data::ProjectStore::closeAll();
    quitWhileBuilding();
}

} // namespace files_tab_rows
