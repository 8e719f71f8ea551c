/*
 * Turns the font's MATH bytes into numbers for math layout. `MathTable::parse` reads the constants
 * at once but keeps only the positions of the glyph info and variants subtables. The per-glyph
 * queries then work in two steps: a lazily built map tells whether the glyph is covered and where
 * its record lies, and for kerns and constructions that record is decoded into a second per-glyph
 * cache. Design values pass through `value`, which adds the variation delta when a store is
 * present. Offsets in the data are relative to the subtable holding them, so the helpers carry
 * that base along.
 */
#include "orin_latex/src/font/math_table.h"

#include "orin_latex/src/font/item_variation_store.h"

#include <stdexcept>

namespace orin {

const std::array<const char*, MathConstants::kCount>& MathConstants::names()
{
    // The order is a contract: a name's position here is its index in `values`, and must match
    // both the order `parse` fills and the `MathConstant` enumerators.
    static const std::array<const char*, kCount> list = {
        "scriptPercentScaleDown", "scriptScriptPercentScaleDown", "delimitedSubFormulaMinHeight",
        "displayOperatorMinHeight", "mathLeading", "axisHeight", "accentBaseHeight",
        "flattenedAccentBaseHeight", "subscriptShiftDown", "subscriptTopMax", "subscriptBaselineDropMin",
        "superscriptShiftUp", "superscriptShiftUpCramped", "superscriptBottomMin",
        "superscriptBaselineDropMax", "subSuperscriptGapMin", "superscriptBottomMaxWithSubscript",
        "spaceAfterScript", "upperLimitGapMin", "upperLimitBaselineRiseMin", "lowerLimitGapMin",
        "lowerLimitBaselineDropMin", "stackTopShiftUp", "stackTopDisplayStyleShiftUp",
        "stackBottomShiftDown", "stackBottomDisplayStyleShiftDown", "stackGapMin",
        "stackDisplayStyleGapMin", "stretchStackTopShiftUp", "stretchStackBottomShiftDown",
        "stretchStackGapAboveMin", "stretchStackGapBelowMin", "fractionNumeratorShiftUp",
        "fractionNumeratorDisplayStyleShiftUp", "fractionDenominatorShiftDown",
        "fractionDenominatorDisplayStyleShiftDown", "fractionNumeratorGapMin",
        "fractionNumDisplayStyleGapMin", "fractionRuleThickness", "fractionDenominatorGapMin",
        "fractionDenomDisplayStyleGapMin", "skewedFractionHorizontalGap", "skewedFractionVerticalGap",
        "overbarVerticalGap", "overbarRuleThickness", "overbarExtraAscender", "underbarVerticalGap",
        "underbarRuleThickness", "underbarExtraDescender", "radicalVerticalGap",
        "radicalDisplayStyleVerticalGap", "radicalRuleThickness", "radicalExtraAscender",
        "radicalKernBeforeDegree", "radicalKernAfterDegree", "radicalDegreeBottomRaisePercent"};
    return list;
}

int MathConstants::indexOf(const QString& name)
{
    // Built once, on the first lookup, from the positions in `names()`; "axisHeight" is the sixth
    // name and so maps to 5.
    static const QHash<QString, int> index = [] {
        QHash<QString, int> map;
        for (int i = 0; i < kCount; ++i) map.insert(QString::fromLatin1(names()[i]), i);
        return map;
    }();
    const auto it = index.constFind(name);
    if (it == index.constEnd()) throw std::invalid_argument("no such constant");
    return *it;
}

// The comparison is strict, so a height equal to a boundary belongs to the next step. With heights
// {100, 200} and kerns {10, 20, 30}, h = 99 gives 10, h = 100 gives 20 and h = 250 gives 30.
// `readKern` stores one kern more than heights, so `last()` has an element even when there are no
// heights.
int MathKern::at(double h) const
{
    for (qsizetype i = 0; i < heights.size(); ++i)
        if (h < heights[i]) return kerns[i];
    return kerns.last();
}

MathTable MathTable::parse(const FontReader& reader, int64_t table, const ItemVariationStore* store)
{
    MathTable math(reader);
    math._store = store;
    const int64_t constants = table + reader.u16(table + 4);
    const int glyphInfo = reader.u16(table + 6);
    const int variants = reader.u16(table + 8);
    // A zero offset means the subtable is absent. The optional then stays empty, and the queries
    // answer with nullopt, nullptr or 0.
    if (glyphInfo) math._glyphInfo = table + glyphInfo;
    if (variants) math._variants = table + variants;
    // The first four constants and the last are bare 16-bit numbers; the 51 between are 4-byte
    // value records starting at byte 8. The last record starts at 8 + 4 * 50 = 208, which puts the
    // final percentage at 212. axisHeight, index 5, is k = 1 and is read at byte 12.
    int* v = math._constants.values.data();
    v[0] = reader.i16(constants);
    v[1] = reader.i16(constants + 2);
    v[2] = reader.u16(constants + 4);
    v[3] = reader.u16(constants + 6);
    for (int k = 0; k <= 50; ++k) v[4 + k] = math.value(constants + 8 + 4 * k, constants);
    v[55] = reader.i16(constants + 212);
    return math;
}

// Reads a value record: a signed 16-bit value followed by a 16-bit device offset. The plain value
// is returned unless there is a store and the device table is a variation index.
int MathTable::value(int64_t record, int64_t subtable) const
{
    const int v = _reader.i16(record);
    if (!_store) return v;
    const int device = _reader.u16(record + 2);
    if (device == 0) return v;
    // The device offset counts from the start of the enclosing subtable, not from the record, so
    // callers must pass the right base.
    const int64_t d = subtable + device;
    // Format 0x8000 marks a variation index. Other device formats hold pixel-size adjustments,
    // which do not apply to font units.
    if (_reader.u16(d + 4) != 0x8000) return v;
    // Outer index in the high half, inner in the low half: outer 1 and inner 3 give 0x00010003.
    const uint32_t index = uint32_t(_reader.u16(d)) << 16 | _reader.u16(d + 2);
    return int(std::clamp<int64_t>(v + roundHalfAway(_store->delta(index)), INT32_MIN, INT32_MAX));
}

QList<int> MathTable::readCoverage(const FontReader& reader, int64_t c)
{
    QList<int> list;
    const int format = reader.u16(c);
    if (format == 1) {
        const int count = reader.u16(c + 2);
        // Checks the whole glyph array before reserving room, so a count larger than the data
        // fails before anything is allocated.
        reader.check(c + 4, 2 * int64_t(count));
        list.reserve(count);
        for (int i = 0; i < count; ++i) list.append(reader.u16(c + 4 + 2 * i));
    } else if (format == 2) {
        const int ranges = reader.u16(c + 2);
        for (int i = 0; i < ranges && list.size() < kMaxCoverage; ++i) {
            const int64_t r = c + 4 + 6 * int64_t(i);
            const int start = reader.u16(r), end = reader.u16(r + 2), startIndex = reader.u16(r + 4);
            while (list.size() < startIndex) list.append(-1);
            for (int g = start; g <= end && list.size() < kMaxCoverage; ++g) list.append(g);
        }
    } else {
        throw FontFormatException(QStringLiteral("Unknown coverage format %1").arg(format));
    }
    return list;
}

// `which` is the byte position of the wanted offset inside the glyph info subtable: 0 for italics
// corrections, 2 for top accents. Records pair with coverage entries by index, and the shorter of
// the two lists ends the loop.
QHash<int, int> MathTable::glyphValues(int which) const
{
    QHash<int, int> map;
    if (!_glyphInfo) return map;
    const int offset = _reader.u16(*_glyphInfo + which);
    if (!offset) return map;
    const int64_t t = *_glyphInfo + offset;
    const QList<int> coverage = readCoverage(_reader, t + _reader.u16(t));
    const int count = _reader.u16(t + 2);
    for (int i = 0; i < count && i < coverage.size(); ++i) map.insert(coverage[i], value(t + 4 + 4 * i, t));
    return map;
}

std::optional<int> MathTable::italicsCorrection(int glyph) const
{
    const QHash<int, int>& italics = _italics.get([&] { return glyphValues(0); });
    const auto it = italics.constFind(glyph);
    // nullopt keeps a glyph without a record apart from one whose correction is 0.
    return it == italics.constEnd() ? std::nullopt : std::optional<int>(*it);
}

std::optional<int> MathTable::topAccentAttachment(int glyph) const
{
    const QHash<int, int>& accents = _topAccents.get([&] { return glyphValues(2); });
    const auto it = accents.constFind(glyph);
    return it == accents.constEnd() ? std::nullopt : std::optional<int>(*it);
}

// Maps each covered glyph to its 8-byte record of four corner offsets; coverage index 2 gives base
// + 20. It also sets `_kernInfoOffset`, which `readKernInfo` needs as the base of those offsets,
// so this must run first.
MathTable::GlyphOffsets MathTable::kernOffsets() const
{
    GlyphOffsets offsets;
    const int k = _glyphInfo ? _reader.u16(*_glyphInfo + 6) : 0;
    if (k) {
        const int64_t base = *_glyphInfo + k;
        const QList<int> coverage = readCoverage(_reader, base + _reader.u16(base));
        const int count = _reader.u16(base + 2);
        for (int i = 0; i < count && i < coverage.size(); ++i) offsets.insert(coverage[i], base + 4 + 8 * i);
        _kernInfoOffset = base;
    }
    return offsets;
}

MathKernInfo MathTable::readKernInfo(int64_t record) const
{
    MathKernInfo info;
    for (int corner = 0; corner < 4; ++corner) {
        const int offset = _reader.u16(record + 2 * corner);
        // Corners follow the order of `MathKernCorner`; a zero offset leaves that corner empty.
        if (offset) info.corners[corner] = readKern(_kernInfoOffset + offset);
    }
    return info;
}

const MathKernInfo* MathTable::kernInfo(int glyph) const
{
    const GlyphOffsets& offsets = _kernOffsets.get([&] { return kernOffsets(); });
    const auto it = offsets.constFind(glyph);
    if (it == offsets.constEnd()) return nullptr;
    const int64_t record = *it;
    // The cache entry is created after the coverage test, so uncovered glyphs do not grow the map.
    // The returned pointer survives later insertions because `std::unordered_map` does not move
    // its elements.
    return &_kernInfos[glyph].get([&] { return readKernInfo(record); });
}

MathKern MathTable::readKern(int64_t m) const
{
    MathKern kern;
    const int n = _reader.u16(m);
    // n heights and n + 1 kerns of 4 bytes each make 8n + 4 bytes. For n = 2 the heights start at
    // m + 2, the kerns at m + 10, and 20 bytes are checked.
    _reader.check(m + 2, 8 * int64_t(n) + 4);
    for (int i = 0; i < n; ++i) kern.heights.append(value(m + 2 + 4 * i, m));
    for (int i = 0; i <= n; ++i) kern.kerns.append(value(m + 2 + 4 * int64_t(n) + 4 * i, m));
    return kern;
}

int MathTable::minConnectorOverlap() const
{
    return _variants ? _reader.u16(*_variants) : 0;
}

MathTable::GlyphOffsets MathTable::constructionOffsets(bool vertical) const
{
    GlyphOffsets map;
    if (!_variants) return map;
    const int64_t v = *_variants;
    const int coverageOffset = _reader.u16(v + (vertical ? 2 : 4));
    const int vertCount = _reader.u16(v + 6);
    const int horizCount = _reader.u16(v + 8);
    if (!coverageOffset) return map;
    const QList<int> coverage = readCoverage(_reader, v + coverageOffset);
    const int count = vertical ? vertCount : horizCount;
    for (int i = 0; i < count && i < coverage.size(); ++i) {
        // Both directions share one offset array, vertical entries first. With three vertical
        // glyphs, the first horizontal slot is v + 10 + 2 * 3 = v + 16.
        const int64_t slot = v + 10 + 2 * (vertical ? int64_t(i) : int64_t(vertCount) + i);
        map.insert(coverage[i], v + _reader.u16(slot));
    }
    return map;
}

const GlyphConstruction* MathTable::construction(int glyph, bool vertical) const
{
    const GlyphOffsets& offsets = (vertical ? _vertical : _horizontal).get([&] { return constructionOffsets(vertical); });
    const auto it = offsets.constFind(glyph);
    if (it == offsets.constEnd()) return nullptr;
    const int64_t position = *it;
    // A glyph may stretch both ways with different data, so each direction has its own cache.
    Constructions& cache = vertical ? _verticalConstructions : _horizontalConstructions;
    return &cache[glyph].get([&] { return readConstruction(position); });
}

GlyphConstruction MathTable::readConstruction(int64_t c) const
{
    GlyphConstruction result;
    const int assembly = _reader.u16(c);
    const int variantCount = _reader.u16(c + 2);
    _reader.check(c + 4, 4 * int64_t(variantCount));
    for (int i = 0; i < variantCount; ++i)
        result.variants.append({_reader.u16(c + 4 + 4 * i), _reader.u16(c + 6 + 4 * i)});
    // The assembly is optional; without it `parts` stays empty and `italic` stays 0. Its italics
    // value has a device offset relative to the assembly, hence `a` as both arguments. Parts are
    // 10-byte records from a + 6, and bit 0 of the flags marks a repeatable extender.
    if (assembly) {
        const int64_t a = c + assembly;
        result.italic = value(a, a);
        const int partCount = _reader.u16(a + 4);
        _reader.check(a + 6, 10 * int64_t(partCount));
        for (int i = 0; i < partCount; ++i) {
            const int64_t p = a + 6 + 10 * i;
            result.parts.append({_reader.u16(p), _reader.u16(p + 2), _reader.u16(p + 4), _reader.u16(p + 6),
                                 (_reader.u16(p + 8) & 1) != 0});
        }
    }
    return result;
}

const GlyphConstruction* MathTable::verticalConstruction(int glyph) const
{
    return construction(glyph, true);
}

const GlyphConstruction* MathTable::horizontalConstruction(int glyph) const
{
    return construction(glyph, false);
}

}  // namespace orin
