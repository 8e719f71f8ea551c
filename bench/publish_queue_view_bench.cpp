// What a progress notification of a running upload costs the posting queue view over 50
// known projects of 200 placements each (the view only updates its current tile from the
// queue), beside its anchor in the same run: one posting overview of the same projects,
// which the view would read on a change of the queue. Goal: at most 0.05 of the overview.
// Then opening the posting queue page over the same projects (the view made, shown, laid
// out and painted; its overview read) against a QListView with uniform item sizes over the
// same jobs (the overview read, one row per job set as its model, laid out and painted), in
// interleaved rounds of thread CPU time. Goal: at most 3 times.
// Runs offscreen with TZ unset, as a desktop program does.
#include "app/core/app_settings.h"
#include "app/core/platform/secret_store.h"
#include "app/core/platform/secret_vault.h"
#include "app/data/project_store.h"
#include "app/services/publish/publish_connections.h"
#include "app/services/publish/queue/publish_queue.h"
#include "testing/publish/fake_publisher.h"
#include "app/ui/publishing/publish_queue_view.h"
#include "bench/bench_median.h"
#include "bench/bench_rounds.h"
#include "bench/bench_run.h"
#include "bench/list_anchor.h"
#include "bench/posting_projects.h"
#include "testing/settings_in.h"

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace core;
using namespace data;

namespace {

constexpr int projectCount = 50;
constexpr int placementsPerProject = 200;
constexpr int notificationsPerRun = 200;
constexpr int runs = 7;

std::vector<double> notifyMs, overviewMs;

struct Projects {
    QTemporaryDir tmp;
    QStringList folders;
    QDateTime now{QDate(2026, 3, 2), QTime(12, 0)};
    std::unique_ptr<publish::PublishConnections> connections;
    std::shared_ptr<publish_testing::FakePublisher> vk = std::make_shared<publish_testing::FakePublisher>("vkvideo");
    std::unique_ptr<publish::PublishQueue> queue;
    std::unique_ptr<ui::PublishQueueView> view;

    Projects()
    {
        AppSettings::instance().load(testing_support::settingsIn(tmp.path()));
        auto vault = std::make_shared<platform::SecretVault>(std::make_shared<MemorySecretStore>(),
                                                             QStringLiteral("Clipforge/queue-view-bench"));
        connections = std::make_unique<publish::PublishConnections>(
            publish::PublishConnections::Options{tmp.filePath(QStringLiteral("publish")), vault});
        for (int i = 0; i < projectCount; ++i)
            folders << bench::makePostingProject(tmp.path(), i, placementsPerProject, now);
        QCoro::waitFor(connections->saveSecret(QStringLiteral("vkvideo:clips"), {{"token", "t"}}));
        QCoro::waitFor(connections->saveSecret(QStringLiteral("youtube:main"), {{"token", "t"}}));

        publish::PublishQueue::Options options;
        options.publishers = {vk, std::make_shared<publish_testing::FakePublisher>("youtube", QStringList{"token"}, true)};
        options.knownProjects = [this] { return folders; };
        options.connections = connections.get();
        options.now = [this] { return now; };
        options.startTimer = [](std::chrono::milliseconds, bool, std::function<void()>) {};
        queue = std::make_unique<publish::PublishQueue>(std::move(options));

        // One upload that holds until released, so that the benchmark reports its progress.
        publish_testing::FakeStep hold;
        hold.progress = {0.1};
        hold.waitUntilReleased = true;
        vk->publishSteps = {hold};
        queue->publishNow(folders.first(), QStringLiteral("p0-1"));

        ui::PublishQueueViewOptions viewOptions;
        viewOptions.queue = queue.get();
        viewOptions.connections = connections.get();
        viewOptions.now = [this] { return now; };
        viewOptions.startTimer = [](QObject*, std::chrono::milliseconds, std::function<void()>) {};
        view = std::make_unique<ui::PublishQueueView>(false, ui::ShowProject{}, std::function<void()>{},
                                                      std::function<void()>{}, viewOptions);
        view->resize(900, 800);
        view->show();
        QApplication::processEvents();
    }
    ~Projects()
    {
        vk->released = true;
        view.reset();
    }
};

Projects& projects()
{
    static Projects* p = new Projects; // kept to the end of the program
    return *p;
}

// One progress notification and the view's update, averaged over a batch.
void BM_ViewProgressNotification(benchmark::State& state)
{
    Projects& p = projects();
    if (!p.queue->current()) {
        state.SkipWithError("no upload runs");
        return;
    }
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
    publish::PublishQueue& queue = *projects().queue;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const publish::PublishOverview overview = queue.overview();
        benchmark::DoNotOptimize(overview.next.size());
        recordIteration(state, clock, overviewMs);
    }
}

void compareOpening()
{
    Projects& p = projects();
    ui::PublishQueueViewOptions viewOptions;
    viewOptions.queue = p.queue.get();
    viewOptions.connections = p.connections.get();
    viewOptions.now = [&p] { return p.now; };
    viewOptions.startTimer = [](QObject*, std::chrono::milliseconds, std::function<void()>) {};
    ListAnchor lean(QSize(900, 800));
    qsizetype jobs = 0;
    std::unique_ptr<ui::PublishQueueView> page;
    Rounds r;
    for (int i = 0; i < runs * 2 + 1; ++i) {
        addRound(r, i, [&] {
            page = std::make_unique<ui::PublishQueueView>(false, ui::ShowProject{}, std::function<void()>{},
                                                          std::function<void()>{}, viewOptions);
            page->resize(900, 800);
            page->show();
            showNow(page.get());
        }, [&] {
            const publish::PublishOverview o = p.queue->overview();
            QStringList rows;
            for (const QList<publish::PublishJob>* list : {&o.queued, &o.attention, &o.next, &o.uploaded, &o.published})
                for (const publish::PublishJob& job : *list)
                    rows << job.video.title + QStringLiteral(" · ") + job.channel.name;
            jobs = rows.size();
            lean.show(rows);
        });
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::printf("posting queue page over %lld jobs: opening (made, shown, laid out, painted) median %.1f ms, the "
                "list view over the same jobs %.1f ms\n",
                qlonglong(jobs), median(r.ours) * 1e3, median(r.anchor) * 1e3);
    printSpread("posting queue page opening / list view", r.ratios(), 3);
}

BENCHMARK(BM_ViewProgressNotification)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(1)->Repetitions(runs);
BENCHMARK(BM_Overview)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(runs);

} // namespace

int main(int argc, char** argv)
{
    ::unsetenv("TZ");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    projects(); // made before the timing starts
    runBenchmarks(argc, argv);
    if (!notifyMs.empty() && !overviewMs.empty()) {
        const double notify = median(notifyMs);
        const double overview = median(overviewMs);
        std::printf("posting queue view over %d projects of %d placements: a progress notification %.3f ms; one "
                    "overview %.1f ms; ratio %.4f (target: at most 0.05)\n",
                    projectCount, placementsPerProject, notify, overview, notify / overview);
    }
    compareOpening();
    projects().vk->released = true;
    projects().view.reset();
    ProjectStore::closeAll();
    return 0;
}
