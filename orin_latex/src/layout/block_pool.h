#pragma once
// Memory blocks for the layout's short-lived containers (item tree nodes, their part lists,
// a row's pieces), kept on this thread's free lists by power-of-two size class: a layout
// makes and frees thousands of them, and a kept block is taken again without the heap. A
// block freed on another thread than it was taken on joins that thread's lists.
//
//   std::vector<Piece, LayoutBlockAllocator<Piece>> pieces;   // its buffer from the lists
#include <bit>
#include <cstddef>
#include <new>

namespace orin::detail {

// This thread's free blocks, one list per size class (32, 64, ... 4096 bytes). Trivially
// destructible and constant-initialised, so reaching it costs no initialisation check; the
// lists are emptied at thread exit by a cleanup registered with the first block kept.
struct LayoutBlockLists {
    static constexpr size_t kMinBytes = 32;
    static constexpr size_t kClasses = 8;
    static constexpr size_t kMaxFreeBytes = 1024 * 1024;
    struct Link {
        Link* next;
    };
    Link* heads[kClasses];
    size_t freeBytes;
    bool cleanupRegistered;
    bool gone;  // set at thread exit: later blocks go back to the heap

    // The class of a block size (kClasses and over for blocks the lists don't keep).
    static constexpr size_t classOf(size_t bytes)
    {
        return bytes <= kMinBytes ? 0 : size_t(std::bit_width(bytes - 1)) - std::bit_width(kMinBytes - 1);
    }
    static constexpr size_t classBytes(size_t c) { return kMinBytes << c; }
};

inline thread_local LayoutBlockLists tLayoutBlocks{};

// A block from the heap when the class's list is empty; keeps or frees a returned block.
void* takeLayoutBlockFromHeap(size_t bytes);
void keepLayoutBlock(void* block, size_t bytes);

// A block of at least `bytes` bytes, aligned for any type the default operator new aligns.
inline void* takeLayoutBlock(size_t bytes)
{
    const size_t c = LayoutBlockLists::classOf(bytes);
    if (c < LayoutBlockLists::kClasses) {
        LayoutBlockLists& lists = tLayoutBlocks;
        if (LayoutBlockLists::Link* head = lists.heads[c]) {
            lists.heads[c] = head->next;
            lists.freeBytes -= LayoutBlockLists::classBytes(c);
            return head;
        }
    }
    return takeLayoutBlockFromHeap(bytes);
}

// Returns a block of `takeLayoutBlock(bytes)`; the same `bytes` must be given.
inline void giveLayoutBlock(void* block, size_t bytes)
{
    const size_t c = LayoutBlockLists::classOf(bytes);
    LayoutBlockLists& lists = tLayoutBlocks;
    if (c < LayoutBlockLists::kClasses && lists.cleanupRegistered && !lists.gone &&
        lists.freeBytes + LayoutBlockLists::classBytes(c) <= LayoutBlockLists::kMaxFreeBytes) {
        lists.freeBytes += LayoutBlockLists::classBytes(c);
        lists.heads[c] = new (block) LayoutBlockLists::Link{lists.heads[c]};
        return;
    }
    keepLayoutBlock(block, bytes);
}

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
