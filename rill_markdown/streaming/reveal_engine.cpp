/*
 * Moves a reveal position towards the end of a growing text and gives each index a fade progress.
 * `tick` advances the clock and stamps newly revealed indexes in a ring of `kWindow` times, which
 * `progressFor` and `settled` then read. Indexes below `_settledBefore` count as fully faded
 * without a stamp.
 */
#include "rill_markdown/streaming/reveal_engine.h"

#include <algorithm>

namespace rill {

void RevealEngine::reset()
{
    _position = 0;
    _settledBefore = 0;
    _target = 0;
}

void RevealEngine::snapToEnd(int total)
{
    _position = total;
    _settledBefore = total;
    _target = total;
}

bool RevealEngine::tick(int total, double interval)
{
    _clock += interval;
    _target = total;
    // The text shrank: what is left of it counts as settled.
    if (_position > total)
        _settledBefore = std::max(_settledBefore, total);
    const double backlog = total - _position;
    const double speed = backlog <= 0 ? kLeastSpeed : std::max(kLeastSpeed, backlog / kCatchUpSeconds);
    const int before = shown();
    // Stops at the end, but does not move back when `total` has shrunk.
    _position = std::min(_position + speed * interval, std::max(_position, double(total)));
    const int after = shown();
    // Spreads the stamps evenly over the tick: four indexes in 0.016 s are 0.004 s apart, the last
    // at `_clock`.
    if (after > before)
        for (int i = std::max(before, after - kWindow); i < after; ++i)
            _revealTimes[i % kWindow] = _clock - interval + (i - before + 1) * interval / (after - before);
    if (_position < total)
        return true;
    const int last = std::min(after, _target) - 1;
    if (last < _settledBefore || last < 0)
        return false;
    return lastIsFresh(last);
}

bool RevealEngine::lastIsFresh(int last) const
{
    return _clock - _revealTimes[last % kWindow] < fadeSeconds;
}

bool RevealEngine::settled(int total) const
{
    if (shown() < total)
        return false;
    const int last = std::min(shown(), _target) - 1;
    return last < _settledBefore || last < 0 || !lastIsFresh(last);
}

double RevealEngine::progressFor(int index) const
{
    if (index < _settledBefore)
        return 1;
    if (index >= shown())
        return 0;
    // Its slot has been reused by a later index, so the stamp must not be read.
    if (index < shown() - kWindow)
        return 1;
    return std::clamp((_clock - _revealTimes[index % kWindow]) / fadeSeconds, 0.0, 1.0);
}

} // namespace rill
