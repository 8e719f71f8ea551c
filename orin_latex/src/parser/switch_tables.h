#pragma once
// The declaration-style switches that wrap the rest of a row: fonts, styles and sizes.
#include "orin_latex/src/ast/math_values.h"
#include "orin_latex/src/symbols/ordered_table.h"

#include <QtCore/QString>

namespace orin {

// 24 font switches (\rm "mathrm" ... \em "emph").
const OrderedTable<QString>& fontSwitches();
// 7 switches that take a text font in text mode (\rm "textrm" ... \sc "textsc").
const OrderedTable<QString>& textFontSwitches();
// \displaystyle, \textstyle, \scriptstyle, \scriptscriptstyle.
const OrderedTable<MathStyle>& styleSwitches();
// 11 sizes, \tiny 1 ... \Huge 11.
const OrderedTable<int>& sizeSwitches();

}  // namespace orin
