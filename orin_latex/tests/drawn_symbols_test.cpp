// Symbols drawn in code: turned letters from the main font, the builders' boxes and strokes,
// the whole note's hole, and the glyph lookup's order around them.
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/layout/dingbats.h"
#include "orin_latex/tests/layout_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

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

// Width, height and depth of every builder at a scale s, axis height a and rule thickness t,
// with the stroke width (none: filled).
struct DrawnBuilderCase {
    char32_t cp;
    std::function<std::array<double, 4>(double s, double a, double t)> expected;
};

TEST(DrawnSymbol, BuilderBoxesFollowTheContext)
{
    const double spread = 0.592625;
    const auto centred = [](double a, double h, double d) { return std::pair(a + (h + d) / 2, (h + d) / 2 - a); };
    const std::vector<DrawnBuilderCase> cases = {
        {0xF0001,
         [](double s, double, double t) {
             return std::array{0.46 * s, 0.75 * s, 0.25 * s, 1.2 * t};
         }},
        {0xF0004,
         [](double s, double, double t) {
             return std::array{0.46 * s, 0.75 * s, 0.25 * s, 1.2 * t};
         }},
        {0xF0029,
         [](double s, double, double) {
             return std::array{0.45 * s, 0.04 * s, 0.24 * s, 0.08 * s};
         }},
        {0xF002C,
         [](double s, double, double) {
             return std::array{0.45 * s, 0.24 * s, 0.04 * s, 0.08 * s};
         }},
        {0xF002D,
         [](double s, double a, double t) {
             return std::array{0.3 * s, a + 0.22 * s + 0.6 * t, 0.6 * t, 1.2 * t};
         }},
        {0x27CA,
         [](double s, double, double t) {
             return std::array{0.5 * s, 0.75 * s, 0.25 * s, 1.2 * t};
         }},
        {0xF001E,
         [&](double s, double a, double) {
             const auto [h, d] = centred(a, 1.0 * s + 0.0325 * s, 0.0325 * s);
             return std::array{8 * s / 18, h, d, 0.065 * s};
         }},
        {0x244A,
         [](double s, double, double t) {
             return std::array{0.78 * s, 0.75 * s, 0.25 * s, 1.2 * t};
         }},
        {0xF000A,
         [](double s, double a, double t) {
             const double half = std::sin(3 * std::numbers::pi / 8) * 0.45 * s;
             return std::array{0.9 * s * std::cos(3 * std::numbers::pi / 8) + 0.2 * s, a + half, half - a, 1.2 * t};
         }},
        {0xF0018,
         [](double s, double, double t) {
             return std::array{12 * s / 18, 0.694 * s + 0.6 * t, 0.194 * s + 0.6 * t, 1.2 * t};
         }},
        {0xF001A,
         [](double s, double, double t) {
             return std::array{12 * s / 18, 0.694 * s + 0.6 * t, 0.194 * s + 0.6 * t, 1.2 * t};
         }},
        {0xF001C,
         [](double s, double a, double t) {
             return std::array{14 * s / 18, a + 0.2155 * s / 2 + 0.16656 * s + 0.6 * t, 0.6 * t, 1.2 * t};
         }},
        {0xF0009,
         [](double s, double a, double t) {
             return std::array{0.76 * s, a + 0.32 * s, 0.32 * s - a, 1.2 * t};
         }},
        {0x27CE,
         [](double s, double a, double t) {
             return std::array{0.76 * s, a + 0.32 * s, 0.32 * s - a, 1.2 * t};
         }},
        {0xF0016,
         [](double s, double, double t) {
             return std::array{16 * s / 18, 0.694 * s + 0.6 * t, 0.6 * t, 1.2 * t};
         }},
        {0xF0017,
         [](double s, double a, double t) {
             return std::array{14 * s / 18, 2 * a + 0.6 * t, 0.6 * t, 1.2 * t};
         }},
        {0xF0014,
         [&](double s, double a, double t) {
             const double half = (spread * s + 0.2155 * s) / 2;
             return std::array{14 * s / 18, a + half + 0.6 * t, std::max(0.0, 0.6 * t - (a - half)), 1.2 * t};
         }},
        {0xF0012,
         [&](double s, double a, double t) {
             return std::array{12 * s / 18, a + spread * s / 2 + 0.6 * t, std::max(0.0, 0.6 * t - (a - spread * s / 2)),
                               1.2 * t};
         }},
        {0xF0013,
         [](double s, double, double t) {
             return std::array{12 * s / 18, 0.5552 * s + 0.6 * t, 0.6 * t, 1.2 * t};
         }},
        {0xF001D,
         [&](double s, double a, double) {
             const auto [h, d] = centred(a, 1.0 * s + 0.0325 * s, 0.0325 * s);
             return std::array{15 * s / 18, h, d, 0.065 * s};
         }},
        {0xF000F,
         [](double s, double a, double t) {
             return std::array{1.2 * s, a + 0.12 * s, 0.12 * s - a, 1.2 * t};
         }},
        {0xF0010,
         [](double s, double a, double t) {
             return std::array{1.2 * s, a + 4.4 * 0.3 * s / (2 * std::numbers::pi), 0.12 * s - a, 1.2 * t};
         }},
        {0xF0026,
         [](double s, double a, double t) {
             return std::array{14 * s / 18, (a + 6 * s / 18) + 0.4 * t, 0.4 * t, 0.8 * t};
         }},
        {0xF0022,
         [](double s, double a, double t) {
             return std::array{2.65 * a + 2 * s / 18, 2.15 * a + 0.4 * t, 0.15 * a + 0.4 * t, 0.8 * t};
         }},
        {0xF0023,
         [](double s, double a, double t) {
             const double r = 2.3 * a / std::sqrt(3.0);
             return std::array{2.3 * a + 2 * s / 18, a + r + 0.4 * t, r - a + 0.4 * t, 0.8 * t};
         }},
        {0x2721,
         [](double s, double a, double t) {
             return std::array{0.88 * s, a + 0.38 * s, 0.38 * s - a, 1.2 * t};
         }},
        {0xF000E,
         [](double s, double a, double t) {
             return std::array{0.8 * s, a + 0.35 * s, 0.35 * s - a, 1.2 * t};
         }},
        {0xF0025,
         [](double s, double, double) {
             return std::array{0.7333333333333333 * 0.694 * s, 0.694 * s, 0.0, 0.0};
         }},
        {0xF0024,
         [](double s, double a, double t) {
             return std::array{14 * s / 18, 1.45 * a + (a + 0.04 * s) / 3 + 0.6 * t, 0.6 * t, 1.2 * t};
         }},
        {0xF0020,
         [](double s, double a, double t) {
             return std::array{14 * s / 18, a + 6 * s / 18 + 0.4 * t, 6 * s / 18 - a + 0.4 * t, 0.8 * t};
         }},
        {0xF001F,
         [](double s, double a, double) {
             return std::array{1.7 * a + s / 18, 1.9 * a, 0.0, 0.0};
         }},
        {0x2641,
         [](double s, double, double t) {
             return std::array{0.5 * s + 1.5 * t, 0.8 * s + 1.5 * t, 0.0, 1.5 * t};
         }},
        {0x1D15D,
         [](double s, double, double) {
             return std::array{0.62 * s, 0.34 * s, 0.0, 0.0};
         }},
    };
    const MathFont& lm = MathFont::latinModern();
    const double a = lm.constant(QStringLiteral("axisHeight"));
    const double t = lm.constant(QStringLiteral("fractionRuleThickness"));
    const double script = lm.constant(QStringLiteral("scriptPercentScaleDown"));
    for (const auto& [prefix, s] : {std::pair(QString(), 1.0), std::pair(QStringLiteral("\\scriptstyle "), script),
                                    std::pair(QStringLiteral("\\Large "), 1.44)}) {
        for (const DrawnBuilderCase& builder : cases) {
            SCOPED_TRACE(QStringLiteral("U+%1 %2").arg(uint(builder.cp), 0, 16).arg(prefix).toStdString());
            const auto layout = layoutOf(prefix + drawnText(builder.cp));
            const auto [w, h, d, stroke] = builder.expected(s, a * s, t * s);
            EXPECT_NEAR(layout->box().width(), w, 1e-9);
            EXPECT_NEAR(layout->box().height(), h, 1e-9);
            EXPECT_NEAR(layout->box().depth(), d, 1e-9);
            const std::vector<PathItem> paths = drawnPaths(*layout);
            ASSERT_EQ(paths.size(), 1u);
            EXPECT_EQ(paths[0].fill, stroke == 0);
            if (stroke != 0) {
                ASSERT_TRUE(paths[0].strokeWidth);
                EXPECT_NEAR(*paths[0].strokeWidth, stroke, 1e-9);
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
