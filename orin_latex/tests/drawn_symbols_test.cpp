// Symbols drawn in code: turned letters from the main font, the builders' boxes and strokes,
// the whole note's hole, and the glyph lookup's order around them.
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/layout/dingbats.h"
#include "orin_latex/tests/layout_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orin;
using namespace orin::layout_testing;

namespace {

QString drawnText(char32_t cp)
{
    return QString::fromUcs4(&cp, 1);
}

std::vector<PathItem> drawnPaths(const MathLayout& layout)
{
    std::vector<PathItem> paths;
    for (const DisplayItem& item : *layout.items()) {
        if (const auto* p = item.as<PathItem>())
            paths.push_back(*p);
    }
    return paths;
}

std::vector<std::pair<double, double>> drawnPoints(const QList<PathCommand>& commands)
{
    std::vector<std::pair<double, double>> points;
    for (const PathCommand& c : commands) {
        if (const auto* m = std::get_if<MoveTo>(&c))
            points.emplace_back(m->x, m->y);
        else if (const auto* l = std::get_if<LineTo>(&c))
            points.emplace_back(l->x, l->y);
        else if (const auto* q = std::get_if<CubicTo>(&c)) {
            points.emplace_back(q->x1, q->y1);
            points.emplace_back(q->x2, q->y2);
            points.emplace_back(q->x, q->y);
        }
    }
    return points;
}

// The first point of a path.
std::pair<double, double> drawnStart(const QList<PathCommand>& commands)
{
    const auto& m = std::get<MoveTo>(commands.front());
    return {m.x, m.y};
}

// The font's glyph outline's first point through the turn of a drawn letter.
std::pair<double, double> drawnTurnedStart(char32_t cp, bool turn)
{
    const MathFont& font = MathFont::latinModern();
    const int g = font.glyph(cp);
    const GlyphMetrics& m = font.metrics(g);
    const double e = font.unitsPerEm();
    const auto& first = std::get<MoveTo>(font.outline(g).commands().front());
    const double x = turn ? m.advance - first.x / e : first.x / e;
    return {x, first.y / e - m.height + m.depth};
}

// Twice the signed area of the polygon of a contour's points.
double drawnSignedArea(const std::vector<std::pair<double, double>>& points)
{
    double area = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const auto& [x1, y1] = points[i];
        const auto& [x2, y2] = points[(i + 1) % points.size()];
        area += x1 * y2 - x2 * y1;
    }
    return area;
}

}  // namespace

TEST(DrawnSymbol, TurnedLettersComeFromTheMainFont)
{
    const MathFont& lm = MathFont::latinModern();
    // The fallback font has the character; the drawing still wins.
    ASSERT_NE(MathFont::stixTwo().glyph(0x2132), 0);
    ASSERT_EQ(lm.glyph(0x2132), 0);

    const auto flipped = layoutOf(drawnText(0x2132));
    const std::vector<PathItem> f = drawnPaths(*flipped);
    ASSERT_EQ(flipped->items()->size(), 1u);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_TRUE(f[0].fill);
    const GlyphMetrics& fm = lm.metrics(lm.glyph('F'));
    EXPECT_NEAR(flipped->box().width(), fm.advance, 1e-9);
    EXPECT_NEAR(flipped->box().height(), fm.height, 1e-9);
    const auto [fx, fy] = drawnStart(f[0].commands);
    EXPECT_NEAR(fx, drawnTurnedStart('F', false).first, 1e-9);
    EXPECT_NEAR(fy, drawnTurnedStart('F', false).second, 1e-9);
    // Flipped top to bottom only: the stem stays on the left, over the whole ink height.
    double minX = INFINITY;
    for (const auto& [x, y] : drawnPoints(f[0].commands)) minX = std::min(minX, x);
    EXPECT_LT(minX, fm.advance / 4);

    const auto turned = layoutOf(drawnText(0x2141));
    const std::vector<PathItem> g = drawnPaths(*turned);
    ASSERT_EQ(g.size(), 1u);
    const GlyphMetrics& gm = lm.metrics(lm.glyph(0x1D5A6));
    EXPECT_NEAR(turned->box().width(), gm.advance, 1e-9);
    EXPECT_NEAR(turned->box().depth(), gm.depth, 1e-9);
    const auto [gx, gy] = drawnStart(g[0].commands);
    EXPECT_NEAR(gx, drawnTurnedStart(0x1D5A6, true).first, 1e-9);
    EXPECT_NEAR(gy, drawnTurnedStart(0x1D5A6, true).second, 1e-9);
}

