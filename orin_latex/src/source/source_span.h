/*
 * Holds a stretch of text as two 64-bit offsets, with helpers to order, join, print and hash them.
 * It is a plain value that checks nothing: the two-argument constructor stores the offsets as
 * given, while between sorts them first.
 */
#pragma once

#include <QtCore/QHashFunctions>
#include <QtCore/QString>

#include <algorithm>
#include <cstdint>
#include <functional>

namespace orin {

// Half-open range [start, end) of UTF-16 offsets in the normalised text.
struct SourceSpan {
    int64_t start = 0;
    int64_t end = 0;

    constexpr SourceSpan() = default;
    constexpr SourceSpan(int64_t start, int64_t end) : start(start), end(end) {}

    // The span from the smaller to the larger of two offsets.
    static constexpr SourceSpan between(int64_t a, int64_t b) {
        return SourceSpan(std::min(a, b), std::max(a, b));
    }
    // Includes any gap: [1, 3) and [5, 8) give [1, 8). An empty span still counts by its position.
    constexpr SourceSpan cover(const SourceSpan& other) const {
        return SourceSpan(std::min(start, other.start), std::max(end, other.end));
    }
    constexpr bool isEmpty() const { return start == end; }
    constexpr int64_t length() const { return end - start; }

    friend constexpr bool operator==(const SourceSpan&, const SourceSpan&) = default;

    // "[3, 7)"
    QString toString() const {
        return QStringLiteral("[%1, %2)").arg(start).arg(end);
    }
};

// Hashes the same two fields that equality compares, so equal spans hash alike.
inline size_t qHash(const SourceSpan& span, size_t seed = 0) {
    return qHashMulti(seed, span.start, span.end);
}

}  // namespace orin

template <>
struct std::hash<orin::SourceSpan> {
    size_t operator()(const orin::SourceSpan& span) const noexcept { return orin::qHash(span); }
};
