#pragma once
// The highlighter's fuzz target: the first byte picks a built-in grammar (its index in the
// registry's list, modulo its length), the rest is the code (UTF-8), highlighted on a
// 256 KiB stack. Properties (testing/base/fuzz_properties.h): the tokens cover the code in
// order; the scanner's work with the regex engine's own (support::RegexWorkCounter) stays
// within a bound per code unit and grows at most 2.2 × per doubling of the code; the bytes
// the highlighting of the code grown to 64 Ki units holds at its peak stay within a bound
// per code unit.
#include <cstddef>
#include <cstdint>

namespace orin::highlight::fuzz {

void exerciseHighlight(const uint8_t* data, size_t size);

} // namespace orin::highlight::fuzz
