#pragma once
// Memory blocks of short-lived objects kept on this thread's free lists, one list per size
// class, up to a byte cap: code that makes and frees thousands of small objects takes a kept
// block again without the heap. A block freed on another thread than it was taken on joins
// that thread's lists; every block comes from operator new at its class size, so any thread
// can return it to the heap. The lists are emptied when their thread ends.
//
// `Classes` names the size classes at compile time:
//   static constexpr size_t kCount;                 // the number of classes
//   static constexpr size_t kMaxFreeBytes;          // what the lists keep at most
//   static constexpr size_t classOf(size_t bytes);  // kCount and over: not kept
//   static constexpr size_t classBytes(size_t c);   // a block's size in class c
//
//   struct TwoPowers { ... };
//   std::vector<Piece, support::ThreadBlockAllocator<Piece, TwoPowers>> pieces;
#include <cstddef>
#include <new>
#include <utility>

namespace support {

template <typename Classes>
class ThreadBlockPool {
public:
    // A block of at least `bytes` bytes, aligned as the default operator new aligns.
    static void* take(size_t bytes)
    {
        const size_t c = Classes::classOf(bytes);
        if (c < Classes::kCount) {
            Lists& lists = tLists;
            if (Link* head = lists.heads[c]) {
                lists.heads[c] = head->next;
                lists.freeBytes -= Classes::classBytes(c);
                return head;
            }
        }
        return takeFromHeap(bytes);
    }

    // Returns a block of `take(bytes)`; the same `bytes` must be given.
    static void give(void* block, size_t bytes)
    {
        const size_t c = Classes::classOf(bytes);
        Lists& lists = tLists;
        if (c < Classes::kCount && lists.cleanupRegistered && !lists.gone &&
            lists.freeBytes + Classes::classBytes(c) <= Classes::kMaxFreeBytes) {
            push(lists, block, c);
            return;
        }
        keepOrFree(block, bytes);
    }

private:
    struct Link {
        Link* next;
    };
    // Trivially destructible and constant-initialised, so reaching it costs no
    // initialisation check.
    struct Lists {
        Link* heads[Classes::kCount];
        size_t freeBytes;
        bool cleanupRegistered;
        bool gone;  // set at thread exit: later blocks go back to the heap
    };
    struct Cleanup {
        ~Cleanup()
        {
            tLists.gone = true;
            for (Link*& head : tLists.heads) {
                while (head)
                    ::operator delete(std::exchange(head, head->next));
            }
            tLists.freeBytes = 0;
        }
    };

    static void push(Lists& lists, void* block, size_t c)
    {
        lists.freeBytes += Classes::classBytes(c);
        lists.heads[c] = new (block) Link{lists.heads[c]};
    }

    [[gnu::noinline]] static void* takeFromHeap(size_t bytes)
    {
        const size_t c = Classes::classOf(bytes);
        return ::operator new(c < Classes::kCount ? Classes::classBytes(c) : bytes);
    }

    // The first block kept on a thread registers the cleanup that empties its lists.
    [[gnu::noinline]] static void keepOrFree(void* block, size_t bytes)
    {
        const size_t c = Classes::classOf(bytes);
        Lists& lists = tLists;
        if (c < Classes::kCount && !lists.gone && lists.freeBytes + Classes::classBytes(c) <= Classes::kMaxFreeBytes) {
            thread_local Cleanup cleanup;
            lists.cleanupRegistered = true;
            push(lists, block, c);
            return;
        }
        ::operator delete(block);
    }

    static inline thread_local Lists tLists{};
};

// An allocator over a ThreadBlockPool, for containers and std::allocate_shared.
template <typename T, typename Classes>
struct ThreadBlockAllocator {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    using value_type = T;

    ThreadBlockAllocator() = default;
    template <typename U>
    ThreadBlockAllocator(const ThreadBlockAllocator<U, Classes>&) {}

    T* allocate(size_t n) { return static_cast<T*>(ThreadBlockPool<Classes>::take(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { ThreadBlockPool<Classes>::give(p, n * sizeof(T)); }

    template <typename U>
    bool operator==(const ThreadBlockAllocator<U, Classes>&) const { return true; }
};

}  // namespace support
