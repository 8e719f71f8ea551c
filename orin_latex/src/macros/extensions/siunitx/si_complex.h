#pragma once
// siunitx complex numbers in cartesian or polar form (converted through doubles when the
// complex mode asks for the other form), and the writer of computed values.
#include "orin_latex/src/macros/extensions/siunitx/si_number.h"

#include <QtCore/QString>

#include <utility>

namespace orin::siunitx {

// 12 significant digits as toPrecision writes them; trailing fraction zeros dropped.
QString doubleText(double value);
// (TeX, true when it has two parts).
std::pair<QString, bool> formatComplex(const Complex& complex, const SiOptions& options);
// \complexnum: a complex number, else the plain-number path.
QString complexToTex(const QString& text, const SiOptions& options);
QString complexQuantityToTex(const QString& number, const QString& unit, const SiOptions& options);

}  // namespace orin::siunitx
