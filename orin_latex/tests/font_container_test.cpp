// The font container: directory, collections, cmap choice and limits, metrics, x-height, names.
#include "orin_latex/src/font/opentype_font.h"
#include "orin_latex/tests/font_test_bytes.h"

#include <gtest/gtest.h>

namespace orin {
namespace {

using test::Bytes;

QString parseError(const QByteArray& bytes)
{
    try {
        OpenTypeFont::parse(bytes);
    } catch (const FontFormatException& e) {
        return e.toString();
    }
    return {};
}

TEST(FontContainer, DirectoryAndCollections)
{
    EXPECT_EQ(parseError(QByteArray("\x00\x01\x00\x01", 4) + QByteArray(8, 0)),
              u"FontFormatException: Not an OpenType font (0x10001)");
    EXPECT_EQ(parseError(test::fixture(QStringLiteral("empty_collection.ttc"))),
              u"FontFormatException: The collection has 0 fonts; there is no font 0");
    EXPECT_EQ(parseError(QByteArray(3, 0)), u"FontFormatException: Read of 4 bytes at 0 is outside the font (3 bytes)");
    const auto first = OpenTypeFont::parse(test::fixture(QStringLiteral("collection.ttc")));
    EXPECT_EQ(first->glyphForCodePoint('a'), 1);
    EXPECT_EQ(first->glyphForCodePoint('b'), 0);
    EXPECT_EQ(first->familyName(), u"Fixture Sans");
    try {
        first->table("GSUB");
        ADD_FAILURE();
    } catch (const FontFormatException& e) {
        EXPECT_EQ(e.message(), u"Missing 'GSUB' table");
    }
}

TEST(FontContainer, CmapSubtableChoice)
{
    const auto mix = OpenTypeFont::parse(test::fixture(QStringLiteral("cmap_mix.otf")));
    EXPECT_EQ(mix->glyphForCodePoint('A'), 1);  // the (3,10,12) record maps 'A' to glyph "A"
    const auto mac = OpenTypeFont::parse(test::fixture(QStringLiteral("cmap_mac.otf")));
    EXPECT_EQ(mac->glyphForCodePoint('A'), 0);
}

QByteArray cmapFont(const QByteArray& subtable, int platform = 3, int encoding = 10)
{
    Bytes cmap;
    cmap.u16(0).u16(1).u16(platform).u16(encoding).u32(12).raw(subtable);
    return test::sfnt({{"cmap", cmap.data}});
}

TEST(FontContainer, Format12GroupsAreClampedAndStartAboveStoredCodes)
{
    Bytes t;
    t.u16(12).u16(0).u32(16 + 12 * 1002).u32(0).u32(1002);
    t.u32(0x41).u32(0x42).u32(7);  // A -> 7, B -> 8
    for (int i = 0; i < 1000; ++i) t.u32(0).u32(0xFFFFFFFF).u32(100);
    t.u32(0x30).u32(0x20).u32(5);  // end below start: skipped
    const auto font = OpenTypeFont::parse(cmapFont(t.data));
    EXPECT_EQ(font->glyphForCodePoint('A'), 7);
    EXPECT_EQ(font->glyphForCodePoint('B'), 8);
    EXPECT_EQ(font->glyphForCodePoint('C'), 100 + 'C');
    EXPECT_EQ(font->glyphForCodePoint(0x10FFFF), 100 + 0x10FFFF);
    EXPECT_EQ(font->glyphForCodePoint(0x110000), 0);
}

TEST(FontContainer, Format4NeverMapsFfffNorGlyphZero)
{
    // Segments: 0x41..0x42 delta +1 (A -> 0x42); 0xFFF0..0xFFFF delta 0x10 (0xFFF0 wraps to glyph 0).
    Bytes t;
    t.u16(4).u16(0).u16(0).u16(4).u16(0).u16(0).u16(0);
    t.u16(0x42).u16(0xFFFF).u16(0).u16(0x41).u16(0xFFF0).u16(1).u16(0x10).u16(0).u16(0);
    const auto font = OpenTypeFont::parse(cmapFont(t.data, 3, 1));
    EXPECT_EQ(font->glyphForCodePoint('A'), 0x42);
    EXPECT_EQ(font->glyphForCodePoint(0xFFF0), 0);
    EXPECT_EQ(font->glyphForCodePoint(0xFFF1), 1);
    EXPECT_EQ(font->glyphForCodePoint(0xFFFF), 0);
}

TEST(FontContainer, CmapOutsideTheFileThrowsOnLookup)
{
    Bytes t;
    t.u16(12).u16(0).u32(0).u32(0).u32(5000);
    const auto font = OpenTypeFont::parse(cmapFont(t.data));
    EXPECT_THROW(font->glyphForCodePoint('A'), FontFormatException);
    EXPECT_THROW(font->glyphForCodePoint('A'), FontFormatException);
}

TEST(FontContainer, HorizontalMetrics)
{
    Bytes head, hhea, maxp, hmtx;
    head.raw(QByteArray(18, 0)).u16(1000).raw(QByteArray(34, 0));
    hhea.raw(QByteArray(34, 0)).u16(2);
    maxp.u32(0x5000).u16(4);
    hmtx.u16(500).u16(10).u16(600).u16(-20).u16(30).u16(40);
    const auto font = OpenTypeFont::parse(
        test::sfnt({{"head", head.data}, {"hhea", hhea.data}, {"hmtx", hmtx.data}, {"maxp", maxp.data}}));
    EXPECT_EQ(font->advance(-1), 0);
    EXPECT_EQ(font->advance(4), 0);
    EXPECT_EQ(font->advance(1), 600);
    EXPECT_EQ(font->advance(3), 600);
    EXPECT_EQ(font->leftSideBearing(1), -20);
    EXPECT_EQ(font->leftSideBearing(3), 40);
    EXPECT_EQ(font->unitsPerEm(), 1000);
    EXPECT_TRUE(font->outline(1).commands().isEmpty());
}

TEST(FontContainer, XHeightWithoutOs2ComesFromTheInkOfX)
{
    const auto font = OpenTypeFont::parse(test::fixture(QStringLiteral("fixture_sans.otf")));
    EXPECT_EQ(font->xHeight(), 432);
    EXPECT_EQ(font->outline(1).bounds(), (GlyphBounds{50, 0, 450, 432}));
    const auto noX = OpenTypeFont::parse(test::fixture(QStringLiteral("cmap_mac.otf")));
    EXPECT_EQ(noX->xHeight(), 0);  // OS/2 sxHeight 0, no 'x'
}

}  // namespace
}  // namespace orin
