/*
 * Tests that drawing through kept images changes no pixel compared with drawing the commands
 * themselves. RecordingImages keeps an image of a whole recording, GlyphStamps images of single
 * repeated glyphs. Each comparison paints the same content by both routes on equal backgrounds and
 * compares the results exactly, while the counters of images made show whether an image was made
 * or drawn again. Those counters run on across tests, so they are read before and after a step;
 * tests of absolute counts first empty the caches through MathCache::clear.
 */
#include "orin_latex_view/src/recording_images.h"

#include "orin_latex/src/font/math_font.h"
#include "orin_latex_view/src/glyph_run.h"
#include "orin_latex_view/src/glyph_stamps.h"
#include "orin_latex_view/src/math_cache.h"
#include "orin_latex_view/src/math_view.h"
#include "orin_latex_view/src/render_math.h"
#include "orin_latex_view/tests/recording_device.h"

#include <QImage>
#include <QPainter>
#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <optional>

using namespace orin;

namespace {

// The offset is in logical units, so at a pixel ratio of 2 an offset of 2.25 lands at 4.5 device
// pixels.
struct Canvas {
    const char* name;
    double pixelRatio;
    QPointF offset;
};

// The box painted at `offset` on a white image of `ratio` device pixels per unit.
QImage paintedAt(const boxes::Box& box, const Canvas& canvas)
{
    // The image is sized in device pixels, 520 by 180 at ratio 2, while the painter goes on
    // working in 260 by 90 units.
    QImage image(QSize(260, 90) * canvas.pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(canvas.pixelRatio);
    image.fill(Qt::white);
    QPainter painter(&image);
    box.paint(painter, canvas.offset);
    return image;
}

// Pixels that differ and the largest difference of one channel.
std::string differences(const QImage& a, const QImage& b)
{
    // Both images must have the same size, since the bounds of the first drive the loops. Equal
    // images give a count and a largest difference of 0.
    int count = 0, largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (p == q)
                continue;
            ++count;
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return std::to_string(count) + " pixels differ, by up to " + std::to_string(largest);
}

// Guards the comparisons against passing on two blank images. It looks for anything but opaque
// white, so it says something only about images with a white background.
bool inked(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != 0xFFFFFFFFu)
                return true;
    return false;
}

// The squares start one unit apart and overlap: three of size 4 cover x from 0 to 6. Each call
// returns a new recording, even for equal arguments.
PaintRecording rectangles(int count, double size = 4)
{
    PaintRecording recording;
    for (int i = 0; i < count; ++i)
        recording.add(PaintRecording::FillRect{QRectF(i, 0, size, size), Qt::black});
    return recording;
}

// The painter ends when the function returns, so the image is free for the next painter.
void replayOn(QImage& image, const PaintRecording& recording, QPointF origin = {2, 2})
{
    QPainter painter(&image);
    RecordingImages::replay(recording, painter, origin);
}

}  // namespace

