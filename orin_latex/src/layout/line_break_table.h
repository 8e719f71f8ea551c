#pragma once
// The Line_Break classes of Unicode 13.0 as ranges sorted by their first code point: each runs
// up to the code point before the next one's start, the last to U+10FFFF. Generated into
// line_break_table.cpp by orin_latex/scripts/generate_line_break_table.mjs.
#include <cstddef>
#include <cstdint>

namespace orin {

struct LineBreakRange {
    char32_t first;
    uint8_t lineBreakClass;  // a LineBreakClass
};

extern const LineBreakRange kLineBreakRanges[];
extern const size_t kLineBreakRangeCount;

}  // namespace orin
