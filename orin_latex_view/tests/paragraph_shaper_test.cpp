/*
 * Tests which font the text inside formulas gets and how runs of it are measured. MathTextFonts
 * turns a TextFont, a colour and a size into a concrete style; ParagraphTextShaper measures a run
 * in em and builds a paragraph of it at a given size. The two are tied together by comparing the
 * em width with Qt's metrics for the same style and with a paragraph built at 20 px. Measurements
 * are compared by address too, since callers hold them by reference.
 */
#include "orin_latex_view/src/paragraph_shaper.h"

#include "boxes/font_assets.h"

#include <QFontMetricsF>
#include <gtest/gtest.h>

using namespace orin;

TEST(MathTextFonts, StyleForPicksTheFamilyWeightAndSlope)
{
    const MathTextFonts fonts;
    const MathTextStyle sans = fonts.styleFor({TextFamily::sans, true, true}, QColor(Qt::red), 20);
    EXPECT_EQ(sans.font.families().value(0), boxes::resolveFontFamily(fonts.sans));
    EXPECT_EQ(sans.font.weight(), QFont::Bold);
    EXPECT_TRUE(sans.font.italic());
    EXPECT_EQ(sans.color, QColor(Qt::red));
    EXPECT_EQ(sans.lineHeight, 20);
    EXPECT_DOUBLE_EQ(sans.font.pointSizeF(), 15);  // 20 px at 96 dpi

    // With the fourth TextFont field set the family asked for no longer counts: mono, sans and
    // roman all give romanCaps.
    for (TextFamily family : {TextFamily::mono, TextFamily::sans, TextFamily::roman}) {
        const MathTextStyle caps = fonts.styleFor({family, false, false, true}, std::nullopt, 10);
        EXPECT_EQ(caps.font.families().value(0), boxes::resolveFontFamily(fonts.romanCaps));
        EXPECT_EQ(caps.font.weight(), QFont::Normal);
        EXPECT_FALSE(caps.font.italic());
    }
    // The bundled faces load: every family resolves to a loaded family of its own.
    QStringList resolved;
    // A name that comes back unchanged would mean no bundled face was found for it, so inequality
    // is the sign of success here.
    for (const QString& name : {fonts.roman, fonts.sans, fonts.mono, fonts.romanCaps}) {
        resolved.append(boxes::resolveFontFamily(name));
        EXPECT_NE(resolved.last(), name);
    }
    resolved.removeDuplicates();
    EXPECT_EQ(resolved.size(), 4);

    // Fallback families follow the chosen one, so the first of them stands at index 1. They also
    // take part in equality.
    MathTextFonts withFallback;
    withFallback.fallback = {QStringLiteral("DejaVu Sans")};
    EXPECT_EQ(withFallback.styleFor({}, std::nullopt, 10).font.families().value(1), u"DejaVu Sans");
    EXPECT_NE(withFallback, fonts);
    EXPECT_EQ(qHash(MathTextFonts{}), qHash(fonts));
}

TEST(ParagraphTextShaper, FirstStrongDirection)
{
    // Digits, spaces and brackets are passed over until a strong character decides. U+1E900 is
    // stored as the pair D83A DD00; the two surrogate cases use one half each, and the letter
    // after it decides.
    const struct {
        QString text;
        Qt::LayoutDirection direction;
    } cases[] = {
        {QStringLiteral("abc"), Qt::LeftToRight},
        {QString(QChar(0x05D0)), Qt::RightToLeft},
        {QStringLiteral("12 ") + QChar(0x05D0), Qt::RightToLeft},
        {QStringLiteral("(") + QChar(0x05D0) + QStringLiteral(")abc"), Qt::RightToLeft},
        {QStringLiteral("12 (!)"), Qt::LeftToRight},  // no strong code point
        {QString(), Qt::LeftToRight},
        {QString::fromUcs4(U"\U0001E900x"), Qt::RightToLeft},        // a valid pair
        {QString(QChar(0xDD00)) + QStringLiteral("x"), Qt::LeftToRight},  // a lone low surrogate is neutral
        {QString(QChar(0xD83A)) + QChar(0x41), Qt::LeftToRight},          // a lone high surrogate
        {QStringLiteral("1") + QChar(0x03B1), Qt::LeftToRight},       // Greek
        {QStringLiteral("1") + QChar(0x0627), Qt::RightToLeft},       // Arabic
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParagraphTextShaper::firstStrongDirection(c.text), c.direction) << c.text.toStdString();
}

TEST(ParagraphTextShaper, MeasuresOncePerTextAndFontInEm)
{
    ParagraphTextShaper shaper;
    const TextFont italic{TextFamily::roman, false, true};
    // The reference is used to the end of the test, so entries must keep their address while a
    // hundred others are added.
    const ShapedText& first = shaper.shape(QStringLiteral("abc"), italic);
    EXPECT_EQ(&shaper.shape(QStringLiteral("abc"), italic), &first);
    EXPECT_NE(&shaper.shape(QStringLiteral("abc"), TextFont{}), &first);
    // A later measurement leaves the first where it was.
    for (int i = 0; i < 100; ++i)
        shaper.shape(QString::number(i), italic);
    EXPECT_EQ(&shaper.shape(QStringLiteral("abc"), italic), &first);

    // A style of size 100 makes the advance in pixels a hundred times the width in em, hence the
    // division.
    const QFontMetricsF metrics(shaper.fonts().styleFor(italic, std::nullopt, 100).font);
    EXPECT_NEAR(first.width, metrics.horizontalAdvance(QStringLiteral("abc")) / 100, 1e-6);
    EXPECT_GT(first.width, 0.5);
    // The line is exactly one em high.
    EXPECT_NEAR(first.ascent + first.descent, 1.0, 1e-9);
    EXPECT_GT(first.ascent, first.descent);

    const auto paragraph = shaper.buildParagraph(QStringLiteral("abc"), italic, std::nullopt, 20);
    EXPECT_EQ(paragraph->lineCount(), 1);
    EXPECT_NEAR(paragraph->maxIntrinsicWidth(), 20 * first.width, 0.05);
    EXPECT_EQ(paragraph->direction(), Qt::LeftToRight);
    // A direction passed in overrides the text's own; without one the first strong character
    // decides, as in the check after it.
    EXPECT_EQ(shaper.buildParagraph(QStringLiteral("abc"), italic, std::nullopt, 20, Qt::RightToLeft)->direction(),
              Qt::RightToLeft);
    EXPECT_EQ(shaper.buildParagraph(QString(QChar(0x05D0)), italic, std::nullopt, 20)->direction(), Qt::RightToLeft);
}

TEST(ParagraphTextShaper, AMissingFamilyFallsBackToThePlatformsChoice)
{
    MathTextFonts fonts;
    fonts.roman = QStringLiteral("No Such Family 78");
    ParagraphTextShaper shaper(fonts);
    // The width bound shows that real glyphs were measured although the family does not exist.
    const ShapedText& m = shaper.shape(QStringLiteral("abc"), {});
    EXPECT_GT(m.width, 0.5);
    EXPECT_NEAR(m.ascent + m.descent, 1.0, 1e-9);
    // An empty run has no width but keeps its line.
    const ShapedText& empty = shaper.shape(QString(), {});
    EXPECT_EQ(empty.width, 0);
    EXPECT_NEAR(empty.ascent + empty.descent, 1.0, 1e-9);
}
