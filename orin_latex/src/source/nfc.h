#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <cstdint>

namespace orin {

// From `produced` on (until the next step), produced offset o stands for
// source offset o + (source - produced).
struct OffsetStep {
    int64_t produced = 0;
    int64_t source = 0;
    friend bool operator==(const OffsetStep&, const OffsetStep&) = default;
};
using OffsetSteps = QList<OffsetStep>;

struct NfcResult {
    QString text;
    OffsetSteps steps;  // from `text` back to the given text
};

// Unicode Normalization Form C (Unicode 16.0.0) with offset steps back to the input.
NfcResult toNfc(const QString& text);

// Full canonical decomposition of one code point, without canonical reordering.
QList<char32_t> canonicalDecomposition(char32_t codePoint);

// Canonical combining class (0 for code points not listed).
int canonicalCombiningClass(char32_t codePoint);

// Applies a step list to an offset.
int64_t mapOffset(const OffsetSteps& steps, int64_t offset);

}  // namespace orin
