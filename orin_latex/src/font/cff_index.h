#pragma once
// CFF building blocks shared by the CFF and CFF2 readers: INDEX structures, DICTs with
// their real numbers, font matrices.
#include "orin_latex/src/font/font_reader.h"
#include "orin_latex/src/font/glyph_path.h"

#include <QtCore/QHash>
#include <QtCore/QList>

#include <array>
#include <functional>
#include <optional>
#include <utility>

namespace orin {

// One INDEX (absolute positions). A count of 0 occupies only the count field.
class CffIndex {
public:
    CffIndex(const FontReader& reader, int64_t offset, bool cff2 = false);

    int64_t count() const { return _count; }
    int64_t end() const { return _end; }
    // The byte range [start, end) of item i; throws "CFF INDEX item <i> out of range (<count>)".
    std::pair<int64_t, int64_t> item(int64_t i) const;

private:
    int64_t offsetAt(int64_t k) const { return _reader.uN(_offsetsStart + k * _offSize, _offSize); }

    FontReader _reader;
    int64_t _count = 0;
    int64_t _end = 0;
    int _offSize = 0;
    int64_t _offsetsStart = 0;
    int64_t _dataBase = 0;
};

// A DICT: operator key (12 x as 1200 + x) -> its operands.
struct CffDict {
    QHash<int, QList<double>> values;
    int vsindex = 0;

    const QList<double>* find(int key) const;
    // The first operand of `key` as an offset or count; none when absent.
    std::optional<int64_t> integer(int key, int operand = 0) const;
};

using FontMatrix = std::array<double, 6>;

namespace cff {

constexpr int kCharStrings = 17;
constexpr int kPrivate = 18;
constexpr int kSubrs = 19;
constexpr int kVsindex = 22;
constexpr int kVstore = 24;
constexpr int kBlend = 23;
constexpr int kFontMatrix = 1207;
constexpr int kFdArray = 1236;
constexpr int kFdSelect = 1237;

// Parses [start, end). With `regionCount` (CFF2), blend drops its deltas in place.
CffDict parseDict(const FontReader& reader, int64_t start, int64_t end,
                  const std::function<int(int)>& regionCount = {});
// A real number at `position`: its value and the position after it.
std::pair<double, int64_t> parseReal(const FontReader& reader, int64_t position);
std::optional<FontMatrix> matrixOf(const CffDict& dict);
// `a` applied first, then `b`.
FontMatrix multiply(const FontMatrix& a, const FontMatrix& b);
// The path in font units; an absent matrix or one that is the identity at unitsPerEm keeps it.
GlyphPath applyFontMatrix(const GlyphPath& path, const std::optional<FontMatrix>& matrix, int unitsPerEm);
// Font dict index per glyph from FDSelect format 0 or 3, with `cff2` also 4 (all 0 for other formats).
QList<int> parseFdSelect(const FontReader& reader, int64_t position, int64_t glyphCount, bool cff2 = false);
// An offset or count from a DICT operand; throws when it is not a usable integer.
int64_t dictInteger(double value);

}  // namespace cff

}  // namespace orin
