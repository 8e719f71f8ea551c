// GSUB features on synthetic tables: lookup order, coverage forms, wrapping deltas, damaged
// tables, extension loops, and the feature variation records.
#include "orin_latex/src/font/feature_variations.h"
#include "orin_latex/src/font/gsub_table.h"
#include "orin_latex/tests/font_test_bytes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orin {
namespace {

using test::Bytes;

// A structure with its children after it; `offsets[i]` becomes the offset of child i from
// the structure's start, written as a u16 where the header holds 0xFFFF placeholders.
QByteArray withChildren(Bytes header, const QList<QByteArray>& children, int width = 2)
{
    QByteArray out = header.data;
    qsizetype at = out.size();
    qsizetype slot = 0;
    for (const QByteArray& child : children) {
        slot = out.indexOf(QByteArray(width, char(0xFF)), slot);
        Bytes offset;
        if (width == 2) offset.u16(int(at));
        else offset.u32(at);
        out.replace(slot, width, offset.data);
        slot += width;
        out += child;
        at += child.size();
    }
    return out;
}

constexpr int kChild = 0xFFFF;

QByteArray coverage1(const QList<int>& glyphs)
{
    Bytes b;
    b.u16(1).u16(int(glyphs.size()));
    for (int g : glyphs) b.u16(g);
    return b.data;
}

QByteArray coverage2(const QList<std::pair<int, int>>& ranges)
{
    Bytes b;
    b.u16(2).u16(int(ranges.size()));
    for (const auto& [first, last] : ranges) b.u16(first).u16(last).u16(0);
    return b.data;
}

QByteArray lookup(int type, const QList<QByteArray>& subtables)
{
    Bytes b;
    b.u16(type).u16(0).u16(int(subtables.size()));
    for (qsizetype i = 0; i < subtables.size(); ++i) b.u16(kChild);
    return withChildren(b, subtables);
}

QByteArray single1(const QByteArray& coverage, int delta)
{
    Bytes b;
    b.u16(1).u16(kChild).u16(delta);
    return withChildren(b, {coverage});
}

QByteArray single2(const QByteArray& coverage, const QList<int>& substitutes)
{
    Bytes b;
    b.u16(2).u16(kChild).u16(int(substitutes.size()));
    for (int s : substitutes) b.u16(s);
    return withChildren(b, {coverage});
}

// Alternate sets come last, so a cut through the table's end lands in them.
QByteArray alternates(const QByteArray& coverage, const QList<QList<int>>& sets)
{
    Bytes b;
    b.u16(1).u16(kChild).u16(int(sets.size()));
    for (qsizetype i = 0; i < sets.size(); ++i) b.u16(kChild);
    QList<QByteArray> children{coverage};
    for (const QList<int>& set : sets) {
        Bytes s;
        s.u16(int(set.size()));
        for (int g : set) s.u16(g);
        children << s.data;
    }
    return withChildren(b, children);
}

QByteArray gsub(const QList<std::pair<const char*, QList<int>>>& features, const QList<QByteArray>& lookups)
{
    Bytes featureList;
    featureList.u16(int(features.size()));
    QList<QByteArray> featureTables;
    for (const auto& [tag, indices] : features) {
        featureList.tag(tag).u16(kChild);
        Bytes f;
        f.u16(0).u16(int(indices.size()));
        for (int i : indices) f.u16(i);
        featureTables << f.data;
    }
    Bytes lookupList;
    lookupList.u16(int(lookups.size()));
    for (qsizetype i = 0; i < lookups.size(); ++i) lookupList.u16(kChild);
    Bytes header;
    header.u16(1).u16(0).u16(0).u16(kChild).u16(kChild);
    return withChildren(header, {withChildren(featureList, featureTables), withChildren(lookupList, lookups)});
}

TEST(FontGsub, FeatureLookupsAndSubtables)
{
    const QByteArray loop = [] {
        Bytes e;
        e.u16(1).u16(7).u32(0);  // an extension naming itself
        return e.data;
    }();
    const QByteArray table = gsub(
        {{"ssty", {2, 0, 3}}, {"smcp", {1}}, {"ssty", {0, 2}}, {"cut ", {4}}},
        {
            // 0: coverage 10..11, a reversed range, then 12: indices 0, 1, 2.
            lookup(1, {single2(coverage2({{10, 11}, {30, 20}, {12, 12}}), {50, 51, 52})}),
            lookup(7, {loop}),
            // 2: mentioned first, so its entry for 11 wins over lookup 0's.
            lookup(3, {alternates(coverage1({11}), {{100, 101}})}),
            lookup(1, {single1(coverage1({65530, 13}), 10)}),
            lookup(3, {alternates(coverage1({7, 8}), {{70}, {80, 81}})}),
        });
    const FontReader reader(table.chopped(2));  // the last alternate of glyph 8 is cut off
    const GsubTable gsubTable(reader, 0, 65536);

    const SubstitutionMap& ssty = gsubTable.feature(QStringLiteral("ssty"));
    EXPECT_EQ(ssty, (SubstitutionMap{{11, {100, 101}}, {10, {50}}, {12, {52}}, {65530, {4}}, {13, {23}}}));
    EXPECT_EQ(&ssty, &gsubTable.feature(QStringLiteral("ssty")));
    EXPECT_TRUE(gsubTable.feature(QStringLiteral("smcp")).isEmpty());
    EXPECT_EQ(gsubTable.feature(QStringLiteral("cut ")), (SubstitutionMap{{7, {70}}}));
    EXPECT_TRUE(gsubTable.feature(QStringLiteral("none")).isEmpty());
}

// Substitutes outside the font's glyphs are dropped: a single substitution loses its entry, an
// alternate set the alternates past the glyph count (a set left empty gives no entry).
TEST(FontGsub, SubstitutesOutsideTheFontAreDropped)
{
    const QByteArray table = gsub({{"ssty", {0, 1, 2}}},
                                  {
                                      lookup(1, {single1(coverage1({5, 6}), 96)}),
                                      lookup(1, {single2(coverage1({7, 8}), {99, 100})}),
                                      lookup(3, {alternates(coverage1({9, 10}), {{4, 200, 5}, {300}})}),
                                  });
    const FontReader reader(table);
    const GsubTable gsubTable(reader, 0, 100);
    EXPECT_EQ(gsubTable.feature(QStringLiteral("ssty")), (SubstitutionMap{{7, {99}}, {9, {4, 5}}}));
}

// A coverage of every glyph id whose alternate sets hold 0xFFFF glyphs each: the reading stops
// at its work bound with the entries read so far, all inside the font.
TEST(FontGsub, WorkCountsEveryAlternate)
{
    constexpr int kOffsets = 100;
    Bytes subtable;
    const int coverageAt = 6 + 2 * kOffsets, setAt = coverageAt + 10;
    subtable.u16(1).u16(coverageAt).u16(0xFFFF);
    for (int i = 0; i < kOffsets; ++i) subtable.u16(setAt);  // the rest of the 65,536 are never reached
    subtable.u16(2).u16(1).u16(0).u16(0xFFFF).u16(0);
    subtable.u16(0xFFFF);
    for (int g = 0; g < 0xFFFF; ++g) subtable.u16(g);
    const QByteArray table = gsub({{"ssty", {0}}}, {lookup(3, {subtable.data})});
    const FontReader reader(table);
    const GsubTable gsubTable(reader, 0, 4282);
    const SubstitutionMap& ssty = gsubTable.feature(QStringLiteral("ssty"));
    // 65,536 coverage entries, then 65,535 alternates a set: the 64th set passes the bound.
    ASSERT_EQ(ssty.size(), 63);
    for (auto it = ssty.cbegin(); it != ssty.cend(); ++it) {
        EXPECT_LT(it.key(), 63);
        EXPECT_EQ(it.value().size(), 4282);
        EXPECT_EQ(it.value().last(), 4281);
    }
}

// GSUB 1.1 header followed by a FeatureVariations table of the given records (condition set,
// substitution), each a byte blob or empty for offset 0.
QByteArray withVariations(const QList<std::pair<QByteArray, QByteArray>>& records)
{
    Bytes variations;
    variations.u16(1).u16(0).u32(records.size());
    QByteArray tail;
    const qsizetype base = 8 + 8 * records.size();
    for (const auto& [set, substitution] : records) {
        variations.u32(set.isEmpty() ? 0 : base + tail.size());
        tail += set;
        variations.u32(substitution.isEmpty() ? 0 : base + tail.size());
        tail += substitution;
    }
    Bytes header;
    header.u16(1).u16(1).u16(0).u16(0).u16(0).u32(14);
    return header.data + variations.data + tail;
}

QByteArray substitution(int featureIndex)
{
    Bytes b;
    b.u16(1).u16(0).u16(1).u16(featureIndex).u32(10);
    return b.data + QByteArray(4, 0);
}

QByteArray axisRange(double min, double max)
{
    Bytes set;
    set.u16(1).u32(6).u16(1).u16(0).u16(int(std::lround(min * 16384))).u16(int(std::lround(max * 16384)));
    return set.data;
}

// A condition set of `depth` nested negations around an axis range that fails at the default.
QByteArray negations(int depth)
{
    QByteArray inner = axisRange(0.5, 1).mid(6);
    for (int i = 0; i < depth; ++i) {
        Bytes b;
        b.u16(5).u24(5);
        inner = b.data + inner;
    }
    Bytes set;
    set.u16(1).u32(6);
    return set.data + inner;
}

TEST(FontGsub, FeatureVariationRecords)
{
    struct Case {
        const char* name;
        QByteArray table;
        QList<double> coordinates;
        QList<int> features;
    };
    const QList<Case> cases{
        {"no condition set always applies", withVariations({{{}, substitution(3)}}), {}, {3}},
        {"an empty substitution stops the search", withVariations({{{}, {}}, {{}, substitution(3)}}), {}, {}},
        {"first record that holds", withVariations({{axisRange(0.5, 1), substitution(1)}, {axisRange(-1, 1), substitution(2)}}),
         {}, {2}},
        {"instance coordinates", withVariations({{axisRange(0.5, 1), substitution(1)}}), {0.75}, {1}},
        {"a NaN coordinate fails", withVariations({{axisRange(-1, 1), substitution(1)}}), {std::nan("")}, {}},
        {"16 nested conditions are evaluated", withVariations({{negations(16), substitution(1)}}), {}, {}},
        {"a condition deeper than 16 is false", withVariations({{negations(17), substitution(1)}}), {}, {1}},
        {"damage gives no substitution", withVariations({{axisRange(-1, 1), substitution(1)}}).chopped(6), {}, {}},
    };
    for (const Case& c : cases) {
        const FontReader reader(c.table);
        EXPECT_EQ(featureVariationSubstitutions(reader, 0, c.coordinates).keys(), c.features) << c.name;
    }
}

}  // namespace
}  // namespace orin
