// Variation pieces: axis normalisation and avar, item variation stores and index maps, packed
// gvar points and deltas with inference, MATH device deltas, and instances of synthetic HVAR
// and math fonts.
#include "orin_latex/src/font/glyph_variations.h"
#include "orin_latex/src/font/item_variation_store.h"
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/font/opentype_font.h"
#include "orin_latex/tests/font_test_bytes.h"

#include <gtest/gtest.h>

namespace orin {
namespace {

using test::Bytes;

// Converts to 2.14 fixed point, where 1.0 is 16384. A negative result such as -16384 is written by
// u16 as its two's complement, 0xC000.
int f2(double v)
{
    return int(std::lround(v * 16384));
}

TEST(FontVariations, AxisNormalisation)
{
    const FontAxis weight{QStringLiteral("wght"), 100, 400, 900};
    // Each side of the default is scaled by its own length: 650 is 250 / 500 = 0.5, or 8192, while
    // 250 is -150 / 300 = -0.5. Values beyond the ends, such as 5000, are clamped first.
    EXPECT_EQ(FontVariationAxes::defaultNormal(weight, 650), 8192);
    EXPECT_EQ(FontVariationAxes::defaultNormal(weight, 5000), 16384);
    EXPECT_EQ(FontVariationAxes::defaultNormal(weight, 250), -8192);
    EXPECT_EQ(FontVariationAxes::defaultNormal(weight, std::nullopt), 0);
    // With the minimum equal to the default, the lower side has no length. The value 5 is clamped
    // to 10 and gives 0, with no division by zero.
    EXPECT_EQ(FontVariationAxes::defaultNormal({QStringLiteral("opsz"), 10, 10, 20}, 5), 0);
    EXPECT_EQ(weight.toString(), QStringLiteral("FontAxis(wght, 100.0\u2026400.0\u2026900.0)"));

    const QList<std::pair<int, int>> identity{{-16384, -16384}, {0, 0}, {16384, 16384}};
    const QList<std::pair<int, int>> warped{{-16384, -16384}, {0, 0}, {8192, 13107}, {16384, 16384}};
    for (const int n : {-16384, -5000, 0, 4096, 16384}) EXPECT_EQ(FontVariationAxes::mapSegments(identity, n), n);
    EXPECT_EQ(FontVariationAxes::mapSegments(warped, 4096), 6554);  // 6553.5 rounds away from zero
    EXPECT_EQ(FontVariationAxes::mapSegments(warped, 8192), 13107);
    // 12288 is halfway between 8192 and 16384, so the result is halfway between 13107 and 16384:
    // 14745.5, rounded to 14746.
    EXPECT_EQ(FontVariationAxes::mapSegments(warped, 12288), 14746);
    // A single pair acts as a shift: 0 maps to 100, so 50 maps to 150.
    EXPECT_EQ(FontVariationAxes::mapSegments({{0, 100}}, 50), 150);
    // When two pairs share the same source coordinate, the first one wins.
    EXPECT_EQ(FontVariationAxes::mapSegments({{-16384, -16384}, {0, 5}, {0, 9}, {16384, 16384}}, 0), 5);
}

TEST(FontVariations, RegionFactors)
{
    struct Case {
        double start, peak, end, c, factor;
    };
    // A peak of 0 leaves the axis out of the product with factor 1. Otherwise the factor rises
    // from start to peak and falls to end: 0.75 in 0..0.5..1 gives 0.25 / 0.5 = 0.5. A range
    // straddling 0 with a nonzero peak gives 1 at 0.3, where interpolation would give 0.8, yet
    // still 0 at coordinate 0.
    for (const Case& k : QList<Case>{{0, 0, 0, 0.7, 1},   {0, 1, 1, 1, 1},       {0, 1, 1, 0, 0},
                                     {0, 0.5, 1, 0.25, 0.5}, {0, 0.5, 1, 0.75, 0.5}, {0, 0.5, 1, 1, 0},
                                     {-0.5, 0.5, 1, 0.3, 1}, {-0.5, 0.5, 1, 0, 0},  {0, 0.5, 0.5, -0.25, 0},
                                     {1, 0.5, 1, 0.5, 1}})
        EXPECT_DOUBLE_EQ(regionAxisFactor(k.start, k.peak, k.end, k.c), k.factor)
            << k.start << " " << k.peak << " " << k.end << " at " << k.c;
}

// A store of one axis and one region (peak 1), with one ItemVariationData of the given
// word count field and rows.
QByteArray store(int wordCount, int columns, const QByteArray& rows, int items)
{
    Bytes b;
    // The offsets are fixed by the layout: this header takes 12 bytes and the region list 10, so
    // the item data starts at 22.
    b.u16(1).u32(12).u16(1).u32(22);
    b.u16(1).u16(1).u16(0).u16(f2(1)).u16(f2(1));  // region list at 12: one region
    b.u16(items).u16(wordCount).u16(columns);
    // Every column names region 0, so all columns of a row share one scalar and the expected delta
    // is that scalar times the row's sum.
    for (int k = 0; k < columns; ++k) b.u16(0);
    return b.data + rows;
}

TEST(FontVariations, ItemVariationStore)
{
    Bytes longRow;
    longRow.u32(100000).u16(-2).u16(3);
    // The high bit of 0x8001 doubles the widths: the one word column takes 32 bits and the other
    // two 16 bits each, matching the row above.
    const FontReader longWords(store(0x8001, 3, longRow.data, 1));
    EXPECT_DOUBLE_EQ(ItemVariationStore(longWords, 0, {0.5}).delta(0), 0.5 * (100000 - 2 + 3));
    EXPECT_EQ(ItemVariationStore(longWords, 0, {0.5}).regionScalars(0), (QList<double>{0.5, 0.5, 0.5}));
    // No coordinates means the default location, where a region peaking at 1 contributes nothing.
    EXPECT_EQ(ItemVariationStore(longWords, 0, {}).regionScalars(0), (QList<double>{0, 0, 0}));

    Bytes shortRows;
    shortRows.u16(300).u8(-7).u16(1).u8(1);
    // Without the high bit, the single word column is 16 bits and the other 8, so the rows sum to
    // 300 - 7 = 293 and 1 + 1 = 2.
    const FontReader narrow(store(1, 2, shortRows.data, 2));
    const ItemVariationStore s(narrow, 0, {1});
    EXPECT_DOUBLE_EQ(s.delta(0), 293);
    EXPECT_DOUBLE_EQ(s.delta(1), 2);
    EXPECT_EQ(s.delta(2), 0);            // inner past the item count
    EXPECT_EQ(s.delta(0x10000), 0);      // outer past the data count
    EXPECT_EQ(s.delta(0xFFFFFFFF), 0);
    EXPECT_EQ(s.regionCount(0), 2);
    EXPECT_EQ(s.regionCount(1), 0);
    EXPECT_EQ(ItemVariationStore(narrow, 0, {}).delta(0), 0);

    Bytes map;
    map.u8(0).u8(0x10 | 3).u16(2).u16(0x0012).u16(0x0035);  // 2-byte entries, 4 inner bits
    // A delta-set index holds the outer index in its high 16 bits and the inner one in its low 16.
    // Entry 0x0012 with 4 inner bits splits into outer 1 and inner 2.
    EXPECT_EQ(deltaSetIndex(FontReader(map.data), 0, 0), 0x10002u);
    // Index 9 is past the two entries, so the last one, 0x0035, is used: outer 3, inner 5.
    EXPECT_EQ(deltaSetIndex(FontReader(map.data), 0, 9), 0x30005u);
    Bytes empty;
    // Format 1 has a 32-bit entry count. With no entries there is no last one to fall back on, so
    // the answer is the no-variation index.
    empty.u8(1).u8(0).u32(0);
    EXPECT_EQ(deltaSetIndex(FontReader(empty.data), 0, 0), ItemVariationStore::kNoVariation);
}

TEST(FontVariations, PackedPointsAndDeltas)
{
    Bytes points;
    // The high bit of 0x81 marks a two-byte count: 0x102 = 258 points. The next byte, 0x7F, opens
    // a run of 128 one-byte steps, and 0xFF further down a run of 128 two-byte steps.
    points.u8(0x81).u8(0x02).u8(0x7F);
    for (int i = 0; i < 128; ++i) points.u8(1);
    points.u8(0xFF);
    for (int i = 0; i < 128; ++i) points.u16(2);
    // This run announces three steps but only two points remain. Numbers accumulate across runs:
    // 128, then 128 + 256 = 384, then 384 + 5 + 5 = 394.
    points.u8(0x02).u8(5).u8(5).u8(0xEE);
    FontReader reader(points.data);
    int64_t p = 0;
    const std::optional<QList<int>> list = GlyphVariations::readPoints(reader, p);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 258);
    EXPECT_EQ(list->at(127), 128);
    EXPECT_EQ(list->at(255), 384);
    EXPECT_EQ(list->last(), 394);
    EXPECT_EQ(reader.u8(p), 0xEE);  // the count ends the field inside its last run
    int64_t all = 0;
    // A count of zero stands for all points of the glyph, so the result is no list, as opposed to
    // an empty one.
    EXPECT_FALSE(GlyphVariations::readPoints(FontReader(QByteArray(1, 0)), all));

