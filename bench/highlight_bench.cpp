// Highlighting speed in MB/s: the built-in grammars on their samples, each repeated to
// 1 MB (bash is the shell case: the built-in bash grammar on shell text), and the time of
// a 50 KB base64 line as YAML (a Kubernetes secret). Then the growth of hostile shapes
// (one line of a repeated unit, or many lines: blank, or ended by a lone CR) under every
// built-in grammar: each shape at 50 KB, 100 KB, 200 KB and 400 KB,
// measured in the instructions the thread retires where the kernel counts them (one
// round: the count does not depend on the machine's load), else in thread CPU time over
// interleaved rounds (sizes ascending in one round, descending in the next), each size's
// least time counting (load only adds time), a shape whose smallest size takes less than a
// millisecond highlighted as many times over at every size as brings it there (a clock
// tick is no longer a part of the figure), and the memory a highlight frees kept by the
// allocator for the next one, so that the kernel's handing out of fresh pages (which the
// instruction count leaves out with the rest of the kernel's work) does not count; the
// largest ratio of one size over the size before it is printed, and each shape's growth
// per doubling over the whole curve (the largest size's work over the smallest's, its
// third root), whose largest is the figure (linear is 2, target at most 2.2). Every
// figure line names the counter it comes from.
#include "bench/bench_rounds.h"
#include "bench/bench_run.h"
#include "orin_highlight/src/highlighter.h"
#include "orin_highlight/src/registry.h"
#include "testing/base/source_paths.h"

#include <QFile>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <linux/perf_event.h>
#include <malloc.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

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

const char* const kHostileShapes[][2] = {{"letters", "a"},   {"quotes", "\""}, {"dashes", "-"},
                                         {"brackets", "["},  {"dots", "."},    {"interpolations", "${"},
                                         {"script-comments", "<script> // c </script>"},
                                         {"slashes-in-classes", "/["}, {"classed-slashes", "[/]"},
                                         // Many lines: blank ones, and ones that a lone CR ends.
                                         {"blank-lines", " \n"}, {"cr-quotes", "\"\r"},
                                         {"cr-quoted-values", "a=\"b\r"}, {"cr-keys", "a b\r"},
                                         {"base64", ""}};
constexpr int kCurveBase = 50 * 1024;
constexpr int kCurvePoints = 4; // 50 KB … 400 KB
constexpr int kCurveRounds = 7; // when timed
constexpr double kLeastPointSeconds = 1e-3; // when timed: a point's least time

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

