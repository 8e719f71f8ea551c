#pragma once
// The parser's fuzz target: one input as a formula, parsed, checked, dumped, spoken and laid
// out.
//
// The first byte picks the options: strictness (byte % 3: warn, ignore, error), partial
// input (allowed unless (byte / 3) is odd) and the main math font of the layout (Latin Modern
// Math unless (byte / 6) is odd, then STIX Two Math), so a seed that starts with "0" parses
// and lays out with the defaults; the rest is read as UTF-8. A broken property (a node or
// diagnostic span outside the text, two distinct nodes with one id, a number of a box or item
// that is not finite, an item span outside the text, deep selection units out of span order,
// an exception from the layout other than its budget's) is printed and aborts, which the
// fuzzer reports. The stages run on a thread with a 256 KiB stack, so a recursion the input
// drives crashes at once; and the formula is parsed and laid out again doubled (the text
// twice in a row), whose work (WorkMeter) may be at most 2.2 times the formula's once, beyond
// a fixed part for the limits a short input can reach; and the formula grown to 64 Ki units,
// parsed with every extension on, holds at its peak at most a bound of bytes per code unit
// beyond a fixed part (testing/base/fuzz_properties.h).
#include <cstddef>
#include <cstdint>

namespace orin::fuzz {

void exerciseParse(const uint8_t* data, size_t size);

}  // namespace orin::fuzz
