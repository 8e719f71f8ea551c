#pragma once
// The reveal position of a growing markdown view: characters that arrive after the first
// build are revealed like typing, at least 300 a second and fast enough that a backlog
// shrinks by 1/0.4 of itself a second. The last 64 reveal times keep the engine busy for
// `fadeSeconds` after the last character.
#include <array>
#include <cmath>

namespace rill {

class RevealEngine {
public:
    static constexpr double kLeastSpeed = 300;
    static constexpr double kCatchUpSeconds = 0.4;
    static constexpr int kWindow = 64;

    double fadeSeconds = 0.25;

    void reset();
    void snapToEnd(int total);
    // Advances by `interval` seconds towards `total`; true while frames are still needed.
    bool tick(int total, double interval);
    bool settled(int total) const;
    // How far character `index` has faded in, 0 to 1.
    double progressFor(int index) const;

    double position() const { return _position; }
    int shown() const { return int(std::floor(_position)); }
    double clock() const { return _clock; }
    int settledBefore() const { return _settledBefore; }
    int target() const { return _target; }

private:
    bool lastIsFresh(int last) const;

    double _position = 0;
    double _clock = 0;
    std::array<double, kWindow> _revealTimes{};
    int _settledBefore = 0;
    int _target = 0;
};

} // namespace rill
