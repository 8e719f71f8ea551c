// The cut screen's timeline: layout plus paint of a recipe of 100 texts, 20 cuts and 5
// audio tracks at 4,000 px, against a floor that draws the same primitives onto the same
// image with everything worked out before the timing: antialiased rounded boxes with their
// outline rings, the handles, the ticks and the ruler line, the cut bands, shades, hatch and
// edges, the playhead, and the captions as shown (elided, the ruler's labels included)
// drawn as plain text. Both run in interleaved rounds, in the process's CPU time, so that
// what QPainter hands to its fill workers counts on both sides.
// Target: a ratio of at most 1.2.
#include "bench/bench_rounds.h"
#include "bench/bench_run.h"
#include "app/core/theme.h"
#include "app/services/promo/recipe/recipe.h"
#include "app/ui/editing/cut_timeline_layout.h"
#include "app/ui/editing/cut_timeline_painter.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <functional>
#include <optional>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

using namespace core;
using namespace promo;

namespace {

// The layout, the image and the painted size all take this width, so changing it moves both sides
// of the comparison together.
constexpr double kWidth = 4000;
// Counts only the interleaved rounds in main; the two registered benchmarks leave their iterations
// to the benchmark library.
constexpr int kRuns = 15;

// Everything stays inside the 300 s duration: the last text runs from 287.1 to 295.1 s and the
// last cut ends at 290.5 s. Texts start 2.9 s apart but last 4 to 8 s, so neighbours overlap:
// text-4 (11.6 to 19.6 s) is still on when text-5 and text-6 begin.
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

// The floor's drawing: one call a primitive, its geometry and colours worked out before.
using Draw = std::function<void(QPainter&)>;

// The constructor turns the layout into a list of draw calls that paintFloor replays. The order of
// the list is the painting order, so later entries cover earlier ones. The calls hold copies of
// their values, because the locals they were made from are gone by the time they run.
struct Setup {
    Recipe recipe = benchRecipe();
    QImage image;
    editing_detail::TimelineColors colors = editing_detail::TimelineColors::of(ThemeX::current());
    std::vector<Draw> floor;
    QImage hatch;

    // Takes the top left corner of the text. It measures against the image, so the image must
    // exist before the first caption is added.
    void caption(QPointF at, const QString& text, double size, double maxWidth, QColor color)
    {
        // A box narrower than 22 px leaves under 12 px for its caption after the insets and gets
        // no text call at all.
        if (maxWidth < 12)
            return;
        QFont font;
        // Converts pixels to points at the image's resolution: at 96 dpi, 11 px becomes 8.25 pt.
        font.setPointSizeF(size * 72.0 / image.logicalDpiY());
        const QString shown = QFontMetricsF(font, &image).elidedText(text, Qt::ElideRight, maxWidth);
        // drawText places text by its baseline, so the ascent is added to the top edge.
        const QPointF baseline = at + QPointF(0, QFontMetricsF(font, &image).ascent());
        floor.push_back([=](QPainter& p) {
            p.setFont(font);
            p.setPen(color);
            p.drawText(baseline, shown);
        });
    }

    void fill(const QRectF& r, QColor color)
    {
        floor.push_back([=](QPainter& p) { p.fillRect(r, color); });
    }

    // A rounded box and, when given, its outline as a ring (a hole inside, winding rule).
    void roundedBox(const QRectF& r, double radius, QColor color, std::optional<std::pair<QColor, double>> outline)
    {
        floor.push_back([=](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawRoundedRect(r, radius, radius);
        });
        if (!outline)
            return;
        // The ring straddles the box's edge, half its width on each side. A 1.6 px outline on a
        // radius of 6 gives an outer radius of 6.8 and an inner one of 5.2.
        const double half = outline->second / 2;
        QPainterPath ring;
        ring.setFillRule(Qt::WindingFill);
        ring.addRoundedRect(r.adjusted(-half, -half, half, half), radius + half, radius + half);
        QPainterPath hole;
        hole.addRoundedRect(r.adjusted(half, half, -half, -half), radius - half, radius - half);
        // Under the winding rule the hole has to run the opposite way, so that the counts cancel
        // to zero inside it; in the same direction the whole box would be filled with the outline
        // colour.
        ring.addPath(hole.toReversed());
        const QColor ink = outline->first;
        // Sets no pen: it relies on the NoPen left by the box's own call just before it, so the
        // two must stay adjacent.
        floor.push_back([=](QPainter& p) {
            p.setBrush(ink);
            p.drawPath(ring);
        });
    }

