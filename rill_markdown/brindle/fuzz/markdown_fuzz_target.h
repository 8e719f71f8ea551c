#pragma once
// The markdown parser's fuzz target: one input (UTF-8) as a document, its definitions
// collected, split into top-level segments and each parsed, on a 256 KiB stack; the same
// for the input twice and four times over. Properties (testing/base/fuzz_properties.h): the
// parser's work count stays within a bound per code unit and grows at most 2.2 × per
// doubling; the bytes the parse of the input grown to 64 Ki units holds at its peak stay
// within a bound per code unit; and the segments of the input grown from its first half
// are those of the input split afresh.
#include <cstddef>
#include <cstdint>

namespace rill::fuzz {

void exerciseMarkdown(const uint8_t* data, size_t size);

} // namespace rill::fuzz
