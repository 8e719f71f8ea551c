/*
 * Decides which code points have a drawn symbol and hands out the drawings. `drawnSymbol` checks
 * membership, then looks in a locked cache and calls `draw` on a miss; `draw` composes the
 * dingbats itself and passes the remaining members to `drawArrow`. The set and the drawing code
 * must be changed together, because `drawArrow` has no failure result and answers any code point
 * it does not list with a two-headed arrow.
 */
#include "orin_latex/src/layout/dingbats.h"

#include "orin_latex/src/layout/dingbat_outlines.h"
#include "orin_latex/src/layout/drawn_arrows.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <utility>

namespace orin::dingbats {

namespace {

using namespace detail;

constexpr std::array<uint32_t, 12> kSingles = {0x2705, 0x2714, 0x2715, 0x2716, 0x2717, 0x2718,
                                               0x274C, 0x274E, 0x2757, 0x2794, 0x279C, 0x2B95};

// Both ends are inclusive. The ranges hold 109 code points, which with the 12 singles make 121.
constexpr std::array<std::pair<uint32_t, uint32_t>, 8> kRanges = {{{0x2B00, 0x2B03},
                                                                   {0x2B08, 0x2B0B},
                                                                   {0x2B0E, 0x2B11},
                                                                   {0x2B4D, 0x2B4F},
                                                                   {0x2B5A, 0x2B73},
                                                                   {0x2B76, 0x2B94},
                                                                   {0x2B98, 0x2BB8},
                                                                   {0x2BEC, 0x2BEF}}};

// The two strokes of the ballot x.
Drawing ballot(double w) {
    return {polyline({{0.1, 0.02}, {0.7, 0.68}}, w), polyline({{0.16, 0.62}, {0.66, 0.06}}, w)};
}

DrawnSymbol draw(uint32_t cp) {
    switch (cp) {
    case 0x2705:
        // The frame's bars and the check mark are separate solids, so the frame stays open around
        // the mark.
        return shape(joined(squareRing(-0.05),
                            {polyline({{0.2, 0.36}, {0.39, 0.15}, {0.72, 0.58}}, 0.06)}),
                     0.92);
    case 0x2714:
        return shape({polyline({{0.08, 0.36}, {0.32, 0.07}, {0.78, 0.7}}, 0.065)}, 0.85);
    case 0x2715: return shape(cross(0.4, 0.25, 0.25, 0.032), 0.8);
    case 0x2716: return shape(cross(0.4, 0.25, 0.27, 0.07), 0.8);
    case 0x2717: return shape(ballot(0.035), 0.8);
    case 0x2718: return shape(ballot(0.07), 0.8);
    case 0x274C: return shape(cross(0.45, 0.25, 0.33, 0.08), 0.9);
    // The cross is centred at (0.46, 0.35), the middle of a frame spanning 0.06 to 0.86 across and
    // -0.05 to 0.75 upward.
    case 0x274E: return shape(joined(squareRing(-0.05), cross(0.46, 0.35, 0.2, 0.055)), 0.92);
    case 0x2757:
        // The tapered bar ends at 0.22 and the dot's top is at 0.145, which leaves a gap of 0.075.
        return shape({polygon({{0.15, 0.72}, {0.35, 0.72}, {0.29, 0.22}, {0.21, 0.22}}),
                      circle(0.25, 0.07, 0.075)},
                     0.5);
    case 0x2794: return shape({arrow(0.07, 0.24, 0.36, 0.06, 0.94)}, 1);
    case 0x279C: return shape({arrow(0.09, 0.2, 0.3, 0.06, 0.94)}, 1);
    case 0x2B95: return shape({arrow(0.06, 0.2, 0.3, 0.06, 0.94)}, 1);
    default: return drawArrow(cp);
    }
}

}  // namespace

bool isDrawnSymbol(uint32_t codePoint) {
    if (std::find(kSingles.begin(), kSingles.end(), codePoint) != kSingles.end())
        return true;
    for (const auto& [first, last] : kRanges) {
        if (codePoint >= first && codePoint <= last)
            return true;
    }
    return false;
}

std::shared_ptr<const DrawnSymbol> drawnSymbol(uint32_t codePoint) {
    // Testing first keeps null entries for other code points out of the cache.
    if (!isDrawnSymbol(codePoint))
        return nullptr;
    // One cache for the program; layouts may run on several threads.
    static std::mutex mutex;
    static std::map<uint32_t, std::shared_ptr<const DrawnSymbol>> drawn;
    // The lock is held while drawing, so two threads cannot draw the same symbol twice. `draw`
    // must therefore never call back into this function.
    const std::lock_guard lock(mutex);
    auto& entry = drawn[codePoint];
    // The slot stays null if drawing throws, so the next request tries again.
    if (!entry)
        entry = std::make_shared<const DrawnSymbol>(draw(codePoint));
    return entry;
}

}  // namespace orin::dingbats
