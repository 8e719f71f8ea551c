#include "rill_markdown/brindle/node_arena.h"

#include <algorithm>

namespace rill {

namespace {
// Blocks double up to the largest size, so a big document asks the heap only a few times.
constexpr std::size_t kFirstBlock = 16 * 1024;
constexpr std::size_t kLargestBlock = 1024 * 1024;
constexpr std::size_t kReferenceBatch = 4096;
}

void NodeArena::takeReferences()
{
    _references.fetch_add(kReferenceBatch, std::memory_order_relaxed);
    _unused = kReferenceBatch;
}

void* NodeArena::allocateInNewBlock(std::size_t size, std::size_t align)
{
    const std::size_t grown = std::min(kLargestBlock, kFirstBlock << std::min<std::size_t>(_blocks.size(), 6));
    const std::size_t blockSize = std::max(grown, size + align);
    _blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(blockSize));
    std::byte* block = _blocks.back().get();
    const std::size_t first = -reinterpret_cast<std::uintptr_t>(block) & (align - 1);
    _at = block + first + size;
    _left = blockSize - first - size;
    return block + first;
}

} // namespace rill
