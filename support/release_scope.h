#pragma once
// Drops the owners of a deep tree in a loop instead of one destructor inside another.
//
// A node's destructor opens a ReleaseScope and hands it the pointers to its children. The
// outermost scope on the thread drops the queued pointers one by one when it ends, and the
// destructors that run then only queue theirs, so every destructor runs at the same stack
// depth however deep the tree. The queue is the thread's own, kept between releases; once
// the thread's storage is gone (trees freed by static destructors at exit) the outermost
// scope holds the queue itself.
//
//   ~Node() { support::ReleaseScope<Node> scope; scope.add(std::move(_left)); scope.add(std::move(_right)); }
#include <memory>
#include <utility>
#include <vector>

namespace support {

template <typename T>
class ReleaseScope {
public:
    using Ptr = std::shared_ptr<const T>;

    ReleaseScope()
    {
        if (!tQueueGone) {
            Queue& queue = threadQueue();
            _pending = &queue.pending;
            _outermost = !queue.draining;
            queue.draining = true;
        } else {
            _outermost = !tExitQueue;
            if (_outermost)
                tExitQueue = &_own;
            _pending = tExitQueue;
        }
    }

    ~ReleaseScope()
    {
        if (!_outermost)
            return;
        while (!_pending->empty()) {
            // Dropping the last owner runs that node's destructor, which only queues its children.
            Ptr next = std::move(_pending->back());
            _pending->pop_back();
            next.reset();
        }
        if (_pending == &_own)
            tExitQueue = nullptr;
        else
            threadQueue().draining = false;
    }

    ReleaseScope(const ReleaseScope&) = delete;
    ReleaseScope& operator=(const ReleaseScope&) = delete;

    // Queues the pointer (left empty) for release when the outermost scope ends.
    template <typename U>
    void add(std::shared_ptr<const U>&& p)
    {
        if (p)
            _pending->push_back(Ptr(std::move(p)));
    }

private:
    struct Queue {
        std::vector<Ptr> pending;
        bool draining = false;
        ~Queue() { tQueueGone = true; }
    };

    static Queue& threadQueue()
    {
        thread_local Queue queue;
        return queue;
    }

    // Both trivially destructible, so they can still be read after the thread's queue is gone.
    static inline thread_local bool tQueueGone = false;
    static inline thread_local std::vector<Ptr>* tExitQueue = nullptr;

    std::vector<Ptr> _own;
    std::vector<Ptr>* _pending = nullptr;
    bool _outermost = false;
};

} // namespace support
