#include "orin_latex_view/src/painter.h"

#include "orin_latex/src/font/data/embedded_math_fonts.h"
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/layout/stretchy.h"
#include "orin_latex_view/src/glyph_run.h"
#include "orin_latex_view/tests/recording_device.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace orin;
using orin::testing::DrawCall;
using orin::testing::RecordingDevice;

namespace {

DisplayItem glyphItem(double x, uint32_t codePoint = 'x', bool flip = false)
{
    const MathFont& font = MathFont::latinModern();
    return {GlyphItem{&font, font.glyph(codePoint), x, 0, 1, false, flip}, std::nullopt, {}};
}

DisplayItem textItem(const QString& text, double size = 1)
{
    TextItem t;
    t.text = text;
    t.size = size;
    t.width = 1;
    return {t, std::nullopt, {}};
}

class PainterFixture : public ::testing::Test {
protected:
    // Paints the items on a fresh recording at offset (10, 50).
    std::vector<DrawCall> paint(const std::vector<DisplayItem>& items, double stroke = 0, double scale = 20)
    {
        device = std::make_unique<RecordingDevice>();
        QPainter canvas(device.get());
        painter.paint(canvas, {10, 50}, items, Qt::black, stroke, scale);
        canvas.end();
        return device->calls();
    }

    MathPainter painter{std::make_shared<ParagraphTextShaper>()};
    std::unique_ptr<RecordingDevice> device;
};

}  // namespace

TEST_F(PainterFixture, GlyphsOfOneFontAndColourShareAFill)
{
    const std::vector<DisplayItem> items = {glyphItem(0), glyphItem(0.5), glyphItem(1),
                                            {RectItem{0, -0.1, 2, 0.05}, std::nullopt, {}}, glyphItem(2),
                                            glyphItem(2.5)};
    const std::vector<DrawCall> calls = paint(items);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, DrawCall::fill);
    EXPECT_EQ(calls[1].kind, DrawCall::rect);
    EXPECT_TRUE(calls[1].filled);
    EXPECT_EQ(calls[1].bounds, QRectF(10, 48, 40, 1));
    EXPECT_EQ(calls[2].kind, DrawCall::fill);
    // The first batch holds three glyphs: it spans from the first x to past the third.
    EXPECT_GT(calls[0].bounds.right(), 10 + 20 * 1.0);
    EXPECT_LT(calls[0].bounds.right(), 10 + 20 * 2.0);

    // A colour or a mirroring change opens a new batch.
    std::vector<DisplayItem> mixed = {glyphItem(0), glyphItem(0.5), glyphItem(1, 'x', true)};
    mixed[1].color = LatexColor(0xFFFF0000u);
    const std::vector<DrawCall> split = paint(mixed);
    ASSERT_EQ(split.size(), 3u);
    EXPECT_EQ(split[1].color, QColor(Qt::red));
    EXPECT_EQ(split[2].color, QColor(Qt::black));
}

TEST_F(PainterFixture, StrokeEmboldensGlyphBatchesOnly)
{
    const std::vector<DisplayItem> items = {glyphItem(0), {RectItem{0, 0, 1, 0.05}, std::nullopt, {}},
                                            textItem(QStringLiteral("ab")), glyphItem(2)};
    for (const DrawCall& call : paint(items, 0))
        EXPECT_NE(call.kind, DrawCall::stroke);
    const std::vector<DrawCall> calls = paint(items, 0.025, 20);
    const std::vector<DrawCall> strokes = device->of(DrawCall::stroke);
    ASSERT_EQ(strokes.size(), 2u);
    for (const DrawCall& stroke : strokes) {
        EXPECT_DOUBLE_EQ(stroke.penWidth, 0.5);
        EXPECT_EQ(stroke.join, Qt::RoundJoin);
    }
    EXPECT_EQ(device->of(DrawCall::fill).size(), 2u);
    EXPECT_EQ(device->of(DrawCall::rect).size(), 1u);
    EXPECT_FALSE(device->of(DrawCall::text).empty());
    // Each stroke follows its batch's fill.
    EXPECT_EQ(calls[0].kind, DrawCall::fill);
    EXPECT_EQ(calls[1].kind, DrawCall::stroke);
}

