#pragma once
// The parser's fuzz target: one input as a formula, parsed, checked, dumped and spoken.
//
// The first byte picks the options: strictness (byte % 3: warn, ignore, error) and partial
// input (allowed unless (byte / 3) is odd), so a seed that starts with "0" parses with the
// defaults; the rest is read as UTF-8. A broken property (a node or diagnostic span outside
// the text, two distinct nodes with one id) is printed and aborts, which the fuzzer reports.
#include <cstddef>
#include <cstdint>

namespace orin::fuzz {

void exerciseParse(const uint8_t* data, size_t size);

}  // namespace orin::fuzz
