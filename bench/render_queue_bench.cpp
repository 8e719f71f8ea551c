// A trivial ffmpeg job run through the installed substitute ffmpeg command (bin/queue/ffmpeg,
// node cq.mjs ffmpeg-wrap against a live render queue) against the same command run
// directly. Each runs at least 10 times; the medians and the time the queue adds per job
// are printed at the end. Target: under 100 ms added per job.
#include "bench/bench_median.h"
#include "bench/bench_run.h"
#include "app/core/app_settings.h"
#include "app/core/child_process.h"
#include "app/services/promo/media/tools_installer.h"
#include "app/services/promo/render/render_queue.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <qcoro/qcorotask.h>
#include <vector>

using namespace core;
using namespace promo;

namespace {

constexpr int kRuns = 12;
const QStringList trivialJob{"-f", "lavfi", "-i", "color=size=16x16:duration=0.04", "-frames:v", "1", "out.png"};

std::vector<double> directMs;
std::vector<double> queuedMs;
std::vector<double> wrappedMs;

void runTimed(benchmark::State& state, ChildSpec spec, std::vector<double>& times)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const ChildResult r = QCoro::waitFor(ChildProcess::run(spec, 60000));
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!r.ok())
            state.SkipWithError(("job failed: " + r.err.right(300)).constData());
    }
}

void BM_FfmpegDirect(benchmark::State& state)
{
    QTemporaryDir dir;
    runTimed(state, {"ffmpeg", QStringList{"-nostdin", "-y", "-hide_banner"} + trivialJob, dir.path()}, directMs);
}

// Tools installed into a temporary data folder and a live queue, made once and kept to
// the end of the program (never torn down after the application object).
struct Wrapped {
    QTemporaryDir data;
    QTemporaryDir work;
    RenderQueue* queue = new RenderQueue;
    QString wrapper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString error;

    Wrapped()
    {
        AppSettings::LoadOptions options;
        options.settingsFile = QDir(data.path()).filePath(QStringLiteral("settings.ini"));
        options.dataDir = QDir(data.path()).filePath(QStringLiteral("data"));
        AppSettings::instance().load(options);
        const InstallResult installed = QCoro::waitFor(ToolsInstaller::install());
        if (!installed.ok)
            error = QStringLiteral("cannot install the tools: ") + installed.error;
        wrapper = QDir(ToolsInstaller::queueDir()).filePath(QStringLiteral("ffmpeg"));
        env.insert("CF_QUEUE", QCoro::waitFor(queue->address()));
        env.insert("CF_TAG", "bench::s1");
    }
};

void BM_FfmpegThroughInstalledWrapper(benchmark::State& state)
{
    static Wrapped* w = new Wrapped;
    if (!w->error.isEmpty()) {
        state.SkipWithError(w->error.toUtf8().constData());
        return;
    }
    runTimed(state, {w->wrapper, trivialJob, w->work.path(), w->env}, wrappedMs);
}

// The same job submitted to the queue in this process: what the queue itself adds,
// without the wrapper's node start and HTTP calls.
void BM_FfmpegThroughQueueInProcess(benchmark::State& state)
{
    static RenderQueue* queue = new RenderQueue;
    QTemporaryDir dir;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const RenderJobPtr job = queue->submit(trivialJob, dir.path(), QStringLiteral("ffmpeg"), QStringLiteral("bench"));
        QCoro::waitFor(job->wait(std::chrono::milliseconds(60000)));
        queuedMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (job->status != RenderStatus::done)
            state.SkipWithError(("job failed: " + job->error.right(300)).toUtf8().constData());
    }
}

BENCHMARK(BM_FfmpegDirect)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRuns);
BENCHMARK(BM_FfmpegThroughQueueInProcess)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRuns);
BENCHMARK(BM_FfmpegThroughInstalledWrapper)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRuns);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    runBenchmarks(argc, argv);
    if (!directMs.empty() && !wrappedMs.empty()) {
        const double direct = median(directMs);
        const double wrapped = median(wrappedMs);
        std::printf("median of %zu direct runs: %.1f ms; of %zu runs through bin/queue/ffmpeg: %.1f ms\n",
                    directMs.size(), direct, wrappedMs.size(), wrapped);
        std::printf("added per job: %.1f ms (target: under 100 ms)\n", wrapped - direct);
        if (!queuedMs.empty())
            std::printf("of which the queue itself (median of %zu in-process submits): %.1f ms\n", queuedMs.size(),
                        median(queuedMs) - direct);
    }
    return 0;
}
