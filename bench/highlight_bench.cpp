// Highlighting speed in MB/s: the built-in grammars on their samples, each repeated to
// 1 MB (bash is the shell case: the built-in bash grammar on shell text). Then one-line
// hostile shapes at 10 KB, 100 KB and 1 MB for the grammars that once took quadratic time:
// the time ratio between sizes is printed at the end (10 is linear), with the time of a
// 50 KB base64 line as YAML (a Kubernetes secret).
#include "bench/bench_median.h"
#include "bench/bench_run.h"
#include "orin_highlight/src/highlighter.h"
#include "orin_highlight/src/registry.h"
#include "testing/source_paths.h"

#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>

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

const char* const kHostileLanguages[] = {"yaml",     "toml",       "ini",        "css",   "less",
                                         "scss",     "markdown",   "sql",        "powershell", "makefile",
                                         "dockerfile", "cmake",    "html"};
const char* const kHostileShapes[][2] = {{"letters", "a"},   {"quotes", "\""}, {"dashes", "-"},
                                         {"brackets", "["},  {"dots", "."},    {"interpolations", "${"},
                                         {"script-comments", "<script> // c </script>"}, {"base64", ""}};
const int kHostileSizes[] = {10 * 1024, 100 * 1024, 1024 * 1024};

QString hostileText(int shape, int size)
{
    const QString unit = QString::fromLatin1(kHostileShapes[shape][1]);
    QString text;
    text.reserve(size + 32);
    if (unit.isEmpty()) {
        static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        text += QStringLiteral("data: ");
        uint32_t x = 12345;
        while (text.size() < size) {
            x = x * 1103515245u + 12345u;
            text += QLatin1Char(kAlphabet[(x >> 16) % 64]);
        }
        return text;
    }
    while (text.size() < size)
        text += unit;
    return text;
}

// Median milliseconds by language, shape and size, for the ratios printed at the end.
std::map<std::tuple<int, int, int>, double>& hostileTimes()
{
    static std::map<std::tuple<int, int, int>, double> times;
    return times;
}

void highlightHostile(benchmark::State& state)
{
    const int language = int(state.range(0)), shape = int(state.range(1)), size = int(state.range(2));
    state.SetLabel(QStringLiteral("%1 %2").arg(QLatin1String(kHostileLanguages[language]), QLatin1String(kHostileShapes[shape][0])).toStdString());
    const GrammarPtr grammar = registry().lookup(QString::fromLatin1(kHostileLanguages[language]));
    const QString text = hostileText(shape, kHostileSizes[size]);
    const Highlighter h(&registry());
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        benchmark::DoNotOptimize(h.highlight(text, *grammar).count());
        recordIteration(state, clock, ms);
    }
    hostileTimes()[{language, shape, size}] = median(ms);
}

void hostileArguments(benchmark::internal::Benchmark* b)
{
    for (int language = 0; language < int(std::size(kHostileLanguages)); ++language)
        for (int shape = 0; shape < int(std::size(kHostileShapes)); ++shape)
            for (int size = 0; size < int(std::size(kHostileSizes)); ++size)
                b->Args({language, shape, size});
}

// The Kubernetes secret: one 50 KB base64 line as YAML.
void highlightYamlSecret(benchmark::State& state)
{
    const GrammarPtr grammar = registry().lookup(QStringLiteral("yaml"));
    const QString text = QStringLiteral("apiVersion: v1\nkind: Secret\ndata:\n  key: ")
        + hostileText(int(std::size(kHostileShapes)) - 1, 50 * 1024).mid(6) + u'\n';
    const Highlighter h(&registry());
    for (auto _ : state)
        benchmark::DoNotOptimize(h.highlight(text, *grammar).count());
}

void printRatios()
{
    const auto& times = hostileTimes();
    if (times.empty())
        return;
    std::printf("\nhostile shapes: time ratio 100 KB / 10 KB and 1 MB / 100 KB (linear is 10)\n");
    double worst = 0;
    for (int language = 0; language < int(std::size(kHostileLanguages)); ++language)
        for (int shape = 0; shape < int(std::size(kHostileShapes)); ++shape) {
            const auto at = [&](int size) {
                const auto it = times.find({language, shape, size});
                return it == times.end() ? 0.0 : it->second;
            };
            if (at(0) <= 0 || at(1) <= 0 || at(2) <= 0)
                continue;
            const double large = at(2) / at(1);
            worst = std::max(worst, large);
            std::printf("  %-11s %-16s %7.2f ms %8.2f ms %9.2f ms   x%5.1f  x%5.1f\n", kHostileLanguages[language],
                        kHostileShapes[shape][0], at(0), at(1), at(2), at(1) / at(0), large);
        }
    std::printf("largest ratio 1 MB / 100 KB: %.1f\n", worst);
}

} // namespace

BENCHMARK(highlightSample)->DenseRange(0, int(std::size(kSamples)) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(highlightYamlSecret)->Unit(benchmark::kMillisecond);
BENCHMARK(highlightHostile)->Apply(hostileArguments)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    runBenchmarks(argc, argv);
    printRatios();
    return 0;
}
