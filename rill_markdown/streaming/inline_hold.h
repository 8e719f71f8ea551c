#pragma once
// Inline hold-back: how much of a growing last segment may be shown without a half-typed
// inline construct near its end (an open emphasis, code span, link, formula, table row or
// list marker) flashing as literal markers; and what the view shows of its last segment.
#include <QString>

namespace rill {

// Characters of `text` that may be shown.
qsizetype inlineSafeLength(const QString& text);
// Offset after the last closed code fence of `text` (0 when none closed).
qsizetype _afterLastFence(const QString& text);
// True when a code fence is still open after the last line of `text`.
bool _hasOpenFence(const QString& text);
// `text` with bullets and thematic breaks made of "*" blanked (same length).
QString _maskLineMarkers(const QString& text);

// What the view shows of its last segment.
struct LastSegmentShown {
    enum class Kind { unchanged, replaced, dropped };
    Kind kind = Kind::unchanged;
    QString text;            // with `replaced`
    bool armRelease = false; // something is held: start the hold release timer
};

struct HoldInput {
    bool holding = false;      // reveal on and the hold not yet released
    bool completeMath = false; // the source has grown: complete open formulas
};

// The last segment `last` of `source` as shown; `holdMark` (the end of what was shown so
// far) is read and moved on.
LastSegmentShown showLastSegment(const QString& source, const QString& last, HoldInput input, qsizetype& holdMark);

} // namespace rill
