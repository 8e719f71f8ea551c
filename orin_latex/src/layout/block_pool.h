#pragma once
// Memory blocks for the layout's short-lived containers (item tree nodes, their part lists,
// a row's pieces), from this thread's free lists by power-of-two size class: a layout makes
// and frees thousands of them.
//
//   std::vector<Piece, LayoutBlockAllocator<Piece>> pieces;   // its buffer from the lists
#include "support/thread_block_pool.h"

#include <bit>
#include <cstddef>

namespace orin::detail {

// Blocks of 32, 64, ... 4096 bytes; 1 MiB kept at most.
struct LayoutBlockClasses {
    static constexpr size_t kMinBytes = 32;
    static constexpr size_t kCount = 8;
    static constexpr size_t kMaxFreeBytes = 1024 * 1024;
    static constexpr size_t classOf(size_t bytes)
    {
        return bytes <= kMinBytes ? 0 : size_t(std::bit_width(bytes - 1)) - std::bit_width(kMinBytes - 1);
    }
    static constexpr size_t classBytes(size_t c) { return kMinBytes << c; }
};

template <typename T>
using LayoutBlockAllocator = support::ThreadBlockAllocator<T, LayoutBlockClasses>;

}  // namespace orin::detail
