/*
 * Checks the symbols drawn as straight-sided outlines: their sizes, which code points have one,
 * how their paths are formed, and that repeated or concurrent lookups give one shared object. The
 * helpers feed each other: a scan of the code points lists the members, a symbol's commands become
 * polygons, and the sign of a polygon's area gives its direction. Drawing commands have y pointing
 * down, while the polygons and the extents are measured with y pointing up.
 */
#include "orin_latex/src/layout/dingbats.h"
#include "orin_latex/src/layout/drawn_arrows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <variant>
#include <vector>

using orin::dingbats::drawnSymbol;
using orin::dingbats::DrawnSymbol;
using orin::dingbats::isDrawnSymbol;
namespace outline = orin::dingbats::detail;
using orin::ClosePath;
using orin::LineTo;
using orin::MoveTo;
using orin::PathCommand;

namespace dingbat_test {

std::vector<uint32_t> allMembers() {
    std::vector<uint32_t> members;
    // Scans every code point up to the Unicode maximum, so the result is in ascending order and a
    // new member is found without a list to maintain here.
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (isDrawnSymbol(cp))
            members.push_back(cp);
    }
    return members;
}

// The polygons of a symbol's commands, y turned upward again.
std::vector<outline::Polygon> polygonsOf(const DrawnSymbol& symbol) {
    std::vector<outline::Polygon> polygons;
    for (const PathCommand& command : symbol.commands) {
        // A MoveTo starts a polygon and a LineTo extends the last one, so a LineTo must never come
        // first. ClosePath adds no point, as the closing edge is implied.
        if (const auto* move = std::get_if<MoveTo>(&command))
            polygons.push_back({{move->x, -move->y}});
        else if (const auto* line = std::get_if<LineTo>(&command))
            polygons.back().push_back({line->x, -line->y});
    }
    return polygons;
}

// Shoelace formula, with the modulo joining the last point to the first. With y upward,
// anticlockwise is positive: (0,0), (1,0), (1,1), (0,1) sums to 2 and gives 1; the reverse order
// gives -1.
double signedArea(const outline::Polygon& p) {
    double sum = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const auto& a = p[i];
        const auto& b = p[(i + 1) % p.size()];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum / 2;
}

}  // namespace dingbat_test

using dingbat_test::allMembers;
using dingbat_test::polygonsOf;
using dingbat_test::signedArea;

TEST(DingbatSizes, MatchTheirTables) {
    struct Row {
        uint32_t cp;
        double width, height, depth;
    };
    const Row rows[] = {
        {0x2705, 0.92, 0.75, 0.05},    {0x2714, 0.85, 0.7383, 0.0358}, {0x2757, 0.5, 0.72, 0.005},
        {0x2794, 1, 0.49, 0},          {0x2B62, 1, 0.37, 0},           {0x2B61, 0.36, 0.65, 0.15},
        {0x2B67, 0.7352, 0.5576, 0.0576}, {0x2B71, 0.44, 0.65, 0.15},  {0x2B80, 1, 0.54, 0.04},
        {0x2B81, 0.7, 0.65, 0.15},     {0x2B88, 0.92, 0.65, 0.15},     {0x2B94, 0.88, 0.63, 0.13},
        {0x2BA8, 0.81, 0.555, 0.055},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(QString::number(row.cp, 16).toStdString());
        const auto symbol = drawnSymbol(row.cp);
        ASSERT_TRUE(symbol);
        // The table has at most four decimals, so the tolerance is half a unit in the last one.
        EXPECT_NEAR(symbol->width, row.width, 5e-5);
        EXPECT_NEAR(symbol->height, row.height, 5e-5);
        EXPECT_NEAR(symbol->depth, row.depth, 5e-5);
    }
}

TEST(DingbatSet, HasExactlyItsMembersAndSharesThem) {
    // Adding or removing a symbol changes this count, which has to be updated with it.
    EXPECT_EQ(allMembers().size(), 121u);
    for (uint32_t none : {0x2B12u, 0x2B74u, 0x2B75u, 0x2B96u, 0x2BB9u, 0x2704u, 0x10FFFFu}) {
        EXPECT_FALSE(isDrawnSymbol(none)) << std::hex << none;
        EXPECT_FALSE(drawnSymbol(none)) << std::hex << none;
    }
    EXPECT_TRUE(isDrawnSymbol(0x2B73));
    EXPECT_TRUE(isDrawnSymbol(0x2B76));
    // Compares addresses, not contents: a second request must return the same object.
    EXPECT_EQ(drawnSymbol(0x2B73).get(), drawnSymbol(0x2B73).get());
}

