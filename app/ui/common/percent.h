#pragma once
// A fraction shown as a whole percent, the fraction of a percent dropped: 0.29 is "29",
// though 0.29 × 100 is 28.999… in binary.
#include <QString>
#include <cmath>

namespace ui {

inline QString wholePercent(double fraction)
{
    return QString::number(int(std::floor(fraction * 100 + 1e-9)));
}

} // namespace ui
