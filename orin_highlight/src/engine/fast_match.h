#pragma once
// A small backtracking matcher for the common subset of grammar patterns.
//
// `FastPattern::compile` accepts a pattern in ECMAScript syntax and answers none for
// anything outside the subset (back-references, property classes, unbounded
// look-behind, non-deterministic quantified groups, ...); the caller then uses
// `support::Regex`. A compiled pattern answers an anchored match exactly as the
// ECMAScript engine does with multiline on, unicode and dotAll off, and the given
// ignoreCase. Positions are UTF-16 code units. A pattern keeps its capture slots and
// look-behind targets inside itself, so it runs one match at a time (one thread).
#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>

namespace orin::highlight {

class FastPattern {
public:
    // None when the pattern is outside the subset. Without `needsCaptures` the groups
    // are not recorded (and capturing groups inside look-arounds are allowed).
    static std::unique_ptr<FastPattern> compile(const QString& pattern, bool ignoreCase, bool needsCaptures);
    ~FastPattern();

    // The end of a match that starts exactly at `at`, or -1. Refills the group slots.
    int matchAt(QStringView text, int at);
    // Number of recorded groups (0 when captures were not asked for).
    int captureCount() const;
    // Offsets of group g (1-based) of the last successful run; -1 when it did not take part.
    int groupStart(int g) const;
    int groupEnd(int g) const;
    // Work done by all runs so far: nodes entered and code units read. Counts, not time,
    // so a test can check that matching stays linear in the text's length.
    int64_t steps() const { return _steps; }

    struct Impl;

private:
    explicit FastPattern(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> _impl;
    int64_t _steps = 0;
};

} // namespace orin::highlight
