#pragma once
// The spread of per-round ratios of interleaved rounds: the least, the median and the
// largest, printed on one line with the goal.
#include "bench/bench_rounds.h"

#include <algorithm>
#include <cstdio>
#include <vector>

struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};

inline Spread spreadOf(const std::vector<double>& values)
{
    if (values.empty())
        return {};
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return {*lo, median(values), *hi};
}

// ours[i] / anchor[i] of every round in which both sides ran.
inline std::vector<double> roundRatios(const std::vector<double>& ours, const std::vector<double>& anchor)
{
    std::vector<double> out;
    for (size_t i = 0; i < ours.size() && i < anchor.size(); ++i)
        if (anchor[i] > 0)
            out.push_back(ours[i] / anchor[i]);
    return out;
}

inline std::vector<double> roundRatios(const Rounds& r) { return roundRatios(r.ours, r.anchor); }

// "<name>: ratio min A, median B, max C over N interleaved rounds (target: at most T)";
// no target when `target` is 0.
inline void printSpread(const char* name, const std::vector<double>& ratios, double target)
{
    const Spread s = spreadOf(ratios);
    char goal[64] = "no target";
    if (target > 0)
        std::snprintf(goal, sizeof goal, "target: at most %.3g", target);
    std::printf("%s: ratio min %.2f, median %.2f, max %.2f over %zu interleaved rounds (%s)\n", name, s.min, s.median,
                s.max, ratios.size(), goal);
}
