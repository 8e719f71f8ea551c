// A trivial ffmpeg job run through the installed substitute ffmpeg command (bin/queue/ffmpeg,
// node cq.mjs ffmpeg-wrap against a live render queue), submitted to a queue in this
// process, and run directly, in interleaved rounds (the side that goes first changes
// from round to round). Prints the least, median and largest per-round ratio of each
// queued run's time to the direct run's, and the time the queue adds per job (target:
// under 100 ms).
#include "bench/bench_rounds.h"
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

constexpr int kRounds = 12;
const QStringList trivialJob{"-f", "lavfi", "-i", "color=size=16x16:duration=0.04", "-frames:v", "1", "out.png"};

// Wall-clock milliseconds of `run`; negative when it failed (its message in `error`).
template <class Run>
double timedMs(Run&& run, QString& error)
{
    QElapsedTimer timer;
    timer.start();
    const QString failure = run();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (failure.isEmpty())
        return ms;
    error = failure;
    return -1;
}

QString runChild(const ChildSpec& spec)
{
    const ChildResult r = QCoro::waitFor(ChildProcess::run(spec, 60000));
    return r.ok() ? QString() : QStringLiteral("job failed: ") + QString::fromUtf8(r.err.right(300));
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

// The same job submitted to the queue in this process: what the queue itself adds,
// without the wrapper's node start and HTTP calls.
QString runInQueue(RenderQueue& queue, const QString& dir)
{
    const RenderJobPtr job = queue.submit(trivialJob, dir, QStringLiteral("ffmpeg"), QStringLiteral("bench"));
    QCoro::waitFor(job->wait(std::chrono::milliseconds(60000)));
    return job->status == RenderStatus::done ? QString() : QStringLiteral("job failed: ") + job->error.right(300);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Wrapped* w = new Wrapped; // kept to the end of the program
    if (!w->error.isEmpty()) {
        std::printf("render queue: %s\n", qPrintable(w->error));
        return 1;
    }
    auto* inProcess = new RenderQueue; // kept to the end of the program
    QTemporaryDir directDir, queueDir;
    const ChildSpec direct{"ffmpeg", QStringList{"-nostdin", "-y", "-hide_banner"} + trivialJob, directDir.path()};
    const ChildSpec wrapped{w->wrapper, trivialJob, w->work.path(), w->env};
    std::vector<double> directMs, wrappedMs, queuedMs;
    QString error;
    for (int round = 0; round < kRounds && error.isEmpty(); ++round) {
        // The three in turn, each round starting one further along.
        double times[3] = {};
        for (int k = 0; k < 3 && error.isEmpty(); ++k) {
            const int side = (round + k) % 3;
            if (side == 0)
                times[0] = timedMs([&] { return runChild(direct); }, error);
            else if (side == 1)
                times[1] = timedMs([&] { return runChild(wrapped); }, error);
            else
                times[2] = timedMs([&] { return runInQueue(*inProcess, queueDir.path()); }, error);
        }
        directMs.push_back(times[0]);
        wrappedMs.push_back(times[1]);
        queuedMs.push_back(times[2]);
    }
    if (!error.isEmpty()) {
        std::printf("render queue: %s\n", qPrintable(error));
        return 1;
    }
    std::vector<double> added, addedInProcess;
    for (size_t i = 0; i < directMs.size(); ++i) {
        added.push_back(wrappedMs[i] - directMs[i]);
        addedInProcess.push_back(queuedMs[i] - directMs[i]);
    }
    std::printf("render queue: a trivial ffmpeg job through bin/queue/ffmpeg, submitted in this process, and run "
                "directly, %zu interleaved rounds; medians %.1f ms, %.1f ms and %.1f ms\n",
                directMs.size(), median(wrappedMs), median(queuedMs), median(directMs));
    printSpread("job through bin/queue/ffmpeg / the same job directly", roundRatios(wrappedMs, directMs), 0);
    printSpread("job submitted in this process / the same job directly", roundRatios(queuedMs, directMs), 0);
    const RatioRange a = rangeOf(added);
    const RatioRange q = rangeOf(addedInProcess);
    std::printf("added per job through bin/queue/ffmpeg: min %.1f, median %.1f, max %.1f ms (target: median under 100 "
                "ms); of which the queue itself: min %.1f, median %.1f, max %.1f ms\n",
                a.min, a.median, a.max, q.min, q.median, q.max);
    return 0;
}
