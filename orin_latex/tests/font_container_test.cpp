// The font container: directory, collections, cmap choice and limits, metrics, x-height, names.
#include "orin_latex/src/font/data/embedded_math_fonts.h"
#include "orin_latex/src/font/opentype_font.h"
#include "orin_latex/tests/font_test_bytes.h"

#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QTemporaryFile>

#include <functional>

namespace orin {
namespace {

using test::Bytes;

// Returns the whole toString() form, with the exception's class name in front, where other tests
// compare only message(). An empty string means that the bytes parsed.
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
    // The tag differs from the TrueType version 0x00010000 only in its last bit, so a loose
    // comparison of the tag would let it through.
    EXPECT_EQ(parseError(QByteArray("\x00\x01\x00\x01", 4) + QByteArray(8, 0)),
              u"FontFormatException: Not an OpenType font (0x10001)");
    EXPECT_EQ(parseError(test::fixture(QStringLiteral("empty_collection.ttc"))),
              u"FontFormatException: The collection has 0 fonts; there is no font 0");
    EXPECT_EQ(parseError(QByteArray(3, 0)), u"FontFormatException: Read of 4 bytes at 0 is outside the font (3 bytes)");
    const auto first = OpenTypeFont::parse(test::fixture(QStringLiteral("collection.ttc")));
    EXPECT_EQ(first->glyphForCodePoint('a'), 1);
    // A character without a mapping gives glyph 0 and does not throw.
    EXPECT_EQ(first->glyphForCodePoint('b'), 0);
    EXPECT_EQ(first->familyName(), u"Fixture Sans");
    try {
        // table() returns an offset, so a missing table has to be reported by throwing: no offset
        // could stand for it.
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
    // The cmap header takes 4 bytes and its single record 8, so the subtable starts at 12. The
    // font has no other table, which works because the lookup needs none.
    Bytes cmap;
    cmap.u16(0).u16(1).u16(platform).u16(encoding).u32(12).raw(subtable);
    return test::sfnt({{"cmap", cmap.data}});
}

TEST(FontContainer, Format12GroupsAreClampedAndStartAboveStoredCodes)
{
    Bytes t;
    // The length counts a 16-byte header and 12 bytes for each of the 1002 groups: one for A and
    // B, a thousand full-range ones and one reversed.
    t.u16(12).u16(0).u32(16 + 12 * 1002).u32(0).u32(1002);
    t.u32(0x41).u32(0x42).u32(7);  // A -> 7, B -> 8
    // Each group claims the full 32-bit range. Even cut at U+10FFFF, walking all of them would
    // touch 1000 * 1,114,112 codes, over a billion, so a group must skip what earlier ones have
    // stored.
    for (int i = 0; i < 1000; ++i) t.u32(0).u32(0xFFFFFFFF).u32(100);
    t.u32(0x30).u32(0x20).u32(5);  // end below start: skipped
    const auto font = OpenTypeFont::parse(cmapFont(t.data));
    // The first group to map a code wins: A stays 7, although the later groups would make it 165.
    EXPECT_EQ(font->glyphForCodePoint('A'), 7);
    EXPECT_EQ(font->glyphForCodePoint('B'), 8);
    EXPECT_EQ(font->glyphForCodePoint('C'), 100 + 'C');
    // The codes lie at the edges of the BMP, of the mathematical alphanumerics (U+1D400 to
    // U+1D7FF) and of Unicode. The last gives glyph 1114211, so glyph numbers from this format
    // must not be cut to 16 bits.
    for (const uint32_t c : {0xFFFFu, 0x10000u, 0x1D3FFu, 0x1D400u, 0x1D7FFu, 0x1D800u, 0x10FFFFu})
        EXPECT_EQ(font->glyphForCodePoint(c), int(100 + c)) << c;
    EXPECT_EQ(font->glyphForCodePoint(0x110000), 0);
}

TEST(FontContainer, Format4NeverMapsFfffNorGlyphZero)
{
    // Segments: 0x41..0x42 delta +1 (A -> 0x42); 0xFFF0..0xFFFF delta 0x10 (0xFFF0 wraps to glyph 0).
    Bytes t;
    // The 4 is twice the segment count, so there are two segments. The length and the three search
    // fields are 0, and the lookup must work without them.
    t.u16(4).u16(0).u16(0).u16(4).u16(0).u16(0).u16(0);
    // The arrays follow in order: end codes, a padding word, start codes, deltas and range
    // offsets. A range offset of 0 means that the glyph is the code plus the delta, modulo 65536.
    t.u16(0x42).u16(0xFFFF).u16(0).u16(0x41).u16(0xFFF0).u16(1).u16(0x10).u16(0).u16(0);
    const auto font = OpenTypeFont::parse(cmapFont(t.data, 3, 1));
    EXPECT_EQ(font->glyphForCodePoint('A'), 0x42);
    EXPECT_EQ(font->glyphForCodePoint(0xFFF0), 0);
    EXPECT_EQ(font->glyphForCodePoint(0xFFF1), 1);
    // The delta alone would give glyph 15 here; U+FFFF is left out whatever its segment says.
    EXPECT_EQ(font->glyphForCodePoint(0xFFFF), 0);
}

TEST(FontContainer, CmapOutsideTheFileThrowsOnLookup)
{
    Bytes t;
    // The subtable promises 5000 groups and ends after its header. Parsing still succeeds, because
    // the groups are read only on lookup.
    t.u16(12).u16(0).u32(0).u32(0).u32(5000);
    const auto font = OpenTypeFont::parse(cmapFont(t.data));
    EXPECT_THROW(font->glyphForCodePoint('A'), FontFormatException);
    // The second lookup must throw like the first: a failed read must not leave behind an empty
    // map that answers 0.
    EXPECT_THROW(font->glyphForCodePoint('A'), FontFormatException);
}

TEST(FontContainer, HorizontalMetrics)
{
    Bytes head, hhea, maxp, hmtx;
    // unitsPerEm sits at byte 18 of head, and the count of long metrics at byte 34 of hhea; the
    // zeros around them only fill the tables.
    head.raw(QByteArray(18, 0)).u16(1000).raw(QByteArray(34, 0));
    hhea.raw(QByteArray(34, 0)).u16(2);
    maxp.u32(0x5000).u16(4);
    // Glyphs 0 and 1 have an advance and a bearing each. Glyphs 2 and 3 have only the bearings 30
    // and 40 and share the last advance, 600.
    hmtx.u16(500).u16(10).u16(600).u16(-20).u16(30).u16(40);
    const auto font = OpenTypeFont::parse(
        test::sfnt({{"head", head.data}, {"hhea", hhea.data}, {"hmtx", hmtx.data}, {"maxp", maxp.data}}));
    // Glyph numbers outside 0 to 3 give an advance of 0 instead of reading past the table.
    EXPECT_EQ(font->advance(-1), 0);
    EXPECT_EQ(font->advance(4), 0);
    EXPECT_EQ(font->advance(1), 600);
    EXPECT_EQ(font->advance(3), 600);
    EXPECT_EQ(font->leftSideBearing(1), -20);
    EXPECT_EQ(font->leftSideBearing(3), 40);
    EXPECT_EQ(font->unitsPerEm(), 1000);
    EXPECT_TRUE(font->outline(1).commands().isEmpty());
}

// A read past a table's directory range fails naming the table, even where the bytes after it
// belong to another table; a table cut by the end of the file says so.
TEST(FontContainer, ReadsStayInsideTheirTable)
{
    Bytes head, hhea, maxp, shortHmtx, shortMath, cmap, filler;
    head.raw(QByteArray(18, 0)).u16(1000).raw(QByteArray(34, 0));
    hhea.raw(QByteArray(34, 0)).u16(2);
    maxp.u32(0x5000).u16(4);
    shortHmtx.u16(500).u16(10);  // one long metric where hhea promises two
    shortMath.u32(0x10000);      // a MATH header without its offsets
    cmap.u16(0).u16(1).u16(3).u16(10).u32(200);  // the subtable lies past the cmap table
    // These bytes come after the short tables, so a read past one of them still lands inside the
    // file. A check against the file size alone would let it pass.
    filler.raw(QByteArray(400, 0x11));
    const QByteArray bytes = test::sfnt({{"cmap", cmap.data}, {"head", head.data}, {"hhea", hhea.data},
                                         {"hmtx", shortHmtx.data}, {"MATH", shortMath.data}, {"maxp", maxp.data},
                                         {"zzzz", filler.data}});
    const auto font = OpenTypeFont::parse(bytes);
    const auto message = [](const std::function<void()>& query) {
        try {
            query();
        } catch (const FontFormatException& e) {
            return e.message();
        }
        return QString();
    };
    // Builds the common start of the messages. The length is passed in by hand, so the test does
    // not take the expected value from the code it checks.
    const auto range = [&](const char* tag, int64_t length) {
        return QStringLiteral("'%1' table (offset %2, length %3)").arg(QLatin1String(tag)).arg(font->table(tag)).arg(length);
    };
    const int64_t hmtx = font->table("hmtx"), math = font->table("MATH"), cmapAt = font->table("cmap");
    struct Case {
        const char* name;
        std::function<void()> query;
        QString expected;
    };
    // The advance of glyph 1 starts at byte 4, just where the short hmtx ends. MATH fails at its
    // first offset after the 4-byte version, and cmap at the subtable offset 200.
    const Case cases[] = {
        {"hmtx", [&] { (void)font->advance(1); },
         range("hmtx", 4) + QStringLiteral(" runs past its end (read of 2 bytes at %1)").arg(hmtx + 4)},
        {"MATH", [&] { (void)font->math(); },
         range("MATH", 4) + QStringLiteral(" runs past its end (read of 2 bytes at %1)").arg(math + 4)},
        {"cmap", [&] { (void)font->glyphForCodePoint('A'); },
         range("cmap", 12) + QStringLiteral(" runs past its end (read of 2 bytes at %1)").arg(cmapAt + 200)},
    };
    for (const Case& c : cases) EXPECT_EQ(message(c.query), c.expected) << c.name;

    // The file ends inside maxp (its last 2 bytes and the table after it are gone).
    const QByteArray cut = bytes.left(font->table("maxp") + 4);
    const auto truncated = OpenTypeFont::parse(cut);
    EXPECT_EQ(message([&] { (void)truncated->glyphCount(); }),
              range("maxp", 6) + QStringLiteral(" runs past the end of the font (%1 bytes)").arg(cut.size()));
    // head lies before the cut, so it stays readable: damage to one table must not spoil queries
    // on others.
    EXPECT_EQ(truncated->unitsPerEm(), 1000);
}

// A file cut two bytes into a table: the query that reads that table names it.
TEST(FontContainer, TruncationsNameTheirTable)
{
    const QByteArray font = test::fixture(QStringLiteral("fixture_sans.otf"));
    const auto whole = OpenTypeFont::parse(font);
    struct Case {
        const char* tag;
        std::function<void(const OpenTypeFont&)> query;
    };
    const Case cases[] = {
        {"head", [](const OpenTypeFont& f) { (void)f.unitsPerEm(); }},
        {"hhea", [](const OpenTypeFont& f) { (void)f.hmtxAdvance(0); }},
        {"maxp", [](const OpenTypeFont& f) { (void)f.glyphCount(); }},
        {"name", [](const OpenTypeFont& f) { (void)f.familyName(); }},
        {"cmap", [](const OpenTypeFont& f) { (void)f.glyphForCodePoint('x'); }},
        {"CFF ", [](const OpenTypeFont& f) { (void)f.outline(1); }},
    };
    for (const Case& c : cases) {
        const int64_t offset = whole->table(c.tag);
        // Tables stored after this one are lost too, but the error must name the one that the
        // query reads first.
        const QByteArray cut = font.left(offset + 2);
        const auto truncated = OpenTypeFont::parse(cut);
        QString message;
        try {
            c.query(*truncated);
        } catch (const FontFormatException& e) {
            message = e.message();
        }
        // The length comes from the uncut font, since the message quotes the directory and not the
        // bytes that remain.
        const int64_t length = whole->tableReader(c.tag).end() - offset;
        // The explicit length of 4 keeps the trailing space of "CFF " in the expected text.
        EXPECT_EQ(message, QStringLiteral("'%1' table (offset %2, length %3) runs past the end of the font (%4 bytes)")
                               .arg(QLatin1String(c.tag, 4))
                               .arg(offset)
                               .arg(length)
                               .arg(cut.size()))
            << c.tag;
    }
}

// The tag and the directory are checked before the rest of a file is read.
TEST(FontContainer, FilesAreCheckedByTheirHeaderFirst)
{
    // Takes the bytes by value because QBuffer needs an array it can point to. The position shows
    // how far the device was read before the error.
    const auto readError = [](QByteArray bytes, qint64* position = nullptr) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QString message;
        try {
            OpenTypeFont::readFile(buffer);
        } catch (const FontFormatException& e) {
            message = e.message();
        }
        if (position) *position = buffer.pos();
        return message;
    };
    qint64 position = -1;
    EXPECT_EQ(readError(QByteArray(8 << 20, char(0x5A)), &position), u"Not an OpenType font (0x5a5a5a5a)");
    // Of 8 MiB, at most 16 bytes may be consumed before the tag is rejected.
    EXPECT_LE(position, 16);
    Bytes directory;
    // 500 directory records of 16 bytes need 8012 bytes with the header, but the file has only
    // 112.
    directory.tag("OTTO").u16(500).u16(0).u16(0).u16(0);
    EXPECT_EQ(readError(directory.data + QByteArray(100, 0)), u"The table directory runs past the end of the file");
    EXPECT_EQ(readError(QByteArray("OT", 2)), u"Read of 4 bytes at 0 is outside the font (2 bytes)");
    const QByteArray font = test::fixture(QStringLiteral("fixture_sans.otf"));
    QByteArray copy = font;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    EXPECT_EQ(OpenTypeFont::readFile(buffer), font.chopped(2));  // the padding after its last table
}

// A file is read as far as its farthest table ends, cut at the end of the file: the shipped
// font's last table ends where its file does.
TEST(FontContainer, FilesAreReadOnlyAsFarAsTheirTables)
{
    const QByteArray font = latinModernMathBytes();
    const auto read = [](const QByteArray& contents) {
        QTemporaryFile file;
        EXPECT_TRUE(file.open());
        file.write(contents);
        // Writing leaves the position at the end, so the file must be rewound before it is read.
        file.seek(0);
        return OpenTypeFont::readFile(file);
    };
    // The 64 MiB of zeros belong to no table and must not be returned.
    const QByteArray padded = read(font + QByteArray(64 << 20, 0));
    EXPECT_EQ(padded.size(), font.size());
    // Compared as a bool so that a failure does not print the whole font.
    EXPECT_TRUE(padded == font);
    // Tables that reach past the end of the file are not an error at this stage: the reader
    // returns what there is, and the query that needs a cut table reports it.
    const QByteArray cut = font.left(700000);
    EXPECT_TRUE(read(cut) == cut);
}

TEST(FontContainer, XHeightWithoutOs2ComesFromTheInkOfX)
{
    const auto font = OpenTypeFont::parse(test::fixture(QStringLiteral("fixture_sans.otf")));
    // The value equals the top of glyph 1's outline, checked in the next line.
    EXPECT_EQ(font->xHeight(), 432);
    EXPECT_EQ(font->outline(1).bounds(), (GlyphBounds{50, 0, 450, 432}));
    const auto noX = OpenTypeFont::parse(test::fixture(QStringLiteral("cmap_mac.otf")));
    EXPECT_EQ(noX->xHeight(), 0);  // OS/2 sxHeight 0, no 'x'
}

}  // namespace
}  // namespace orin