// The box's formula drawn by its painter straight from the commands, as a box paints it.
QImage commandsAt(const RenderMath& render, const Canvas& canvas, double stroke)
{
    // Calls the painter directly and so goes round RecordingImages, which makes it the reference
    // for the box's own paint. The box adds its formula's origin to the offset it is given; here
    // that has to be done by hand. The stroke is in em: 0.025 at font size 17 is a pen of 0.425
    // units.
    QImage image(QSize(260, 90) * canvas.pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(canvas.pixelRatio);
    image.fill(Qt::white);
    QPainter painter(&image);
    render.painter()->paint(painter, canvas.offset + render.origin(), *render.mathLayout()->items(), render.ink(),
                            stroke, render.fontSize());
    return image;
}

// The first paint makes the images and draws them, the second draws them again: both give
// the pixels of replaying the commands, at whole and fractional offsets, at two pixels per
// unit and emboldened (whose strokes are replayed).
TEST(RecordingImages, ImagesGiveThePixelsOfReplayingTheCommands)
{
    const QStringList formulas = {
        QStringLiteral("\\frac{a+b}{\\sqrt{x^2+1}}=\\int_0^\\infty e^{-t}\\,dt"),
        QStringLiteral("\\left(\\sum_{i=1}^{n} \\color{#2040c0}{i}\\right)\\text{ if } \\mathbf{A}\\ne\\emptyset"),
        QStringLiteral("\\overline{\\boxed{x}}\\cdots\\underbrace{1+\\dots+1}_{k}"),
    };
    const Canvas canvases[] = {{"whole", 1, {4, 4}}, {"fractional", 1, {3.3, 5.7}}, {"two per unit", 2, {2.25, 3.5}}};
    for (const QString& tex : formulas)
        for (const Canvas& canvas : canvases)
            for (const bool bold : {false, true}) {
                boxes::TextStyle style;
                style.fontSize = 17;
                style.color = QColor(0x30, 0x30, 0x30);
                const boxes::BoxPtr box = Math{.tex = tex, .textStyle = style}.build();
                boxes::LayoutContext context;
                // Emboldening is asked for through the layout context, so it has to be set before
                // layout. The reference further down must be given the matching stroke of 0.025
                // em.
                context.boldText = bold;
                box->layout({}, context);
                const RenderMath* render = static_cast<const MathBox&>(*box).renderMath();
                ASSERT_NE(render, nullptr);
                const std::string name = tex.toStdString() + ' ' + canvas.name + (bold ? " bold" : "");
                // Read after layout and just before the first paint, so that only the images of
                // these two paints are counted.
                const qint64 made = RecordingImages::imagesMade();
                const QImage first = paintedAt(*box, canvas);
                EXPECT_EQ(RecordingImages::imagesMade(), made + 1) << name;
                const QImage second = paintedAt(*box, canvas);
                EXPECT_EQ(RecordingImages::imagesMade(), made + 1) << name;
                const QImage commands = commandsAt(*render, canvas, bold ? 0.025 : 0);
                EXPECT_TRUE(commands == first) << name << ": " << differences(commands, first);
                EXPECT_TRUE(commands == second) << name << ": " << differences(commands, second);
                EXPECT_TRUE(inked(commands));
            }
}

// Moved by whole pixels (a scroll), a formula draws its image again, with the pixels that a
// formula painted there for the first time gets.
TEST(RecordingImages, WholePixelsAwayTheImageIsDrawnAgain)
{
    // Two boxes of the same formula: one is painted elsewhere first and then moved, the other is
    // painted only at the new place and serves as the reference.
    const Math math{.tex = QStringLiteral("\\sqrt[3]{\\frac{\\pi}{4}}+\\hat{y}_k")};
    const boxes::BoxPtr box = math.build(), fresh = math.build();
    box->layout({}, {});
    fresh->layout({}, {});
    paintedAt(*box, {"here", 1, {3.3, 5.7}});
    const qint64 made = RecordingImages::imagesMade();
    // Moved by exactly 100 and 35 pixels. The fractions .3 and .7 stay the same, and with them the
    // antialiasing, which is why the kept image still fits.
    const Canvas moved{"moved", 1, {103.3, 40.7}};
    const QImage drawn = paintedAt(*box, moved);
    EXPECT_EQ(RecordingImages::imagesMade(), made);
    const QImage first = paintedAt(*fresh, moved);
    EXPECT_TRUE(drawn == first) << differences(drawn, first);
    EXPECT_TRUE(inked(first));
}

// Over other pixels than the first time (a selection or another background behind it), and
// through a clip that cuts it, a formula gives what painting its commands there gives.
TEST(RecordingImages, OverOtherPixelsOrCutByAClipTheCommandsAreReplayed)
{
    const Math math{.tex = QStringLiteral("\\frac{\\pi}{4}+\\text{ and } \\hat{y}_k")};
    const boxes::BoxPtr box = math.build(), fresh = math.build();
    box->layout({}, {});
    fresh->layout({}, {});
    // The background is filled before the box is painted, so the box meets the given pixels
    // beneath it, and the clip limits the box but not the background.
    const auto paintOn = [](const boxes::Box& b, QColor background, std::optional<QRectF> clip) {
        QImage image(QSize(260, 90), QImage::Format_ARGB32_Premultiplied);
        image.fill(background);
        QPainter painter(&image);
        if (clip)
            painter.setClipRect(*clip);
        b.paint(painter, {3.3, 5.7});
        return image;
    };
    // The formula starts at x 3.3, so a clip ending at 30.5 cuts through it. The check that the
    // clipped result differs from the unclipped one proves that ink was lost.
    const QRectF cut(0, 0, 30.5, 90);
    // Leaves an image made over white; painting over yellow must not reuse it, because its edges
    // are blended with white.
    paintOn(*box, Qt::white, std::nullopt);
    const qint64 made = RecordingImages::imagesMade();
    const QImage yellow = paintOn(*box, QColor(0xff, 0xf0, 0x80), std::nullopt);
    EXPECT_EQ(RecordingImages::imagesMade(), made + 1);  // kept anew
    const QImage yellowAgain = paintOn(*box, QColor(0xff, 0xf0, 0x80), std::nullopt);
    EXPECT_EQ(RecordingImages::imagesMade(), made + 1);
    const QImage clipped = paintOn(*box, QColor(0xff, 0xf0, 0x80), cut);
    EXPECT_EQ(RecordingImages::imagesMade(), made + 1);

    // The references must not draw images left by the paints above, so everything kept is dropped
    // before each of them. The second clearing also lets the count at the end speak for the
    // clipped paint alone.
    RecordingImages::clear();
    const QImage freshYellow = paintOn(*fresh, QColor(0xff, 0xf0, 0x80), std::nullopt);
    RecordingImages::clear();
    const QImage freshClipped = paintOn(*fresh, QColor(0xff, 0xf0, 0x80), cut);
    EXPECT_TRUE(yellow == freshYellow) << differences(yellow, freshYellow);
    EXPECT_TRUE(yellowAgain == freshYellow) << differences(yellowAgain, freshYellow);
    EXPECT_TRUE(clipped == freshClipped) << differences(clipped, freshClipped);
    EXPECT_FALSE(clipped == yellow);
    EXPECT_EQ(RecordingImages::count(), 0);  // the cut paint kept nothing
}

TEST(RecordingImages, CountAndBytesAreBoundedAndClearEmptiesThem)
{
    MathCache::clear();
    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    // Goes 20 recordings past the capacity, so older images have to give way for the count to end
    // exactly at the limit.
    for (int i = 0; i < RecordingImages::kCapacity + 20; ++i) {
        // A new recording each round, although only three different contents occur.
        const PaintRecording recording = rectangles(1 + i % 3);
        replayOn(image, recording);
    }
    EXPECT_EQ(RecordingImages::count(), RecordingImages::kCapacity);
    EXPECT_GT(RecordingImages::bytes(), 0);
    EXPECT_LE(RecordingImages::bytes(), RecordingImages::kMaxBytes);

    // A recording larger than one image may be is replayed, never imaged.
    QImage large(900, 900, QImage::Format_ARGB32_Premultiplied);
    // At origin 2 the square ends at 802, inside the 900 pixels of the target, so its own size and
    // not a cut at the edge is what rules out an image.
    const PaintRecording big = rectangles(1, 800);
    const qint64 made = RecordingImages::imagesMade();
    replayOn(large, big);
    // Replayed a second time to show that repetition does not lead to an image either.
    replayOn(large, big);
    EXPECT_EQ(RecordingImages::imagesMade(), made);

    MathCache::clear();
    EXPECT_EQ(RecordingImages::count(), 0);
    EXPECT_EQ(RecordingImages::bytes(), 0);
}

TEST(RecordingImages, OtherCanvasesAndTransformsReplayTheCommands)
{
    // The count is expected to be 0 at the end, so images from earlier tests have to go first.
    MathCache::clear();
    const PaintRecording recording = rectangles(3);
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    // Each round opens a new painter, so a state set by prepare does not carry over to the next.
    // The second round would show an image being kept or drawn on repetition.
    const auto twice = [&](auto prepare) {
        for (int i = 0; i < 2; ++i) {
            QPainter painter(&image);
            prepare(painter);
            RecordingImages::replay(recording, painter, {10, 10});
        }
    };
    twice([](QPainter& p) { p.rotate(30); });
    twice([](QPainter& p) { p.setOpacity(0.5); });
    twice([](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Multiply); });
    QImage rgb16(40, 40, QImage::Format_RGB16);
    for (int i = 0; i < 2; ++i) {
        QPainter painter(&rgb16);
        RecordingImages::replay(recording, painter, {10, 10});
    }
    // This device is no raster image. It also shows what was drawn: were an image used, the
    // rectangles would be missing from its calls.
    orin::testing::RecordingDevice device;
    for (int i = 0; i < 2; ++i) {
        QPainter painter(&device);
        RecordingImages::replay(recording, painter, {10, 10});
    }
    EXPECT_EQ(RecordingImages::count(), 0);
    EXPECT_EQ(device.calls().size(), 6u);  // three rectangles, twice
}

