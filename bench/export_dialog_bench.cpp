// The export dialog's Telegram export of a 10-second 1920×1080 lavfi clip (preset chosen,
// Export pressed, render jobs on the queue, refreshes until done) against its two ffmpeg
// passes run directly one after the other, median of 5 each; target ratio at most 1.1.
#include "bench/bench_median.h"
#include "bench/bench_run.h"
#include "app/core/app_settings.h"
#include "app/services/promo/render/render_queue.h"
#include "app/services/promo/render/video_export.h"
#include "app/ui/editing/export_dialog.h"
#include "testing/settings_in.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

using namespace core;
using namespace models;
using namespace promo;

namespace {

constexpr int kRuns = 5;
constexpr double kSeconds = 10;

// One time per successful repetition, kept outside the benchmarks so that main can compare the two
// sides after both have run.
std::vector<double> dialogMs, directMs;

// The folder, the settings and the clip that both benchmarks share. The directory lives as long as
// the object, so source stays valid until the program ends.
struct Clip {
    QTemporaryDir dir;
    QString setDir;
    QString source;
    bool made = false;

    Clip()
    {
        AppSettings::instance().load(testing_support::settingsIn(dir.path()));
        setDir = dir.filePath("sets/s1");
        source = setDir + "/video/main.mp4";
        QDir().mkpath(setDir + "/video");
        // True only when ffmpeg exits with 0; a missing program or a crash gives a negative result
        // and leaves it false. The clip has 25 frames a second for 10 seconds, so 250 frames.
        made = QProcess::execute("ffmpeg", {"-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
                                            "testsrc2=size=1920x1080:rate=25:duration=10", "-f", "lavfi", "-i",
                                            "sine=duration=10", "-shortest", "-pix_fmt", "yuv420p", source}) == 0;
    }
};

Clip& clip()
{
    // The first call encodes the clip. main makes that call before the benchmarks run, which keeps
    // the encoding out of the measured times.
    static Clip c;
    return c;
}

SetVideo video()
{
    SetVideo v;
    v.setId = "s1";
    v.vid = "main";
    v.file = clip().source;
    v.duration = kSeconds;
    return v;
}

// Waits in the event loop (sleeping between events, as the program does) until `done`.
bool spin(const std::function<bool()>& done, int ms)
{
    // Saves a wait for the first timer tick when the condition already holds.
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    // The condition is polled, so the end of an export is noticed up to about 20 ms late, and that
    // delay counts in the dialog's time.
    check.setInterval(20);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    // Asked again because the loop also quits on the timeout; the result is then false unless the
    // condition has come true meanwhile.
    return done();
}

void BM_DialogTelegramExport(benchmark::State& state)
{
    for (auto _ : state) {
        editing_detail::ExportDialog dialog(clip().setDir, video());
        dialog.show();
        // Opening the dialog and probing the source happen before the clock starts, so only the
        // export itself is timed.
        spin([&] { return !dialog.state().probing; }, 20000);
        QElapsedTimer clock;
        clock.start();
        // The buttons are found by object name, so these strings must change together with the
        // names the dialog sets. The preset is chosen first because the second click starts the
        // export.
        dialog.findChild<QPushButton*>("exportPreset_telegram")->click();
        dialog.findChild<QPushButton*>("exportStart")->click();
        // The wait ends on success, on an error or after ten minutes. spin returns true for an
        // error as well, hence the second look at done.
        if (!spin([&] { return dialog.state().done || dialog.state().error; }, 600000) || !dialog.state().done) {
            state.SkipWithError("the export failed");
            return;
        }
        recordIteration(state, clock, dialogMs);
    }
}

void BM_DirectTelegramPasses(benchmark::State& state)
{
    ExportSpec telegram;
    for (const ExportSpec& s : exportPresets(false))
        if (s.key == u"telegram")
            telegram = s;
    for (auto _ : state) {
        // A new folder for each iteration, so no output or pass log of an earlier run is reused.
        // It and the argument lists are prepared before the clock starts.
        QTemporaryDir work;
        const QString output = work.filePath("out.mp4");
        const QList<QStringList> passes = exportPasses(telegram, clip().source, output, work.filePath("pass"), kSeconds);
        QElapsedTimer clock;
        clock.start();
        // The order matters: the second pass of a two-pass encode reads the statistics the first
        // one wrote, so each process must end before the next starts.
        for (const QStringList& args : passes) {
            QProcess ffmpeg;
            ffmpeg.setWorkingDirectory(work.path());
            ffmpeg.start("ffmpeg", RenderQueue::hardenFfmpegArgs(args));
            if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0) {
                state.SkipWithError("ffmpeg failed");
                return;
            }
        }
        recordIteration(state, clock, directMs);
    }
}

// One iteration per repetition gives up to kRuns separate times for the median. Manual time counts
// only what was measured by the clock, leaving out the setup inside the loop.
BENCHMARK(BM_DialogTelegramExport)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(kRuns);
BENCHMARK(BM_DirectTelegramPasses)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(kRuns);

} // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is constructed, which is when Qt picks its platform plugin;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!clip().made) {
        std::printf("not measured: ffmpeg could not make the clip\n");
        return 0;
    }
    runBenchmarks(argc, argv);
    // A side stays empty if its runs failed, and then there is no median or ratio to print.
    if (!dialogMs.empty() && !directMs.empty()) {
        const double own = median(dialogMs);
        const double peer = median(directMs);
        // Pairs the runs of the two sides to show the spread, while the main figure divides the
        // medians: 5,500 ms against 5,000 ms would print 1.100.
        const RatioRange byRun = rangeOf(roundRatios(dialogMs, directMs));
        std::printf("Telegram export of a 10 s 1080p clip through the dialog, median [least..largest] of %zu runs: %s "
                    "ms; its two ffmpeg passes run directly: %s ms; ratio of the medians %.3f, run by run %.3f..%.3f "
                    "(target: at most 1.1)\n",
                    dialogMs.size(), withSpread(dialogMs, "%.1f").c_str(), withSpread(directMs, "%.1f").c_str(),
                    own / peer, byRun.min, byRun.max);
    }
    std::fflush(stdout);
    return 0;
}
