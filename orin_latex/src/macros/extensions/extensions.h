#pragma once
// What the package emulations give every parse: the extension and fallback macro layers,
// the names of all extension commands, user-defined colours and token trimming. The
// package commands themselves are not built yet, so the layers are empty.
#include "orin_latex/src/ast/latex_color.h"
#include "orin_latex/src/macros/macro_definition.h"
#include "orin_latex/src/options/parse_options.h"

#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <optional>

namespace orin {

class MacroTable;

// The macro map of the enabled extensions, cached per (extensions, physics) key and fixed.
MacroMapPtr extensionMacros(const QSet<LatexExtension>& extensions, const PhysicsOptions& physics);
// "mhchem,siunitx;true,false,false": the extensions in enum order, then the physics switches.
QString extensionKey(const QSet<LatexExtension>& extensions, const PhysicsOptions& physics);

// The package fallback commands, in order (fixed).
const MacroMapPtr& fallbackMacros();
// The names of fallbackMacros() in their order.
const QStringList& fallbackMacroNames();

// Every extension command name (mhchem, then siunitx, then physics), enabled or not.
const QStringList& allExtensionCommands();

// The colour the parse defined under the (trimmed) name, or absent.
std::optional<LatexColor> definedColor(const MacroTable& table, const QString& name);

// The tokens without leading and trailing space tokens.
TokenList trimmed(const TokenList& tokens);

}  // namespace orin
