// The cut screen's timeline: layout plus paint of a recipe of 100 texts, 20 cuts and 5
// audio tracks at 4,000 px, against a bare QPainter loop that fills the same rectangles
// and draws the same captions (as shown, elided, with the ruler's labels; worked out
// before the timing) onto the same image.
// Target: a ratio of at most 1.5.
#include "bench/bench_median.h"
#include "bench/bench_run.h"
#include "app/core/theme.h"
#include "app/services/promo/recipe/recipe.h"
#include "app/ui/desktop/cut_timeline_layout.h"
#include "app/ui/desktop/cut_timeline_painter.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

namespace {

constexpr double kWidth = 4000;
constexpr int kRuns = 15;

std::vector<double> ownMs, peerMs;

Recipe benchRecipe()
{
    RecipeJson json = RecipeJson::object();
    json["duration"] = 300;
    json["fps"] = 30;
    RecipeJson texts = RecipeJson::array();
    for (int i = 0; i < 100; ++i) {
        const double start = i * 2.9;
        texts.push_back({{"id", "text-" + std::to_string(i)}, {"start", start}, {"end", start + 4 + i % 5},
                         {"text", "**Caption** number " + std::to_string(i) + "\nsecond line"}});
    }
    json["texts"] = texts;
    RecipeJson cuts = RecipeJson::array();
    for (int i = 0; i < 20; ++i)
        cuts.push_back({{"from", i * 15 + 3}, {"to", i * 15 + 5.5}});
    json["cuts"] = cuts;
    RecipeJson audio = RecipeJson::array();
    for (int i = 0; i < 5; ++i)
        audio.push_back({{"id", "track-" + std::to_string(i)}, {"label", "Track " + std::to_string(i)},
                         {"start", i * 10}, {"volume", 0.2 * i}});
    json["audio"] = audio;
    return Recipe(json);
}

struct Setup {
    Recipe recipe = benchRecipe();
    QImage image;
    detail::TimelineColors colors = detail::TimelineColors::of(ThemeX::of());

    // What the bare loop draws: each box with its fill, and each caption as the timeline
    // shows it (elided where it is), tick labels included.
    struct Box {
        QRectF rect;
        QColor fill;
    };
    struct Caption {
        QPointF at;
        QString text;
        double size;
    };
    std::vector<Box> boxes;
    std::vector<Caption> captions;

    void caption(QPointF at, const QString& text, double size, double maxWidth)
    {
        QFont font;
        font.setPointSizeF(size * 72.0 / image.logicalDpiY());
        captions.push_back({at, QFontMetricsF(font, &image).elidedText(text, Qt::ElideRight, maxWidth), size});
    }

    Setup()
    {
        const detail::Lay lay(recipe, kWidth);
        image = QImage(int(kWidth), int(lay.height()), QImage::Format_ARGB32_Premultiplied);
        const double step = detail::tickStep(lay.pps());
        for (double t = 0; t <= lay.duration(); t += step)
            caption({lay.x(t) + 3, 3}, detail::tickLabel(t), 10, 400);
        for (const RecipeText& t : recipe.texts()) {
            const detail::TimelineBox r = lay.textRect(t);
            boxes.push_back({r.rect(), withOpacity(colors.primary, 0.2)});
            caption({r.left + 6, r.top + 6}, detail::textCaption(t), 11, r.right - r.left - 10);
        }
        const std::vector<RecipeAudio> tracks = recipe.audio();
        for (size_t j = 0; j < tracks.size(); ++j) {
            const detail::TimelineBox r = lay.audioRect(tracks[j].start(), int(j));
            boxes.push_back({r.rect(), withOpacity(detail::TimelinePainter::audioTeal, 0.22)});
            caption({r.left + 6, r.top + 4}, detail::audioCaption(tracks[j]), 10.5, r.right - r.left - 10);
        }
        for (const RecipeCut& c : recipe.cuts()) {
            boxes.push_back({QRectF(QPointF(lay.x(c.from()), 2), QPointF(lay.x(c.to()), 24)),
                             withOpacity(detail::TimelinePainter::cutRed, 0.5)});
            boxes.push_back({QRectF(QPointF(lay.x(c.from()), 26), QPointF(lay.x(c.to()), lay.height())),
                             withOpacity(detail::TimelinePainter::cutRed, 0.1)});
        }
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

void BM_TimelineLayoutAndPaint(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        s.image.fill(Qt::transparent);
        QPainter p(&s.image);
        const detail::Lay lay(s.recipe, kWidth);
        detail::TimelinePainter(lay, 12, CutSelection{"text-3", "text"}, s.colors, {})
            .paint(p, QSizeF(kWidth, lay.height()));
        p.end();
        recordIteration(state, clock, ownMs);
    }
}

void BM_BarePainterLoop(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        s.image.fill(Qt::transparent);
        QPainter p(&s.image);
        for (const Setup::Box& b : s.boxes)
            p.fillRect(b.rect, b.fill);
        QFont font;
        p.setPen(s.colors.foreground);
        for (const Setup::Caption& c : s.captions) {
            font.setPointSizeF(c.size * 72.0 / s.image.logicalDpiY());
            p.setFont(font);
            p.drawText(c.at + QPointF(0, QFontMetricsF(font).ascent()), c.text);
        }
        p.end();
        recordIteration(state, clock, peerMs);
    }
}

BENCHMARK(BM_TimelineLayoutAndPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(kRuns);
BENCHMARK(BM_BarePainterLoop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(kRuns);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    setup(); // the recipe and the bare loop's boxes are made before the timing
    runBenchmarks(argc, argv);
    if (!ownMs.empty() && !peerMs.empty()) {
        const double own = median(ownMs);
        const double peer = median(peerMs);
        std::printf("median layout and paint of 100 texts, 20 cuts and 5 tracks at 4000 px: %.2f ms; "
                    "bare QPainter loop: %.2f ms; ratio %.3f (target: at most 1.5)\n",
                    own, peer, own / peer);
    }
    return 0;
}
