#pragma once
// Plain values of the math syntax tree: lengths with their units and the enumerations
// that classify atoms, styles, limits, spaces, arrays, lines, arrow tips, labels and rules.
#include <QtCore/QHashFunctions>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <cstdint>
#include <optional>

namespace orin {

// Converts a double to a 32-bit integer without undefined behaviour: truncates toward
// zero, clamps to ±2147483647 and maps NaN to 0.
int32_t saturatingInt(double value);
// The same after rounding to the nearest integer (halves away from zero).
int32_t saturatingRound(double value);

enum class LengthUnit { pt, mm, cm, inch, bp, pc, dd, cc, nd, nc, sp, px, em, ex, mu };
enum class AtomType { ord, op, bin, rel, open, close, punct, inner };
enum class MathStyle { display, text, script, scriptScript };
enum class LimitsMode { auto_, limits, noLimits, displayLimits };
enum class SpaceKind { fixed, interword, nonBreaking };
enum class ArrayKind { array, matrix, cases, aligned, gathered, equation, multline, cd, substack };
enum class LineStyle { solid, dashed };
enum class DiagramTip { none, arrow, twoHeads, bar, hook, hookOpposite, tail, harpoon, harpoonOpposite };
enum class DiagramLine { solid, dashed, dotted };
enum class DiagramLabelPlacement { auto_, description, center, above, below, left, right };
enum class ProofRule { single, double_, none };

// `auto` and `double` are keywords: those values are spelled auto_ and double_.
// Value names as written ("ord", "scriptScript", "auto", "double"); `name` is the bare
// name used by dumps, `toString` the "Enum.value" text form.
QString name(LengthUnit v);
QString name(AtomType v);
QString name(MathStyle v);
QString name(LimitsMode v);
QString name(SpaceKind v);
QString name(ArrayKind v);
QString name(LineStyle v);
QString name(DiagramTip v);
QString name(DiagramLine v);
QString name(DiagramLabelPlacement v);
QString name(ProofRule v);

QString toString(LengthUnit v);
QString toString(AtomType v);
QString toString(MathStyle v);
QString toString(LimitsMode v);
QString toString(SpaceKind v);
QString toString(ArrayKind v);
QString toString(LineStyle v);
QString toString(DiagramTip v);
QString toString(DiagramLine v);
QString toString(DiagramLabelPlacement v);
QString toString(ProofRule v);

// Exact value-name parsers (case-sensitive); absent for an unknown name.
std::optional<AtomType> parseAtomType(QStringView s);
std::optional<ArrayKind> parseArrayKind(QStringView s);
std::optional<DiagramLabelPlacement> parseDiagramLabelPlacement(QStringView s);
std::optional<ProofRule> parseProofRule(QStringView s);

// Unit text as written in source: the value name, "in" for inch.
QString unitText(LengthUnit unit);
// Size of one unit in TeX points; NaN for the font-relative em, ex and mu.
double unitPoints(LengthUnit unit);
// The first unit whose unit text equals `text` exactly; "inch" is absent.
std::optional<LengthUnit> parseLengthUnit(QStringView text);

// A length as written.
struct Dimension {
    double value = 0;
    LengthUnit unit = LengthUnit::pt;

    constexpr Dimension() = default;
    constexpr Dimension(double value, LengthUnit unit) : value(value), unit(unit) {}

    // NaN values never compare equal.
    friend bool operator==(const Dimension& a, const Dimension& b)
    {
        return a.value == b.value && a.unit == b.unit;
    }
    Dimension operator-() const { return Dimension(-value, unit); }

    // The length in points; NaN for font-relative units.
    double points() const;
    // The length in scaled points, saturated to the 32-bit range (NaN gives 0).
    int32_t scaledPoints() const;

    // "2pt", "0.5em", "1in", "16383.99999pt" for infinite or NaN values.
    QString toString() const;
};

size_t qHash(const Dimension& d, size_t seed = 0);

}  // namespace orin
