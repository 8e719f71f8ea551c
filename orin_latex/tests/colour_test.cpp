/*
 * Pins how colour text becomes a LatexColor and how that prints back. Inputs run through
 * parseColor for names, hex codes and mixing expressions, or through parseModelColor for a model
 * name with its components. Both return an optional, which colorText flattens to a string so that
 * one table can hold colours and rejections alike. The cases also fix rounding, letter case and
 * the precedence of caller-defined names; the last test pins the table sizes.
 */
#include "orin_latex/src/ast/latex_color.h"

#include <gtest/gtest.h>

using namespace orin;

namespace {

QString colorText(const std::optional<LatexColor>& c) { return c ? c->toString() : QStringLiteral("absent"); }

}  // namespace

// Alpha comes last in the text and is printed only when the colour isn't opaque, while the packed
// integer holds it in the top byte: 0xFF123456 is opaque 12, 34, 56.
TEST(LatexColor, TextForm)
{
    EXPECT_EQ(LatexColor::fromRgb(255, 0, 0).toString(), QStringLiteral("#ff0000"));
    EXPECT_EQ(LatexColor::fromRgb(255, 0, 0, 128).toString(), QStringLiteral("#ff000080"));
    EXPECT_EQ(LatexColor(0xFF123456u), LatexColor::fromRgb(0x12, 0x34, 0x56));
}

// A mix rounds to whole bytes at each step: red!50!blue gives 128, then 50% with white gives
// (128+255)/2 = 191.5, so c0; unrounded 127.5 would end at bf. A leading minus complements the
// finished mix, so "- red!50" turns ff8080 into 007f7f.
TEST(ParseColor, NamesCodesAndExpressions)
{
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"red", "#ff0000"},
        {"Red", "#ff0000"},
        {"green", "#008000"},   // web table
        {"Green", "#00ff00"},   // dvips table, exact capitalisation
        {"GREEN", "#008000"},   // lower-cased web lookup
        {"  RoyalPurple ", "#4019ff"},
        {"rebeccapurple", "#663399"},
        {"Gray", "#808080"},
        {"grey", "#808080"},
        {"transparent", "absent"},
        {"#abc", "#aabbcc"},
        {"abc", "#aabbcc"},
        {"#12345678", "#12345678"},
        {"#A0B0C0", "#a0b0c0"},
        {"#1234", "absent"},
        {"#12345", "absent"},
        {"#", "absent"},
        {"nosuchcolour", "absent"},
        {"red!50", "#ff8080"},
        {"red!50!blue", "#800080"},
        {"red ! 25 ! blue", "#4000bf"},
        {"red!0", "#ffffff"},
        {"red!100", "#ff0000"},
        {"red!50!blue!50", "#c080c0"},
        {"-red", "#00ffff"},
        {"--red", "#ff0000"},
        {"- red!50", "#007f7f"},
        {"red!150", "absent"},
        {"red!-1", "absent"},
        {"red!x", "absent"},
        {"red!nan", "absent"},
        {"red!50!nosuchcolour", "absent"},
        {"nosuchcolour!50", "absent"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(colorText(parseColor(QString::fromUtf8(c.input))), QString::fromUtf8(c.expected)) << c.input;
}

TEST(ParseColor, DefinedColoursComeFirst)
{
    // Knows two exact names; returning nullopt hands the name on to the built-in tables.
    const DefinedColorLookup defined = [](const QString& name) -> std::optional<LatexColor> {
        if (name == QLatin1String("red"))
            return LatexColor::fromRgb(1, 2, 3);
        if (name == QLatin1String("mine"))
            return LatexColor::fromRgb(0, 0, 0);
        return std::nullopt;
    };
    EXPECT_EQ(colorText(parseColor(u"red", defined)), QStringLiteral("#010203"));
    // The lookup is case-sensitive: "Red" misses the defined "red" and gets the built-in colour.
    EXPECT_EQ(colorText(parseColor(u"Red", defined)), QStringLiteral("#ff0000"));
    EXPECT_EQ(colorText(parseColor(u"mine!50", defined)), QStringLiteral("#808080"));
    EXPECT_EQ(colorText(parseModelColor(u"named", u"mine", defined)), QStringLiteral("#000000"));
}

// cmyk adds black to each ink and clamps: 0.5+0.6 exceeds 1, so red is 0, and 1-0.6 = 0.4 gives
// 102, or 66. With several models, the first one and its matching spec are used.
TEST(ParseModelColor, Models)
{
    const struct {
        const char* model;
        const char* spec;
        const char* expected;
    } cases[] = {
        {"rgb", "1,0.5,0", "#ff8000"},
        {"rgb", " 1 , 0.5 , 0 ", "#ff8000"},
        {"rgb", "1,0.5", "absent"},
        {"rgb", "1,2,0", "absent"},
        {"rgb", "1,nan,0", "absent"},
        {"RGB", "255,128,0", "#ff8000"},
        {"RGB", "256,0,0", "absent"},
        {"RGB", "1.5,0,0", "absent"},
        {"cmyk", "0,1,1,0", "#ff0000"},
        {"cmyk", "0.5,0,0,0.6", "#006666"},
        {"cmyk", "0,0,0", "absent"},
        {"gray", "0.5", "#808080"},
        {"gray", "1.5", "absent"},
        {"gray", "0.5,0.5", "absent"},
        {"HTML", "FF8000", "#ff8000"},
        {"HTML", " ff8000 ", "#ff8000"},
        {"HTML", "FF80", "absent"},
        {"HTML", "FF80GG", "absent"},
        {"rgb/cmyk", "1,0,0/0,1,1,0", "#ff0000"},
        {"cmyk / rgb", "0,1,1,0/1,1,1", "#ff0000"},
        {"named", "Red", "#ff0000"},
        {"named", "red!50", "#ff8080"},
        {"hsb", "0,1,1", "absent"},
        {"Rgb", "1,0,0", "absent"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(colorText(parseModelColor(QString::fromUtf8(c.model), QString::fromUtf8(c.spec))),
                  QString::fromUtf8(c.expected))
            << c.model << " " << c.spec;
    }
}

TEST(NamedColourTables, Sizes)
{
    EXPECT_EQ(dvipsColorTable().size(), 68u);
    EXPECT_EQ(webColorTable().size(), 148u);
}
