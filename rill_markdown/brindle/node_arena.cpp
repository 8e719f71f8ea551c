#include "rill_markdown/brindle/node_arena.h"

namespace rill {

namespace {
// Blocks double up to the largest size, so a big document asks the heap only a few times.
constexpr std::size_t kFirstBlock = 16 * 1024;
constexpr std::size_t kLargestBlock = 1024 * 1024;
constexpr std::size_t kReferenceBatch = 4096;
}

void* NodeArena::allocate(std::size_t size, std::size_t align)
{
    if (_unused == 0) {
        _references.fetch_add(kReferenceBatch, std::memory_order_relaxed);
        _unused = kReferenceBatch;
    }
    --_unused;
    const std::size_t pad = _left == 0 ? 0 : (align - reinterpret_cast<std::uintptr_t>(_at) % align) % align;
    if (_left < size + pad) {
        const std::size_t grown = std::min(kLargestBlock, kFirstBlock << std::min<std::size_t>(_blocks.size(), 6));
        const std::size_t blockSize = std::max(grown, size + align);
        _blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(blockSize));
        _at = _blocks.back().get();
        _left = blockSize;
        const std::size_t first = (align - reinterpret_cast<std::uintptr_t>(_at) % align) % align;
        _at += first;
        _left -= first;
    } else {
        _at += pad;
        _left -= pad;
    }
    void* out = _at;
    _at += size;
    _left -= size;
    return out;
}

} // namespace rill
