#pragma once
// The memory the nodes of one parse are made in: a bump pool that lives until its last
// node is gone, so making a node costs no heap call and freeing a tree frees a few blocks.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace rill {

template <typename T>
class MdArray;

// Counts its maker and every node made in it; the last one released deletes it. The
// making thread takes references in batches, so making a node costs no atomic step, and a
// tree freed inside a release batch drops all its references in one.
class NodeArena {
public:
    // While one is open on a thread, the references to its arena that the thread drops are
    // counted, and dropped together when it closes; until then they are still held. Only
    // the outermost batch open on a thread counts.
    class ReleaseBatch {
    public:
        explicit ReleaseBatch(NodeArena* arena)
        {
            if (!t_open) {
                t_open = this;
                _arena = arena;
            }
        }
        ~ReleaseBatch()
        {
            if (t_open != this)
                return;
            t_open = nullptr;
            if (_count > 0)
                _arena->release(_count);
        }
        ReleaseBatch(const ReleaseBatch&) = delete;
        ReleaseBatch& operator=(const ReleaseBatch&) = delete;

    private:
        friend class NodeArena;
        static inline thread_local ReleaseBatch* t_open = nullptr;
        NodeArena* _arena = nullptr;
        std::size_t _count = 0;
    };

    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;

    static NodeArena* create() { return new NodeArena; }
    // While one lives, the node allocations of its thread go to its arena.
    class MakingIn {
    public:
        explicit MakingIn(NodeArena* arena) : _previous(std::exchange(t_making, arena)) {}
        ~MakingIn() { t_making = _previous; }
        MakingIn(const MakingIn&) = delete;
        MakingIn& operator=(const MakingIn&) = delete;

    private:
        NodeArena* _previous;
    };
    static NodeArena* making() { return t_making; }
    // The arena that gave out `p`: its pages are aligned to their size and start with the
    // arena's address, and no allocation starts past the first page of its run.
    static NodeArena* of(const void* p)
    {
        return *reinterpret_cast<NodeArena* const*>(reinterpret_cast<std::uintptr_t>(p) & ~(kPage - 1));
    }
    // Making thread only: memory for one node, which holds a reference until released.
    // `align` is a power of two.
    [[gnu::always_inline]] void* allocate(std::size_t size, std::size_t align)
    {
        if (_unused == 0)
            takeReferences();
        --_unused;
        const std::size_t pad = -reinterpret_cast<std::uintptr_t>(_at) & (align - 1);
        if (_left < size + pad)
            return allocateInNewPage(size, align);
        _at += pad + size;
        _left -= pad + size;
        return _at - size;
    }
    // Drops the maker's reference and the batch it has not handed out.
    void finishMaking() { release(_unused + 1); }
    void release(std::size_t count)
    {
        if (_references.fetch_sub(count, std::memory_order_acq_rel) == count)
            delete this;
    }
    // Drops one reference, at the end of the release batch of this arena open on the thread.
    [[gnu::always_inline]] void releaseOne()
    {
        ReleaseBatch* batch = ReleaseBatch::t_open;
        if (batch && batch->_arena == this)
            ++batch->_count;
        else
            release(1);
    }

private:
    static constexpr std::size_t kPage = 16 * 1024;
    static inline thread_local NodeArena* t_making = nullptr;

    NodeArena() = default;
    ~NodeArena();
    void takeReferences();
    void* allocateInNewPage(std::size_t size, std::size_t align);
    std::byte* newRun(std::size_t bytes);

    std::atomic<std::size_t> _references{1};
    std::size_t _unused = 0; // references taken but not yet given to a node
    struct Run {
        std::byte* block; // the heap block the run's pages are aligned in
        std::size_t bytes; // the run's size, a whole number of pages
    };
    std::vector<Run> _runs;
    std::byte* _nextPage = nullptr; // the unused pages of the last run
    std::byte* _runEnd = nullptr;
    std::byte* _at = nullptr; // the free part of the current page
    std::size_t _left = 0;
};

// An allocator for `std::allocate_shared`, with no state so that a node's control block
// holds none: it allocates in the arena its thread is making nodes in (`NodeArena::MakingIn`) and
// finds the arena of the memory it frees by its address.
template <typename T>
class NodeArenaAllocator {
public:
    using value_type = T;
    NodeArenaAllocator() = default;
    template <typename U>
    NodeArenaAllocator(const NodeArenaAllocator<U>&) {}

    T* allocate(std::size_t n) { return static_cast<T*>(NodeArena::making()->allocate(n * sizeof(T), alignof(T))); }
    void deallocate(T* p, std::size_t) { NodeArena::of(p)->releaseOne(); }
    template <typename U>
    bool operator==(const NodeArenaAllocator<U>&) const { return true; }
};

// While one lives, the parses its thread starts make their nodes in one arena of its own,
// instead of one arena each: many short parses in a row (a document parsed block by block)
// then fill pages together rather than a page each. The arena lives on until the last of
// all those nodes is gone.
class SharedNodeArena {
public:
    SharedNodeArena() : _arena(t_open ? nullptr : NodeArena::create())
    {
        if (_arena)
            t_open = _arena;
    }
    ~SharedNodeArena()
    {
        if (!_arena)
            return;
        t_open = nullptr;
        _arena->finishMaking();
    }
    SharedNodeArena(const SharedNodeArena&) = delete;
    SharedNodeArena& operator=(const SharedNodeArena&) = delete;
    // The arena of the one open on this thread (the outermost), or null.
    static NodeArena* open() { return t_open; }

private:
    static inline thread_local NodeArena* t_open = nullptr;
    NodeArena* _arena;
};

// Makes the nodes of one parse in one arena (the shared one open on the thread, if any),
// on one thread; the nodes are thread-safe.
class NodeMaker {
public:
    NodeMaker() : _arena(SharedNodeArena::open() ? SharedNodeArena::open() : NodeArena::create()), _own(!SharedNodeArena::open()) {}
    ~NodeMaker()
    {
        if (_own)
            _arena->finishMaking();
    }
    NodeMaker(const NodeMaker&) = delete;
    NodeMaker& operator=(const NodeMaker&) = delete;

    template <typename T, typename... Args>
    std::shared_ptr<const T> make(Args&&... args) const
    {
        const NodeArena::MakingIn making(_arena);
        return std::allocate_shared<T>(NodeArenaAllocator<T>(), std::forward<Args>(args)...);
    }
    // The items of a contiguous container, moved into an array in the arena.
    template <typename Items>
    auto array(Items&& items) const
    {
        return MdArray<typename std::remove_cvref_t<Items>::value_type>(*_arena, std::forward<Items>(items));
    }

private:
    NodeArena* _arena;
    bool _own; // made for this parse alone: dropped when it ends
};

} // namespace rill
