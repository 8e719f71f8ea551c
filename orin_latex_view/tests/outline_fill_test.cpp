/*
 * Fills glyph outlines and hand-made paths twice, once with `OutlineFill` and once with
 * `QPainter::fillPath`, and demands identical pixels. Both runs start from copies of one
 * background and set up their painters alike, so a difference can come only from the fill. Random
 * glyph placements cover formats, scales, clips and fill rules; a second test covers lines, curves
 * and open subpaths. The last test checks the two ways of declining: `on` gives no fill for an
 * unsuitable canvas or colour, and `fill` returns false for an outline that is too large.
 */
#include "orin_latex_view/src/outline_fill.h"

#include "orin_latex/src/font/math_font.h"
#include "orin_latex_view/src/painter.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <random>

using namespace orin;

namespace {

// An image of `size` device pixels of random pixels (valid premultiplied ones) or one colour.
QImage background(QSize size, QImage::Format format, std::optional<QColor> color, std::mt19937& random)
{
    QImage image(size, format);
    if (color) {
        image.fill(*color);
        return image;
    }
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // Colour channels are drawn from 0 to the alpha, because a premultiplied channel may
            // not exceed it: with alpha 100 they lie between 0 and 100. Without an alpha channel
            // the pixel is opaque and the full range is open.
            const int a = format == QImage::Format_RGB32 ? 255 : int(random() % 256);
            line[x] = qRgba(int(random() % (a + 1)), int(random() % (a + 1)), int(random() % (a + 1)), a);
        }
    }
    return image;
}

// The size of `a` sets the loops, so `b` must be at least as large. Any difference counts, however
// small.
int differing(const QImage& a, const QImage& b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

// Holds one set of glyphs in two forms, for the two fills. `pieces` contain bare pointers, so
// `outlines` must live as long as they are used.
struct Placed {
    std::vector<OutlineFill::Piece> pieces;
    QPainterPath path;  // the same, as `addPath` builds it
    std::vector<std::shared_ptr<const GlyphOutline>> outlines;  // that the pieces point into
};

// `glyphs` glyphs of `font` at random places around `at`, `size` pixels per em, some mirrored.
Placed glyphsAround(const MathFont& font, int glyphs, QPointF at, double size, std::mt19937& random)
{
    const char32_t characters[] = {U'x', U'g', U'\u222B', U'\u2211', U'(', U'{', U'\u221A', U'Q', U'@', U'\u2207'};
    std::uniform_real_distribution<double> spread(-0.6, 0.6);
    Placed placed;
    for (int i = 0; i < glyphs; ++i) {
        const int glyph = font.glyph(characters[random() % std::size(characters)]);
        // Turns font units into pixels: at 16 px and 1000 units per em, k is 0.016. The vertical
        // scale is -k because font outlines point up while image rows count down.
        const double k = size / font.unitsPerEm();
        // About one glyph in five gets a negative horizontal scale, which also reverses the
        // direction of its contours and so tests winding against unmirrored neighbours.
        const double xScale = random() % 5 == 0 ? -k : k;
        // The outline is stored before its address is taken. Growing the vector moves the shared
        // pointers but not the outlines, so earlier pieces stay valid.
        placed.outlines.push_back(glyphOutline(font, glyph));
        const GlyphOutline& outline = *placed.outlines.back();
        // Offsets reach 0.6 em to either side, or 9.6 units at size 16, close enough for
        // neighbouring glyphs to overlap often.
        const OutlineFill::Piece piece{&outline.elements, xScale, -k, at.x() + spread(random) * size,
                                       at.y() + spread(random) * size};
        placed.pieces.push_back(piece);
        const QPainterPath mapped = QTransform(piece.xScale, 0, 0, piece.yScale, piece.dx, piece.dy).map(outline.path);
        // The first glyph is assigned and not added, so the path does not begin as an empty one;
        // the test of element kinds covers that other start.
        if (i == 0)
            placed.path = mapped;
        else
            placed.path.addPath(mapped);
    }
    return placed;
}

struct FillCase {
    const char* name;
    QImage::Format format;
    QTransform device;
    // Empty means random pixels, so blending is checked over many different values beneath the
    // ink.
    std::optional<QColor> background;
    QColor ink;
    Qt::FillRule rule;
    double size;
    std::optional<QRect> clip;  // in device pixels
};

}  // namespace

