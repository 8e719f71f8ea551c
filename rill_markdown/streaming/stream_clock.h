#pragma once
// The timers of a growing view behind one small interface: the hold release (a one-shot)
// and the frame ticker (every 16 ms, with the time since it started). The system clock
// uses QTimer and QElapsedTimer; tests pass a simulated one.
#include <QtGlobal>
#include <functional>
#include <memory>

namespace rill {

class StreamTimer {
public:
    virtual ~StreamTimer() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class StreamClock {
public:
    static constexpr int kFrameMilliseconds = 16;
    virtual ~StreamClock() = default;
    virtual std::unique_ptr<StreamTimer> singleShot(int milliseconds, std::function<void()> fire) = 0;
    // `tick` gets the microseconds since the last `start`.
    virtual std::unique_ptr<StreamTimer> ticker(std::function<void(qint64)> tick) = 0;
    static StreamClock& system();
};

} // namespace rill