TEST(DrawnSymbol, LookupOrder)
{
    // The main font's own glyph wins: with STIX Two Math as the main font, U+2132 is its glyph.
    const ParseResult parsed = parseLatex(drawnText(0x2132));
    PreparedFormula stix(
        std::make_unique<LayoutEngine>(parsed, LayoutOptions(), std::make_shared<FixedShaper>(), MathFont::stixTwo()));
    const auto stixLayout = stix.layoutAt();
    ASSERT_EQ(stixLayout->items()->size(), 1u);
    const auto* glyph = stixLayout->items()->front().as<GlyphItem>();
    ASSERT_TRUE(glyph);
    EXPECT_EQ(glyph->glyph, MathFont::stixTwo().glyph(0x2132));
    // No builder and no dingbat: the lookup goes on to the text shaper.
    const auto none = layoutOf(drawnText(0xF0027));
    ASSERT_EQ(none->items()->size(), 1u);
    EXPECT_TRUE(none->items()->front().as<TextItem>());
    // A colour reaches the drawn path; without one it has none.
    EXPECT_EQ(layoutOf(drawnText(0x2721))->items()->front().color, std::nullopt);
    EXPECT_EQ(layoutOf("\\color{red}{" + drawnText(0x2721) + "}")->items()->front().color, LatexColor(0xFFFF0000u));
}

// A builder's box and stroke width (0: filled) in one context.
struct DrawnBox {
    double width, height, depth, stroke;
};

// Every builder's box worked out from its geometry, in text style and in script style.
struct DrawnBuilderCase {
    char32_t cp;
    DrawnBox text;
    DrawnBox script;
};

