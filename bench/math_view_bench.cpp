// Times the math view's first paint of each corpus formula from emptied caches, and its
// later paints, against QTextLayout drawing the formula's source as one line in the same font.
//
// The math view element over the formula corpus at 16 px into an image, µs per formula,
// each paint measured apart: the cold first paint (parse, prepare, layout and first paint
// with the caches emptied per formula; it keeps the formula's recording images), the second
// paint of the same box and later paints (they blit them), against the floor of
// drawing the formula's source as one plain line with QTextLayout in the same math font
// (shaping and rasterising alone, a layout made per formula). Both sides run in turn over
// the whole corpus, round after round, in thread CPU time; the figures are medians of the
// per-round ratios, each printed with its least and largest round. Targets: cold / floor at most 3, second / floor and later / floor at
// most 1. A large formula (a 200×200 matrix of x) prints its first paint against its
// parse and layout.
//
// `--pass cold` or `--pass floor` (and a count of passes, 1 by default) instead runs untimed
// passes of that side alone over the corpus, each formula in `passCold` or `passFloor`, for
// counting instructions or sampling a profile:
//   valgrind --tool=callgrind --toggle-collect='*passCold*' math_view_bench --pass cold
#include "bench/bench_rounds.h"
#include "bench/latex_corpus.h"
#include "boxes/font_assets.h"
#include "orin_latex_view/src/math_cache.h"
#include "orin_latex_view/src/math_view.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kSize = 16;
const QString kMathFamily = QStringLiteral("bench/LatinModernMath");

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

struct PaintTimes {
    double cold = 0, second = 0, later = 0; // thread seconds over the corpus
};

constexpr int kLaterPaints = 3;

// One formula's cold first paint: build, parse, prepare, lay out and paint.
[[gnu::noinline]] boxes::BoxPtr coldFormula(const QString& tex, const orin::ParseOptions& options, QImage& image)
{
    boxes::BoxPtr box = orin::Math{.tex = tex, .textStyle = style(), .options = options}.build();
    paintInto(*box, image);
    return box;
}

