// Tokenising and expanding a corpus of typical formulas, in formulas per second.
#include "orin_latex/src/lexer/lexer.h"
#include "orin_latex/src/macros/builtin_macros.h"
#include "orin_latex/src/macros/macro_expander.h"
#include "orin_latex/src/source/source_text.h"
#include "testing/base/source_paths.h"

#include <benchmark/benchmark.h>

#include <QtCore/QFile>
#include <QtCore/QStringList>

namespace {

// An unreadable corpus file gives an empty list, so the benchmark then expands nothing and reports
// a rate of 0.
QStringList corpus() {
    QFile file(testing_support::sourceDir() + QStringLiteral("/bench/latex_expand_corpus.txt"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// User macros the corpus relies on, as \newcommand would define them.
orin::MacroMapPtr userMacros() {
    using orin::TokenMacro;
    auto map = std::make_shared<orin::MacroMap>();
    map->insert("\\R", TokenMacro::parse("\\mathbb{R}"));
    map->insert("\\N", TokenMacro::parse("\\mathbb{N}"));
    map->insert("\\C", TokenMacro::parse("\\mathbb{C}"));
    map->insert("\\abs", TokenMacro::parse("\\left|#1\\right|"));
    map->insert("\\norm", TokenMacro::parse("\\left\\|#1\\right\\|"));
    map->insert("\\set", TokenMacro::parse("\\left\\{#1\\right\\}"));
    // The first of the three arguments is optional and empty by default: \pd[2]{f}{x} gives
    // \frac{\partial^{2} f}{\partial x^{2}}, while \pd{f}{x} leaves both exponents empty.
    orin::TokenMacroOptions pd;
    pd.numArgs = 3;
    pd.optionalDefault = orin::TokenList{};
    map->insert("\\pd", TokenMacro::parse("\\frac{\\partial^{#1} #2}{\\partial #3^{#1}}", pd));
    return map;
}

void BM_TokeniseAndExpand(benchmark::State& state) {
    // The file is read and the macro bodies are parsed before the loop, which keeps both out of
    // the timing.
    const QStringList formulas = corpus();
    const orin::MacroMapPtr macros = userMacros();
    int64_t tokens = 0;
    for (auto _ : state) {
        for (const QString& formula : formulas) {
            const orin::SourceText source(formula);
            orin::Lexer lexer(source.text(), true);
            // Each formula starts from a new table, and filling it with the user macros counts
            // towards the measured time.
            orin::MacroTable table(orin::builtinMacros());
            for (auto it = macros->constBegin(); it != macros->constEnd(); ++it) table.set(it.key(), it.value());
            orin::MacroExpander expander(lexer, table);
            for (orin::Token t = expander.pop(); !t.isEof(); t = expander.pop()) ++tokens;
        }
    }
    benchmark::DoNotOptimize(tokens);
    // kIsRate divides the total by the measured time: 200 formulas over 50 iterations in 2 s give
    // 5,000 a second.
    state.counters["formulas/s"] =
        benchmark::Counter(double(formulas.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}
// One iteration covers the whole corpus, so the reported milliseconds are per corpus pass, not per
// formula.
BENCHMARK(BM_TokeniseAndExpand)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
