// The posting queue page over known projects of 200 placements each (about 142 jobs of
// each on the page), 14 and 35 projects: about 2,000 and 5,000 jobs.
// - A progress notification of a running upload (the view only updates its current tile
//   from the queue) against one posting overview of the 35 projects, which the view would
//   read on a change of the queue. Goal: at most 0.05 of the overview.
// - Opening the page (made, shown, laid out and painted; its overview read) and reloading
//   it (the overview read anew and shown), against an anchor that is no part of the
//   program: the page's placements read from every project's database with the SQLite C
//   API alone and one text row per job shown in a QListView with uniform item sizes
//   (list_anchor.h). Goal: at most 3 times.
// - Scrolling: the page's scroll bar dragged to the end, then the wheel turned over the
//   tiles (scroll_frames.h), against the anchor's list view scrolled the same way, in a
//   window 800 and 4,000 px high; the worst frame of each round (goal: at most 50 ms, and
//   no growth with the jobs) and its ratio to the anchor's worst frame.
// Interleaved rounds of thread CPU time; each row prints its median and spread. Runs
// offscreen with TZ unset, as a desktop program does.
#include "app/core/app_settings.h"
#include "app/core/platform/secret_store.h"
#include "app/core/platform/secret_vault.h"
#include "app/data/project_store.h"
#include "app/services/publish/publish_connections.h"
#include "app/services/publish/queue/publish_queue.h"
#include "app/ui/publishing/publish_queue_list.h"
#include "app/ui/publishing/publish_queue_view.h"
#include "bench/bench_median.h"
#include "bench/bench_rounds.h"
#include "bench/bench_run.h"
#include "bench/list_anchor.h"
#include "bench/posting_projects.h"
#include "bench/scroll_frames.h"
#include "testing/publish/fake_publisher.h"
#include "testing/settings_in.h"

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

using namespace core;
using namespace data;

namespace {

constexpr int projectCounts[] = {14, 35};
constexpr int placementsPerProject = 200;
constexpr int notificationsPerRun = 200;
constexpr int runs = 7;
constexpr int scrollRoundCount = 5;

std::vector<double> notifyMs, overviewMs;

QTemporaryDir& root()
{
    static QTemporaryDir* dir = new QTemporaryDir; // kept to the end of the program
    return *dir;
}

publish::PublishConnections& connections()
{
    static publish::PublishConnections* c = [] {
        auto vault = std::make_shared<platform::SecretVault>(std::make_shared<MemorySecretStore>(),
                                                             QStringLiteral("Clipforge/queue-view-bench"));
        auto* made = new publish::PublishConnections(
            publish::PublishConnections::Options{root().filePath(QStringLiteral("publish")), vault});
        QCoro::waitFor(made->saveSecret(QStringLiteral("vkvideo:clips"), {{"token", "t"}}));
        QCoro::waitFor(made->saveSecret(QStringLiteral("youtube:main"), {{"token", "t"}}));
        return made;
    }();
    return *c;
}

// A window shown and exposed, which the pages stand in.
struct Host {
    QWidget window;
    explicit Host(QSize size)
    {
        window.resize(size);
        window.show();
        QCoreApplication::processEvents(); // exposed
    }
};

// `count` posting projects, their queue with one upload that holds until released (so
// that the page shows it and the benchmark reports its progress), and the page's options.
struct Projects {
    QStringList folders;
    QStringList databases; // each project's SQLite file, for the anchor
    QDateTime now{QDate(2026, 3, 2), QTime(12, 0)};
    std::shared_ptr<publish_testing::FakePublisher> vk = std::make_shared<publish_testing::FakePublisher>("vkvideo");
    std::unique_ptr<publish::PublishQueue> queue;

    explicit Projects(int count)
    {
        const QString dir = root().filePath(QStringLiteral("projects%1").arg(count));
        for (int i = 0; i < count; ++i) {
            folders << bench::makePostingProject(dir, i, placementsPerProject, now);
            databases << ProjectStore::of(folders.last()).dataDir() + QStringLiteral("/project.db");
        }
        publish::PublishQueue::Options options;
        options.publishers = {vk, std::make_shared<publish_testing::FakePublisher>("youtube", QStringList{"token"}, true)};
        options.knownProjects = [this] { return folders; };
        options.connections = &connections();
        options.now = [this] { return now; };
        options.startTimer = [](std::chrono::milliseconds, bool, std::function<void()>) {};
        queue = std::make_unique<publish::PublishQueue>(std::move(options));
        publish_testing::FakeStep hold;
        hold.progress = {0.1};
        hold.waitUntilReleased = true;
        vk->publishSteps = {hold};
        queue->publishNow(folders.first(), QStringLiteral("p0-1"));
    }
    ~Projects() { vk->released = true; }

    ui::PublishQueueViewOptions viewOptions()
    {
        ui::PublishQueueViewOptions o;
        o.queue = queue.get();
        o.connections = &connections();
        o.now = [this] { return now; };
        o.startTimer = [](QObject*, std::chrono::milliseconds, std::function<void()>) {};
        return o;
    }
    // The page made in `host` (a window shown before), as the page stack shows it, and
    // painted.
    std::unique_ptr<ui::PublishQueueView> page(QWidget* host)
    {
        auto view = std::make_unique<ui::PublishQueueView>(false, ui::ShowProject{}, std::function<void()>{},
                                                           std::function<void()>{}, viewOptions(), host);
        view->setGeometry(host->rect());
        view->show();
        showNow(host);
        return view;
    }

