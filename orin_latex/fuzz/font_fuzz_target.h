#pragma once
// The font reader's fuzz target: one input as a font, every query asked of it, on a thread
// with a 256 KiB stack. Only FontFormatException may leave the reader; anything else aborts,
// which the fuzzer reports, and so do more values read (WorkMeter) than a fixed part and a
// share of the font's size allow.
#include <cstddef>
#include <cstdint>

namespace orin::fuzz {

// Returns the number of FontFormatExceptions the queries raised (0 for a sound font).
int exerciseFont(const uint8_t* data, size_t size);

}  // namespace orin::fuzz