TEST_F(PainterFixture, FlippedGlyphStaysWithinItsAdvance)
{
    const MathFont& font = MathFont::latinModern();
    for (uint32_t c : {U'f', U'x', U'(', U'\u2192'}) {
        const double advance = font.metrics(font.glyph(c)).advance;
        const QRectF plain = paint({glyphItem(1, c)}).at(0).bounds;
        const QRectF flipped = paint({glyphItem(1, c, true)}).at(0).bounds;
        // Mirrored inside [x, x + advance]: left and right ink swap about the advance's middle.
        const double x0 = 10 + 20 * 1, x1 = x0 + 20 * advance;
        EXPECT_NEAR(flipped.left() - x0, x1 - plain.right(), 1e-6) << c;
        EXPECT_NEAR(x1 - flipped.right(), plain.left() - x0, 1e-6) << c;
        EXPECT_NEAR(flipped.top(), plain.top(), 1e-6);
    }
}

TEST_F(PainterFixture, DashedLinesStartWithADashAndAreCutAtTheEnd)
{
    const std::vector<DrawCall> calls = paint({{LineItem{0, 0, 9, 0, 0.5, true}, std::nullopt, {}}}, 0, 1);
    ASSERT_EQ(calls.size(), 3u);
    const double expected[][2] = {{0, 2}, {4, 6}, {8, 9}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[i].kind, DrawCall::line);
        EXPECT_DOUBLE_EQ(calls[i].penWidth, 0.5);
        EXPECT_NEAR(calls[i].segment.x1() - 10, expected[i][0], 1e-9);
        EXPECT_NEAR(calls[i].segment.x2() - 10, expected[i][1], 1e-9);
    }
    EXPECT_TRUE(paint({{LineItem{1, 1, 1, 1, 0.5, true}, std::nullopt, {}}}, 0, 1).empty());
    // A solid line is one stroke, whatever its length.
    const std::vector<DrawCall> solid = paint({{LineItem{0, 0, 0, 2, 0.1, false}, std::nullopt, {}}});
    ASSERT_EQ(solid.size(), 1u);
    EXPECT_EQ(solid[0].segment, QLineF(10, 50, 10, 90));
    EXPECT_DOUBLE_EQ(solid[0].penWidth, 2);
}

TEST_F(PainterFixture, ImagesPaintOnlyAFaintOutline)
{
    DisplayItem image{ImageItem{false, QStringLiteral("/nonexistent/never-opened.png"), 0, -1, 2, 1, std::nullopt},
                      std::nullopt, {}};
    const std::vector<DrawCall> calls = paint({image});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, DrawCall::rect);
    EXPECT_FALSE(calls[0].filled);
    EXPECT_TRUE(calls[0].cosmetic || calls[0].penWidth == 0);
    EXPECT_NEAR(calls[0].color.alphaF(), 0.3, 0.01);
    EXPECT_EQ(calls[0].color.rgb(), QColor(Qt::black).rgb());
    EXPECT_EQ(calls[0].bounds, QRectF(10, 30, 40, 20));
}

TEST_F(PainterFixture, PathsAreScaledFilledAndStroked)
{
    PathItem p{{MoveTo{0, 0}, LineTo{1, 0}, LineTo{1, -1}, ClosePath{}}, 0.05, true};
    const std::vector<DrawCall> calls = paint({{p, LatexColor(0xFF0000FFu), {}}});
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, DrawCall::fill);
    EXPECT_EQ(calls[0].bounds, QRectF(10, 30, 20, 20));
    EXPECT_EQ(calls[0].color, QColor(Qt::blue));
    EXPECT_EQ(calls[1].kind, DrawCall::stroke);
    EXPECT_DOUBLE_EQ(calls[1].penWidth, 1);
    p.fill = false;
    p.strokeWidth.reset();
    EXPECT_TRUE(paint({{p, std::nullopt, {}}}).empty());
}

TEST_F(PainterFixture, TextRunsReuseTheirParagraph)
{
    const DisplayItem text = textItem(QStringLiteral("abc"));
    paint({text});
    EXPECT_EQ(painter.paragraphCount(), 1);
    paint({text});
    EXPECT_EQ(painter.paragraphCount(), 1);
    paint({text}, 0, 30);
    EXPECT_EQ(painter.paragraphCount(), 2);
    DisplayItem red = text;
    red.color = LatexColor(0xFFFF0000u);
    const std::vector<DrawCall> calls = paint({red}, 0, 30);
    EXPECT_EQ(painter.paragraphCount(), 3);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].kind, DrawCall::text);
    EXPECT_EQ(calls[0].color, QColor(Qt::red));
    // The run's baseline lies on the item's: the text sits above y = 50.
    EXPECT_LT(calls[0].bounds.top(), 50);
    EXPECT_NEAR(calls[0].bounds.left(), 10, 1);
}

