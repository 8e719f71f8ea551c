#pragma once
// How much of the calling thread's stack is left. Code whose recursion input drives (a
// parser's nesting, a chain of macro expansions, a layout of a deep tree) checks it beside
// its depth counter, so that it ends with its own limit error before the stack runs out,
// whatever stack the thread was given and however large the build's frames are.
//
//   if (++depth > kMaxDepth || support::stackLow()) throw LimitExceeded(...);
#include <cstddef>

namespace support {

// AddressSanitizer's frames are about three times the build's own (each local between red
// zones), and so is what the reserve below must hold.
#if defined(__SANITIZE_ADDRESS__)
#define CF_STACK_FRAME_SCALE 3
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CF_STACK_FRAME_SCALE 3
#endif
#endif
#ifndef CF_STACK_FRAME_SCALE
#define CF_STACK_FRAME_SCALE 1
#endif

// What a guarded recursion keeps free below its deepest check: the frames between two
// checks and the leaf work done at the deepest level (a table's first use, a glyph's shaping).
inline constexpr size_t kStackReserve = CF_STACK_FRAME_SCALE * 64 * 1024;

// Bytes of stack below the caller's frame on this thread; SIZE_MAX where the platform does
// not tell, or where the thread runs on a stack it switched to (a context of its own).
size_t stackLeft();

// True when less than kStackReserve bytes of this thread's stack are left.
inline bool stackLow() { return stackLeft() < kStackReserve; }

} // namespace support
