#pragma once
// The package command tables of the fallback layer: the commands of further LaTeX
// packages (amsmath, mathtools, tensor, commath, xcolor, empheq, ...) and the layer's own
// entries (operator names, upright Greek letters, fractions, bold-math definers).
#include "orin_latex/src/macros/macro_definition.h"
#include "orin_latex/src/symbols/ordered_table.h"

namespace orin {

// The package commands in their order (227 names). A row whose command is not built yet
// holds a null definition and stays out of the fallback layer.
const OrderedTable<MacroPtr>& packageMacros();
// The fallback layer's own entries, in their order.
const OrderedTable<MacroPtr>& fallbackOwnMacros();

}  // namespace orin