    Setup()
    {
        const editing_detail::Lay lay(recipe, kWidth);
        const double bottom = lay.height();
        image = QImage(int(kWidth), int(bottom), QImage::Format_ARGB32_Premultiplied);
        const QColor ink = withOpacity(colors.foreground, 0.55);
        const double step = editing_detail::tickStep(lay.pps());
        // k counts half steps, and even ones are major. With a step of 10 s, ticks fall every 5 s
        // and labels at 0, 10, 20 and so on.
        for (double k = 0; k * step / 2 <= lay.duration(); ++k) {
            const double t = k * step / 2;
            const bool major = int(k) % 2 == 0;
            // Major and minor ticks both end at y = 26. Flooring x keeps the 1 px bar on a whole
            // pixel, so antialiasing does not smear it over two.
            fill(QRectF(std::floor(lay.x(t)), major ? 17 : 21, 1, major ? 9 : 5), ink);
            if (major)
                caption({lay.x(t) + 3, 3}, editing_detail::tickLabel(t), 10, 400, ink);
        }
        const QColor rule = withOpacity(colors.foreground, 0.12);
        floor.push_back([=](QPainter& p) {
            // A pen of width 0 is cosmetic: one pixel wide under any transform.
            p.setPen(QPen(rule, 0));
            p.drawLine(QPointF(0, editing_detail::Lay::rulerHeight), QPointF(kWidth, editing_detail::Lay::rulerHeight));
        });
        for (const RecipeText& t : recipe.texts()) {
            const editing_detail::TimelineBox r = lay.textRect(t);
            // Must name the same text as the selection in paintTimeline, or the two sides would
            // draw different highlights.
            const bool on = t.id() == QStringLiteral("text-3");
            roundedBox(r.rect(), 6, withOpacity(colors.primary, on ? 0.38 : 0.2),
                       on ? std::pair{colors.primary, 1.6} : std::pair{withOpacity(colors.primary, 0.5), 1.0});
            const QColor handle = withOpacity(colors.primary, on ? 0.9 : 0.45);
            fill(QRectF(std::round(r.left), r.top + 6, 2, r.bottom - r.top - 12), handle);
            // Moved 2 px left so that the handle ends at the box's rounded right edge.
            fill(QRectF(std::round(r.right) - 2, r.top + 6, 2, r.bottom - r.top - 12), handle);
            caption({r.left + 6, r.top + 6}, editing_detail::textCaption(t), 11, r.right - r.left - 10, colors.foreground);
        }
        const std::vector<RecipeAudio> tracks = recipe.audio();
        for (size_t j = 0; j < tracks.size(); ++j) {
            const editing_detail::TimelineBox r = lay.audioRect(tracks[j].start(), int(j));
            roundedBox(r.rect(), 5, withOpacity(editing_detail::TimelinePainter::audioTeal, 0.22), std::nullopt);
            caption({r.left + 6, r.top + 4}, editing_detail::audioCaption(tracks[j]), 10.5, r.right - r.left - 10,
                    colors.foreground);
        }
        const QColor red = editing_detail::TimelinePainter::cutRed;
        // The tile is as tall as the area below the ruler, so the brush repeats it only sideways,
        // every 8 px.
        hatch = QImage(8, int(std::ceil(bottom - editing_detail::Lay::rulerHeight)), QImage::Format_ARGB32_Premultiplied);
        hatch.fill(withOpacity(red, 0.35));
        for (const RecipeCut& c : recipe.cuts()) {
            const double xf = lay.x(c.from()), xt = lay.x(c.to());
            fill(QRectF(QPointF(xf, 2), QPointF(xt, 24)), withOpacity(red, 0.5));
            const QRectF shade(QPointF(xf, editing_detail::Lay::rulerHeight), QPointF(xt, bottom));
            fill(shade, withOpacity(red, 0.1));
            QBrush brush(hatch);
            brush.setTransform(QTransform::fromTranslate(xf - bottom, editing_detail::Lay::rulerHeight));
            floor.push_back([=](QPainter& p) { p.fillRect(shade, brush); });
            fill(QRectF(xf - 0.6, 0, 1.2, bottom), red);
            fill(QRectF(xt - 0.6, 0, 1.2, bottom), red);
        }
        // The same 12 s that paintTimeline passes to the painter. It falls within text-3 (8.7 to
        // 15.7 s) and outside the cuts.
        const double x = lay.x(12);
        fill(QRectF(x - 0.8, 0, 1.6, bottom), colors.error);
        // A local copy, since naming colors.error inside the lambda would capture this instead of
        // the colour.
        const QColor error = colors.error;
        floor.push_back([=](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(error);
            p.drawPolygon(QPolygonF{{x - 6, 0}, {x + 6, 0}, {x, 8}});
        });
    }
};

Setup& setup()
{
    // Built on the first call, which needs the application object to exist already because
    // captions measure fonts.
    static Setup s;
    return s;
}

void paintTimeline(Setup& s)
{
    s.image.fill(Qt::transparent);
    QPainter p(&s.image);
    // The layout is rebuilt on each call, so its cost counts in the timing, while the floor's
    // geometry is ready beforehand.
    const editing_detail::Lay lay(s.recipe, kWidth);
    editing_detail::TimelinePainter(lay, 12, ui::CutSelection{"text-3", "text"}, s.colors, {}).paint(p, QSizeF(kWidth, lay.height()));
}

void paintFloor(Setup& s)
{
    s.image.fill(Qt::transparent);
    QPainter p(&s.image);
    // One painter serves the whole list, so this hint and any pen or brush carry over from one
    // call to the next.
    p.setRenderHint(QPainter::Antialiasing);
    for (const Draw& draw : s.floor)
        draw(p);
}

void BM_TimelineLayoutAndPaint(benchmark::State& state)
{
    for (auto _ : state)
        paintTimeline(setup());
}

void BM_PrimitivesFloor(benchmark::State& state)
{
    for (auto _ : state)
        paintFloor(setup());
}

BENCHMARK(BM_TimelineLayoutAndPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrimitivesFloor)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the application object, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    setup(); // the recipe and the bare loop's boxes are made before the timing
    runBenchmarks(argc, argv);
    Setup& s = setup();
    // Both sides share one image; each clears it first, so neither depends on what the other left
    // there.
    const Rounds rounds = interleave(kRuns, [&] { paintTimeline(s); }, [&] { paintFloor(s); }, RoundClock::process);
    printRounds("timeline", "layout and paint of 100 texts, 20 cuts and 5 tracks at 4000 px against a floor drawing "
                "the same primitives (antialiased rounded boxes with outline rings, handles, ticks, hatch, cut edges, "
                "playhead, captions pre-elided) worked out before timing",
                rounds, 1.2);
    printSpread("timeline", rounds.ratios(), 1.2);
    return 0;
}