// Over glyphs of both fonts at many places, sizes and device scales, overlapping and mirrored,
// cut by the image's edges and by clips, on random pixels of both formats, opaque, translucent
// and invisible, by both fill rules, every pixel is the raster engine's own.
TEST(OutlineFill, GivesThePixelsOfTheEnginesFill)
{
    const FillCase cases[] = {
        {"16 px", QImage::Format_ARGB32_Premultiplied, {}, Qt::white, Qt::black, Qt::WindingFill, 16, {}},
        {"random pixels", QImage::Format_ARGB32_Premultiplied, {}, {}, QColor(0x20, 0x30, 0x40), Qt::WindingFill, 21, {}},
        {"translucent", QImage::Format_ARGB32_Premultiplied, {}, {}, QColor(200, 40, 90, 120), Qt::WindingFill, 13, {}},
        {"odd-even", QImage::Format_RGB32, {}, {}, QColor(10, 200, 30), Qt::OddEvenFill, 18, {}},
        {"invisible", QImage::Format_RGB32, {}, {}, QColor(10, 200, 30, 0), Qt::WindingFill, 18, {}},
        {"moved", QImage::Format_RGB32, QTransform::fromTranslate(0.37, -0.81), Qt::black, Qt::white, Qt::WindingFill, 16, {}},
        {"two per unit", QImage::Format_ARGB32_Premultiplied, QTransform(2, 0, 0, 2, 0.5, 0.25), Qt::white, Qt::black,
         Qt::WindingFill, 11, {}},
        {"scaled apart", QImage::Format_ARGB32_Premultiplied, QTransform(1.25, 0, 0, 0.75, 3, 1), {}, QColor(0, 0, 90, 200),
         Qt::WindingFill, 30, {}},
        {"large", QImage::Format_ARGB32_Premultiplied, {}, Qt::white, Qt::black, Qt::WindingFill, 140, {}},
        {"small", QImage::Format_ARGB32_Premultiplied, QTransform(0.5, 0, 0, 0.5, 0, 0), Qt::white, Qt::black,
         Qt::WindingFill, 9, {}},
        {"clipped", QImage::Format_ARGB32_Premultiplied, {}, {}, Qt::black, Qt::WindingFill, 24, QRect(30, 20, 61, 47)},
    };
    const MathFont* fonts[] = {&MathFont::latinModern(), &MathFont::stixTwo()};
    // A fixed seed makes a failing round repeatable.
    std::mt19937 random(95);
    const QSize size(160, 120);
    for (const FillCase& c : cases)
        for (int round = 0; round < 24; ++round) {
            const MathFont& font = *fonts[round % 2];
            // Inside the image, then partly outside it (rounds 16 on).
            std::uniform_real_distribution<double> x(round < 16 ? 40 : -20, round < 16 ? 120 : 180);
            std::uniform_real_distribution<double> y(round < 16 ? 30 : -20, round < 16 ? 90 : 140);
            // The place is chosen in device pixels and mapped back, so it lands there once the
            // transform is applied. For "two per unit", device x 80 becomes (80 - 0.5) / 2 =
            // 39.75.
            const QPointF at = c.device.inverted().map(QPointF(x(random), y(random)));
            const Placed placed = glyphsAround(font, 1 + round % 4, at, c.size, random);
            QPainterPath path = placed.path;
            path.setFillRule(c.rule);

            // Both images start with the same pixels; painting on one detaches it from the other.
            QImage ours = background(size, c.format, c.background, random), engine = ours;
            bool filled = false;
            {
                QPainter canvas(&ours);
                canvas.setRenderHint(QPainter::Antialiasing);
                // Set before the transform, since a clip rectangle is read in the coordinates
                // current at that moment and these are device pixels.
                if (c.clip)
                    canvas.setClipRect(*c.clip);
                canvas.setTransform(c.device);
                // Created after hint, clip and transform are in place, as it takes the painter's
                // state as it finds it. The inner block then ends the painter before the image is
                // read.
                std::optional<OutlineFill> fill = OutlineFill::on(canvas, c.ink);
                ASSERT_TRUE(fill) << c.name;
                filled = fill->fill(placed.pieces, c.rule);
            }
            {
                QPainter canvas(&engine);
                canvas.setRenderHint(QPainter::Antialiasing);
                if (c.clip)
                    canvas.setClipRect(*c.clip);
                canvas.setTransform(c.device);
                canvas.fillPath(path, c.ink);
            }
            const std::string name = std::string(c.name) + " round " + std::to_string(round);
            // Checked apart from the pixels, so that a refused fill is not mistaken for a wrong
            // one.
            EXPECT_TRUE(filled) << name;
            EXPECT_EQ(differing(ours, engine), 0) << name;
        }
}

