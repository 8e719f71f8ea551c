// Highlighting on many threads at once: the samples of all built-in grammars, each
// repeated to 128 KB (one file a grammar), highlighted by N threads that take the files in
// turn from a common list (N = the CPUs the process may run on, at most 8), against one thread
// highlighting them one after the other. No file takes more than an eighth of the one
// thread's time (printed), so N threads can reach N/2. Both sides share one highlighter and
// its compiled grammars; they run in interleaved rounds timed by the wall clock. Target: N
// threads at least N/2 times as fast.
#include "bench/bench_rounds.h"
#include "bench/bench_run.h"
#include "orin_highlight/src/highlighter.h"
#include "orin_highlight/src/registry.h"
#include "testing/base/source_paths.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <sched.h>
#include <thread>

using namespace orin::highlight;

namespace {

constexpr int kRounds = 7;
constexpr qsizetype kFileSize = 128 * 1024;

struct File {
    QString name;
    GrammarPtr grammar;
    QString text;
};

const LanguageRegistry& registry()
{
    static const LanguageRegistry r;
    return r;
}

const std::vector<File>& files()
{
    static const std::vector<File> all = [] {
        // The samples are named after their grammars: python.py, cpp.cpp …
        const QDir samples(testing_support::sourceDir() + QStringLiteral("/orin_highlight/tests/samples"));
        std::vector<File> out;
        for (const QFileInfo& info : samples.entryInfoList(QDir::Files, QDir::Name)) {
            QFile file(info.filePath());
            const GrammarPtr grammar = registry().lookup(info.completeBaseName());
            if (!grammar || !file.open(QIODevice::ReadOnly))
                continue;
            const QString sample = QString::fromUtf8(file.readAll());
            if (sample.isEmpty())
                continue;
            QString text;
            while (text.size() < kFileSize)
                text += sample;
            out.push_back({info.completeBaseName(), grammar, text});
        }
        return out;
    }();
    return all;
}

// The CPUs this process may run on (a `taskset` pin counts), at most 8.
int threadCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int allowed = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                                   : int(std::thread::hardware_concurrency());
    return std::clamp(allowed, 1, 8);
}

// All files, `threads` threads taking the next one as they finish one.
void highlightAll(const Highlighter& h, int threads)
{
    const std::vector<File>& all = files();
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < all.size(); i = next++)
            benchmark::DoNotOptimize(h.highlight(all[i].text, *all[i].grammar).count());
    };
    if (threads == 1) {
        work();
        return;
    }
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(work);
    for (std::thread& t : pool)
        t.join();
}

void highlightOnThreads(benchmark::State& state)
{
    const int threads = state.range(0) == 0 ? threadCount() : 1;
    state.SetLabel(std::to_string(threads) + " threads");
    if (files().size() != registry().grammars().size()) {
        state.SkipWithError("sample or grammar missing");
        return;
    }
    const Highlighter h(&registry());
    for (auto _ : state)
        highlightAll(h, threads);
}

// The largest share of one file in one thread's time over all files, printed with its name
// (every state the files reach is compiled before the timed round).
void printLargestShare(const Highlighter& h)
{
    const std::vector<File>& all = files();
    std::vector<double> seconds;
    for (const File& f : all)
        benchmark::DoNotOptimize(h.highlight(f.text, *f.grammar).count());
    for (const File& f : all)
        seconds.push_back(threadTime([&] { benchmark::DoNotOptimize(h.highlight(f.text, *f.grammar).count()); }));
    double total = 0;
    for (double s : seconds)
        total += s;
    const size_t largest = size_t(std::max_element(seconds.begin(), seconds.end()) - seconds.begin());
    std::printf("\nhighlight threads: the largest file (%s) takes %.1f %% of one thread's %.0f ms (at most 12.5 %%)\n",
                qPrintable(all[largest].name), 100 * seconds[largest] / std::max(1e-9, total), total * 1e3);
}

void printSpeedUp()
{
    const int threads = threadCount();
    const Highlighter h(&registry());
    printLargestShare(h);
    const Rounds r = interleave(
        kRounds, [&] { highlightAll(h, threads); }, [&] { highlightAll(h, 1); }, RoundClock::wall);
    char work[160];
    std::snprintf(work, sizeof work,
                  "%zu files of %lld KB on %d threads (the CPUs this process may run on, at most 8) against one "
                  "thread in turn",
                  files().size(), qlonglong(kFileSize / 1024), threads);
    printRounds("highlight threads", work, r, 2.0 / threads);
    const RatioRange ratio = r.ratioRange();
    std::printf("highlight threads: %d threads are %.2f times as fast as one (min %.2f, max %.2f; target: at least %.1f)\n",
                threads, 1 / std::max(1e-9, ratio.median), 1 / std::max(1e-9, ratio.max), 1 / std::max(1e-9, ratio.min),
                threads / 2.0);
}

} // namespace

BENCHMARK(highlightOnThreads)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    runBenchmarks(argc, argv);
    printSpeedUp();
    return 0;
}
