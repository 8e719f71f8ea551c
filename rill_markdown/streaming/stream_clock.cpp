/*
 * Implements both timer kinds with one class that pairs a QTimer with an elapsed-time clock and
 * hands the callback the microseconds since `start`. The factories return timers that are not yet
 * running, so the caller must call `start` and keep the returned pointer alive for as long as it
 * wants callbacks.
 */
#include "rill_markdown/streaming/stream_clock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace rill {

namespace {

class QtStreamTimer final : public StreamTimer {
public:
    QtStreamTimer(int milliseconds, bool once, std::function<void(qint64)> fire)
    {
        _timer.setInterval(milliseconds);
        _timer.setSingleShot(once);
        // The timer dies with its owner, so no late callback can come.
        QObject::connect(&_timer, &QTimer::timeout, [this, fire = std::move(fire)] { fire(_elapsed.nsecsElapsed() / 1000); });
    }
    void start() override
    {
        // Restarted before the timer, so that the ticks count from this start.
        _elapsed.start();
        _timer.start();
    }
    void stop() override { _timer.stop(); }
    bool isActive() const override { return _timer.isActive(); }

private:
    QTimer _timer;
    QElapsedTimer _elapsed;
};

class SystemClock final : public StreamClock {
public:
    std::unique_ptr<StreamTimer> singleShot(int milliseconds, std::function<void()> fire) override
    {
        return std::make_unique<QtStreamTimer>(milliseconds, true, [fire = std::move(fire)](qint64) { fire(); });
    }
    std::unique_ptr<StreamTimer> ticker(std::function<void(qint64)> tick) override
    {
        return std::make_unique<QtStreamTimer>(kFrameMilliseconds, false, std::move(tick));
    }
};

} // namespace

StreamClock& StreamClock::system()
{
    static SystemClock clock;
    return clock;
}

} // namespace rill
