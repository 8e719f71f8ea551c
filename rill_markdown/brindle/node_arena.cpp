#include "rill_markdown/brindle/node_arena.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <new>

namespace rill {

namespace {
// Runs of pages double up to the largest, so a big document asks the heap only a few times.
constexpr std::size_t kFirstRunPages = 1;
constexpr std::size_t kLargestRunPages = 64;
constexpr std::size_t kReferenceBatch = 4096;
constexpr std::size_t kHeader = sizeof(NodeArena*);

// Freed runs of the doubling sizes, kept for the next arenas of any thread: a parse after a
// parse writes to pages the process already has, instead of the heap handing them back to
// the system and the next parse faulting fresh zeroed ones in. At most two runs of each
// size are kept (4 MB in all).
class RunCache {
public:
    static constexpr std::size_t kClasses = std::countr_zero(kLargestRunPages) + 1;
    static constexpr std::size_t kSlots = 2;

    // The class of a run of `pages` pages, or -1 when it is not one of the doubling sizes.
    static int classOf(std::size_t pages)
    {
        return std::has_single_bit(pages) && pages <= kLargestRunPages ? std::countr_zero(pages) : -1;
    }
    std::byte* take(int sizeClass)
    {
        for (auto& slot : _slots[std::size_t(sizeClass)]) {
            if (std::byte* block = slot.exchange(nullptr, std::memory_order_acquire))
                return block;
        }
        return nullptr;
    }
    bool keep(int sizeClass, std::byte* block)
    {
        for (auto& slot : _slots[std::size_t(sizeClass)]) {
            std::byte* empty = nullptr;
            if (slot.compare_exchange_strong(empty, block, std::memory_order_release))
                return true;
        }
        return false;
    }

private:
    std::array<std::array<std::atomic<std::byte*>, kSlots>, kClasses> _slots{};
};

// Trivially destroyed, so an arena freed during the program's exit still finds it.
constinit RunCache g_runCache;
}

NodeArena::~NodeArena()
{
    for (const Run& run : _runs) {
        const int sizeClass = RunCache::classOf(run.bytes / kPage);
        if (sizeClass < 0 || !g_runCache.keep(sizeClass, run.block))
            std::free(run.block);
    }
}

void NodeArena::takeReferences()
{
    _references.fetch_add(kReferenceBatch, std::memory_order_relaxed);
    _unused = kReferenceBatch;
}

std::byte* NodeArena::newRun(std::size_t bytes)
{
    // Aligned by hand in a plain block, which the heap serves like any other big one.
    const int sizeClass = RunCache::classOf(bytes / kPage);
    auto* block = sizeClass >= 0 ? g_runCache.take(sizeClass) : nullptr;
    if (!block)
        block = static_cast<std::byte*>(std::malloc(bytes + kPage));
    if (!block)
        throw std::bad_alloc();
    _runs.push_back({block, bytes});
    std::byte* run = block + (-reinterpret_cast<std::uintptr_t>(block) & (kPage - 1));
    *reinterpret_cast<NodeArena**>(run) = this;
    return run;
}

void* NodeArena::allocateInNewPage(std::size_t size, std::size_t align)
{
    const auto alignUp = [align](std::byte* p) {
        return p + (-reinterpret_cast<std::uintptr_t>(p) & (align - 1));
    };
    if (kHeader + align + size > kPage) {
        // A run of its own, the allocation starting in its first page.
        const std::size_t bytes = (kHeader + align + size + kPage - 1) & ~(kPage - 1);
        return alignUp(newRun(bytes) + kHeader);
    }
    if (_nextPage == _runEnd) {
        const std::size_t pages = std::min(kLargestRunPages, kFirstRunPages << std::min<std::size_t>(_runs.size(), 6));
        _nextPage = newRun(pages * kPage);
        _runEnd = _nextPage + pages * kPage;
    }
    std::byte* page = _nextPage;
    _nextPage += kPage;
    *reinterpret_cast<NodeArena**>(page) = this;
    std::byte* out = alignUp(page + kHeader);
    _at = out + size;
    _left = std::size_t(page + kPage - _at);
    return out;
}

} // namespace rill
