#pragma once
// An immutable array of tree parts (child nodes, list items, rows, cells, footnotes).
//
// The parser makes its arrays in the parse's node arena, so a node's children cost no heap
// call and are freed with the arena; such an array keeps the arena alive. Arrays made
// otherwise (from a brace list, or as a copy) hold their items on the heap.
#include "rill_markdown/brindle/node_arena.h"

#include <QtGlobal>
#include <initializer_list>
#include <memory>
#include <new>
#include <utility>

namespace rill {

template <typename T>
class MdArray {
public:
    using value_type = T;
    using const_iterator = const T*;
    using iterator = const T*;

    MdArray() = default;
    MdArray(std::initializer_list<T> items) { copyFrom(items.begin(), qsizetype(items.size())); }
    // Moves `items` (a contiguous container) into memory of `arena`; making thread only.
    template <typename Items>
    MdArray(NodeArena& arena, Items&& items)
    {
        const qsizetype n = qsizetype(std::size(items));
        if (n == 0)
            return;
        _items = static_cast<T*>(arena.allocate(sizeof(T) * std::size_t(n), alignof(T)));
        std::uninitialized_move(std::begin(items), std::end(items), _items);
        _size = n;
        _arena = &arena;
    }
    MdArray(const MdArray& other) { copyFrom(other._items, other._size); }
    MdArray(MdArray&& other) noexcept
        : _items(std::exchange(other._items, nullptr)), _size(std::exchange(other._size, 0)),
          _arena(std::exchange(other._arena, nullptr))
    {
    }
    MdArray& operator=(MdArray other) noexcept
    {
        std::swap(_items, other._items);
        std::swap(_size, other._size);
        std::swap(_arena, other._arena);
        return *this;
    }
    ~MdArray()
    {
        if (!_items)
            return;
        if (!_arena) {
            std::destroy_n(_items, _size);
            std::allocator<T>().deallocate(_items, std::size_t(_size));
            return;
        }
        // A whole subtree made in one arena drops its references to it in one step.
        NodeArena::ReleaseBatch batch(_arena);
        std::destroy_n(_items, _size);
        _arena->releaseOne();
    }

    qsizetype size() const { return _size; }
    bool isEmpty() const { return _size == 0; }
    bool empty() const { return _size == 0; }
    const T* begin() const { return _items; }
    const T* end() const { return _items + _size; }
    const T* constBegin() const { return begin(); }
    const T* constEnd() const { return end(); }
    const T& operator[](qsizetype i) const { Q_ASSERT(i >= 0 && i < _size); return _items[i]; }
    const T& at(qsizetype i) const { return (*this)[i]; }
    const T& front() const { return (*this)[0]; }
    const T& back() const { return (*this)[_size - 1]; }
    const T& first() const { return front(); }
    const T& last() const { return back(); }

private:
    void copyFrom(const T* from, qsizetype n)
    {
        if (n == 0)
            return;
        _items = std::allocator<T>().allocate(std::size_t(n));
        std::uninitialized_copy_n(from, n, _items);
        _size = n;
    }

    T* _items = nullptr;
    qsizetype _size = 0;
    NodeArena* _arena = nullptr; // holds one reference when set; else the items are on the heap
};

} // namespace rill