// The floor of one formula: its source as one line of text.
[[gnu::noinline]] void floorFormula(const QString& tex, const QFont& font, QImage& image)
{
    QTextLayout layout(tex, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    layout.draw(&painter, {0, 0});
}

PaintTimes paintCorpus(const QStringList& formulas, const orin::ParseOptions& options, std::vector<QImage>& images)
{
    PaintTimes t;
    for (int i = 0; i < formulas.size(); ++i) {
        QImage& image = images[size_t(i)];
        orin::MathCache::clear();
        boxes::BoxPtr box;
        t.cold += threadTime([&] { box = coldFormula(formulas[i], options, image); });
        t.second += threadTime([&] { paintInto(*box, image); });
        t.later += threadTime([&] {
            for (int k = 0; k < kLaterPaints; ++k)
                paintInto(*box, image);
        }) / kLaterPaints;
    }
    return t;
}

double floorCorpus(const QStringList& formulas, const QFont& font, std::vector<QImage>& images)
{
    return threadTime([&] {
        for (int i = 0; i < formulas.size(); ++i)
            floorFormula(formulas[i], font, images[size_t(i)]);
    });
}

// The sides of `passesOf`, apart from the warm-up's calls of the same work.
[[gnu::noinline]] void passCold(const QString& tex, const orin::ParseOptions& options, QImage& image)
{
    coldFormula(tex, options, image);
}

[[gnu::noinline]] void passFloor(const QString& tex, const QFont& font, QImage& image)
{
    floorFormula(tex, font, image);
}

QFont floorFont()
{
    QFont font(boxes::resolveFontFamily(kMathFamily));
    font.setPixelSize(int(kSize));
    return font;
}

// Passes of one side, after a pass of both (fonts and shared tables loaded).
void passesOf(const QString& side, int passes)
{
    const QStringList formulas = bench_latex::corpus();
    const orin::ParseOptions options = bench_latex::corpusOptions();
    std::vector<QImage> images = formulaImages(formulas);
    const QFont font = floorFont();
    floorCorpus(formulas, font, images);
    for (int pass = 0; pass < passes; ++pass)
        for (int i = 0; i < formulas.size(); ++i) {
            orin::MathCache::clear();
            if (side == u"cold")
                passCold(formulas[i], options, images[size_t(i)]);
            else
                passFloor(formulas[i], font, images[size_t(i)]);
        }
    std::printf("math view: %d %s passes over %lld formulas\n", passes, qPrintable(side), qlonglong(formulas.size()));
}

void compareCorpus(int rounds)
{
    const QStringList formulas = bench_latex::corpus();
    if (formulas.isEmpty()) {
        std::printf("math view: the formula corpus cannot be read\n");
        return;
    }
    const orin::ParseOptions options = bench_latex::corpusOptions();
    std::vector<QImage> images = formulaImages(formulas);
    const QFont font = floorFont();
    std::vector<double> cold, second, later, floor, coldRatio, secondRatio, laterRatio;
    for (int r = 0; r < rounds; ++r) {
        PaintTimes ours;
        double anchor = 0;
        if (r % 2) {
            anchor = floorCorpus(formulas, font, images);
            ours = paintCorpus(formulas, options, images);
        } else {
            ours = paintCorpus(formulas, options, images);
            anchor = floorCorpus(formulas, font, images);
        }
        const double n = double(formulas.size()) / 1e6;
        cold.push_back(ours.cold / n);
        second.push_back(ours.second / n);
        later.push_back(ours.later / n);
        floor.push_back(anchor / n);
        coldRatio.push_back(ours.cold / anchor);
        secondRatio.push_back(ours.second / anchor);
        laterRatio.push_back(ours.later / anchor);
    }
    std::printf("math view: %lld formulas at 16 px against QTextLayout drawing each formula's source as one line "
                "in the same font and size, %d interleaved rounds, thread CPU time\n",
                qlonglong(formulas.size()), rounds);
    std::printf("math view: µs per formula, median [least..largest round]: first paint %s, second paint %s, later "
                "paint %s, floor %s\n",
                withSpread(cold, "%.1f").c_str(), withSpread(second, "%.1f").c_str(), withSpread(later, "%.1f").c_str(),
                withSpread(floor, "%.1f").c_str());
    std::printf("math view, ratio median [least..largest round]: first paint / floor %s (target: at most 3); second "
                "paint / floor %s (target: at most 1); later paint / floor %s (target: at most 1)\n",
                withSpread(coldRatio).c_str(), withSpread(secondRatio).c_str(), withSpread(laterRatio).c_str());
}

// A 200×200 matrix of x: its parse and layout, then its first paint into an image of its size.
// The image (77 MB) is cleared before the paint is timed: its first touch of fresh pages is
// the canvas's cost, not the formula's, and the layout side has no canvas.
void compareLargeFormula(int rounds)
{
    QStringList rows;
    const QString row = QStringList(200, QStringLiteral("x")).join(QStringLiteral(" & "));
    for (int i = 0; i < 200; ++i)
        rows << row;
    const QString tex = QStringLiteral("\\begin{matrix}") + rows.join(QStringLiteral("\\\\")) + QStringLiteral("\\end{matrix}");
    orin::ParseOptions options;
    std::vector<double> layoutMs, paintMs, clearMs, ratio;
    QSize size;
    for (int r = 0; r < rounds; ++r) {
        orin::MathCache::clear();
        boxes::BoxPtr box;
        const double layout = threadTime([&] {
            box = orin::Math{.tex = tex, .textStyle = style(), .options = options}.build();
            box->layout({}, {});
        });
        size = box->size().toSize().expandedTo({1, 1});
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        const double clear = threadTime([&] { image.fill(Qt::white); });
        const double paint = threadTime([&] {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            box->paint(painter, {});
        });
        layoutMs.push_back(layout * 1e3);
        paintMs.push_back(paint * 1e3);
        clearMs.push_back(clear * 1e3);
        ratio.push_back(paint / layout);
    }
    std::printf("large formula: a 200×200 matrix of x (%d×%d px), median [least..largest] of %d rounds: parse and "
                "layout %s ms, first paint %s ms (the fresh image's first clear apart: %s ms), paint / layout %s "
                "(goal: at most 2)\n",
                size.width(), size.height(), rounds, withSpread(layoutMs, "%.1f").c_str(),
                withSpread(paintMs, "%.1f").c_str(), withSpread(clearMs, "%.1f").c_str(), withSpread(ratio).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    boxes::registerAssetFamily(kMathFamily, {QStringLiteral(":/assets/fonts/latinmodern-math.otf")});
    // Fonts and shared tables loaded before timing; the caches emptied again.
    {
        const QStringList formulas = bench_latex::corpus();
        std::vector<QImage> images = formulaImages(formulas);
        paintCorpus(formulas, bench_latex::corpusOptions(), images);
    }
    const QStringList args = app.arguments();
    if (const int at = args.indexOf(QStringLiteral("--pass")); at > 0 && at + 1 < args.size()) {
        passesOf(args[at + 1], at + 2 < args.size() ? std::max(1, args[at + 2].toInt()) : 1);
        return 0;
    }
    compareCorpus(7);
    compareLargeFormula(5);
    return 0;
}
