// Highlighting speed in MB/s: the built-in grammars on their samples, each repeated to
// 1 MB (bash is the shell case: the built-in bash grammar on shell text), and the time of
// a 50 KB base64 line as YAML (a Kubernetes secret). Then the growth of one-line hostile
// shapes for the grammars that once took quadratic time: each shape at 100 KB, 200 KB,
// 400 KB, 800 KB and 1.6 MB, timed in thread CPU time over interleaved rounds (sizes
// ascending in one round, descending in the next); the largest median time ratio of one
// size over the size before it is printed at the end (linear is 2, target at most 2.2).
#include "bench/bench_rounds.h"
#include "bench/bench_run.h"
#include "orin_highlight/src/highlighter.h"
#include "orin_highlight/src/registry.h"
#include "testing/source_paths.h"

#include <QFile>
#include <benchmark/benchmark.h>
#include <cstdio>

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
constexpr int kCurveBase = 100 * 1024;
constexpr int kCurvePoints = 5; // 100 KB … 1.6 MB
constexpr int kCurveRounds = 5;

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

// Thread CPU seconds of each curve point, by round.
using Curve = std::vector<std::vector<double>>; // [point][round]

double highlightSeconds(const Highlighter& h, const QString& text, const Grammar& grammar)
{
    return threadTime([&] { benchmark::DoNotOptimize(h.highlight(text, grammar).count()); });
}

void printGrowth()
{
    const Highlighter h(&registry());
    const int languages = int(std::size(kHostileLanguages)), shapes = int(std::size(kHostileShapes));
    std::vector<Curve> curves(size_t(languages * shapes), Curve(kCurvePoints));
    for (int round = 0; round < kCurveRounds; ++round)
        for (int language = 0; language < languages; ++language) {
            const GrammarPtr grammar = registry().lookup(QString::fromLatin1(kHostileLanguages[language]));
            if (!grammar)
                continue;
            for (int shape = 0; shape < shapes; ++shape)
                for (int k = 0; k < kCurvePoints; ++k) {
                    const int point = round % 2 ? kCurvePoints - 1 - k : k;
                    const QString text = hostileText(shape, kCurveBase << point);
                    curves[size_t(language * shapes + shape)][size_t(point)].push_back(highlightSeconds(h, text, *grammar));
                }
        }
    std::printf("\nhostile shapes: thread CPU ms at 100 KB … 1.6 MB (medians of %d interleaved rounds), "
                "then the largest median ratio of a size over the size before it\n", kCurveRounds);
    double worst = 0;
    QString worstName;
    for (int language = 0; language < languages; ++language)
        for (int shape = 0; shape < shapes; ++shape) {
            const Curve& curve = curves[size_t(language * shapes + shape)];
            if (curve[0].empty())
                continue;
            std::printf("  %-11s %-16s", kHostileLanguages[language], kHostileShapes[shape][0]);
            double largest = 0;
            for (int point = 0; point < kCurvePoints; ++point) {
                std::printf(" %8.2f", median(curve[size_t(point)]) * 1e3);
                if (point == 0)
                    continue;
                std::vector<double> ratios;
                for (size_t r = 0; r < curve[size_t(point)].size(); ++r)
                    ratios.push_back(curve[size_t(point)][r] / std::max(1e-9, curve[size_t(point - 1)][r]));
                largest = std::max(largest, median(ratios));
            }
            std::printf("   x%4.2f\n", largest);
            if (largest > worst) {
                worst = largest;
                worstName = QStringLiteral("%1 %2").arg(QLatin1String(kHostileLanguages[language]), QLatin1String(kHostileShapes[shape][0]));
            }
        }
    std::printf("largest per-doubling ratio: %.2f (%s; linear is 2, target at most 2.2)\n", worst, qPrintable(worstName));
}

} // namespace

BENCHMARK(highlightSample)->DenseRange(0, int(std::size(kSamples)) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(highlightYamlSecret)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    runBenchmarks(argc, argv);
    printGrowth();
    return 0;
}
