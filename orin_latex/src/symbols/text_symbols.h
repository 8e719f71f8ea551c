#pragma once
// Text-mode commands that stand for a fixed text.
#include "orin_latex/src/symbols/ordered_table.h"

#include <QtCore/QString>

namespace orin {

// 180 commands (with their backslash), built once on first use.
const OrderedTable<QString>& textSymbols();

}  // namespace orin
