#include "rill_markdown/segment_builds.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <condition_variable>
#include <mutex>

namespace rill::detail {

namespace {

// The workers of every view; a task holds copies and the mailbox it answers to only.
QThreadPool& segmentWorkers()
{
    static QThreadPool pool; // waits for its tasks when the program ends
    return pool;
}

} // namespace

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
        forEachChildList(node, push);
    }
    return true;
}

struct SegmentBuilds::Mailbox {
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<MadeSegment> made;
    int running = 0;
    // Interface thread only: the owner's call, none once the owner is gone.
    std::function<void()>* ready = nullptr;
};

SegmentBuilds::SegmentBuilds() : _mailbox(std::make_shared<Mailbox>())
{
    _mailbox->ready = &onReady;
}

SegmentBuilds::~SegmentBuilds()
{
    _mailbox->ready = nullptr;
    // What waits is freed on a worker, as the trees of the view are.
    std::vector<MadeSegment> left;
    {
        const std::lock_guard lock(_mailbox->mutex);
        left = std::move(_mailbox->made);
    }
    if (!left.empty())
        release(std::make_shared<std::vector<MadeSegment>>(std::move(left)));
}

void SegmentBuilds::start(std::function<MadeSegment()> make)
{
    {
        const std::lock_guard lock(_mailbox->mutex);
        ++_mailbox->running;
    }
    segmentWorkers().start([mailbox = _mailbox, make = std::move(make)] {
        MadeSegment made = make();
        {
            const std::lock_guard lock(mailbox->mutex);
            mailbox->made.push_back(std::move(made));
            --mailbox->running;
        }
        mailbox->answered.notify_all();
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [weak = std::weak_ptr<Mailbox>(mailbox)] {
                const std::shared_ptr<Mailbox> box = weak.lock();
                if (box && box->ready && *box->ready)
                    (*box->ready)();
            },
            Qt::QueuedConnection);
    });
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
    _mailbox->answered.wait(lock, [this] { return _mailbox->running == 0; });
}

void SegmentBuilds::release(std::shared_ptr<const void> tree)
{
    if (tree)
        segmentWorkers().start([tree = std::move(tree)]() mutable { tree.reset(); });
}

} // namespace rill::detail
