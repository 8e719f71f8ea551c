/*
 * Converts the math enums to and from text, and lengths to points and to text. The name arrays are
 * indexed by the integer value of an enum, so their order must follow its declaration; parseName
 * searches the same arrays in the other direction. Dimension::points multiplies by the factor from
 * unitPoints, and scaledPoints passes the result through the saturating helpers, which give an
 * int32_t for any double, NaN included.
 */
#include "orin_latex/src/ast/math_values.h"

#include "support/number_text.h"

#include <array>
#include <cmath>
#include <limits>

namespace orin {

int32_t saturatingInt(double value)
{
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    // The lower limit is one above the smallest int32_t, so a result can always be negated without
    // overflow.
    if (value <= -2147483647.0)
        return -2147483647;
    // The cast drops the fraction towards zero, so -2.7 gives -2; saturatingRound rounds first and
    // gives -3.
    return static_cast<int32_t>(value);
}

int32_t saturatingRound(double value)
{
    if (std::isnan(value))
        return 0;
    return saturatingInt(std::round(value));
}

namespace {

template <typename E, size_t N>
QString nameOf(const std::array<const char*, N>& names, E v)
{
    const auto i = static_cast<size_t>(v);
    // A value beyond the array gives an empty string instead of reading past its end. A negative
    // value becomes a huge size_t and takes the same way out.
    return i < N ? QString::fromLatin1(names[i]) : QString();
}

template <typename E, size_t N>
std::optional<E> parseName(const std::array<const char*, N>& names, QStringView s)
{
    for (size_t i = 0; i < N; ++i) {
        // The match is exact and case-sensitive, and the index found is cast straight back to the
        // enum.
        if (s == QLatin1String(names[i]))
            return static_cast<E>(i);
    }
    return std::nullopt;
}

// "inch" is the enum's own name; unitText replaces it with "in" wherever a length is written or
// parsed.
constexpr std::array<const char*, 15> kUnitNames = {"pt", "mm", "cm", "inch", "bp", "pc", "dd", "cc",
                                                    "nd", "nc", "sp", "px", "em", "ex", "mu"};
constexpr std::array<const char*, 8> kAtomNames = {"ord", "op", "bin", "rel", "open", "close", "punct", "inner"};
constexpr std::array<const char*, 4> kStyleNames = {"display", "text", "script", "scriptScript"};
constexpr std::array<const char*, 4> kLimitsNames = {"auto", "limits", "noLimits", "displayLimits"};
constexpr std::array<const char*, 3> kSpaceNames = {"fixed", "interword", "nonBreaking"};
constexpr std::array<const char*, 9> kArrayNames = {"array", "matrix", "cases", "aligned", "gathered",
                                                    "equation", "multline", "cd", "substack"};
constexpr std::array<const char*, 2> kLineStyleNames = {"solid", "dashed"};
constexpr std::array<const char*, 9> kTipNames = {"none", "arrow", "twoHeads", "bar", "hook",
                                                  "hookOpposite", "tail", "harpoon", "harpoonOpposite"};
constexpr std::array<const char*, 3> kDiagramLineNames = {"solid", "dashed", "dotted"};
constexpr std::array<const char*, 7> kPlacementNames = {"auto", "description", "center", "above",
                                                        "below", "left", "right"};
constexpr std::array<const char*, 3> kProofRuleNames = {"single", "double", "none"};

QString dotted(const char* enumName, const QString& value)
{
    // Joins the two with a dot, so the relation atom type reads "AtomType.rel".
    return QLatin1String(enumName) + QLatin1Char('.') + value;
}

}  // namespace

QString name(LengthUnit v) { return nameOf(kUnitNames, v); }
QString name(AtomType v) { return nameOf(kAtomNames, v); }
QString name(MathStyle v) { return nameOf(kStyleNames, v); }
QString name(LimitsMode v) { return nameOf(kLimitsNames, v); }
QString name(SpaceKind v) { return nameOf(kSpaceNames, v); }
QString name(ArrayKind v) { return nameOf(kArrayNames, v); }
QString name(LineStyle v) { return nameOf(kLineStyleNames, v); }
QString name(DiagramTip v) { return nameOf(kTipNames, v); }
QString name(DiagramLine v) { return nameOf(kDiagramLineNames, v); }
QString name(DiagramLabelPlacement v) { return nameOf(kPlacementNames, v); }
QString name(ProofRule v) { return nameOf(kProofRuleNames, v); }

QString toString(LengthUnit v) { return dotted("LengthUnit", name(v)); }
QString toString(AtomType v) { return dotted("AtomType", name(v)); }
QString toString(MathStyle v) { return dotted("MathStyle", name(v)); }
QString toString(LimitsMode v) { return dotted("LimitsMode", name(v)); }
QString toString(SpaceKind v) { return dotted("SpaceKind", name(v)); }
QString toString(ArrayKind v) { return dotted("ArrayKind", name(v)); }
QString toString(LineStyle v) { return dotted("LineStyle", name(v)); }
QString toString(DiagramTip v) { return dotted("DiagramTip", name(v)); }
QString toString(DiagramLine v) { return dotted("DiagramLine", name(v)); }
QString toString(DiagramLabelPlacement v) { return dotted("DiagramLabelPlacement", name(v)); }
QString toString(ProofRule v) { return dotted("ProofRule", name(v)); }

std::optional<AtomType> parseAtomType(QStringView s) { return parseName<AtomType>(kAtomNames, s); }
std::optional<ArrayKind> parseArrayKind(QStringView s) { return parseName<ArrayKind>(kArrayNames, s); }
std::optional<DiagramLabelPlacement> parseDiagramLabelPlacement(QStringView s)
{
    return parseName<DiagramLabelPlacement>(kPlacementNames, s);
}
std::optional<ProofRule> parseProofRule(QStringView s) { return parseName<ProofRule>(kProofRuleNames, s); }

QString unitText(LengthUnit unit)
{
    return unit == LengthUnit::inch ? QStringLiteral("in") : name(unit);
}

double unitPoints(LengthUnit unit)
{
    // Absolute units are given in TeX points, 72.27 to the inch, so one mm is 72.27 / 25.4, about
    // 2.845. The units em, ex and mu have no fixed size and leave the switch for the NaN below.
    switch (unit) {
    case LengthUnit::pt: return 1;
    case LengthUnit::mm: return 72.27 / 25.4;
    case LengthUnit::cm: return 72.27 / 2.54;
    case LengthUnit::inch: return 72.27;
    case LengthUnit::bp: return 72.27 / 72;
    case LengthUnit::pc: return 12;
    case LengthUnit::dd: return 1238.0 / 1157.0;
    case LengthUnit::cc: return 12 * (1238.0 / 1157.0);
    case LengthUnit::nd: return 685.0 / 642.0;
    case LengthUnit::nc: return 1370.0 / 107.0;
    case LengthUnit::sp: return 1.0 / 65536;
    case LengthUnit::px: return 72.27 / 72;
    case LengthUnit::em:
    case LengthUnit::ex:
    case LengthUnit::mu: break;
    }
    // NaN carries through the multiplication in points(), so an unresolved relative length cannot
    // pass for a real number of points.
    return std::numeric_limits<double>::quiet_NaN();
}

std::optional<LengthUnit> parseLengthUnit(QStringView text)
{
    for (size_t i = 0; i < kUnitNames.size(); ++i) {
        const auto unit = static_cast<LengthUnit>(i);
        // Comparing with unitText rather than name means "in" is accepted and "inch" is not.
        if (text == unitText(unit))
            return unit;
    }
    return std::nullopt;
}

double Dimension::points() const { return value * unitPoints(unit); }

// There are 65536 scaled points to a point: 1in is 72.27 * 65536 = 4736286.72, rounded to 4736287.
// A length of 32768pt or more stops at 2147483647, and a relative unit gives 0 through its NaN.
int32_t Dimension::scaledPoints() const { return saturatingRound(points() * 65536); }

QString Dimension::toString() const
{
    QString digits;
    // A value that is not finite prints as a fixed limit in pt, whatever its own unit. NaN is not
    // below 0, so it takes the positive one.
    if (!std::isfinite(value)) {
        digits = value < 0 ? QStringLiteral("-16383.99999") : QStringLiteral("16383.99999");
        return digits + QStringLiteral("pt");
    }
    // Zero is written out separately because -0.0 also equals 0 and could otherwise print with a
    // minus sign.
    if (value == std::trunc(value)) {
        // Every digit of the whole number, never through an integer type.
        digits = value == 0 ? QStringLiteral("0") : QString::number(value, 'f', 0);
    } else if (std::fabs(value) >= 0.0001) {
        digits = support::fixedPointText(value);
    } else {
        // Only nonzero values under 0.0001 in size get here, and five decimals are kept: 0.00002
        // stays "0.00002", while 0.000001 rounds to "0.00000".
        digits = support::toFixed(value, 5);
        // The zeros go before the point, since the point is last only once they are gone:
        // "0.00000" becomes "0." and then "0".
        while (digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        if (digits.endsWith(QLatin1Char('.')))
            digits.chop(1);
        // A tiny negative value can round to zero and keep its sign, which is dropped here.
        if (digits == QLatin1String("-0"))
            digits = QStringLiteral("0");
    }
    return digits + unitText(unit);
}

size_t qHash(const Dimension& d, size_t seed)
{
    // Hashes the number and unit as stored, without converting, so 1in and 72.27pt are hashed from
    // different inputs.
    return qHashMulti(seed, d.value, static_cast<int>(d.unit));
}

}  // namespace orin
