#pragma once
// The siunitx commands (\num, \si, \SI, \qty, lists, ranges, products, angles, durations,
// complex numbers, \sisetup and the declarations) as function macros that read their
// arguments raw and return TeX. Settings given to \sisetup and the declarations are kept in
// the parse's macro table and end with the enclosing group.
#include "orin_latex/src/macros/macro_definition.h"
#include "orin_latex/src/symbols/ordered_table.h"

namespace orin::siunitx {

// The 26 commands in order. `physicsQuantity` is the \qty of the physics package, used when
// the input after \qty reads as a physics quantity; without one \qty is always a quantity.
OrderedTable<MacroPtr> siunitxMacros(const MacroPtr& physicsQuantity);

}  // namespace orin::siunitx
