#pragma once
// What the package emulations give every parse: the extension and fallback macro layers,
// the names of all extension commands, user-defined colours and token trimming.
#include "orin_latex/src/ast/latex_color.h"
#include "orin_latex/src/macros/macro_definition.h"
#include "orin_latex/src/options/parse_options.h"
#include "orin_latex/src/symbols/ordered_table.h"

#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <optional>

namespace orin {

class MacroTable;

// The macro map of the enabled extensions, cached per (extensions, physics) key and fixed.
MacroMapPtr extensionMacros(const QSet<LatexExtension>& extensions, const PhysicsOptions& physics);
// "mhchem,siunitx;true,false,false": the extensions in enum order, then the physics switches.
QString extensionKey(const QSet<LatexExtension>& extensions, const PhysicsOptions& physics);
// The physics commands for the options (the same table for every value).
const OrderedTable<MacroPtr>& physicsFor(const PhysicsOptions& physics);

// The package fallback commands in their order (later sources replace earlier entries).
const OrderedTable<MacroPtr>& fallbackMacroEntries();
// The same as one fixed map.
const MacroMapPtr& fallbackMacros();
// The names of fallbackMacros() in their order.
const QStringList& fallbackMacroNames();

// Every extension command name (mhchem, then siunitx, then physics), enabled or not.
const QStringList& allExtensionCommands();

// The colour the parse defined under the (trimmed) name, or absent.
std::optional<LatexColor> definedColor(const MacroTable& table, const QString& name);
// The macro name under which \definecolor stores a colour.
QString colorMacroName(const QString& name);

// The tokens without leading and trailing space tokens.
TokenList trimmed(const TokenList& tokens);

}  // namespace orin
