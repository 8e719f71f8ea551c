#pragma once
// The memory the nodes of one parse are made in: a bump pool that lives until its last
// node is gone, so making a node costs no heap call and freeing a tree frees a few blocks.
#include <cstddef>
#include <memory>
#include <vector>

namespace rill {

class NodeArena {
public:
    NodeArena() = default;
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;

    void* allocate(std::size_t size, std::size_t align);

private:
    std::vector<std::unique_ptr<std::byte[]>> _blocks;
    std::byte* _at = nullptr;
    std::size_t _left = 0;
};

// An allocator for `std::allocate_shared` that keeps its arena alive.
template <typename T>
class NodeArenaAllocator {
public:
    using value_type = T;
    explicit NodeArenaAllocator(std::shared_ptr<NodeArena> arena) : _arena(std::move(arena)) {}
    template <typename U>
    NodeArenaAllocator(const NodeArenaAllocator<U>& other) : _arena(other.arena()) {}

    T* allocate(std::size_t n) { return static_cast<T*>(_arena->allocate(n * sizeof(T), alignof(T))); }
    void deallocate(T*, std::size_t) {}
    const std::shared_ptr<NodeArena>& arena() const { return _arena; }
    template <typename U>
    bool operator==(const NodeArenaAllocator<U>& other) const { return _arena == other.arena(); }

private:
    std::shared_ptr<NodeArena> _arena;
};

// Makes the nodes of one parse in one arena. Not thread-safe while making; the nodes are.
class NodeMaker {
public:
    NodeMaker() : _arena(std::make_shared<NodeArena>()) {}

    template <typename T, typename... Args>
    std::shared_ptr<const T> make(Args&&... args) const
    {
        return std::allocate_shared<T>(NodeArenaAllocator<T>(_arena), std::forward<Args>(args)...);
    }

private:
    std::shared_ptr<NodeArena> _arena;
};

} // namespace rill