    // The anchor's read: the jobs the page lists (planned and scheduled placements, and
    // those out within the week), title and channel, in every project's database.
    QStringList plainJobs() const
    {
        const QByteArray sql =
            QStringLiteral("SELECT v.title, c.name, p.at FROM placements p JOIN videos v ON v.set_id = p.set_id AND "
                           "v.vid = p.vid JOIN channels c ON c.id = p.channel_id WHERE p.status IN ('planned', "
                           "'scheduled') OR (p.status = 'published' AND COALESCE(p.published_at, p.at) >= %1) "
                           "ORDER BY p.at")
                .arg(now.addDays(-7).toMSecsSinceEpoch())
                .toUtf8();
        QStringList rows;
        for (const QString& db : databases)
            rows += plainRead(db, sql.constData());
        return rows;
    }
};

Projects& projects(int count)
{
    static std::map<int, Projects*> made; // kept to the end of the program
    Projects*& p = made[count];
    if (!p)
        p = new Projects(count);
    return *p;
}

Projects& largest()
{
    return projects(projectCounts[std::size(projectCounts) - 1]);
}

// One progress notification and the view's update, averaged over a batch.
void BM_ViewProgressNotification(benchmark::State& state)
{
    Projects& p = largest();
    if (!p.queue->current()) {
        state.SkipWithError("no upload runs");
        return;
    }
    Host host(QSize(900, 800));
    const std::unique_ptr<ui::PublishQueueView> view = p.page(&host.window);
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < notificationsPerRun; ++i)
            p.vk->progress(i % 2 ? 0.3 : 0.5);
        const double ms = double(clock.nsecsElapsed()) / 1e6 / notificationsPerRun;
        notifyMs.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
}

void BM_Overview(benchmark::State& state)
{
    publish::PublishQueue& queue = *largest().queue;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const publish::PublishOverview overview = queue.overview();
        benchmark::DoNotOptimize(overview.next.size());
        recordIteration(state, clock, overviewMs);
    }
}

// Opening, reloading and scrolling the page over `count` projects against the anchor.
void comparePage(int count)
{
    Projects& p = projects(count);
    Host host(QSize(900, 800));
    ListAnchor lean(QSize(900, 800));
    QCoreApplication::processEvents(); // the anchor's window exposed
    qsizetype jobs = 0;
    const auto anchor = [&] {
        const QStringList rows = p.plainJobs();
        jobs = rows.size();
        lean.show(rows);
    };
    std::unique_ptr<ui::PublishQueueView> page;
    Rounds opening;
    for (int i = 0; i < runs * 2 + 1; ++i) {
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        addRound(opening, i, [&] { page = p.page(&host.window); }, anchor);
    }
    char name[96];
    std::snprintf(name, sizeof name, "posting queue page over %d projects (%lld jobs), opening", count, qlonglong(jobs));
    printRounds(name, "made, shown, laid out and painted, against the jobs read with the SQLite C API into a list view",
                opening, 3);

    const Rounds reload = interleave(runs * 2 + 1, [&] {
        page->reload();
        showNow(&host.window);
    }, anchor);
    std::snprintf(name, sizeof name, "posting queue page over %d projects (%lld jobs), reload", count, qlonglong(jobs));
    printRounds(name, "the overview read anew and shown, against the anchor's read and list", reload, 3);

    for (const int height : {800, 4000}) {
        host.window.resize(900, height);
        page->setGeometry(host.window.rect());
        lean.view().resize(900, height);
        QCoreApplication::processEvents();
        ui::QueueListView* list = page->list();
        const ScrollRounds frames = scrollRounds(
            scrollRoundCount, [&] { return scrollFrames(&host.window, list->verticalScrollBar(), list->viewport()); },
            [&] { return scrollFrames(&lean.view(), lean.view().verticalScrollBar(), lean.view().viewport()); });
        std::snprintf(name, sizeof name, "posting queue page over %d projects (%lld jobs), scrolling, %d px", count,
                      qlonglong(jobs), height);
        printScroll(name, "dragged to the end and wheeled, against the anchor's list view", frames);
    }
    page.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

BENCHMARK(BM_ViewProgressNotification)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(1)->Repetitions(runs);
BENCHMARK(BM_Overview)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(runs);

} // namespace

int main(int argc, char** argv)
{
    ::unsetenv("TZ");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppSettings::instance().load(testing_support::settingsIn(root().path()));
    for (const int count : projectCounts)
        projects(count); // made before the timing starts
    runBenchmarks(argc, argv);
    if (!notifyMs.empty() && !overviewMs.empty()) {
        const double notify = median(notifyMs);
        const double overview = median(overviewMs);
        std::printf("posting queue view over %d projects of %d placements: a progress notification %.3f ms; one "
                    "overview %.1f ms; ratio %.4f (target: at most 0.05)\n",
                    projectCounts[std::size(projectCounts) - 1], placementsPerProject, notify, overview,
                    notify / overview);
    }
    for (const int count : projectCounts)
        comparePage(count);
    for (const int count : projectCounts)
        projects(count).vk->released = true;
    ProjectStore::closeAll();
    return 0;
}
