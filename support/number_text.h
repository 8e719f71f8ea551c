#pragma once
// Number to text in the forms the program's files and outputs use.
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace support {

// Shortest text that reads back as the same double, as ECMAScript prints numbers:
// 1, 0.5, 1e-7, 1e+21, NaN, Infinity.
QString numberToString(double value);

// The same digits, but a whole number keeps ".0" (1.0, 100.0, -0.0), as Dart prints doubles.
QString doubleToString(double value);

// The shortest digits that read back as the same double in plain decimal notation, never with
// an exponent, as TeX reads a length's number: 0.00000005, 1000000000000000000000, 0.5; a
// whole number keeps ".0" when `pointZero` is set (2.0). NaN and Infinity as numberToString.
QString fixedPointText(double value, bool pointZero = false);

// ECMAScript Number.prototype.toFixed / toPrecision (exact ties round away from zero).
QString toFixed(double value, int fractionDigits);
QString toPrecision(double value, int precision);

// A decimal floating-point text: optional sign, digits with an optional fraction (or a
// fraction alone), optional exponent; surrounding blanks are not allowed. Absent for any
// other text and for values that are not finite (1e999).
std::optional<double> parseFloat(QStringView text);

// A decimal integer with an optional sign; absent for any other text and beyond 64 bits.
std::optional<int64_t> parseInt64(QStringView text);

} // namespace support
