// The MATH table pieces, GSUB feature variations and the MathFont facade over the embedded fonts.
#include "orin_latex/src/font/data/embedded_math_fonts.h"
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/tests/font_test_bytes.h"
#include "testing/base/source_paths.h"

#include <QtCore/QCryptographicHash>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace orin {
namespace {

TEST(FontMath, CoverageAndKerns)
{
    test::Bytes c;
    // One format 2 range: glyphs 10 to 11, starting at coverage index 3. The result is a list
    // indexed by coverage index, so glyph 10 lands in slot 3, glyph 11 in slot 4, and the
    // unclaimed slots 0 to 2 hold -1.
    c.u16(2).u16(1).u16(10).u16(11).u16(3);
    EXPECT_EQ(MathTable::readCoverage(FontReader(c.data), 0), (QList<int>{-1, -1, -1, 10, 11}));
    test::Bytes bad;
    bad.u16(3).u16(0);
    EXPECT_THROW(MathTable::readCoverage(FontReader(bad.data), 0), FontFormatException);
    // Two heights split the axis into three bands, hence one more value than heights. A height
    // equal to a boundary belongs to the band above it: 100 gives 20, not 10.
    const MathKern kern{{100, 200}, {10, 20, 30}};
    EXPECT_EQ(kern.at(50), 10);
    EXPECT_EQ(kern.at(100), 20);
    EXPECT_EQ(kern.at(200), 30);
    EXPECT_EQ(kern.at(1e9), 30);
    EXPECT_EQ((MathKern{{}, {7}}).at(-5), 7);
}

TEST(FontMath, ConstantsOfTheEmbeddedFonts)
{
    const MathFont& lm = MathFont::latinModern();
    const MathFont& stix = MathFont::stixTwo();
    // Percentages come back as fractions and lengths in ems: an axis height of 250 units at 1000
    // units per em reads as 0.25.
    EXPECT_DOUBLE_EQ(lm.constant(QStringLiteral("scriptPercentScaleDown")), 0.7);
    EXPECT_DOUBLE_EQ(stix.constant(QStringLiteral("scriptPercentScaleDown")), 0.7);
    EXPECT_DOUBLE_EQ(lm.constant(QStringLiteral("scriptScriptPercentScaleDown")), 0.5);
    EXPECT_DOUBLE_EQ(stix.constant(QStringLiteral("scriptScriptPercentScaleDown")), 0.55);
    EXPECT_DOUBLE_EQ(lm.constant(QStringLiteral("radicalDegreeBottomRaisePercent")), 0.6);
    EXPECT_DOUBLE_EQ(stix.constant(QStringLiteral("radicalDegreeBottomRaisePercent")), 0.55);
    EXPECT_DOUBLE_EQ(lm.minConnectorOverlap(), 0.02);
    EXPECT_DOUBLE_EQ(stix.minConnectorOverlap(), 0.1);
    EXPECT_DOUBLE_EQ(lm.xHeight(), 0.431);
    EXPECT_DOUBLE_EQ(stix.xHeight(), 0.473);
    EXPECT_EQ(lm.unitsPerEm(), 1000);
    EXPECT_DOUBLE_EQ(lm.constant(QStringLiteral("axisHeight")), 0.25);
    try {
        // Constant names are case-sensitive, so the lower-case h finds nothing. The lookup throws
        // instead of returning 0, which would pass for a real measurement.
        lm.constant(QStringLiteral("axisheight"));
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "no such constant");
    }
}

