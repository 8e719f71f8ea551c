/*
 * Pins down the value types behind lengths and enumerations: how a Dimension prints, compares and
 * converts, how units and enum values map to and from text, and how doubles become integers. The
 * tables concentrate on the edges, meaning NaN, infinities, negative zero, and values too small to
 * print or too large for an int. Each test builds its values directly and shares nothing with the
 * others but the two constants for infinity and NaN.
 */
#include "orin_latex/src/ast/math_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orin;

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TEST(DimensionText, FormsOfValues)
{
    const struct {
        double value;
        LengthUnit unit;
        const char* text;
    } cases[] = {
        {2, LengthUnit::pt, "2pt"},
        {-3, LengthUnit::cm, "-3cm"},
        {0.5, LengthUnit::em, "0.5em"},
        {1, LengthUnit::inch, "1in"},
        {-0.0, LengthUnit::pt, "0pt"},
        {-1.25, LengthUnit::mu, "-1.25mu"},
        {0.16667, LengthUnit::ex, "0.16667ex"},
        {0.0001, LengthUnit::pt, "0.0001pt"},
        {0.00004, LengthUnit::pt, "0.00004pt"},
        {0.000001, LengthUnit::pt, "0pt"},
        {-0.000001, LengthUnit::pt, "0pt"},
        {-0.00004, LengthUnit::sp, "-0.00004sp"},
        {kInf, LengthUnit::mu, "16383.99999pt"},
        {-kInf, LengthUnit::mu, "-16383.99999pt"},
        {kNaN, LengthUnit::em, "16383.99999pt"},
        // Huge whole values print every digit, never through an integer type.
        {1e21, LengthUnit::pt, "1000000000000000000000pt"},
        {-4294967296.0, LengthUnit::pt, "-4294967296pt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Dimension(c.value, c.unit).toString(), QString::fromUtf8(c.text)) << c.text;
}

TEST(Dimension, EqualityAndNegation)
{
    EXPECT_EQ(Dimension(1, LengthUnit::pt), Dimension(1, LengthUnit::pt));
    // Equality compares the number and the unit as stored and converts nothing.
    EXPECT_NE(Dimension(1, LengthUnit::pt), Dimension(1, LengthUnit::bp));
    // NaN follows the floating point rule and is unequal even to itself, so such a Dimension never
    // equals its own copy.
    EXPECT_NE(Dimension(kNaN, LengthUnit::pt), Dimension(kNaN, LengthUnit::pt));
    EXPECT_EQ(qHash(Dimension(1.5, LengthUnit::em)), qHash(Dimension(1.5, LengthUnit::em)));
    EXPECT_EQ(-Dimension(2, LengthUnit::mm), Dimension(-2, LengthUnit::mm));
}

TEST(LengthUnit, TextsPointsAndParsing)
{
    // Parsing is case sensitive and accepts the TeX spelling. The enumerator is called inch, but
    // the text is "in", and "inch" is rejected.
    EXPECT_EQ(parseLengthUnit(u"pt"), LengthUnit::pt);
    EXPECT_EQ(parseLengthUnit(u"PT"), std::nullopt);
    EXPECT_EQ(parseLengthUnit(u"in"), LengthUnit::inch);
    EXPECT_EQ(parseLengthUnit(u"inch"), std::nullopt);
    EXPECT_EQ(parseLengthUnit(u"px"), LengthUnit::px);
    EXPECT_EQ(unitText(LengthUnit::inch), QStringLiteral("in"));
    EXPECT_EQ(toString(LengthUnit::inch), QStringLiteral("LengthUnit.inch"));

    // An inch is 72.27pt, so a millimetre is 72.27 / 25.4. Likewise cc is twelve dd and nc is
    // twelve nd.
    EXPECT_DOUBLE_EQ(unitPoints(LengthUnit::inch), 72.27);
    EXPECT_DOUBLE_EQ(unitPoints(LengthUnit::mm), 2.8452755905511813);
    EXPECT_DOUBLE_EQ(unitPoints(LengthUnit::cm), 28.45275590551181);
    EXPECT_DOUBLE_EQ(unitPoints(LengthUnit::dd), 1.070008643042351);
    EXPECT_DOUBLE_EQ(unitPoints(LengthUnit::cc), 12.84010371650821);
    EXPECT_DOUBLE_EQ(unitPoints(LengthUnit::nd), 1.0669781931464175);
    EXPECT_DOUBLE_EQ(unitPoints(LengthUnit::nc), 12.80373831775701);
    // 1/65536 is a power of two and exact in a double, so a plain comparison is enough.
    EXPECT_EQ(unitPoints(LengthUnit::sp), 1.0 / 65536);
    EXPECT_EQ(unitPoints(LengthUnit::px), unitPoints(LengthUnit::bp));
    // These units depend on the current font, so they have no fixed size in points.
    for (auto relative : {LengthUnit::em, LengthUnit::ex, LengthUnit::mu})
        EXPECT_TRUE(std::isnan(unitPoints(relative)));
}

TEST(Dimension, ConversionNeverOverflowsAnInteger)
{
    EXPECT_EQ(Dimension(1, LengthUnit::pt).scaledPoints(), 65536);
    EXPECT_EQ(Dimension(1, LengthUnit::sp).scaledPoints(), 1);
    EXPECT_EQ(Dimension(0.000001, LengthUnit::pt).scaledPoints(), 0);
    // 72.27 times 65536 is 4736286.72, so the expected value shows rounding to the nearest integer
    // and not truncation.
    EXPECT_EQ(Dimension(-1, LengthUnit::inch).scaledPoints(), -4736287);
    // Font-relative units have no size in points: NaN, which converts to 0.
    EXPECT_TRUE(std::isnan(Dimension(kInf, LengthUnit::mu).points()));
    EXPECT_EQ(Dimension(kInf, LengthUnit::mu).scaledPoints(), 0);
    EXPECT_EQ(Dimension(kInf, LengthUnit::pt).scaledPoints(), 2147483647);
    // The limits are symmetric: the lower one is -2147483647, one above the smallest 32-bit int,
    // so a clamped result can be negated without overflow.
    EXPECT_EQ(Dimension(-kInf, LengthUnit::pt).scaledPoints(), -2147483647);
    EXPECT_EQ(Dimension(1e300, LengthUnit::cm).scaledPoints(), 2147483647);

    EXPECT_EQ(saturatingInt(kNaN), 0);
    EXPECT_EQ(saturatingInt(kInf), 2147483647);
    EXPECT_EQ(saturatingInt(-kInf), -2147483647);
    // saturatingInt cuts toward zero, while saturatingRound below takes halves away from zero on
    // both sides.
    EXPECT_EQ(saturatingInt(-2.7), -2);
    EXPECT_EQ(saturatingRound(2.5), 3);
    EXPECT_EQ(saturatingRound(-2.5), -3);
}

TEST(Enumerations, NamesTextFormsAndOrder)
{
    EXPECT_EQ(toString(AtomType::rel), QStringLiteral("AtomType.rel"));
    EXPECT_EQ(name(MathStyle::scriptScript), QStringLiteral("scriptScript"));
    // auto and double are C++ keywords, so the enumerators carry a trailing underscore. The text
    // form leaves it out, and parsing "double" leads back to double_.
    EXPECT_EQ(name(LimitsMode::auto_), QStringLiteral("auto"));
    EXPECT_EQ(name(DiagramLabelPlacement::auto_), QStringLiteral("auto"));
    EXPECT_EQ(name(ProofRule::double_), QStringLiteral("double"));
    EXPECT_EQ(toString(DiagramTip::harpoonOpposite), QStringLiteral("DiagramTip.harpoonOpposite"));
    EXPECT_EQ(parseArrayKind(u"substack"), ArrayKind::substack);
    EXPECT_EQ(parseProofRule(u"double"), ProofRule::double_);
    EXPECT_EQ(parseAtomType(u"Ord"), std::nullopt);
    EXPECT_LT(int(AtomType::ord), int(AtomType::inner));
    // Fixes the number itself, so adding a kind ahead of substack would make this fail.
    EXPECT_EQ(int(ArrayKind::substack), 8);
}