TEST(DrawnSymbol, BuilderBoxesFollowTheContext)
{
    // Latin Modern Math: axis height A = 0.25 and rule thickness T = 0.04 at s = 1; script style
    // scales by 0.7, so there A = 0.175 and T = 0.028. u = s / 18. Strokes: 1.2 T = 0.048 / 0.0336,
    // 0.8 T = 0.032 / 0.0224. A path in the upward frame adds half its stroke above its highest y
    // and below min(0, lowest y).
    const MathFont& lm = MathFont::latinModern();
    ASSERT_DOUBLE_EQ(lm.constant(QStringLiteral("axisHeight")), 0.25);
    ASSERT_DOUBLE_EQ(lm.constant(QStringLiteral("fractionRuleThickness")), 0.04);
    ASSERT_DOUBLE_EQ(lm.constant(QStringLiteral("scriptPercentScaleDown")), 0.7);
    const std::vector<DrawnBuilderCase> cases = {
        // Double ceiling and floor brackets, the bar with a stroke, the double backslash: fixed boxes.
        {0xF0001, {0.46, 0.75, 0.25, 0.048}, {0.322, 0.525, 0.175, 0.0336}},
        {0xF0004, {0.46, 0.75, 0.25, 0.048}, {0.322, 0.525, 0.175, 0.0336}},
        {0x27CA, {0.5, 0.75, 0.25, 0.048}, {0.35, 0.525, 0.175, 0.0336}},
        {0x244A, {0.78, 0.75, 0.25, 0.048}, {0.546, 0.525, 0.175, 0.0336}},
        // Brace pieces, stroke 0.08 s: y from -0.2 s to 0 curling down, 0 to 0.2 s curling up.
        {0xF0029, {0.45, 0.04, 0.24, 0.08}, {0.315, 0.028, 0.168, 0.056}},
        {0xF002C, {0.45, 0.24, 0.04, 0.08}, {0.315, 0.168, 0.028, 0.056}},
        // Hook: top A + 0.22 s = 0.47 / 0.329, plus 0.6 T.
        {0xF002D, {0.3, 0.494, 0.024, 0.048}, {0.21, 0.3458, 0.0168, 0.0336}},
        // Big double bar, 8u wide: 1.0 s + 0.065 s tall in all, its middle on the axis: A ± 0.5325 s.
        {0xF001E, {0.4444444, 0.7825, 0.2825, 0.065}, {0.3111111, 0.54775, 0.19775, 0.0455}},
        // Big bag intersection, 15u wide: the same height as the double bar.
        {0xF001D, {0.8333333, 0.7825, 0.2825, 0.065}, {0.5833333, 0.54775, 0.19775, 0.0455}},
        // Steep arrow: width 0.9 s cos(3π/8) + 0.2 s; half height sin(3π/8) × 0.45 s = 0.4157458 s about the axis.
        {0xF000A, {0.5444151, 0.6657458, 0.1657458, 0.048}, {0.3810906, 0.4660221, 0.1160221, 0.0336}},
        // Accumulate, 12u: y from -0.194 s to 0.694 s, upright and turned alike, plus 0.6 T.
        {0xF0018, {0.6666667, 0.718, 0.218, 0.048}, {0.4666667, 0.5026, 0.1526, 0.0336}},
        {0xF001A, {0.6666667, 0.718, 0.218, 0.048}, {0.4666667, 0.5026, 0.1526, 0.0336}},
        // Left-right arrow over a bar, 14u: head tips at A + 0.10775 s + 0.16656 s; the bar stays above 0.
        {0xF001C, {0.7777778, 0.54831, 0.024, 0.048}, {0.5444444, 0.383817, 0.0168, 0.0336}},
        // Junction and squared wedge: 0.76 s wide, A ± 0.32 s.
        {0xF0009, {0.76, 0.57, 0.07, 0.048}, {0.532, 0.399, 0.049, 0.0336}},
        {0x27CE, {0.76, 0.57, 0.07, 0.048}, {0.532, 0.399, 0.049, 0.0336}},
        // Merge, 16u: peaks at 0.694 s. Moo, 14u: stem top at 2A.
        {0xF0016, {0.8888889, 0.718, 0.024, 0.048}, {0.6222222, 0.5026, 0.0168, 0.0336}},
        {0xF0017, {0.7777778, 0.524, 0.024, 0.048}, {0.5444444, 0.3668, 0.0168, 0.0336}},
        // Sub-bag, 14u: H = 0.592625 s, gap 0.2155 s; top A + (H + gap) / 2 = A + 0.4040625 s, the bar at
        // A - 0.4040625 s (below the baseline at both sizes).
        {0xF0014, {0.7777778, 0.6780625, 0.1780625, 0.048}, {0.5444444, 0.4746438, 0.1246438, 0.0336}},
        // Reversed bag membership, 12u: A ± H / 2 = A ± 0.2963125 s.
        {0xF0012, {0.6666667, 0.5703125, 0.0703125, 0.048}, {0.4666667, 0.3992188, 0.0492188, 0.0336}},
        // Small bag intersection, 12u: on the baseline, cap at 0.5552 s.
        {0xF0013, {0.6666667, 0.5792, 0.024, 0.048}, {0.4666667, 0.40544, 0.0168, 0.0336}},
        // Waves, 1.2 s: height A + 0.12 s, or A + 4.4 × 0.3 s / 2π = A + 0.2100845 s looped; depth 0.12 s - A < 0.
        {0xF000F, {1.2, 0.37, -0.13, 0.048}, {0.84, 0.259, -0.091, 0.0336}},
        {0xF0010, {1.2, 0.4600845, -0.13, 0.048}, {0.84, 0.3220592, -0.091, 0.0336}},
        // Five rays, 14u: the top ray reaches 2R = A + 6u, the lowest 0.19 R; plus 0.4 T.
        {0xF0026, {0.7777778, 0.5993333, 0.016, 0.032}, {0.5444444, 0.4195333, 0.0112, 0.0224}},
        // Six rays, R = 2.3 A / √3: flat, y = A ± R sin(π/3) = A ± 1.15 A, width 2.65 A + 2u;
        // turned, y = A ± R (R = 0.3319764 / 0.2323835), width 2.3 A + 2u.
        {0xF0022, {0.7736111, 0.5535, 0.0535, 0.032}, {0.5415278, 0.38745, 0.03745, 0.0224}},
        {0xF0023, {0.6861111, 0.5979764, 0.0979764, 0.032}, {0.4802778, 0.4185835, 0.0685835, 0.0224}},
        // Star of David: 0.88 s, A ± 0.38 s. Octagon: 0.8 s, A ± 0.35 s.
        {0x2721, {0.88, 0.63, 0.13, 0.048}, {0.616, 0.441, 0.091, 0.0336}},
        {0xF000E, {0.8, 0.6, 0.1, 0.048}, {0.56, 0.42, 0.07, 0.0336}},
        // Atari box: 11/15 × 0.694 s wide, 0.694 s high, filled.
        {0xF0025, {0.5089333, 0.694, 0, 0}, {0.3562533, 0.4858, 0, 0}},
        // Three waves, 14u: the top one peaks at A + (A + 0.04 s) / 3 + 0.45 A, the bottom one stays above 0.
        {0xF0024, {0.7777778, 0.4831667, 0.024, 0.048}, {0.5444444, 0.3382167, 0.0168, 0.0336}},
        // Half circle, 14u: A ± 6u (below the baseline at both sizes), plus 0.4 T.
        {0xF0020, {0.7777778, 0.5993333, 0.0993333, 0.032}, {0.5444444, 0.4195333, 0.0695333, 0.0224}},
        // Bell: 1.7 A + u wide, 1.9 A high, filled.
        {0xF001F, {0.4805556, 0.475, 0, 0}, {0.3363889, 0.3325, 0, 0}},
        // Earth, stroke 1.5 T = 0.06 / 0.042: 0.5 s + 1.5 T wide, 0.8 s + 1.5 T high.
        {0x2641, {0.56, 0.86, 0, 0.06}, {0.392, 0.602, 0, 0.042}},
        // Whole note: 0.62 s, 0.34 s, filled.
        {0x1D15D, {0.62, 0.34, 0, 0}, {0.434, 0.238, 0, 0}},
    };
    for (const DrawnBuilderCase& builder : cases) {
        for (const auto& [prefix, expected] :
             {std::pair(QString(), builder.text), std::pair(QStringLiteral("\\scriptstyle "), builder.script)}) {
            SCOPED_TRACE(QStringLiteral("U+%1 %2").arg(uint(builder.cp), 0, 16).arg(prefix).toStdString());
            const auto layout = layoutOf(prefix + drawnText(builder.cp));
            EXPECT_NEAR(layout->box().width(), expected.width, 1e-6);
            EXPECT_NEAR(layout->box().height(), expected.height, 1e-6);
            EXPECT_NEAR(layout->box().depth(), expected.depth, 1e-6);
            const std::vector<PathItem> paths = drawnPaths(*layout);
            ASSERT_EQ(paths.size(), 1u);
            EXPECT_EQ(paths[0].fill, expected.stroke == 0);
            if (expected.stroke != 0) {
                ASSERT_TRUE(paths[0].strokeWidth);
                EXPECT_NEAR(*paths[0].strokeWidth, expected.stroke, 1e-6);
            }
        }
    }
    // The large forms grow in display style.
    const auto displayed = layoutOf(QStringLiteral("\\displaystyle ") + drawnText(0xF001E));
    EXPECT_NEAR(displayed->box().width(), 10.0 / 18, 1e-9);
    EXPECT_NEAR(displayed->box().height() + displayed->box().depth(), 1.4 + 0.065, 1e-9);
    EXPECT_NEAR(layoutOf(QStringLiteral("\\displaystyle ") + drawnText(0xF001D))->box().width(), 20.0 / 18, 1e-9);
}