namespace {

// The recording is a member so that each paint event replays the same one; one built inside the
// event would be new every time and could not find its image again.
class RecordingWidget final : public QWidget {
public:
    PaintRecording recording = rectangles(3);

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        RecordingImages::replay(recording, painter, {5, 5});
    }
};

}  // namespace

// Showing the widget and processing events brings the first paint, and repaint paints at once a
// second time. Just one image for both shows that the widget's target counts as a raster image and
// that the image is found again.
TEST(RecordingImages, AWidgetPaintsThroughItsBackingStoreImage)
{
    const qint64 made = RecordingImages::imagesMade();
    RecordingWidget widget;
    widget.resize(40, 40);
    widget.show();
    QCoreApplication::processEvents();
    widget.repaint();
    EXPECT_EQ(RecordingImages::imagesMade(), made + 1);
}

namespace {

// The recording replayed with every glyph run filled as one path, as canvases that draw no
// glyph images fill it.
void replayWithoutStamps(const PaintRecording& recording, QPainter& canvas, QPointF origin)
{
    // Goes through the commands one at a time to keep their order: what is not a glyph run is
    // replayed as the range from i to i + 1, and only the runs are filled here.
    for (size_t i = 0; i < recording.commands().size(); ++i) {
        const auto* glyphs = std::get_if<PaintRecording::Glyphs>(&recording.commands()[i]);
        if (!glyphs) {
            recording.replay(canvas, origin, i, i + 1);
            continue;
        }
        // The run's path is relative to the recording's origin, so the canvas is moved there. It
        // must be restored before the next command, since replay applies the origin itself.
        canvas.save();
        canvas.setRenderHint(QPainter::Antialiasing);
        canvas.translate(origin);
        canvas.fillPath(glyphs->run->path(), glyphs->color);
        canvas.restore();
    }
}

// The origin is in logical units and the size in units per em. The cases mix whole and fractional
// positions, since a glyph's coverage depends on where it falls within a pixel.
struct StampCase {
    const char* name;
    QImage::Format format;
    double pixelRatio;
    QPointF origin;
    QColor ink, background;
    double size;
};

}  // namespace

