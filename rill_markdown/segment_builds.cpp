/*
 * Jobs run on view workers and hand their results back through a mailbox that the owner and the
 * jobs share. A job adds its result under the mutex, wakes whoever waits, then queues a call to
 * the interface thread, where the owner's callback can collect it. Jobs hold the mailbox and not
 * the owner, so the owner can go while they still run.
 */
#include "rill_markdown/segment_builds.h"

#include "rill_markdown/view_workers.h"

#include <QCoreApplication>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace rill::detail {

bool buildsOffThread(const MdDocument& document)
{
    // An explicit stack: nesting as deep as the parser allows costs no frames here.
    std::vector<const MdNode*> open;
    for (const MdNodePtr& block : document.blocks)
        open.push_back(block.get());
    const auto push = [&open](const MdNodes& nodes) {
        for (const MdNodePtr& node : nodes)
            open.push_back(node.get());
    };
    while (!open.empty()) {
        const MdNode& node = *open.back();
        open.pop_back();
        switch (node.kind) {
        case MdNodeKind::image:
        case MdNodeKind::codeBlock: return false;
        case MdNodeKind::blockQuote:
            if (as<MdBlockQuote>(node).alert)
                return false;
            break;
        default: break;
        }
        // `node` refers to the tree, not to the stack's storage, so it stays valid when these
        // pushes reallocate the stack.
        forEachChildList(node, push);
    }
    return true;
}

struct SegmentBuilds::Mailbox {
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<MadeSegment> made;
    // Jobs handed over that have not answered yet; guarded by the mutex, as `made` is.
    int running = 0;
    // The owner went: its jobs end at their next step.
    std::atomic<bool> cancelled = false;
    // Interface thread only: the owner's call, none once the owner is gone.
    std::function<void()>* ready = nullptr;
};

SegmentBuilds::SegmentBuilds() : _mailbox(std::make_shared<Mailbox>())
{
    _mailbox->ready = &onReady;
}

SegmentBuilds::~SegmentBuilds()
{
    // A running job can keep the mailbox alive past this point, so a call already queued may still
    // find it; the null pointer is what stops that call from reaching the destroyed owner.
    _mailbox->ready = nullptr;
    _mailbox->cancelled = true;
    // What waits is freed on a worker, as the trees of the view are.
    std::vector<MadeSegment> left;
    {
        const std::lock_guard lock(_mailbox->mutex);
        left = std::move(_mailbox->made);
    }
    if (!left.empty())
        release(std::make_shared<std::vector<MadeSegment>>(std::move(left)));
}

void SegmentBuilds::start(std::function<MadeSegment(const Stopped& stopped)> make)
{
    {
        const std::lock_guard lock(_mailbox->mutex);
        // Counted before the worker can run: the job's own decrement cannot come first, and
        // `waitForAll` cannot miss it.
        ++_mailbox->running;
    }
    const bool started = ViewWorkers::start([mailbox = _mailbox, make = std::move(make)] {
        const Stopped stopped = [&mailbox] { return mailbox->cancelled || ViewWorkers::stopping(); };
        std::optional<MadeSegment> made;
        if (!stopped())
            made.emplace(make(stopped));
        // Read once, so that the push and the early return below agree even if the owner goes in
        // between.
        const bool dropped = stopped(); // what was made is freed here, never shown
        {
            // The push and the decrement share one lock; between them `busy` would otherwise see
            // neither a running job nor a result.
            const std::lock_guard lock(mailbox->mutex);
            if (!dropped)
                mailbox->made.push_back(std::move(*made));
            --mailbox->running;
        }
        mailbox->answered.notify_all();
        if (dropped)
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak = std::weak_ptr<Mailbox>(mailbox)] {
                const std::shared_ptr<Mailbox> box = weak.lock();
                if (box && box->ready && *box->ready)
                    (*box->ready)();
            },
            Qt::QueuedConnection);
    });
    if (!started) { // the application is going: nothing is built any more
        const std::lock_guard lock(_mailbox->mutex);
        --_mailbox->running;
    }
}

bool SegmentBuilds::busy() const
{
    const std::lock_guard lock(_mailbox->mutex);
    return _mailbox->running > 0 || !_mailbox->made.empty();
}

std::vector<MadeSegment> SegmentBuilds::take()
{
    const std::lock_guard lock(_mailbox->mutex);
    return std::exchange(_mailbox->made, {});
}

void SegmentBuilds::waitForAll()
{
    std::unique_lock lock(_mailbox->mutex);
    // Returns at once when nothing runs. The results stay in the mailbox for `take`, so `busy` can
    // still be true afterwards.
    _mailbox->answered.wait(lock, [this] { return _mailbox->running == 0; });
}

void SegmentBuilds::release(std::shared_ptr<const void> tree)
{
    if (tree)
        ViewWorkers::startOrRun([tree = std::move(tree)]() mutable { tree.reset(); });
}

} // namespace rill::detail