TEST(DrawnSymbol, WholeNoteHoleRunsAgainstItsOutline)
{
    const auto layout = layoutOf(drawnText(0x1D15D));
    const std::vector<PathItem> paths = drawnPaths(*layout);
    ASSERT_EQ(paths.size(), 1u);
    const QList<PathCommand>& commands = paths[0].commands;
    ASSERT_EQ(commands.size(), 12);
    const auto outer = drawnPoints(commands.mid(0, 6));
    const auto inner = drawnPoints(commands.mid(6, 6));
    EXPECT_LT(drawnSignedArea(outer) * drawnSignedArea(inner), 0);
    double outerLeft = INFINITY, outerRight = -INFINITY, outerTop = INFINITY, outerBottom = -INFINITY;
    for (const auto& [x, y] : outer) {
        outerLeft = std::min(outerLeft, x);
        outerRight = std::max(outerRight, x);
        outerTop = std::min(outerTop, y);
        outerBottom = std::max(outerBottom, y);
    }
    for (const auto& [x, y] : inner) {
        EXPECT_GT(x, outerLeft);
        EXPECT_LT(x, outerRight);
        EXPECT_GT(y, outerTop);
        EXPECT_LT(y, outerBottom);
    }
    // The reversed hole starts and ends where it started before reversing.
    EXPECT_TRUE(std::holds_alternative<ClosePath>(commands[11]));
    EXPECT_EQ(std::get<MoveTo>(commands[6]).x, std::get<CubicTo>(commands[10]).x);
    // The ink touches the baseline and reaches 0.34.
    EXPECT_NEAR(outerBottom, 0, 1e-9);
    EXPECT_NEAR(outerTop, -0.34, 1e-9);
}

