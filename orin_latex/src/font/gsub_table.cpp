/*
 * Builds the glyph substitution map of one feature tag and keeps it for later calls. `feature()`
 * answers from `_features` or runs `read()`, which gathers the lookup indices of the matching
 * feature records and passes their subtables to `Reading::subtable()`. `Reading` carries the map,
 * the subtables already applied and the work count through that pass. A throw from a bad read or a
 * spent budget ends the pass in `feature()`, which stores what the map holds by then.
 */
#include "orin_latex/src/font/gsub_table.h"

namespace orin {

struct GsubTable::Reading {
    const FontReader& reader;
    int glyphCount;
    SubstitutionMap map;
    QSet<int64_t> applied;
    int64_t work = 0;

    void charge(int64_t n)
    {
        work += n;
        if (work > kMaxWork) throw FontFormatException(QStringLiteral("GSUB feature too complex"));
    }

    // A glyph's position in the returned list is its coverage index, which callers use to index
    // the substitute arrays, so order and duplicates must stay. Ranges 10-12 and 20-20 give 10,
    // 11, 12, 20, so glyph 20 has index 3. A range whose end precedes its start adds nothing.
    QList<int> coverage(int64_t c)
    {
        QList<int> list;
        const int format = reader.u16(c);
        const int count = reader.u16(c + 2);
        if (format == 1) {
            for (int i = 0; i < count; ++i) list.append(reader.u16(c + 4 + 2 * i));
        } else {
            for (int i = 0; i < count && list.size() < kMaxCoverage; ++i) {
                const int start = reader.u16(c + 4 + 6 * i), end = reader.u16(c + 6 + 6 * i);
                for (int g = start; g <= end && list.size() < kMaxCoverage; ++g) list.append(g);
            }
        }
        charge(list.size());
        return list;
    }
    bool known(int glyph) const { return glyph >= 0 && glyph < glyphCount; }
    void add(int glyph, QList<int> substitutes)
    {
        // The first subtable to supply a glyph wins. An empty list is not stored, so a later
        // subtable can still supply that glyph.
        if (!substitutes.isEmpty() && !map.contains(glyph)) map.insert(glyph, std::move(substitutes));
    }
    void subtable(int type, int64_t s, int depth)
    {
        // An extension holds the real type and a 32-bit offset from its own start. The depth limit
        // ends a chain that leads back to itself.
        if (type == 7) {
            if (depth >= kMaxExtensionDepth) throw FontFormatException(QStringLiteral("GSUB extensions too deep"));
            subtable(reader.u16(s + 2), s + reader.u32(s + 4), depth + 1);
            return;
        }
        if (type != 1 && type != 3) return;
        // Types 1 and 3 fit in the low three bits, so one offset read under both types gets two
        // keys: offset 100 gives 801 and 803.
        const int64_t key = s << 3 | type;
        if (applied.contains(key)) return;
        applied.insert(key);
        const int format = reader.u16(s);
        const QList<int> glyphs = coverage(s + reader.u16(s + 2));
        if (type == 1 && format == 1) {
            // The sum wraps at 16 bits: glyph 65530 with delta 10 becomes 4.
            const int delta = reader.i16(s + 4);
            for (int g : glyphs)
                if (known((g + delta) & 0xffff)) add(g, {(g + delta) & 0xffff});
        } else if (type == 1 && format == 2) {
            for (int i = 0; i < glyphs.size(); ++i)
                if (const int substitute = reader.u16(s + 6 + 2 * i); known(substitute)) add(glyphs[i], {substitute});
        } else if (type == 3) {
            for (int i = 0; i < glyphs.size(); ++i) {
                const int64_t set = s + reader.u16(s + 6 + 2 * i);
                const int count = reader.u16(set);
                // Charged before the set is read, since many covered glyphs may share one large
                // set.
                charge(count);
                QList<int> alternates;
                for (int k = 0; k < count; ++k)
                    if (const int alternate = reader.u16(set + 2 + 2 * k); known(alternate)) alternates.append(alternate);
                add(glyphs[i], std::move(alternates));
            }
        }
    }
};

GsubTable::GsubTable(const FontReader& reader, int64_t table, int glyphCount, QHash<int, int64_t> substitutions)
    : _reader(reader), _table(table), _glyphCount(glyphCount), _substitutions(std::move(substitutions))
{
}

const SubstitutionMap& GsubTable::feature(const QString& tag) const
{
    if (const auto it = _features.find(tag); it != _features.end()) return it->second;
    Reading reading{_reader, _glyphCount, {}, {}, 0};
    try {
        read(reading, tag);
    } catch (const FontFormatException& e) {
        qCDebug(lcFont) << "GSUB feature" << tag << "read in part:" << e.message();
    }
    // A partial map is cached too, so a damaged feature is read once. Later insertions leave
    // returned references valid.
    return _features.emplace(tag, std::move(reading.map)).first->second;
}

void GsubTable::read(Reading& reading, const QString& tag) const
{
    const int64_t features = _table + _reader.u16(_table + 6);
    const int64_t lookups = _table + _reader.u16(_table + 8);
    QList<int> order;
    QSet<int> seen;
    const int featureCount = _reader.u16(features);
    for (int i = 0; i < featureCount; ++i) {
        const int64_t record = features + 2 + 6 * i;
        if (_reader.tag(record) != tag) continue;
        // A replacement is found by the record's index in the list and is already absolute; the
        // stored offset counts from the FeatureList.
        const int64_t feature = _substitutions.value(i, features + _reader.u16(record + 4));
        const int count = _reader.u16(feature + 2);
        reading.charge(1 + count);
        for (int k = 0; k < count; ++k) {
            const int index = _reader.u16(feature + 4 + 2 * k);
            if (!seen.contains(index)) {
                seen.insert(index);
                order.append(index);
            }
        }
    }
    // Lookups run in the order the records first name them, which decides whose substitutes
    // `add()` keeps.
    for (int index : std::as_const(order)) {
        const int64_t lookup = lookups + _reader.u16(lookups + 2 + 2 * index);
        const int type = _reader.u16(lookup);
        const int subtables = _reader.u16(lookup + 4);
        reading.charge(1 + subtables);
        for (int k = 0; k < subtables; ++k) reading.subtable(type, lookup + _reader.u16(lookup + 6 + 2 * k), 0);
    }
}

}  // namespace orin
