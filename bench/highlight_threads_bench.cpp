// Highlighting on many threads at once: 8 large files (the samples of 8 built-in grammars,
// each repeated to 1 MB) highlighted by N threads that take the files in turn from a common
// list (N = the machine's cores, at most 8), against one thread highlighting them one
// after the other. Both sides share one highlighter and its compiled grammars; they run in
// interleaved rounds timed by the wall clock. Target: N threads at least N/2 times as fast.
#include "bench/bench_rounds.h"
#include "bench/bench_run.h"
#include "orin_highlight/src/highlighter.h"
#include "orin_highlight/src/registry.h"
#include "testing/source_paths.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <thread>

using namespace orin::highlight;

namespace {

const char* const kFiles[][2] = {{"python", "py"}, {"javascript", "js"}, {"cpp", "cpp"},  {"bash", "sh"},
                                 {"html", "html"}, {"json", "json"},     {"rust", "rs"},   {"markdown", "md"}};
constexpr int kRounds = 7;

struct File {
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
        std::vector<File> out;
        for (const auto& [name, extension] : kFiles) {
            QFile file((testing_support::sourceDir() + QStringLiteral("/orin_highlight/tests/samples/%1.%2"))
                           .arg(QLatin1String(name), QLatin1String(extension)));
            const GrammarPtr grammar = registry().lookup(QString::fromLatin1(name));
            if (!grammar || !file.open(QIODevice::ReadOnly))
                continue;
            const QString sample = QString::fromUtf8(file.readAll());
            QString text;
            while (text.size() < 1024 * 1024)
                text += sample;
            out.push_back({grammar, text});
        }
        return out;
    }();
    return all;
}

int threadCount() { return int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)); }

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
    if (files().size() != std::size(kFiles)) {
        state.SkipWithError("sample or grammar missing");
        return;
    }
    const Highlighter h(&registry());
    for (auto _ : state)
        highlightAll(h, threads);
}

void printSpeedUp()
{
    const int threads = threadCount();
    const Highlighter h(&registry());
    highlightAll(h, 1); // every state the files reach is compiled before the first round
    const Rounds r = interleave(
        kRounds, [&] { highlightAll(h, threads); }, [&] { highlightAll(h, 1); }, RoundClock::wall);
    char work[160];
    std::snprintf(work, sizeof work, "%zu files of 1 MB on %d threads (the machine's cores, at most 8) against one thread in turn",
                  files().size(), threads);
    std::printf("\n");
    printRounds("highlight threads", work, r, 2.0 / threads);
    std::printf("highlight threads: %d threads are %.2f times as fast as one (target: at least %.1f)\n", threads,
                1 / std::max(1e-9, r.medianRatio()), threads / 2.0);
}

} // namespace

BENCHMARK(highlightOnThreads)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    runBenchmarks(argc, argv);
    printSpeedUp();
    return 0;
}
