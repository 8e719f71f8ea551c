#pragma once
// siunitx numbers and quantities written as TeX: the processing options (exponent mode,
// rounding, padding) on a copy of the parsed digits, then comparator, sign, grouped digits,
// uncertainty and exponent, coloured. Text that is not a number, or whose padding,
// rounding or shift would pass 1,000 digits, is written as given.
#include "orin_latex/src/macros/extensions/siunitx/si_number.h"

#include <QtCore/QString>

#include <utility>

namespace orin::siunitx {

// Thrown inside the processing when a digit string would pass the size bound or an
// exponent leave 64 bits; the callers write the text as given.
struct TooLarge {};

// a + b, with a space between when a ends in a control word and b starts with a letter or digit.
QString cat(const QString& a, const QString& b);
// "\textcolor{c}{text}", or the text for no colour.
QString colored(const QString& colour, const QString& text);

// The output decimal marker ("," written as "\mathord{,}").
QString decimalMarker(const SiOptions& options);

QString numToTex(const QString& text, const SiOptions& options);
// The number after the exponent mode, rounding, dropping and padding (may throw TooLarge).
Number process(const Number& number, const SiOptions& options);
// (mantissa part, exponent part).
std::pair<QString, QString> formatParts(const Number& number, const SiOptions& options, bool quantity);
QString formatNumber(const Number& number, const SiOptions& options, bool quantity = false);
// Uncertainty digits written as a number with `places` decimal places.
QString augment(const QString& uncertainty, qsizetype places, const SiOptions& options);

QString quantityToTex(const QString& number, const QString& unit, const SiOptions& options);
// A formatted number and a formatted unit joined by the quantity product.
QString quantityParts(const QString& numberTex, const QString& unit, const QString& unitTex,
                      const SiOptions& options);

}  // namespace orin::siunitx
