#include "orin_latex/src/layout/block_pool.h"

#include <bit>
#include <new>
#include <utility>

namespace orin::detail {
namespace {

// This thread's free blocks, one list per size class (32, 64, ... 4096 bytes). Trivially
// destructible, so reaching it costs no initialisation check; the lists are emptied at
// thread exit by BlockCleanup, registered with the first block kept.
struct BlockLists {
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
    static size_t classOf(size_t bytes)
    {
        return bytes <= kMinBytes ? 0 : size_t(std::bit_width(bytes - 1)) - std::bit_width(kMinBytes - 1);
    }
    static size_t classBytes(size_t c) { return kMinBytes << c; }
};

thread_local BlockLists tBlocks{};

struct BlockCleanup {
    ~BlockCleanup()
    {
        tBlocks.gone = true;
        for (BlockLists::Link*& head : tBlocks.heads) {
            while (head)
                ::operator delete(std::exchange(head, head->next));
        }
        tBlocks.freeBytes = 0;
    }
};

void registerBlockCleanup()
{
    thread_local BlockCleanup cleanup;
    tBlocks.cleanupRegistered = true;
}

}  // namespace

void* takeLayoutBlock(size_t bytes)
{
    const size_t c = BlockLists::classOf(bytes);
    if (c >= BlockLists::kClasses)
        return ::operator new(bytes);
    BlockLists& lists = tBlocks;
    if (BlockLists::Link* head = lists.heads[c]) {
        lists.heads[c] = head->next;
        lists.freeBytes -= BlockLists::classBytes(c);
        return head;
    }
    return ::operator new(BlockLists::classBytes(c));
}

void giveLayoutBlock(void* block, size_t bytes)
{
    const size_t c = BlockLists::classOf(bytes);
    BlockLists& lists = tBlocks;
    if (c < BlockLists::kClasses && !lists.gone &&
        lists.freeBytes + BlockLists::classBytes(c) <= BlockLists::kMaxFreeBytes) {
        if (!lists.cleanupRegistered)
            registerBlockCleanup();
        lists.freeBytes += BlockLists::classBytes(c);
        lists.heads[c] = new (block) BlockLists::Link{lists.heads[c]};
        return;
    }
    ::operator delete(block);
}

}  // namespace orin::detail