TEST(FontMath, FacadeAnswers)
{
    const MathFont& lm = MathFont::latinModern();
    const MathFont& stix = MathFont::stixTwo();
    EXPECT_EQ(&lm, &MathFont::latinModern());
    EXPECT_EQ(lm.glyph(0xE000F), 0);
    EXPECT_EQ(lm.metrics(0).advance, lm.em(lm.font().advance(0)));
    const int f = lm.glyph('f');
    const GlyphMetrics& m = lm.metrics(f);
    EXPECT_GT(m.italic, 0);
    // Outline bounds are in font units while metrics are in ems, hence the division by this font's
    // 1000 units per em.
    EXPECT_DOUBLE_EQ(m.height, lm.outline(f).bounds().yMax / 1000);
    const int space = lm.glyph(' ');
    EXPECT_EQ(lm.metrics(space).height, 0);
    // The space takes half its advance as its top accent position.
    EXPECT_DOUBLE_EQ(lm.metrics(space).topAccent, lm.metrics(space).advance / 2);
    for (const char32_t c : {U'a', U'f', U'∫'}) EXPECT_EQ(lm.kernAt(lm.glyph(c), MathKernCorner::topRight, 0.3), 0);
    const int stixF = stix.glyph('f');
    EXPECT_NE(stix.kernAt(stixF, MathKernCorner::topRight, 0), 0);

    const int prime = lm.glyph(0x2032);
    // Level 0 keeps the glyph itself, level 1 takes the first ssty alternate and level 2 the last.
    // Higher levels such as 9 stay at the last.
    EXPECT_EQ(lm.scriptVariant(prime, 0), prime);
    const QList<int> alternates = lm.font().gsub()->feature(QStringLiteral("ssty")).value(prime);
    // A missing entry gives an empty list, so the test has to stop here before alternates[0] is
    // read.
    ASSERT_FALSE(alternates.isEmpty());
    EXPECT_EQ(lm.scriptVariant(prime, 1), alternates[0]);
    EXPECT_EQ(lm.scriptVariant(prime, 2), alternates.last());
    EXPECT_EQ(lm.scriptVariant(prime, 9), alternates.last());

    const std::optional<StretchInfo> paren = lm.verticalStretch(lm.glyph('('));
    ASSERT_TRUE(paren);
    EXPECT_EQ(paren->variants.first().first, lm.glyph('('));
    EXPECT_FALSE(paren->parts.isEmpty());
    EXPECT_FALSE(lm.horizontalStretch(lm.glyph('(')));
}

TEST(FontMath, FontWithoutMathIsRefused)
{
    // The message is compared as well as the type. An unreadable fixture arrives as empty bytes,
    // which could not produce the font name, so the text also shows that the file was found.
    try {
        MathFont::fromBytes(test::fixture(QStringLiteral("fixture_sans.otf")));
        ADD_FAILURE();
    } catch (const FontFormatException& e) {
        EXPECT_EQ(e.message(), u"'Fixture Sans' has no MATH table; it cannot be used as a math font");
    }
}

// Units per em outside 16 to 16384 refuse the font when the math font is made; the ends of
// the range are accepted.
TEST(FontMath, UnitsPerEmOutsideTheRangeAreRefused)
{
    const QByteArray font = latinModernMathBytes();
    // The table offset counts from the start of the file, and unitsPerEm is the big-endian 16-bit
    // field 18 bytes into head.
    const qsizetype field = OpenTypeFont::parse(font)->table("head") + 18;
    const auto withUnits = [&](int units) {
        QByteArray patched = font;
        patched[field] = char(units >> 8);
        patched[field + 1] = char(units & 0xff);
        return patched;
    };
    // 15 and 16385 sit just outside the two limits; 0 would also be a zero divisor in every
    // conversion to ems.
    for (const int units : {0, 4, 15, 16385, 65535}) {
        try {
            MathFont::fromBytes(withUnits(units));
            ADD_FAILURE() << units;
        } catch (const FontFormatException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("'head' table: unitsPerEm %1 is outside 16 to 16384").arg(units));
        }
    }
    // A full em converting to exactly 1.0 shows that the patched value is the one in use.
    for (const int units : {16, 16384}) EXPECT_EQ(MathFont::fromBytes(withUnits(units))->em(units), 1.0) << units;
}

