/*
 * Queues callbacks during the hold and drains them once in release().
 */
#include "app/ui/common/first_frame_wait.h"

#include <utility>

namespace ui {

FirstFrameWait& FirstFrameWait::instance()
{
    static FirstFrameWait wait;
    return wait;
}

void FirstFrameWait::release()
{
    _held = false;
    // The queue is emptied before the loop, so work that calls run() or hold() cannot alter the
    // list being walked.
    const QList<Waiting> waiting = std::exchange(_waiting, {});
    for (const Waiting& w : waiting)
        if (w.context)
            w.work();
}

void FirstFrameWait::run(QObject* context, std::function<void()> work)
{
    if (!_held) {
        work();
        return;
    }
    _waiting.append({context, std::move(work)});
}

} // namespace ui
