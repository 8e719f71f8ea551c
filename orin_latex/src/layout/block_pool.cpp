/*
 * Gets layout blocks from the heap and keeps freed ones on per-thread lists by size class, up to a
 * byte cap, until the thread ends.
 */
#include "orin_latex/src/layout/block_pool.h"

#include <utility>

namespace orin::detail {
namespace {

struct BlockCleanup {
    ~BlockCleanup()
    {
        // Set first, so that blocks freed later in thread exit go to the heap, not onto emptied
        // lists.
        tLayoutBlocks.gone = true;
        for (LayoutBlockLists::Link*& head : tLayoutBlocks.heads) {
            while (head)
                ::operator delete(std::exchange(head, head->next));
        }
        tLayoutBlocks.freeBytes = 0;
    }
};

}  // namespace

void* takeLayoutBlockFromHeap(size_t bytes)
{
    const size_t c = LayoutBlockLists::classOf(bytes);
    // Rounded up to the full class size, since a kept block may serve any request of its class.
    return ::operator new(c < LayoutBlockLists::kClasses ? LayoutBlockLists::classBytes(c) : bytes);
}

void keepLayoutBlock(void* block, size_t bytes)
{
    const size_t c = LayoutBlockLists::classOf(bytes);
    LayoutBlockLists& lists = tLayoutBlocks;
    if (c < LayoutBlockLists::kClasses && !lists.gone &&
        lists.freeBytes + LayoutBlockLists::classBytes(c) <= LayoutBlockLists::kMaxFreeBytes) {
        // The first block kept on this thread: the lists are emptied when it ends.
        thread_local BlockCleanup cleanup;
        lists.cleanupRegistered = true;
        lists.freeBytes += LayoutBlockLists::classBytes(c);
        // The link lives inside the freed block, so keeping it allocates nothing.
        lists.heads[c] = new (block) LayoutBlockLists::Link{lists.heads[c]};
        return;
    }
    ::operator delete(block);
}

}  // namespace orin::detail