// A failed read of a lazily read table is remembered: later look-ups throw the same error
// without reading the table again. Repairing the bytes after the first failure shows it, as a
// second read would then succeed.
TEST(FontMath, FailedTableReadsAreRemembered)
{
    const QByteArray shipped = latinModernMathBytes();
    std::vector<char> buffer(shipped.begin(), shipped.end());
    // fromRawData wraps the buffer without copying, so later writes to it are seen by fonts parsed
    // from these bytes. The buffer must outlive them and must not be resized.
    const QByteArray bytes = QByteArray::fromRawData(buffer.data(), qsizetype(buffer.size()));
    // The uint8_t casts stop bytes of 0x80 and above from being sign-extended where char is
    // signed.
    const auto be16 = [&](int64_t at) { return int64_t(uint8_t(buffer[at]) << 8 | uint8_t(buffer[at + 1])); };
    const auto parsed = OpenTypeFont::parse(bytes);
    // Offsets inside MATH count from the table that holds them: the variants offset from the start
    // of MATH, the coverage offset from the start of the variants.
    const int64_t variants = parsed->table("MATH") + be16(parsed->table("MATH") + 8);
    const int64_t coverage = variants + be16(variants + 2);  // vertical constructions
    const int64_t cmapRecord = parsed->table("cmap") + 4;
    struct Damage {
        const char* what;
        int64_t at;
        char byte;
        std::function<void(const OpenTypeFont&)> lookUp;
    };
    // Each entry changes one byte that only the lazy read looks at: the coverage format becomes 9,
    // and the subtable offset gets a high byte of 0x7f, pointing far beyond the file.
    const Damage damages[] = {
        {"MATH coverage format", coverage + 1, 9, [](const OpenTypeFont& f) { (void)f.math()->verticalConstruction(1); }},
        {"cmap subtable offset", cmapRecord + 4, char(0x7f), [](const OpenTypeFont& f) { (void)f.glyphForCodePoint('x'); }},
    };
    for (const Damage& d : damages) {
        // The order matters: parse while the bytes are good, damage them, fail once, repair them,
        // then look up again. The last check parses afresh to prove that the repair worked.
        const auto font = OpenTypeFont::parse(bytes);
        const char kept = buffer[d.at];
        buffer[d.at] = d.byte;
        EXPECT_THROW(d.lookUp(*font), FontFormatException) << d.what;
        buffer[d.at] = kept;
        EXPECT_THROW(d.lookUp(*font), FontFormatException) << d.what << ": read again";
        EXPECT_NO_THROW(d.lookUp(*OpenTypeFont::parse(bytes))) << d.what;
    }
}

TEST(FontMath, FeatureVariationsAtTheDefaultLocation)
{
    const auto font = OpenTypeFont::parse(test::fixture(QStringLiteral("feature_variations.otf")));
    const SubstitutionMap& ssty = font->gsub()->feature(QStringLiteral("ssty"));
    EXPECT_EQ(ssty.value(font->glyphForCodePoint('b')), QList<int>{4});
    EXPECT_FALSE(ssty.contains(font->glyphForCodePoint('a')));
    EXPECT_EQ(&ssty, &font->gsub()->feature(QStringLiteral("ssty")));
    EXPECT_TRUE(font->gsub()->feature(QStringLiteral("smcp")).isEmpty());
}

TEST(FontMath, EmbeddedBytesAreTheAssetFiles)
{
    for (const auto& [bytes, file] : {std::pair{latinModernMathBytes(), "latinmodern-math.otf"},
                                      {stixTwoMathBytes(), "STIXTwoMath-Regular.otf"}}) {
        QFile asset(testing_support::sourceDir() + QStringLiteral("/assets/fonts/") + QString::fromLatin1(file));
        ASSERT_TRUE(asset.open(QIODevice::ReadOnly));
        // Comparing digests keeps a mismatch report to 32 bytes a side instead of two whole fonts.
        EXPECT_EQ(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256),
                  QCryptographicHash::hash(asset.readAll(), QCryptographicHash::Sha256));
    }
}

// Runs in a fresh process so that no earlier test has touched the fonts.
TEST(FontMathDeathTest, EachFontIsDecodedOnceOnFirstUse)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Only the exit code reaches the parent, so the child folds its checks into it: 0 means no
    // decodes at first, then one for Latin Modern despite two calls, and none for STIX.
    EXPECT_EXIT(
        {
            const bool before = embeddedFontDecodes(EmbeddedMathFont::latinModern) == 0
                             && embeddedFontDecodes(EmbeddedMathFont::stixTwo) == 0;
            MathFont::latinModern();
            MathFont::latinModern().glyph('a');
            const bool after = embeddedFontDecodes(EmbeddedMathFont::latinModern) == 1
                            && embeddedFontDecodes(EmbeddedMathFont::stixTwo) == 0;
            std::exit(before && after ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orin