TEST(GlyphPaths, AFreedFontNeverLendsItsPathsToTheNext)
{
    auto first = MathFont::fromBytes(latinModernMathBytes());
    const int glyph = first->glyph('x');
    const QPainterPath old = glyphPath(*first, glyph);
    EXPECT_FALSE(old.isEmpty());
    EXPECT_EQ(glyphOutline(*first, glyph), glyphOutline(*first, glyph));  // converted once
    const uint64_t serial = first->serial();
    first.reset();
    auto second = MathFont::fromBytes(stixTwoMathBytes());
    EXPECT_NE(second->serial(), serial);
    const QPainterPath fresh = glyphPath(*second, glyph);
    QPainterPath expected = toCanvasPath(second->outline(glyph).commands());
    expected.setFillRule(Qt::WindingFill);  // as fonts fill their outlines
    EXPECT_EQ(fresh, expected);
    EXPECT_NE(fresh, old);
    // A glyph without an outline (the space) gives an empty path.
    EXPECT_TRUE(glyphPath(MathFont::latinModern(), MathFont::latinModern().glyph(' ')).isEmpty());
}

TEST(GlyphPaths, CommandsConvertAndScale)
{
    const QPainterPath path = toCanvasPath({MoveTo{0, 0}, QuadTo{1, 1, 2, 0}, CubicTo{2, 1, 3, 1, 3, 0}, ClosePath{}});
    EXPECT_EQ(path.elementCount(), 1 + 3 + 3 + 1);  // Qt keeps a quadratic as a cubic; close returns by a line
    EXPECT_EQ(path.elementAt(3), QPainterPath::Element({2, 0, QPainterPath::CurveToDataElement}));
    EXPECT_EQ(painting::scaled(CubicTo{1, 2, 3, 4, 5, 6}, 2), PathCommand(CubicTo{2, 4, 6, 8, 10, 12}));
    EXPECT_EQ(painting::scaled(QuadTo{1, 2, 3, 4}, -1), PathCommand(QuadTo{-1, -2, -3, -4}));
    EXPECT_EQ(painting::scaled(ClosePath{}, 5), PathCommand(ClosePath{}));
}

