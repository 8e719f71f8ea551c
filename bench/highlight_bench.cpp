// Highlighting speed in MB/s: the built-in grammars on their samples, each repeated to
// 1 MB (bash is the shell case: the built-in bash grammar on shell text).
#include "orin_highlight/src/highlighter.h"
#include "orin_highlight/src/registry.h"
#include "testing/source_paths.h"

#include <QFile>
#include <benchmark/benchmark.h>

using namespace orin::highlight;

namespace {

const char* const kSamples[][2] = {{"python", "py"},  {"javascript", "js"}, {"cpp", "cpp"},
                                   {"bash", "sh"},    {"html", "html"},     {"json", "json"}};

const LanguageRegistry& registry()
{
    static const LanguageRegistry r;
    return r;
}

QString megabyteOf(const char* name, const char* extension)
{
    QFile file((testing_support::sourceDir() + QStringLiteral("/orin_highlight/tests/samples/%1.%2")).arg(QLatin1String(name), QLatin1String(extension)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString sample = QString::fromUtf8(file.readAll());
    QString text;
    while (text.size() < 1024 * 1024)
        text += sample;
    return text;
}

void highlightSample(benchmark::State& state)
{
    const auto& [name, extension] = kSamples[state.range(0)];
    state.SetLabel(name);
    const QString text = megabyteOf(name, extension);
    const GrammarPtr grammar = registry().lookup(QString::fromLatin1(name));
    if (text.isEmpty() || !grammar) {
        state.SkipWithError("sample or grammar missing");
        return;
    }
    const Highlighter h(&registry());
    for (auto _ : state)
        benchmark::DoNotOptimize(h.highlight(text, *grammar).count());
    // Source bytes as UTF-8, the size the samples have on disk.
    state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}

} // namespace

BENCHMARK(highlightSample)->DenseRange(0, int(std::size(kSamples)) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
