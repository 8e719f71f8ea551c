// The math view element over the formula corpus, µs per formula at 16 px into an image:
// cold (parse, prepare, layout and first paint with the caches emptied per formula) and
// warm (the element rebuilt over its previous box and its recorded picture replayed), against the floor of drawing the
// formula's source as one plain line with QTextLayout in the same math font (shaping and
// rasterising alone, a layout made per formula). The ratios cold / floor (target at most 3)
// and warm / floor (target at most 1) are printed at the end.
#include "bench/bench_median.h"
#include "bench/bench_run.h"
#include "bench/latex_corpus.h"
#include "boxes/font_assets.h"
#include "orin_latex_view/src/math_cache.h"
#include "orin_latex_view/src/math_view.h"
#include "orin_latex_view/src/recording_images.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <cstdio>

namespace {

constexpr double kSize = 16;
const QString kMathFamily = QStringLiteral("bench/LatinModernMath");

std::map<std::string, double>& perFormula()
{
    static std::map<std::string, double> us;
    return us;
}

boxes::TextStyle style()
{
    boxes::TextStyle s;
    s.fontSize = kSize;
    s.color = Qt::black;
    return s;
}

// One image per formula, as large as the formula (measured once before timing).
std::vector<QImage> formulaImages(const QStringList& formulas)
{
    static std::vector<QSize> sizes;
    if (sizes.empty())
        for (const QString& tex : formulas) {
            const boxes::BoxPtr box = orin::Math{.tex = tex, .textStyle = style(), .options = bench_latex::corpusOptions()}.build();
            box->layout({}, {});
            sizes.push_back(box->size().toSize().expandedTo({1, 1}));
        }
    std::vector<QImage> images;
    for (const QSize& size : sizes)
        images.emplace_back(size, QImage::Format_ARGB32_Premultiplied);
    return images;
}

// The formula's box laid out, painted into `image` (cleared first).
void paintInto(boxes::Box& box, QImage& image)
{
    box.layout({}, {});
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    box.paint(painter, {});
}

// Times `run` once over the whole corpus per iteration; keeps the median µs per formula.
template <typename Run>
void timeCorpus(benchmark::State& state, const char* name, const QStringList& formulas, Run run)
{
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < formulas.size(); ++i)
            run(i);
        recordIteration(state, clock, ms);
    }
    perFormula()[name] = 1000 * median(ms) / std::max<qsizetype>(1, formulas.size());
    state.counters["us/formula"] = perFormula()[name];
}

void BM_Cold(benchmark::State& state)
{
    const QStringList formulas = bench_latex::corpus();
    const orin::ParseOptions options = bench_latex::corpusOptions();
    std::vector<QImage> images = formulaImages(formulas);
    timeCorpus(state, "cold", formulas, [&](int i) {
        orin::MathCache::clear();
        const boxes::BoxPtr box = orin::Math{.tex = formulas[i], .textStyle = style(), .options = options}.build();
        paintInto(*box, images[size_t(i)]);
    });
}

void BM_Warm(benchmark::State& state)
{
    const QStringList formulas = bench_latex::corpus();
    const orin::ParseOptions options = bench_latex::corpusOptions();
    std::vector<QImage> images = formulaImages(formulas);
    std::vector<boxes::BoxPtr> boxes;
    for (int i = 0; i < formulas.size(); ++i) {
        boxes.push_back(orin::Math{.tex = formulas[i], .textStyle = style(), .options = options}.build());
        paintInto(*boxes.back(), images[size_t(i)]);
    }
    timeCorpus(state, "warm", formulas, [&](int i) {
        // A rebuilt page: the element is built again over its previous box, which keeps its
        // parse and layout (the corpus has more formulas than the caches' 256 entries, so
        // looking each up in turn would miss every time), then painted.
        boxes[size_t(i)] = orin::Math{.tex = formulas[i], .textStyle = style(), .options = options}.build(boxes[size_t(i)]);
        paintInto(*boxes[size_t(i)], images[size_t(i)]);
    });
    perFormula()["images"] = orin::RecordingImages::count();
    perFormula()["image KiB"] = double(orin::RecordingImages::bytes()) / 1024;
}

void BM_FloorTextLayout(benchmark::State& state)
{
    const QStringList formulas = bench_latex::corpus();
    QFont font(boxes::resolveFontFamily(kMathFamily));
    font.setPixelSize(int(kSize));
    std::vector<QImage> images = formulaImages(formulas);
    timeCorpus(state, "floor", formulas, [&](int i) {
        QImage& image = images[size_t(i)];
        QTextLayout layout(formulas[i], font);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1e6);
        layout.endLayout();
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        layout.draw(&painter, {0, 0});
    });
}

BENCHMARK(BM_Cold)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Warm)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorTextLayout)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    boxes::registerAssetFamily(kMathFamily, {QStringLiteral(":/assets/fonts/latinmodern-math.otf")});
    // Fonts and shared tables loaded before timing.
    {
        const QStringList formulas = bench_latex::corpus();
        std::vector<QImage> images = formulaImages(formulas);
        for (int i = 0; i < formulas.size(); ++i)
            paintInto(*orin::Math{.tex = formulas[i], .textStyle = style(), .options = bench_latex::corpusOptions()}.build(),
                      images[size_t(i)]);
        orin::MathCache::clear();
    }
    runBenchmarks(argc, argv);
    const auto& us = perFormula();
    if (us.count("cold") && us.count("warm") && us.count("floor") && us.count("images") && us.at("floor") > 0) {
        std::printf("cold %.1f us, warm %.1f us, QTextLayout floor %.1f us per formula\n", us.at("cold"),
                    us.at("warm"), us.at("floor"));
        std::printf("cold / floor %.2f (target <= 3), warm / floor %.2f (target <= 1)\n",
                    us.at("cold") / us.at("floor"), us.at("warm") / us.at("floor"));
        std::printf("recording images held by the warm formulas: %.0f entries, %.0f KiB\n", us.at("images"),
                    us.at("image KiB"));
    }
    return 0;
}
