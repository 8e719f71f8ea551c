#pragma once
// A benchmark side by side with its anchor: both run in turn, round after round, on the
// same input in the same thread, each timed by the thread's CPU time (or the process's
// CPU time, which also counts the toolkit's worker threads, or the wall clock), so that a
// change of the machine's load between rounds falls on both sides alike. The figure is
// the median of the per-round ratios. Each side starts from a settled heap (settleHeap).
#include "bench/bench_median.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

inline double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU time of every thread of the process: work that the toolkit hands to its own threads
// (QPainter's fill workers) counts on both sides.
inline double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

inline double wallSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

enum class RoundClock { thread, wall, process };

// The thread CPU seconds (or wall-clock or process CPU seconds) that `work` takes.
template <class Work>
double threadTime(Work&& work, RoundClock clock = RoundClock::thread)
{
    const auto now = clock == RoundClock::thread ? threadSeconds
                     : clock == RoundClock::wall ? wallSeconds
                                                 : processSeconds;
    const double start = now();
    work();
    return now() - start;
}

struct Rounds {
    std::vector<double> ours;   // seconds of each round
    std::vector<double> anchor; // seconds of the anchor in the same round

    std::vector<double> ratios() const { return roundRatios(ours, anchor); }
    double medianRatio() const { return median(ratios()); }
    RatioRange ratioRange() const { return rangeOf(ratios()); }
};

// Gives the heap's free memory back, untimed: what was released before a side (the other
// side's result, a screen closed between rounds, a cache emptied) is cleaned up here, and
// not charged to whichever side allocates next.
inline void settleHeap()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// threadTime of `work` from a settled heap.
template <class Work>
double settledTime(Work&& work, RoundClock clock)
{
    settleHeap();
    return threadTime(work, clock);
}

// Round `round` of two timings added to `r`, each side's `time()` giving its seconds: the
// anchor goes first in odd rounds.
template <class OursTime, class AnchorTime>
void addTimedRound(Rounds& r, int round, OursTime&& ours, AnchorTime&& anchor)
{
    if (round % 2) {
        r.anchor.push_back(anchor());
        r.ours.push_back(ours());
    } else {
        r.ours.push_back(ours());
        r.anchor.push_back(anchor());
    }
}

// Round `round` of `ours` and `anchor` added to `r`, each from a settled heap. For rounds
// with untimed work of their own around them.
template <class Ours, class Anchor>
void addRound(Rounds& r, int round, Ours&& ours, Anchor&& anchor, RoundClock clock = RoundClock::thread)
{
    addTimedRound(r, round, [&] { return settledTime(ours, clock); }, [&] { return settledTime(anchor, clock); });
}

// `rounds` rounds of `ours` and `anchor`, the side that goes first alternating.
template <class Ours, class Anchor>
Rounds interleave(int rounds, Ours&& ours, Anchor&& anchor, RoundClock clock = RoundClock::thread)
{
    Rounds r;
    for (int i = 0; i < rounds; ++i)
        addRound(r, i, ours, anchor, clock);
    return r;
}

// Two lines: what both sides do, then the medians and the ratio (min / median / max of the
// rounds) with its target (none when `target` is 0).
inline void printRounds(const char* name, const char* work, const Rounds& r, double target)
{
    std::printf("%s: %s\n", name, work);
    char goal[64] = "no target";
    if (target > 0)
        std::snprintf(goal, sizeof goal, "target: at most %.2g", target);
    const RatioRange ratio = r.ratioRange();
    std::printf("%s: median %.3f ms against the anchor's %.3f ms over %zu interleaved rounds; ratio min %.2f / "
                "median %.2f / max %.2f (%s)\n",
                name, median(r.ours) * 1e3, median(r.anchor) * 1e3, r.ours.size(), ratio.min, ratio.median,
                ratio.max, goal);
}

// "<name>: ratio min A, median B, max C over N interleaved rounds (target: at most T)";
// no target when `target` is 0.
inline void printSpread(const char* name, const std::vector<double>& ratios, double target = 0)
{
    const RatioRange s = rangeOf(ratios);
    char goal[64] = "no target";
    if (target > 0)
        std::snprintf(goal, sizeof goal, "target: at most %.3g", target);
    std::printf("%s: ratio min %.2f, median %.2f, max %.2f over %zu interleaved rounds (%s)\n", name, s.min, s.median,
                s.max, ratios.size(), goal);
}
