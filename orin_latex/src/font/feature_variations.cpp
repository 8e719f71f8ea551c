/*
 * Finds the feature tables that a GSUB table substitutes at a given design-space location. Records
 * are tried in order, and the first whose condition set holds supplies the whole map. Conditions
 * may nest, so recursion depth is capped and one test counter runs across all records. A format
 * error or an exhausted budget drops everything and yields an empty map.
 */
#include "orin_latex/src/font/feature_variations.h"

#include <cmath>

namespace orin {

namespace {

constexpr int kMaxConditionDepth = 16;
// Conditions tested in all before the evaluation gives up (nesting multiplies them).
constexpr int64_t kMaxConditionTests = 1'000'000;

struct Conditions {
    const FontReader& reader;
    const QList<double>& coordinates;
    const VariationDelta& delta;
    mutable int64_t tests = 0;

    bool holds(int64_t c, int depth) const
    {
        if (depth > kMaxConditionDepth) return false;
        if (++tests > kMaxConditionTests) throw FontFormatException(QStringLiteral("GSUB conditions too complex"));
        switch (reader.u16(c)) {
        case 1: {
            const int axis = reader.u16(c + 2);
            const double value = axis < coordinates.size() ? coordinates[axis] : 0.0;
            // Both ends of the range count as inside, and an axis without a coordinate is tested
            // at 0.
            return reader.f2dot14(c + 4) <= value && value <= reader.f2dot14(c + 6);
        }
        case 2: {
            const double d = delta ? delta(reader.u32(c + 4)) : 0.0;
            // The delta is rounded before the sum: a default of 3 with a delta of -2.6 becomes 3 -
            // 3 = 0, which does not hold.
            return reader.i16(c + 2) + std::round(d) > 0;
        }
        case 3: case 4: {
            // Format 4 holds if any child does, format 3 if all do. Either stops at the first
            // child that settles the answer, so an empty list is false for format 4 and true for
            // format 3.
            const bool any = reader.u16(c) == 4;
            const int count = reader.u8(c + 2);
            for (int i = 0; i < count; ++i)
                if (holds(c + reader.u24(c + 3 + 3 * i), depth + 1) == any) return any;
            return !any;
        }
        case 5: return !holds(c + reader.u24(c + 2), depth + 1);
        default: return false;
        }
    }
    bool setHolds(int64_t set) const
    {
        const int count = reader.u16(set);
        for (int i = 0; i < count; ++i)
            if (!holds(set + reader.u32(set + 2 + 4 * i), 0)) return false;
        return true;
    }
};

QHash<int, int64_t> substitutions(const FontReader& reader, int64_t gsub, const Conditions& conditions)
{
    QHash<int, int64_t> map;
    // A header with minor version 0 ends before the offset field at gsub + 10, so that field must
    // not be read.
    if (reader.u16(gsub + 2) == 0) return map;
    const uint32_t offset = reader.u32(gsub + 10);
    if (offset == 0) return map;
    const int64_t variations = gsub + offset;
    const uint32_t records = reader.u32(variations + 4);
    for (uint32_t r = 0; r < records; ++r) {
        const int64_t record = variations + 8 + 8 * int64_t(r);
        if (++conditions.tests > kMaxConditionTests) throw FontFormatException(QStringLiteral("GSUB conditions too complex"));
        const uint32_t set = reader.u32(record);
        // A zero set offset means no conditions, and such a record matches everywhere.
        if (set != 0 && !conditions.setHolds(variations + set)) continue;
        const uint32_t table = reader.u32(record + 4);
        // A matching record without a table still ends the search; later records are not
        // consulted.
        if (table == 0) return map;
        const int64_t t = variations + table;
        const int count = reader.u16(t + 4);
        for (int i = 0; i < count; ++i) map.insert(reader.u16(t + 6 + 6 * i), t + reader.u32(t + 8 + 6 * i));
        return map;
    }
    return map;
}

}  // namespace

QHash<int, int64_t> featureVariationSubstitutions(const FontReader& reader, std::optional<int64_t> gsub,
                                                  const QList<double>& coordinates, const VariationDelta& delta)
{
    if (!gsub) return {};
    try {
        return substitutions(reader, *gsub, Conditions{reader, coordinates, delta});
    } catch (const FontFormatException& e) {
        qCDebug(lcFont) << "GSUB feature variations ignored:" << e.message();
        return {};
    }
}

}  // namespace orin
