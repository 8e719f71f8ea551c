#include "orin_latex/src/macros/builtin_macros.h"

#include "orin_latex/src/macros/macro_table.h"

namespace orin {

const MacroMapPtr& builtinMacros() {
    // Command modules add their definitions to this map as they are built.
    static const MacroMapPtr map = fixedMacros(std::make_shared<const MacroMap>());
    return map;
}

}  // namespace orin
