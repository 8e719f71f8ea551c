// parseLatex over the corpus of typical formulas, per formula, and the first parse of a
// process (which builds the shared tables).
#include "orin_latex/orin_latex.h"
#include "testing/source_paths.h"

#include <benchmark/benchmark.h>

#include <QtCore/QFile>
#include <QtCore/QStringList>

namespace {

QStringList corpus()
{
    QFile file(testing_support::sourceDir() + QStringLiteral("/bench/latex_expand_corpus.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// The user macros the corpus relies on.
orin::ParseOptions corpusOptions()
{
    orin::ParseOptions options;
    options.macros.insert(QStringLiteral("\\R"), QStringLiteral("\\mathbb{R}"));
    options.macros.insert(QStringLiteral("\\N"), QStringLiteral("\\mathbb{N}"));
    options.macros.insert(QStringLiteral("\\C"), QStringLiteral("\\mathbb{C}"));
    options.macros.insert(QStringLiteral("\\abs"), QStringLiteral("\\left|#1\\right|"));
    options.macros.insert(QStringLiteral("\\norm"), QStringLiteral("\\left\\|#1\\right\\|"));
    options.macros.insert(QStringLiteral("\\pd"), QStringLiteral("\\frac{\\partial #1}{\\partial #2}"));
    return options;
}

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
