#pragma once
// Memory blocks for the layout's short-lived containers (item tree nodes, their part lists,
// a row's pieces), kept on this thread's free lists by power-of-two size class: a layout
// makes and frees thousands of them, and a kept block is taken again without the heap. A
// block freed on another thread than it was taken on joins that thread's lists.
//
//   std::vector<Piece, LayoutBlockAllocator<Piece>> pieces;   // its buffer from the lists
#include <cstddef>

namespace orin::detail {

// A block of at least `bytes` bytes, aligned for any type the default operator new aligns.
void* takeLayoutBlock(size_t bytes);
// Returns a block of `takeLayoutBlock(bytes)`; the same `bytes` must be given.
void giveLayoutBlock(void* block, size_t bytes);

template <typename T>
struct LayoutBlockAllocator {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    using value_type = T;

    LayoutBlockAllocator() = default;
    template <typename U>
    LayoutBlockAllocator(const LayoutBlockAllocator<U>&) {}

    T* allocate(size_t n) { return static_cast<T*>(takeLayoutBlock(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { giveLayoutBlock(p, n * sizeof(T)); }

    template <typename U>
    bool operator==(const LayoutBlockAllocator<U>&) const { return true; }
};

}  // namespace orin::detail
