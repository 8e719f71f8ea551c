// A trivial ffmpeg job run through the substitute ffmpeg command (node cq.mjs
// ffmpeg-wrap against a live render queue) against the same command run directly.
// Target: under 100 ms added per job.
#include "app/core/child_process.h"
#include "app/services/promo/render/render_queue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

namespace {

const QStringList trivialJob{"-f", "lavfi", "-i", "color=size=16x16:duration=0.04", "-frames:v", "1", "out.png"};

void runOrFail(benchmark::State& state, ChildSpec spec)
{
    const ChildResult r = QCoro::waitFor(ChildProcess::run(std::move(spec), 60000));
    if (!r.ok())
        state.SkipWithError(("job failed: " + r.err.right(300)).constData());
}

void BM_FfmpegDirect(benchmark::State& state)
{
    QTemporaryDir dir;
    for (auto _ : state)
        runOrFail(state, {"ffmpeg", QStringList{"-nostdin", "-y", "-hide_banner"} + trivialJob, dir.path()});
}

void BM_FfmpegThroughQueue(benchmark::State& state)
{
    QTemporaryDir dir;
    RenderQueue queue;
    const QString address = QCoro::waitFor(queue.address());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CF_QUEUE", address);
    env.insert("CF_TAG", "bench::s1");
    // The script beside this source file's folder (__FILE__ is absolute in this build).
    const QString cq = QFileInfo(QStringLiteral(__FILE__)).dir().filePath("../assets/tools/cq.mjs");
    for (auto _ : state)
        runOrFail(state, {"node", QStringList{cq, "ffmpeg-wrap"} + trivialJob, dir.path(), env});
}

BENCHMARK(BM_FfmpegDirect)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_FfmpegThroughQueue)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