TEST(DingbatOutlines, AreClosedClockwisePolygonsWithTheirExtents) {
    // Members whose outlines cut holes (hollow arrows, the circled arrows).
    auto hasHoles = [](uint32_t cp) {
        return (cp >= 0x2B00 && cp <= 0x2B03) || (cp >= 0x2B88 && cp <= 0x2B8B) || cp == 0x2BB8;
    };
    for (uint32_t cp : allMembers()) {
        SCOPED_TRACE(QString::number(cp, 16).toStdString());
        const auto symbol = drawnSymbol(cp);
        ASSERT_TRUE(symbol);
        ASSERT_FALSE(symbol->commands.isEmpty());
        // Tracks whether a contour is under way: MoveTo needs the previous one closed, LineTo and
        // ClosePath need one open, and none may be left open at the end.
        bool open = false;
        for (const PathCommand& command : symbol->commands) {
            if (const auto* move = std::get_if<MoveTo>(&command)) {
                EXPECT_FALSE(open);
                EXPECT_TRUE(std::isfinite(move->x) && std::isfinite(move->y));
                open = true;
            } else if (const auto* line = std::get_if<LineTo>(&command)) {
                EXPECT_TRUE(open);
                EXPECT_TRUE(std::isfinite(line->x) && std::isfinite(line->y));
            } else {
                // A curve command would fail here, since only straight segments are expected.
                EXPECT_TRUE(std::holds_alternative<ClosePath>(command));
                EXPECT_TRUE(open);
                open = false;
            }
        }
        EXPECT_FALSE(open);
        // Starting top and bottom at 0 keeps the baseline inside the extents: a symbol whose
        // lowest point is at 0.1 has depth 0, not -0.1.
        double top = 0, bottom = 0, area = 0;
        for (const auto& polygon : polygonsOf(*symbol)) {
            EXPECT_GE(polygon.size(), 3u);
            const double a = signedArea(polygon);
            area += a;
            if (!hasHoles(cp)) {
                EXPECT_LE(a, 0) << "a polygon runs anticlockwise";
            }
            for (const auto& p : polygon) {
                top = std::max(top, p.y);
                bottom = std::min(bottom, p.y);
            }
        }
        // Holes run anticlockwise and subtract, yet the total must stay clockwise even for symbols
        // that have them.
        EXPECT_LT(area, 0);
        EXPECT_GE(symbol->height, 0);
        EXPECT_GE(symbol->depth, 0);
        EXPECT_DOUBLE_EQ(symbol->height, top);
        EXPECT_DOUBLE_EQ(symbol->depth, -bottom);
        EXPECT_GT(symbol->width, 0);
    }
}

TEST(DingbatPrimitives, PolylinesArcsAndShortPaths) {
    const auto bar = outline::polyline({{0, 0}, {1, 0}}, 0.1);
    EXPECT_EQ(bar.size(), 4u);
    // The last argument is half the thickness: a length of 1 times 2 × 0.1 gives 0.2.
    EXPECT_NEAR(std::abs(signedArea(bar)), 0.2, 1e-12);
    // The counts fit a point every 10 degrees plus the end point: a sweep of 310 gives 31 + 1 in
    // either direction, and 160 gives 16 + 1.
    EXPECT_EQ(outline::arc(0.3, 65, -245).size(), 32u);
    EXPECT_EQ(outline::arc(0.3, 115, 425).size(), 32u);
    EXPECT_EQ(outline::arc(0.2, -80, 80).size(), 17u);
    // A head longer than the polyline: its base is the first point, the shaft is B and S.
    const auto drawing = outline::path({{0, 0}, {0.1, 0}}, outline::kThin);
    ASSERT_EQ(drawing.size(), 2u);
    EXPECT_EQ(drawing[0].size(), 4u);
    const auto& head = drawing[1];
    // Looks for the head's corner at x = 0 anywhere in the polygon, so the order of its points
    // doesn't matter.
    EXPECT_TRUE(std::any_of(head.begin(), head.end(), [](auto p) {
        return std::abs(p.x) < 1e-12 && std::abs(p.y - 0.12) < 1e-12;
    }));
}

TEST(DingbatCache, TwoThreadsGetTheSameObjects) {
    const auto members = allMembers();
    // Both vectors get their full size before the threads start, and each thread writes only its
    // own, so the test needs no lock.
    std::vector<const DrawnSymbol*> first(members.size()), second(members.size());
    auto ask = [&members](std::vector<const DrawnSymbol*>& out) {
        for (size_t i = 0; i < members.size(); ++i)
            out[i] = drawnSymbol(members[i]).get();
    };
    std::thread a(ask, std::ref(first)), b(ask, std::ref(second));
    a.join();
    b.join();
    EXPECT_EQ(first, second);
}
