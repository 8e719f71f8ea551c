#pragma once
#include "orin_latex/src/ast/math_values.h"

#include <QtCore/QStringView>

#include <optional>

namespace orin {

// A written length such as "2.5pt", " -.5 em" or "1,5cm": blanks, any run of signs (an
// odd number of "-" negates), a number with "." or "," as decimal marker, and a two-letter
// lower-case unit. Absent for anything else ("3 PT", "3pts", "3"). Nothing is clamped.
std::optional<Dimension> parseDimension(QStringView text);

}  // namespace orin
