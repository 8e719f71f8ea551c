#pragma once

#include "orin_latex/src/macros/macro_definition.h"

namespace orin {

// The program-wide map of built-in commands, built once on first use.
const MacroMapPtr& builtinMacros();

}  // namespace orin