// Glyphs that repeat are drawn through images of their coverage, which give exactly the
// pixels of filling their outlines: in matrices of repeated glyphs, beside glyphs close
// enough to share pixels, at whole and fractional origins, at two pixels per unit, light and
// dark, emboldened, in a translucent colour and mirrored, on both 32-bit formats.
TEST(GlyphStamps, RepeatedGlyphsGiveThePixelsOfTheirFills)
{
    // Rows of a matrix repeat their sub-pixel positions every fifth row at these sizes.
    const QString row = QStringLiteral("x & y & x\\!x & 2 & x & x & y & x & x");
    QStringList rows;
    for (int i = 0; i < 11; ++i)
        rows << row;
    const QStringList formulas = {
        QStringLiteral("\\begin{matrix}") + rows.join(QStringLiteral("\\\\")) + QStringLiteral("\\end{matrix}"),
        QStringLiteral("x+x+x+x+x+x+x\\,x\\,x\\;x\\!x\\!\\!x xxxxx \\sum_x x^x_x \\frac{x}{x}"),
    };
    const StampCase cases[] = {
        {"whole", QImage::Format_ARGB32_Premultiplied, 1, {4, 150}, QColor(0x20, 0x20, 0x20), Qt::white, 16},
        {"fractional", QImage::Format_ARGB32_Premultiplied, 1, {3.3, 151.7}, Qt::black, Qt::white, 17},
        {"two per unit", QImage::Format_ARGB32_Premultiplied, 2, {2.25, 150.5}, Qt::black, Qt::white, 16},
        {"dark", QImage::Format_RGB32, 1, {5.6, 149.35}, Qt::white, QColor(0x12, 0x12, 0x12), 16},
        {"translucent", QImage::Format_RGB32, 1.5, {1.1, 150.2}, QColor(0x20, 0x40, 0xc0, 0x90), QColor(0xff, 0xf0, 0x80), 19},
    };
    const std::shared_ptr<MathPainter> painter = MathCache::painterFor({});
    const MathFont& font = MathFont::latinModern();
    std::vector<DisplayItem> mirrored;
    // Two rows of twelve, the second mirrored, with every other glyph half an em lower. The step
    // of 1.5 em makes positions within a pixel recur: at size 16 it is 24 whole pixels; at size 19
    // and ratio 1.5 it is 42.75, so every fourth glyph falls alike, three times in a row.
    for (int i = 0; i < 24; ++i)
        mirrored.push_back({GlyphItem{&font, font.glyph(U'\u2211'), 1.5 * (i % 12), (i % 2) * 0.5 + (i < 12 ? -4 : 4), 1, false, i >= 12},
                            std::nullopt, {}});
    for (const StampCase& c : cases)
        for (const double stroke : {0.0, 0.025})
            for (int f = 0; f <= formulas.size(); ++f) {
                // Drops the glyph images of the previous case; otherwise the kept ones could serve
                // and the counter would not rise.
                MathCache::clear();
                std::vector<DisplayItem> items = mirrored;
                // The index one past the last formula stands for the mirrored glyphs, which items
                // already holds.
                if (f < formulas.size()) {
                    const boxes::BoxPtr box = Math{.tex = formulas[f]}.build();
                    box->layout({}, {});
                    // Copies the items, because the box that owns the layout goes at the end of
                    // this block.
                    items = *static_cast<const MathBox&>(*box).renderMath()->mathLayout()->items();
                }
                const PaintRecording recording = painter->record(items, c.ink, stroke, c.size);
                const auto blank = [&] {
                    QImage image(QSize(480, 300) * c.pixelRatio, c.format);
                    image.setDevicePixelRatio(c.pixelRatio);
                    image.fill(c.background);
                    return image;
                };
                QImage stamped = blank(), filled = blank();
                const qint64 made = GlyphStamps::made();
                for (int pass = 0; pass < 2; ++pass) {  // the images made, then kept
                    // Starts again from the plain background, so the comparison below sees the
                    // second pass alone, without ink from the first doubling the edges.
                    stamped = blank();
                    QPainter canvas(&stamped);
                    recording.replay(canvas, c.origin);
                }
                {
                    QPainter canvas(&filled);
                    replayWithoutStamps(recording, canvas, c.origin);
                }
                const std::string name = std::string(c.name) + (stroke > 0 ? " bold" : "") + " formula " + std::to_string(f);
                if (f != 1) {  // the line of glyphs has no sub-pixel position thrice
                    EXPECT_GT(GlyphStamps::made(), made) << name;
                }
                EXPECT_TRUE(stamped == filled) << name << ": " << differences(stamped, filled);
                // On other backgrounds even a blank image counts as inked, so the check is limited
                // to white.
                EXPECT_TRUE(inked(filled) || c.background != Qt::white) << name;
            }

    // The caches were last emptied at the start of the final case, so these counts are what that
    // case left behind.
    EXPECT_GT(GlyphStamps::count(), 0);
    EXPECT_LE(GlyphStamps::bytes(), GlyphStamps::kMaxBytes);

    // Through a clip whose edge cuts glyphs, the glyphs it cuts are filled.
    const boxes::BoxPtr box = Math{.tex = formulas[0]}.build();
    box->layout({}, {});
    const PaintRecording recording =
        painter->record(*static_cast<const MathBox&>(*box).renderMath()->mathLayout()->items(), Qt::black, 0, 16);
    // The copy shares its pixels until one of the two is written to; the fills below separate them
    // and give both their first defined contents.
    QImage stamped(480, 300, QImage::Format_ARGB32_Premultiplied), filled = stamped;
    stamped.fill(Qt::white);
    filled.fill(Qt::white);
    for (QImage* image : {&stamped, &filled}) {
        QPainter canvas(image);
        // The edges fall inside pixels as well as across glyphs. Both routes get the same clip, so
        // any difference comes from how the glyphs are drawn.
        canvas.setClipRect(QRectF(0, 0, 100.5, 230.25));
        if (image == &stamped)
            recording.replay(canvas, {4, 150});
        else
            replayWithoutStamps(recording, canvas, {4, 150});
    }
    EXPECT_TRUE(stamped == filled) << differences(stamped, filled);

    // One call empties the glyph images too, in count and in bytes.
    MathCache::clear();
    EXPECT_EQ(GlyphStamps::count(), 0);
    EXPECT_EQ(GlyphStamps::bytes(), 0);
}
