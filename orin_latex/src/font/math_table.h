#pragma once
// The OpenType MATH table in font units: the 56 constants, italics corrections, top-accent
// attachments, math kerns and vertical/horizontal glyph constructions. Per-glyph maps are
// built on first use; kerns and constructions are decoded per glyph and cached. Reads outside
// the font and unknown coverage formats throw FontFormatException from the first query that
// needs them, and again from later ones without reading; a constant name outside the 56 throws std::invalid_argument "no such constant".
#include "orin_latex/src/font/font_reader.h"
#include "orin_latex/src/font/lazy_read.h"

#include <QtCore/QHash>
#include <QtCore/QList>

#include <array>
#include <optional>
#include <unordered_map>

namespace orin {

class ItemVariationStore;

// The MATH constants in table order.
enum class MathConstant {
    scriptPercentScaleDown, scriptScriptPercentScaleDown, delimitedSubFormulaMinHeight,
    displayOperatorMinHeight, mathLeading, axisHeight, accentBaseHeight, flattenedAccentBaseHeight,
    subscriptShiftDown, subscriptTopMax, subscriptBaselineDropMin, superscriptShiftUp,
    superscriptShiftUpCramped, superscriptBottomMin, superscriptBaselineDropMax, subSuperscriptGapMin,
    superscriptBottomMaxWithSubscript, spaceAfterScript, upperLimitGapMin, upperLimitBaselineRiseMin,
    lowerLimitGapMin, lowerLimitBaselineDropMin, stackTopShiftUp, stackTopDisplayStyleShiftUp,
    stackBottomShiftDown, stackBottomDisplayStyleShiftDown, stackGapMin, stackDisplayStyleGapMin,
    stretchStackTopShiftUp, stretchStackBottomShiftDown, stretchStackGapAboveMin, stretchStackGapBelowMin,
    fractionNumeratorShiftUp, fractionNumeratorDisplayStyleShiftUp, fractionDenominatorShiftDown,
    fractionDenominatorDisplayStyleShiftDown, fractionNumeratorGapMin, fractionNumDisplayStyleGapMin,
    fractionRuleThickness, fractionDenominatorGapMin, fractionDenomDisplayStyleGapMin,
    skewedFractionHorizontalGap, skewedFractionVerticalGap, overbarVerticalGap, overbarRuleThickness,
    overbarExtraAscender, underbarVerticalGap, underbarRuleThickness, underbarExtraDescender,
    radicalVerticalGap, radicalDisplayStyleVerticalGap, radicalRuleThickness, radicalExtraAscender,
    radicalKernBeforeDegree, radicalKernAfterDegree, radicalDegreeBottomRaisePercent,
};

class MathConstants {
public:
    static constexpr int kCount = 56;
    // The constant names in table order (lowerCamelCase).
    static const std::array<const char*, kCount>& names();
    // The table index of a constant name; throws std::invalid_argument "no such constant".
    static int indexOf(const QString& name);

    std::array<int, kCount> values{};
    int operator[](const QString& name) const { return values[size_t(indexOf(name))]; }
    int operator[](MathConstant constant) const { return values[size_t(constant)]; }
};
static_assert(int(MathConstant::radicalDegreeBottomRaisePercent) + 1 == MathConstants::kCount);

struct MathKern {
    QList<int> heights;
    QList<int> kerns;
    // The kern of the first height above h, else the last kern.
    int at(double h) const;
};

enum class MathKernCorner { topRight, topLeft, bottomRight, bottomLeft };

struct MathKernInfo {
    std::array<std::optional<MathKern>, 4> corners;
};

struct GlyphVariant {
    int glyph = 0;
    int advance = 0;
};

struct GlyphPart {
    int glyph = 0;
    int startConnector = 0;
    int endConnector = 0;
    int fullAdvance = 0;
    bool extender = false;
};

struct GlyphConstruction {
    QList<GlyphVariant> variants;
    QList<GlyphPart> parts;
    int italic = 0;
};

class MathTable {
public:
    // Coverage lists stop at this many entries.
    static constexpr int kMaxCoverage = 65536;

    // With `store` (a variable font's GDEF store at its location, owned by the font), values
    // whose device table names a variation index take its rounded delta.
    static MathTable parse(const FontReader& reader, int64_t table, const ItemVariationStore* store = nullptr);

    const MathConstants& constants() const { return _constants; }
    std::optional<int> italicsCorrection(int glyph) const;
    std::optional<int> topAccentAttachment(int glyph) const;
    const MathKernInfo* kernInfo(int glyph) const;
    int minConnectorOverlap() const;
    const GlyphConstruction* verticalConstruction(int glyph) const;
    const GlyphConstruction* horizontalConstruction(int glyph) const;

    // Glyph ids by coverage index; -1 where a format 2 table leaves an index uncovered.
    static QList<int> readCoverage(const FontReader& reader, int64_t position);

private:
    using GlyphOffsets = QHash<int, int64_t>;
    using Constructions = std::unordered_map<int, LazyRead<GlyphConstruction>>;

    MathTable(const FontReader& reader) : _reader(reader) {}
    int value(int64_t record, int64_t subtable) const;
    QHash<int, int> glyphValues(int which) const;
    MathKern readKern(int64_t position) const;
    GlyphOffsets kernOffsets() const;
    MathKernInfo readKernInfo(int64_t record) const;
    GlyphOffsets constructionOffsets(bool vertical) const;
    GlyphConstruction readConstruction(int64_t position) const;
    const GlyphConstruction* construction(int glyph, bool vertical) const;

    FontReader _reader;
    const ItemVariationStore* _store = nullptr;
    MathConstants _constants;
    std::optional<int64_t> _glyphInfo;
    std::optional<int64_t> _variants;

    mutable LazyRead<QHash<int, int>> _italics;
    mutable LazyRead<QHash<int, int>> _topAccents;
    mutable LazyRead<GlyphOffsets> _kernOffsets;
    mutable int64_t _kernInfoOffset = 0;
    mutable std::unordered_map<int, LazyRead<MathKernInfo>> _kernInfos;
    mutable LazyRead<GlyphOffsets> _vertical;
    mutable LazyRead<GlyphOffsets> _horizontal;
    mutable Constructions _verticalConstructions;
    mutable Constructions _horizontalConstructions;
};

}  // namespace orin
