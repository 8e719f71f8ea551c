#include "app/services/promo/sets/quit_sequence.h"

#include "app/data/project_store.h"
#include "app/services/promo/render/render_queue.h"
#include "app/services/promo/sets/set_queue.h"
#include "app/services/publish/queue/publish_queue.h"

using namespace data;

namespace promo {

namespace {

// How long a stopped job's round may take to end (it still imports the set folder).
constexpr std::chrono::seconds kJobEndLimit{15};

} // namespace

QCoro::Task<void> stopWorkForQuit()
{
    // No post starts and none is recorded once the databases close; the placements stay
    // as they are.
    publish::PublishQueue::stopInstanceForQuit();
    // No queued job may start while the running ones are stopped.
    SetQueue::instance().pauseQueue();
    // Each running job is stopped and its round ends, recording the stop, before the
    // databases close.
    co_await SetQueue::instance().stopAndWait(SetQueue::instance().running(), kJobEndLimit);
    co_await RenderQueue::instance().cancelAll(QStringLiteral("app closed"));
    ProjectStore::closeAll();
}

} // namespace promo
