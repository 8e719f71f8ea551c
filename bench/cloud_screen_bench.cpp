// The Yandex Disk page's rebuild over 20 known projects of 5,000 result files each: the
// time the interface thread spends in it (the local sizes are measured on the thread
// pool), against `du -sb` of the same folders (target: below 0.05 times).
#include "bench/bench_median.h"
#include "bench/bench_run.h"
#include "app/core/app_settings.h"
#include "app/data/project_store.h"
#include "app/services/projects_controller.h"
#include "app/services/yandex/cloud_sync.h"
#include "app/services/yandex/yandex_account.h"
#include "app/ui/cloud/cloud_screen.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

using namespace core;
using namespace data;

namespace {

constexpr int kProjects = 20;
// Split evenly over ten set folders per project, 500 files in each, so the whole tree holds 20 *
// 5000 = 100,000 files.
constexpr int kFiles = 5000;
constexpr int kRuns = 5;
// Nothing listens here: the account's and the backup's requests fail at once.
const QString kClosed = QStringLiteral("http://127.0.0.1:9");

// Milliseconds of each repetition, appended by recordIteration: the page's rebuilds and the du
// runs. Equal indexes are later paired as one run.
std::vector<double> ownMs, peerMs;

// The members' order matters: sync is built on *account and the screen holds plain pointers to
// both, so destruction in reverse order ends the screen first and removes the temporary folder
// last.
struct Setup {
    QTemporaryDir dir;
    QStringList setsFolders;
    std::unique_ptr<yandex::YandexAccount> account;
    std::unique_ptr<yandex::CloudSync> sync;
    std::unique_ptr<ui::CloudScreen> screen;

    Setup()
    {
        AppSettings::LoadOptions o;
        o.settingsFile = dir.filePath(QStringLiteral("settings.ini"));
        o.dataDir = dir.filePath(QStringLiteral("data"));
        AppSettings::instance().load(std::move(o));
        QStringList known;
        const QByteArray bytes(512, 'x');
        for (int p = 0; p < kProjects; ++p) {
            const QString folder = dir.filePath(QStringLiteral("project-%1").arg(p));
            ProjectStore& store = ProjectStore::of(folder);
            store.meta(); // makes the database
            const QString sets = store.setsDir();
            for (int s = 0; s < 10; ++s) {
                const QString set = QStringLiteral("%1/set-%2/video").arg(sets).arg(s);
                QDir().mkpath(set);
                // The divisor is the number of sets in the loop above; the two must change
                // together, and kFiles must stay a multiple of 10, or a project gets a different
                // number of files than the summary prints.
                for (int f = 0; f < kFiles / 10; ++f) {
                    QFile file(QStringLiteral("%1/clip-%2.mp4").arg(set).arg(f));
                    if (file.open(QIODevice::WriteOnly))
                        file.write(bytes);
                }
            }
            known << store.path();
            setsFolders << sets;
        }
        AppSettings::instance().setKnownProjects(known);
        AppSettings::instance().setYandexToken(QStringLiteral(R"({"access_token":"bench"})"));
        AppSettings::instance().setYandexAppPath(QStringLiteral("disk:/Apps/Clipforge"));
        yandex::YandexAccount::Options a;
        a.urls = yandex::YandexUrls{kClosed, kClosed, kClosed, kClosed};
        a.disk.baseUrl = kClosed + QStringLiteral("/v1/disk");
        account = std::make_unique<yandex::YandexAccount>(a);
        account->load();
        sync = std::make_unique<yandex::CloudSync>(*account);
        screen = std::make_unique<ui::CloudScreen>(nullptr, ui::CloudServices{account.get(), sync.get(), {}});
        screen->resize(900, 800);
        // Work started by building the page ends here, so that it doesn't run into the first timed
        // rebuild.
        settle();
    }

    // Until the measurements on the thread pool and the page's own requests are done.
    void settle()
    {
        QElapsedTimer clock;
        clock.start();
        // Each pass handles pending events for at most about 5 ms and doesn't sleep when there are
        // none. After 120 seconds the wait ends even if work is still pending.
        while ((screen->localSizes().pending() > 0 || screen->state().busy) && clock.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

Setup& setup()
{
    // Built on the first call and destroyed after main returns, when the QApplication is already
    // gone.
    static Setup s;
    return s;
}

void BM_CloudScreenRebuild(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        s.screen->rebuild();
        // The clock is read before settle(), so the waiting for pool work stays out of the figure,
        // and the next repetition still starts from an idle page.
        recordIteration(state, clock, ownMs);
        s.settle();
    }
}

void BM_DuSb(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QProcess du;
        // The wall-clock time covers starting the process, its walk over all 20 sets folders and
        // its exit.
        du.start(QStringLiteral("du"), QStringList{QStringLiteral("-sb")} + s.setsFolders);
        const bool ok = du.waitForFinished(120000) && du.exitCode() == 0;
        recordIteration(state, clock, peerMs);
        if (!ok)
            state.SkipWithError("du failed");
    }
}

// One iteration in each of kRuns repetitions gives five separate samples; the reported time is the
// one that recordIteration sets.
BENCHMARK(BM_CloudScreenRebuild)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(kRuns);
BENCHMARK(BM_DuSb)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(kRuns);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setup(); // the folders are made before the timing starts
    runBenchmarks(argc, argv);
    // A benchmark filter on the command line can leave either side without samples; there is then
    // no ratio to print.
    if (!ownMs.empty() && !peerMs.empty()) {
        const double own = median(ownMs);
        const double peer = median(peerMs);
        // Pairs repetition i of both sides: 3 ms against 100 ms gives 0.03. The printed main ratio
        // divides the two medians instead, so it can differ from the median of these pairs.
        const RatioRange byRun = rangeOf(roundRatios(ownMs, peerMs));
        std::printf("interface-thread time of a Disk page rebuild over %d projects of %d files, median [least..largest] "
                    "of %zu runs: %s ms; du -sb: %s ms; ratio of the medians %.3f, run by run %.3f..%.3f (target: below "
                    "0.05)\n",
                    kProjects, kFiles, ownMs.size(), withSpread(ownMs).c_str(), withSpread(peerMs, "%.1f").c_str(),
                    own / peer, byRun.min, byRun.max);
    }
    // The screen is a widget and must go while the QApplication still exists; the static Setup
    // outlives it.
    setup().screen.reset();
    ProjectStore::closeAll();
    return 0;
}
