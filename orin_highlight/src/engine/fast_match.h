#pragma once
// A small backtracking matcher for the common subset of grammar patterns.
//
// `FastPattern::compile` accepts a pattern in ECMAScript syntax and answers none for
// anything outside the subset (back-references, property classes, unbounded
// look-behind, non-deterministic quantified groups, ...); the caller then uses
// `support::Regex`. A compiled pattern answers an anchored match exactly as the
// ECMAScript engine does with multiline on, unicode and dotAll off, and the given
// ignoreCase. Positions are UTF-16 code units. A compiled pattern is immutable: a run
// writes only to the caller's `FastRun`, so any number of threads run one pattern at once.
#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <vector>

namespace orin::highlight {

// What runs of fast patterns write: the group slots and working registers of the last
// run, and the work done by all runs so far. One per caller; any pattern may run with it,
// and its groups stay until the next run.
class FastRun {
public:
    // Number of groups the last run recorded (0 when its pattern records none).
    int captureCount() const { return int(_slots.size() / 2); }
    // Offsets of group g (1-based) of the last run; -1 when it did not take part.
    int groupStart(int g) const;
    int groupEnd(int g) const;
    // Nodes entered and code units read by all runs. Counts, not time, so a test can check
    // that matching stays linear in the text's length.
    int64_t steps() const { return _steps; }

private:
    friend class FastPattern;
    std::vector<int> _slots;     // start, end per group; -1 unset
    std::vector<int> _registers; // look-around and optional-fragment positions
    int64_t _steps = 0;
};

class FastPattern {
public:
    // None when the pattern is outside the subset. Without `needsCaptures` the groups
    // are not recorded (and capturing groups inside look-arounds are allowed).
    static std::unique_ptr<FastPattern> compile(const QString& pattern, bool ignoreCase, bool needsCaptures);
    ~FastPattern();

    // The end of a match that starts exactly at `at`, or -1. Refills `run`'s group slots.
    int matchAt(QStringView text, int at, FastRun& run) const;
    // Number of recorded groups (0 when captures were not asked for).
    int captureCount() const;

    struct Impl;

private:
    explicit FastPattern(std::unique_ptr<Impl> impl);
    std::unique_ptr<const Impl> _impl;
};

} // namespace orin::highlight
