#pragma once
// The median of benchmark timings (0 when there are none), and the spread that every
// benchmark prints with it: the least and the largest value.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The least, the median and the largest of a set of values (per-round ratios or timings).
struct RatioRange {
    double min = 0, median = 0, max = 0;
};

inline RatioRange rangeOf(const std::vector<double>& values)
{
    if (values.empty())
        return {};
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return {*low, median(values), *high};
}

// "M [A..B]": the median of `values` and, in brackets, their least and largest, each
// printed with the printf conversion `format` (for a double). For a print that gives a
// figure with its spread.
inline std::string withSpread(const std::vector<double>& values, const char* format = "%.2f")
{
    const RatioRange s = rangeOf(values);
    const std::string f = std::string(format) + " [" + format + ".." + format + "]";
    char text[96];
    std::snprintf(text, sizeof text, f.c_str(), s.median, s.min, s.max);
    return text;
}

// ours[i] / anchor[i] of every round in which the anchor took any time (for two sides run one
// after the other, the first run of one against the first of the other).
inline std::vector<double> roundRatios(const std::vector<double>& ours, const std::vector<double>& anchor)
{
    std::vector<double> out;
    for (size_t i = 0; i < ours.size() && i < anchor.size(); ++i)
        if (anchor[i] > 0)
            out.push_back(ours[i] / anchor[i]);
    return out;
}