// The parts of an assembly overlap by their connectors: painted, the shaft shows neither
// gaps (overlaps cancelled by an even-odd fill) nor dark dots (shared edges covered twice).
TEST_F(PainterFixture, AssemblyPartsPaintAsOneEvenShaft)
{
    const MathFont& font = MathFont::latinModern();
    for (const char32_t arrow : {U'\u2192', U'\u2190'}) {
        const Box box = Stretcher(font).horizontal(font.glyph(arrow), {}, 3, 1);
        ASSERT_GT(box.items()->size(), 3u);
        QImage image(200, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter canvas(&image);
        canvas.setRenderHint(QPainter::Antialiasing);
        // At 50 px an em the shaft (0.23 to 0.27 em above the baseline at y 50) has its edges
        // halfway through the rows 36 and 38 and fills row 37.
        painter.paint(canvas, {10, 50}, *box.items(), Qt::black, 0, 50);
        canvas.end();
        // Between the ends, away from the heads, every pixel of a row is alike.
        for (const int y : {36, 37, 38}) {
            int lightest = 255, darkest = 0;
            for (int x = 10 + 40; x < 10 + 110; ++x) {
                const int alpha = qAlpha(image.pixel(x, y));
                lightest = std::min(lightest, alpha);
                darkest = std::max(darkest, alpha);
            }
            EXPECT_LE(darkest - lightest, 8) << "row " << y;
            EXPECT_GT(lightest, y == 37 ? 240 : 60) << "row " << y;
        }
    }
}

// A batch keeps one fill; on a raster image its glyphs are filled in groups that never share
// a pixel (glyphs closer than that stay together), which gives the pixels of the one path.
TEST_F(PainterFixture, GlyphGroupsFillThePixelsOfTheirBatch)
{
    const std::vector<DisplayItem> items = {glyphItem(0), glyphItem(0.3), glyphItem(1.5), glyphItem(3, 'y')};
    const PaintRecording recording = painter.record(items, Qt::black, 0, 20);
    ASSERT_EQ(recording.commands().size(), 1u);
    const GlyphRun& run = *std::get<PaintRecording::Glyphs>(recording.commands()[0]).run;
    EXPECT_EQ(run.groupCount(), 3u);

    for (const double ratio : {1.0, 2.0}) {
        const auto blank = [&] {
            QImage image(QSize(90, 40) * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::white);
            return image;
        };
        QImage parts = blank(), whole = blank();
        {
            QPainter canvas(&parts);
            recording.replay(canvas, {3.3, 25.6});
            QPainter one(&whole);
            one.setRenderHint(QPainter::Antialiasing);
            one.translate(3.3, 25.6);
            one.fillPath(run.path(), Qt::black);
        }
        EXPECT_TRUE(parts == whole) << ratio;
        EXPECT_NE(parts, blank());
    }
    // Other canvases get the one fill.
    EXPECT_EQ(paint(items).size(), 1u);
}

// A glyph that reaches back over the first groups of a long run (whose groups are found through
// a grid past a few of them) joins them, under the oldest one's place, as a short run joins them.
TEST(GlyphRunGroups, AGlyphLateInALongRunJoinsTheFirstGroups)
{
    const MathFont& font = MathFont::latinModern();
    const int x = font.glyph('x');
    const std::shared_ptr<const GlyphOutline> outline = glyphOutline(font, x);
    const double k = 16.0 / font.unitsPerEm();
    for (const int glyphs : {4, 40}) {
        GlyphRun run;
        for (int i = 0; i < glyphs; ++i)
            run.add({outline, font.serial(), x, k, -k, 30.0 * i, 20});
        // As wide as to end 5 pixels into the third glyph's place.
        const double wide = 65 / outline->elements.extremes().maxX;
        run.add({outline, font.serial(), x, wide, -k, 0, 20});
        run.finish();
        ASSERT_EQ(run.groupCount(), size_t(glyphs - 2)) << glyphs;
        std::vector<OutlineFill::Piece> pieces;
        run.groupPieces(0, pieces);
        ASSERT_EQ(pieces.size(), 4u) << glyphs;
        EXPECT_EQ(pieces[0].dx, 0);
        EXPECT_EQ(pieces[1].dx, 30);
        EXPECT_EQ(pieces[2].dx, 60);
        EXPECT_EQ(pieces[3].xScale, wide);
        run.groupPieces(1, pieces);
        ASSERT_EQ(pieces.size(), 1u);
        EXPECT_EQ(pieces[0].dx, 90);
    }
}

// Outlines are shared by every run and size that draws them; the cache counts the bytes of
// what it keeps and stays within its limit while fonts come and go, and an outline it dropped
// lives on with the run that holds it.
// Overlapping glyphs are united in chains until the run has spent its budget of unions;
// past it they stay apart, so thousands of them (negative spaces) cost what glyphs cost.
TEST(GlyphRunGroups, OverlappingGlyphsAreUnitedUntilTheRunsBudget)
{
    const MathFont& font = MathFont::latinModern();
    const int x = font.glyph('x');
    const std::shared_ptr<const GlyphOutline> outline = glyphOutline(font, x);
    const double k = 16.0 / font.unitsPerEm();
    const auto chainsOf = [&](int glyphs) {
        GlyphRun run;
        for (int i = 0; i < glyphs; ++i)
            run.add({outline, font.serial(), x, k, -k, 3.0 * i, 20}); // 3 px apart: each overlaps the last
        run.finish();
        std::vector<OutlineFill::Piece> pieces;
        run.pieces(pieces);
        return pieces.size();
    };
    EXPECT_EQ(chainsOf(70), 2u); // chains of 64 and 6
    EXPECT_GT(chainsOf(5000), 4000u);
}

TEST(GlyphPaths, TheOutlineCacheKeepsToItsByteLimit)
{
    const MathFont& font = MathFont::latinModern();
    const std::shared_ptr<const GlyphOutline> held = glyphOutline(font, font.glyph('x'));
    const QPainterPath path = held->path;
    qint64 most = 0;
    for (int round = 0; round < 12; ++round) {
        const auto other = MathFont::fromBytes(round % 2 ? latinModernMathBytes() : stixTwoMathBytes());
        for (int glyph = 0; glyph < 1500; ++glyph)
            (void)glyphOutline(*other, glyph);
        most = std::max(most, glyphOutlineCacheBytes());
    }
    EXPECT_GT(most, kGlyphOutlineBytes / 2);
    EXPECT_LE(most, kGlyphOutlineBytes);
    EXPECT_EQ(held->path, path);
}

// A replay under a clip fills only the groups and glyphs that reach into it, and inside the
// clip gives the pixels of the whole replay, whether the glyphs are apart (groups, repeated
// glyphs drawn through images) or touching (one group).
TEST_F(PainterFixture, AClippedReplayGivesTheWholeReplaysPixelsInsideTheClip)
{
    for (const double step : {1.2, 0.5}) {
        std::vector<DisplayItem> items;
        for (int i = 0; i < 400; ++i)
            items.push_back(glyphItem(i * step, i % 3 ? 'x' : 'g'));
        const PaintRecording recording = painter.record(items, Qt::black, 0, 20);
        const auto replayed = [&](std::optional<QRect> clip) {
            QImage image(160, 50, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter canvas(&image);
            if (clip)
                canvas.setClipRect(*clip);
            recording.replay(canvas, {-7.3, 30.6});
            return image;
        };
        const QImage whole = replayed(std::nullopt);
        const QRect clip(37, 0, 45, 50);
        const QImage part = replayed(clip);
        EXPECT_NE(whole, replayed(QRect(0, 0, 0, 0))) << step;
        bool same = true;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x)
                same = same && part.pixel(x, y) == (clip.contains(x, y) ? whole.pixel(x, y) : qRgb(255, 255, 255));
        EXPECT_TRUE(same) << step;
    }
}

// A recording recoloured into another ink paints as one recorded in it, and shares its glyph
// runs: the items of their own colour (one of them the new ink's) keep theirs.
TEST_F(PainterFixture, ARecolouredRecordingPaintsAsOneRecordedInTheNewInk)
{
    const LatexColor red = LatexColor::fromRgb(200, 0, 0);
    const LatexColor white = LatexColor::fromRgb(255, 255, 255);
    std::vector<DisplayItem> items = {glyphItem(0), glyphItem(0.5, 'y'), textItem(QStringLiteral("ab"))};
    items.push_back({RectItem{1.6, -0.3, 1, 0.05}, std::nullopt, {}});
    items.push_back({LineItem{1.6, 0.2, 3.2, 0.2, 0.04, true}, std::nullopt, {}});
    items.push_back({PathItem{{MoveTo{2.8, 0}, LineTo{3.2, -0.6}, LineTo{3.4, 0}, ClosePath{}}, 0.03, true}, std::nullopt, {}});
    items.push_back({ImageItem{false, QStringLiteral("a.png"), 3.6, -0.6, 0.6, 0.6, std::nullopt}, std::nullopt, {}});
    DisplayItem redGlyph = glyphItem(4.4);
    redGlyph.color = red;
    DisplayItem whiteGlyph = glyphItem(4.9, 'y');
    whiteGlyph.color = white;
    items.push_back(redGlyph);
    items.push_back(whiteGlyph);
    items.push_back(glyphItem(5.3, 'x'));
    const auto image = [](const PaintRecording& recording) {
        QImage out(160, 40, QImage::Format_ARGB32_Premultiplied);
        out.fill(QColor(40, 40, 40));
        QPainter canvas(&out);
        recording.replay(canvas, {4.3, 25.6});
        return out;
    };
    for (const double stroke : {0.0, 0.03}) {
        const PaintRecording black = painter.record(items, Qt::black, stroke, 24);
        const PaintRecording white = painter.recolour(black, items, Qt::white, stroke, 24);
        EXPECT_EQ(image(white), image(painter.record(items, Qt::white, stroke, 24))) << stroke;
        EXPECT_EQ(image(painter.recolour(white, items, Qt::black, stroke, 24)), image(black)) << stroke;
        EXPECT_NE(white.serial(), black.serial());
        const auto* first = std::get_if<PaintRecording::Glyphs>(&black.commands()[0]);
        const auto* again = std::get_if<PaintRecording::Glyphs>(&white.commands()[0]);
        ASSERT_TRUE(first && again);
        EXPECT_EQ(first->run, again->run);
    }
}
