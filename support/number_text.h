#pragma once
// Number to text in the forms the program's files and outputs use.
#include <QString>

namespace support {

// Shortest text that reads back as the same double, as ECMAScript prints numbers:
// 1, 0.5, 1e-7, 1e+21, NaN, Infinity.
QString numberToString(double value);

// The same digits, but a whole number keeps ".0" (1.0, 100.0, -0.0), as Dart prints doubles.
QString doubleToString(double value);

// ECMAScript Number.prototype.toFixed / toPrecision (exact ties round away from zero).
QString toFixed(double value, int fractionDigits);
QString toPrecision(double value, int precision);

} // namespace support
