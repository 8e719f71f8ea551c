#include "rill_markdown/brindle/node_arena.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace rill {

namespace {
// Runs of pages double up to the largest, so a big document asks the heap only a few times.
constexpr std::size_t kFirstRunPages = 1;
constexpr std::size_t kLargestRunPages = 64;
constexpr std::size_t kReferenceBatch = 4096;
constexpr std::size_t kHeader = sizeof(NodeArena*);
}

NodeArena::~NodeArena()
{
    for (std::byte* run : _runs)
        std::free(run);
}

void NodeArena::takeReferences()
{
    _references.fetch_add(kReferenceBatch, std::memory_order_relaxed);
    _unused = kReferenceBatch;
}

std::byte* NodeArena::newRun(std::size_t bytes)
{
    // Aligned by hand in a plain block, which the heap serves like any other big one.
    auto* block = static_cast<std::byte*>(std::malloc(bytes + kPage));
    if (!block)
        throw std::bad_alloc();
    _runs.push_back(block);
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
