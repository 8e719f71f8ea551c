#include "app/services/promo/sets/quit_sequence.h"

#include "app/data/project_store.h"
#include "app/services/promo/render/render_queue.h"
#include "app/services/promo/sets/set_queue.h"
#include "app/services/publish/publish_queue.h"

using namespace data;

namespace promo {

QCoro::Task<void> stopWorkForQuit()
{
    // No post starts and none is recorded once the databases close; the placements stay
    // as they are.
    publish::PublishQueue::stopInstanceForQuit();
    // No queued job may start while the running ones are stopped.
    SetQueue::instance().pauseQueue();
    const auto running = SetQueue::instance().running();
    for (const auto& job : running)
        co_await SetQueue::instance().stop(job);
    co_await RenderQueue::instance().cancelAll(QStringLiteral("app closed"));
    ProjectStore::closeAll();
}

} // namespace promo