// Pieces of a path made by `addPath` from an empty path keep its first piece's place; lines,
// quadratic curves and subpaths that are not closed fill as the engine fills them.
TEST(OutlineFill, FillsPathsOfEveryElementKind)
{
    QPainterPath open;
    open.moveTo(10.3, 10.1);
    open.lineTo(70.6, 20.2);
    open.quadTo(90.1, 80.7, 30.2, 70.9);
    open.moveTo(40, 40);
    open.cubicTo(120.5, 10, 130, 100.25, 60.5, 95);
    QPainterPath star;
    star.moveTo(80, 5);
    // Each step turns 144 degrees, skipping a corner, and the fifth returns to (80, 5). The lines
    // cross, so the middle is wound twice: filled by the winding rule, left empty by the odd-even
    // rule.
    for (int i = 1; i <= 5; ++i)
        star.lineTo(80 + 60 * std::sin(i * 4 * M_PI / 5), 60 - 55 * std::cos(i * 4 * M_PI / 5));
    star.closeSubpath();
    // The pieces below point at these two, so they must outlive the fills.
    const PathElements openElements(open), starElements(star);
    for (const Qt::FillRule rule : {Qt::WindingFill, Qt::OddEvenFill}) {
        QPainterPath whole;
        whole.setFillRule(rule);
        whole.addPath(open);
        whole.addPath(star);
        QImage ours(160, 120, QImage::Format_ARGB32_Premultiplied), engine = ours;
        ours.fill(Qt::white);
        engine.fill(Qt::white);
        {
            QPainter canvas(&ours);
            canvas.setRenderHint(QPainter::Antialiasing);
            // The pieces give no scale or offset and use the defaults. The third argument is true
            // here because `whole` was grown from an empty path, unlike the glyph path above.
            EXPECT_TRUE(OutlineFill::on(canvas, Qt::darkBlue)->fill({{&openElements}, {&starElements}}, rule, true));
        }
        {
            QPainter canvas(&engine);
            canvas.setRenderHint(QPainter::Antialiasing);
            canvas.fillPath(whole, Qt::darkBlue);
        }
        EXPECT_EQ(differing(ours, engine), 0) << rule;
    }
}

// Canvases whose pixels the engine would not give as it fills here get no fill; outlines past
// the cell limit are refused and leave the pixels as they were.
TEST(OutlineFill, RefusesWhatItCannotFillAsTheEngine)
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QImage plain(64, 64, QImage::Format_ARGB32);
    // Returns a pointer because a `QPainter` can be neither copied nor moved. Used as a temporary,
    // it ends with its statement, which frees `image` for the next painter; an image takes one at
    // a time.
    const auto canvasOf = [](QImage& target, auto set) {
        auto canvas = std::make_unique<QPainter>(&target);
        canvas->setRenderHint(QPainter::Antialiasing);
        set(*canvas);
        return canvas;
    };
    EXPECT_FALSE(OutlineFill::on(*canvasOf(image, [](QPainter& c) { c.setRenderHint(QPainter::Antialiasing, false); }),
                                 Qt::black));
    EXPECT_FALSE(OutlineFill::on(*canvasOf(image, [](QPainter& c) { c.setOpacity(0.5); }), Qt::black));
    EXPECT_FALSE(OutlineFill::on(*canvasOf(image, [](QPainter& c) { c.setCompositionMode(QPainter::CompositionMode_Plus); }),
                                 Qt::black));
    EXPECT_FALSE(OutlineFill::on(*canvasOf(image, [](QPainter& c) { c.rotate(10); }), Qt::black));
    // Mirroring by the canvas is refused, although a piece may itself be mirrored by a negative
    // `xScale`.
    EXPECT_FALSE(OutlineFill::on(*canvasOf(image, [](QPainter& c) { c.scale(-1, 1); }), Qt::black));
    // Same depth as the accepted format, but its colours are not premultiplied.
    EXPECT_FALSE(OutlineFill::on(*canvasOf(plain, [](QPainter&) {}), Qt::black));
    // A blue of 1.5 lies beyond the ordinary 0 to 1 range of a colour channel.
    EXPECT_FALSE(OutlineFill::on(*canvasOf(image, [](QPainter&) {}), QColor::fromRgbF(0.2f, 0.3f, 1.5f)));

    QPainterPath huge;
    // The square runs from -1000 to 2000 and covers the whole image, so even a partly done fill
    // would blacken the pixel read at the end.
    huge.addRect(-1000, -1000, 3000, 3000);
    const PathElements hugeElements(huge);
    {
        const auto canvas = canvasOf(image, [](QPainter&) {});
        std::optional<OutlineFill> fill = OutlineFill::on(*canvas, Qt::black);
        // The canvas itself is accepted; the refusal has to come from `fill`, once it sees the
        // outline.
        ASSERT_TRUE(fill);
        EXPECT_FALSE(fill->fill({{&hugeElements}}, Qt::WindingFill));
    }
    EXPECT_EQ(image.pixel(10, 10), 0xFFFFFFFFu);
}
