#pragma once
// The JSON reader's fuzz target: one input as outside JSON, parsed on a 256 KiB stack, and
// when it is a value, printed and parsed again. Properties (testing/base/fuzz_properties.h):
// the value read back is the value; the reader's key checks (jsonReaderKeyChecks) stay
// within a bound per byte and grow at most 2.2 × per doubling, the input grown as an array
// of it twice and four times over.
#include <cstddef>
#include <cstdint>

namespace support::fuzz {

void exerciseJson(const uint8_t* data, size_t size);

} // namespace support::fuzz