    Bytes deltas;
    // The top two bits of a control byte choose the width and the low six hold the run length less
    // one: 0x83 is four zeros with no data, 0xC0 one 32-bit value, 0x41 two 16-bit values and 0x01
    // two bytes, nine deltas in all.
    deltas.u8(0x83).u8(0xC0).u32(-70000).u8(0x41).u16(300).u16(-300).u8(0x01).u8(-3).u8(4);
    const FontReader d(deltas.data);
    p = 0;
    EXPECT_EQ(GlyphVariations::readDeltas(d, p, 9), (QList<double>{0, 0, 0, 0, -70000, 300, -300, -3, 4}));
    EXPECT_EQ(p, deltas.size());
}

TEST(FontVariations, InferredDeltas)
{
    struct Case {
        const char* name;
        QList<double> deltas;
        QList<bool> touched;
        QList<double> original;
        QList<double> inferred;
    };
    // An untouched point between two touched ones is interpolated by its original coordinate: 5
    // lies midway from 0 to 10, so its delta is midway from 10 to 20. If the touched points share
    // a coordinate but disagree on the delta, the untouched one gets 0.
    const QList<Case> cases{
        {"one touched point moves the contour", {0, 7, 0}, {false, true, false}, {0, 10, 20}, {7, 7, 7}},
        {"between two touched points", {10, 0, 20}, {true, false, true}, {0, 5, 10}, {10, 15, 20}},
        {"equal coordinates, different deltas", {10, 0, 20}, {true, false, true}, {5, 7, 5}, {10, 0, 20}},
        {"outside takes the nearer end", {10, 0, 20, 0}, {true, false, true, false}, {0, -5, 10, 30},
         {10, 10, 20, 20}},
        {"no touched point", {0, 0}, {false, false}, {1, 2}, {0, 0}},
    };
    for (const Case& c : cases) {
        QList<double> deltas = c.deltas;
        // The deltas are rewritten in place, hence the copy above. The last argument lists the
        // final point of each contour; here one contour covers all points.
        GlyphVariations::infer(deltas, c.touched, c.original, {int(c.deltas.size()) - 1});
        EXPECT_EQ(deltas, c.inferred) << c.name;
    }
}

// fvar of one axis wght 100..400..900 with one named instance (name id 256), HVAR with one
// region at peak 1 and the given advance deltas per glyph (delta-set index = glyph).
QByteArray hvarFont(const QList<int>& deltas, const QByteArray& avar = {},
                    const QList<std::pair<const char*, QByteArray>>& extra = {})
{
    Bytes head, hhea, maxp, hmtx, fvar, hvar, name;
    head.raw(QByteArray(18, 0)).u16(1000).raw(QByteArray(34, 0));
    hhea.raw(QByteArray(34, 0)).u16(int(deltas.size()));
    maxp.u32(0x5000).u16(int(deltas.size()));
    for (qsizetype i = 0; i < deltas.size(); ++i) hmtx.u16(500).u16(0);
    // The axis record starts after this 16-byte header and is 20 bytes long; an instance record
    // takes 8. Axis values are 16.16 fixed point, hence the shifts by 16.
    fvar.u16(1).u16(0).u16(16).u16(2).u16(1).u16(20).u16(1).u16(8);
    fvar.tag("wght").u32(100 << 16).u32(400 << 16).u32(900 << 16).u16(0).u16(0);
    fvar.u16(256).u16(0).u32(700 << 16);
    Bytes rows;
    for (int d : deltas) rows.u16(d);
    // The advance map offset is 0, so the glyph number itself selects the row, in outer data 0.
    hvar.u16(1).u16(0).u32(12).u32(0).raw(store(1, 1, rows.data, int(deltas.size())));
    // The length 8 has to be explicit: the UTF-16 text begins with a zero byte, at which a plain C
    // string would end.
    name.u16(0).u16(1).u16(18).u16(3).u16(1).u16(0x409).u16(256).u16(8).u16(0).raw(QByteArray("\0B\0o\0l\0d", 8));
    QList<std::pair<const char*, QByteArray>> tables{{"HVAR", hvar.data}, {"fvar", fvar.data}, {"head", head.data},
                                                    {"hhea", hhea.data}, {"hmtx", hmtx.data}, {"maxp", maxp.data},
                                                    {"name", name.data}};
    if (!avar.isEmpty()) tables.prepend({"avar", avar});
    tables = extra + tables;
    return test::sfnt(tables);
}

TEST(FontVariations, InstancesAndVariedAdvances)
{
    // At wght 650 the region scalar is 0.5.
    const auto root = OpenTypeFont::parse(hvarFont({1, -1, -1200}));
    ASSERT_TRUE(root->axes());
    EXPECT_EQ(root->axes()->instances(), (QList<NamedInstance>{{QStringLiteral("Bold"), {{QStringLiteral("wght"), 700}}}}));
    EXPECT_EQ(root->axes()->instances()[0].toString(), u"NamedInstance(Bold, {wght: 700.0})");
    const OpenTypeFont& half = root->instance({{QStringLiteral("wght"), 650}});
    EXPECT_EQ(half.coordinates(), QList<double>{0.5});
    // The delta is rounded away from zero before it is added: 0.5 becomes 1 and -0.5 becomes -1,
    // giving 501 and 499. Glyph 2 would reach 500 - 600 = -100 and is held at 0.
    EXPECT_EQ(half.advance(0), 501);
    EXPECT_EQ(half.advance(1), 499);
    EXPECT_EQ(half.advance(2), 0);
    EXPECT_EQ(root->advance(0), 500);
    // Instances are shared: equal coordinates give the same object, whether asked of the root or
    // of another instance. The default location, or an axis the font lacks, leads back to the
    // root.
    EXPECT_EQ(&half, &root->instance({{QStringLiteral("wght"), 650}}));
    EXPECT_EQ(&half, &half.instance({{QStringLiteral("wght"), 650}}));
    EXPECT_EQ(&half.instance({{QStringLiteral("wght"), 400}}), root.get());
    EXPECT_EQ(&root->instance({{QStringLiteral("wdth"), 50}}), root.get());
    EXPECT_EQ(half.parent(), root.get());

    const auto plain = OpenTypeFont::parse(test::fixture(QStringLiteral("fixture_sans.otf")));
    // A font without axes is its own instance at any coordinates.
    EXPECT_EQ(&plain->instance({{QStringLiteral("wght"), 900}}), plain.get());
}

// A damaged fvar is read once: the look-ups after the first failure throw again without
// reading, which the bytes repaired in between show.
TEST(FontVariations, AFailedAxesReadIsRemembered)
{
    const QByteArray made = hvarFont({1, -1, -1200});
    std::vector<char> buffer(made.begin(), made.end());
    const QByteArray bytes = QByteArray::fromRawData(buffer.data(), qsizetype(buffer.size()));
    const auto font = OpenTypeFont::parse(bytes);
    const int64_t axesOffset = font->table("fvar") + 4;
    // This is the high byte of the axes offset, which becomes 0x7f10 and points past the small
    // file. The offset was 16, so writing 0 here later restores it exactly.
    buffer[axesOffset] = 0x7f;
    EXPECT_THROW((void)font->axes(), FontFormatException);
    buffer[axesOffset] = 0;
    EXPECT_THROW((void)font->instance({{QStringLiteral("wght"), 650}}), FontFormatException) << "read again";
    EXPECT_EQ(OpenTypeFont::parse(bytes)->instance({{QStringLiteral("wght"), 650}}).coordinates(), QList<double>{0.5});
}

TEST(FontVariations, AvarVersion2AddsFlooredDeltas)
{
    // avar 2: an identity segment map, no axis index map, and a store whose delta at the
    // first-step coordinate 0.5 is 0.5 × 3 = 1.5 units: floor(1.5 + 0.5) = 2.
    Bytes avar;
    avar.u16(2).u16(0).u16(0).u16(1);
    avar.u16(3).u16(f2(-1)).u16(f2(-1)).u16(0).u16(0).u16(f2(1)).u16(f2(1));
    // The two 32-bit offsets written next take 8 bytes, so the store begins that far beyond the
    // current end.
    const qsizetype storeAt = avar.size() + 8;
    avar.u32(0).u32(storeAt);
    Bytes row;
    row.u16(3);
    avar.raw(store(1, 1, row.data, 1));
    const auto font = OpenTypeFont::parse(hvarFont({0}, avar.data));
    EXPECT_EQ(font->axes()->normalize({{QStringLiteral("wght"), 650}}), QList<double>{(8192 + 2) / 16384.0});
    // At the default location the region scalar is 0, so the store moves nothing.
    EXPECT_EQ(font->axes()->normalize({}), QList<double>{0});
}

// MATH with axisHeight 250 whose device table names delta set 0, and mathLeading 100 with a
// hinting device table, which adds nothing.
QByteArray mathWithDevices()
{
    Bytes math;
    math.u32(0x00010000).u16(10).u16(0).u16(0);
    Bytes constants;
    constants.u16(70).u16(50).u16(0).u16(0);
    // The 8 bytes above, 51 records of 4 bytes and the closing u16 add up to 214, where the first
    // device table starts; it takes 6 bytes, so the second is at 220. Changing the record count
    // moves both offsets.
    for (int k = 0; k <= 50; ++k) {
        if (k == 0) constants.u16(100).u16(214);       // mathLeading
        else if (k == 1) constants.u16(250).u16(220);  // axisHeight
        else constants.u16(0).u16(0);
    }
    constants.u16(0);
    constants.u16(1).u16(1).u16(2);       // at 214: a hinting device table
    constants.u16(0).u16(0).u16(0x8000);  // at 220: variation index 0
    return math.data + constants.data;
}

TEST(FontVariations, MathDeviceDeltas)
{
    Bytes row;
    row.u16(3);  // 3 units at peak 1
    const QByteArray math = mathWithDevices();
    // The store follows the MATH bytes in the same buffer, so its offset is math.size().
    const FontReader reader(math + store(1, 1, row.data, 1));
    const ItemVariationStore half(reader, math.size(), {0.5});
    const MathTable varied = MathTable::parse(reader, 0, &half);
    EXPECT_EQ(varied.constants()[QStringLiteral("axisHeight")], 252);  // 250 + round(1.5)
    EXPECT_EQ(varied.constants()[QStringLiteral("mathLeading")], 100);
    // Without a store the device table is ignored and the plain value stands.
    EXPECT_EQ(MathTable::parse(reader, 0).constants()[QStringLiteral("axisHeight")], 250);
}

TEST(FontVariations, MathFontInstances)
{
    Bytes gdef, row;
    row.u16(3);
    // A version 1.3 GDEF header is 18 bytes, with the store offset as its last field, so the store
    // follows directly.
    gdef.u16(1).u16(3).u16(0).u16(0).u16(0).u16(0).u16(0).u32(18).raw(store(1, 1, row.data, 1));
    const QByteArray bytes = hvarFont({0}, {}, {{"GDEF", gdef.data}, {"MATH", mathWithDevices()}});
    const std::unique_ptr<MathFont> root = MathFont::fromBytes(bytes);
    const UserCoordinates half{{QStringLiteral("wght"), 650}};
    const MathFont& instance = root->instance(half);
    EXPECT_DOUBLE_EQ(root->constant(QStringLiteral("axisHeight")), 0.25);
    EXPECT_DOUBLE_EQ(instance.constant(QStringLiteral("axisHeight")), 0.252);
    EXPECT_EQ(&instance, &root->instance(half));
    EXPECT_EQ(&instance.instance({{QStringLiteral("wght"), 400}}), root.get());
    EXPECT_EQ(instance.parent(), root.get());
    // Each instance has its own MATH table, since the deltas are already added into its constants.
    EXPECT_NE(&instance.table(), &root->table());

    const std::unique_ptr<MathFont> direct = MathFont::fromBytes(bytes, half);
    EXPECT_DOUBLE_EQ(direct->constant(QStringLiteral("axisHeight")), 0.252);
    // Asking for an instance straight from the bytes still creates the root font, reachable as the
    // parent. Default coordinates give the root itself, which has none.
    EXPECT_TRUE(direct->parent());
    EXPECT_FALSE(MathFont::fromBytes(bytes, {{QStringLiteral("wght"), 400}})->parent());
}

}  // namespace
}  // namespace orin
