// parseLatex over the corpus of typical formulas, per formula, and the first parse of a
// process (which builds the shared tables).
#include "bench/latex_corpus.h"
#include "orin_latex/orin_latex.h"

#include <benchmark/benchmark.h>

namespace {

using bench_latex::corpus;
using bench_latex::corpusOptions;

// Registered first, so it meets the tables unbuilt.
void BM_ColdFirstParse(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(orin::parseLatex(QStringLiteral("\\frac{a}{b}+\\sqrt{x}"), corpusOptions()).root());
}
BENCHMARK(BM_ColdFirstParse)->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_ParseCorpus(benchmark::State& state)
{
    const QStringList formulas = corpus();
    const orin::ParseOptions options = corpusOptions();
    for (auto _ : state) {
        for (const QString& formula : formulas)
            benchmark::DoNotOptimize(orin::parseLatex(formula, options).root());
    }
    state.counters["us/formula"] = benchmark::Counter(double(formulas.size()) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                      benchmark::Counter::kIs1000);
}
BENCHMARK(BM_ParseCorpus)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
