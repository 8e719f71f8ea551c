#pragma once
// The built-in layer of every parse's macro table: the TeX primitives, the document-command
// definitions, the math-code commands and the own commands, in that order. Built once on
// first use and never changed; tables recognise the map by its identity.
#include "orin_latex/src/macros/macro_definition.h"
#include "orin_latex/src/symbols/ordered_table.h"

#include <QtCore/QStringList>

namespace orin {

// The entries in insertion order.
const OrderedTable<MacroPtr>& builtinMacroEntries();
// The same as one fixed map.
const MacroMapPtr& builtinMacros();
// The names in insertion order.
const QStringList& builtinMacroNames();

}  // namespace orin