// The work of the calling thread: the instructions it retires, where the kernel counts them
// for this process, else its CPU seconds.
class WorkCounter {
public:
    WorkCounter()
    {
        perf_event_attr attr{};
        attr.size = sizeof attr;
        attr.type = PERF_TYPE_HARDWARE;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.disabled = 1;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        _fd = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~WorkCounter()
    {
        if (_fd >= 0)
            close(_fd);
    }
    WorkCounter(const WorkCounter&) = delete;
    WorkCounter& operator=(const WorkCounter&) = delete;

    bool countsInstructions() const { return _fd >= 0; }
    const char* unit() const { return _fd >= 0 ? "millions of instructions" : "thread CPU ms"; }
    double scale() const { return _fd >= 0 ? 1e-6 : 1e3; }
    template <class Work>
    double measure(Work&& work) const
    {
        if (_fd < 0)
            return threadTime(work);
        ioctl(_fd, PERF_EVENT_IOC_RESET, 0);
        ioctl(_fd, PERF_EVENT_IOC_ENABLE, 0);
        work();
        ioctl(_fd, PERF_EVENT_IOC_DISABLE, 0);
        long long count = 0;
        return read(_fd, &count, sizeof count) == sizeof count ? double(count) : 0;
    }

private:
    int _fd = -1;
};

// The work of each curve point, by round.
using Curve = std::vector<std::vector<double>>; // [point][round]

double least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// The growth per doubling over the whole curve: the last point's least work over the
// first's, to the power of one over the doublings between them.
double growthPerDoubling(const Curve& curve)
{
    return std::pow(least(curve.back()) / std::max(1e-9, least(curve.front())), 1.0 / double(curve.size() - 1));
}

// The largest ratio of a point's least work over the point before it.
double largestStep(const Curve& curve)
{
    double largest = 0;
    for (size_t point = 1; point < curve.size(); ++point)
        largest = std::max(largest, least(curve[point]) / std::max(1e-9, least(curve[point - 1])));
    return largest;
}

void printGrowth()
{
    const Highlighter h(&registry());
    const WorkCounter counter;
    const std::vector<GrammarPtr>& grammars = registry().grammars();
    const int shapes = int(std::size(kHostileShapes));
    const bool timed = !counter.countsInstructions();
    // Freed memory stays in the process: no size pays page faults that a smaller one does not.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    const int rounds = timed ? kCurveRounds : 1;
    const size_t curveCount = grammars.size() * size_t(shapes);
    std::vector<Curve> curves(curveCount, Curve(kCurvePoints));
    // How many times each shape is highlighted at every size, per measurement.
    std::vector<int> repeats(curveCount, 1);
    for (int round = 0; round < rounds; ++round)
        for (size_t grammar = 0; grammar < grammars.size(); ++grammar)
            for (int shape = 0; shape < shapes; ++shape) {
                const size_t c = grammar * size_t(shapes) + size_t(shape);
                const auto highlightOf = [&](const QString& text) {
                    return [&] {
                        for (int i = 0; i < repeats[c]; ++i)
                            benchmark::DoNotOptimize(h.highlight(text, *grammars[grammar]).count());
                    };
                };
                // The states the shape reaches are compiled before its first point is measured.
                benchmark::DoNotOptimize(h.highlight(hostileText(shape, 1024), *grammars[grammar]).count());
                if (timed && round == 0) {
                    const QString smallest = hostileText(shape, kCurveBase);
                    const double once = counter.measure(highlightOf(smallest));
                    repeats[c] = std::max(1, int(std::ceil(kLeastPointSeconds / std::max(1e-7, once))));
                }
                for (int k = 0; k < kCurvePoints; ++k) {
                    const int point = round % 2 ? kCurvePoints - 1 - k : k;
                    const QString text = hostileText(shape, kCurveBase << point);
                    curves[c][size_t(point)].push_back(counter.measure(highlightOf(text)) / repeats[c]);
                }
            }
    const char* unit = counter.unit();
    const double scale = counter.scale();
    const int mostRepeats = *std::max_element(repeats.begin(), repeats.end());
    std::printf("\nhostile shapes under all %zu grammars: %s at 50 KB … 400 KB (the least of %d interleaved rounds; "
                "%s), the largest ratio of a size over the size before it, and the growth per doubling over the "
                "curve\n",
                grammars.size(), unit, rounds,
                timed ? qPrintable(QStringLiteral("a highlight timed up to %1 times over, its time divided by as many")
                                       .arg(mostRepeats))
                      : "one count");
    std::vector<double> steps, growths;
    double worst = 0;
    QString worstName;
    for (size_t grammar = 0; grammar < grammars.size(); ++grammar)
        for (int shape = 0; shape < shapes; ++shape) {
            const Curve& curve = curves[grammar * size_t(shapes) + size_t(shape)];
            std::printf("  %-12s %-16s", qPrintable(grammars[grammar]->name), kHostileShapes[shape][0]);
            for (const std::vector<double>& point : curve)
                std::printf(" %9.2f", least(point) * scale);
            const double step = largestStep(curve), growth = growthPerDoubling(curve);
            std::printf("   x%4.2f   x%4.2f\n", step, growth);
            steps.push_back(step);
            growths.push_back(growth);
            if (growth > worst) {
                worst = growth;
                worstName = grammars[grammar]->name + u' ' + QLatin1String(kHostileShapes[shape][0]);
            }
        }
    const RatioRange step = rangeOf(steps), growth = rangeOf(growths);
    std::printf("largest step over %zu shapes, in %s: min %.2f / median %.2f / max %.2f\n", steps.size(), unit,
                step.min, step.median, step.max);
    std::printf("growth per doubling over %zu shapes, in %s: min %.2f / median %.2f / max %.2f (the max: %s; linear "
                "is 2, target at most 2.2)\n",
                growths.size(), unit, growth.min, growth.median, growth.max, qPrintable(worstName));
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