TEST(DrawnSymbol, EveryDrawnCodePointIsPathsOnly)
{
    std::vector<char32_t> points = {0x2132, 0x2141, 0x24C8, 0x2641, 0x244A, 0x1D15D, 0x2721, 0x27CE, 0x27CF, 0x27CA};
    for (char32_t cp = 0xF0001; cp <= 0xF002E; ++cp) {
        if (cp != 0xF0027 && cp != 0xF0028)
            points.push_back(cp);
    }
    for (char32_t cp = 0x2700; cp <= 0x2BFF; ++cp) {
        if (dingbats::isDrawnSymbol(cp) && !MathFont::latinModern().glyph(cp))
            points.push_back(cp);
    }
    EXPECT_GT(points.size(), 150u);
    for (const char32_t cp : points) {
        SCOPED_TRACE(QStringLiteral("U+%1").arg(uint(cp), 0, 16).toStdString());
        const auto layout = layoutOf(drawnText(cp));
        ASSERT_FALSE(layout->items()->empty());
        EXPECT_TRUE(std::isfinite(layout->box().width()) && std::isfinite(layout->box().height()) &&
                    std::isfinite(layout->box().depth()));
        for (const DisplayItem& item : *layout->items()) {
            const auto* path = item.as<PathItem>();
            ASSERT_TRUE(path);
            for (const auto& [x, y] : drawnPoints(path->commands)) ASSERT_TRUE(std::isfinite(x) && std::isfinite(y));
        }
    }
}
