#pragma once
// The diffcoeff package: derivatives (\diff, \diffp, \difs, \difsp, \difc, \difcp,
// \diffr), differentials (\dl) and Jacobians (\jacob), each looking up a key map of its
// family ("f", "fp", "s", ...), an optional variant (\diff.D.) and the definitions made by
// \difdef, which follow TeX grouping.
#include "orin_latex/src/macros/macro_expander.h"
#include "orin_latex/src/macros/macro_definition.h"

#include <QtCore/QHash>

#include <optional>

namespace orin::diffcoeff {

using KeyMap = QHash<QString, QString>;

// The derivative command of a family.
MacroPtr derivativeCommand(const QString& base);
// \dl and \difl.
const MacroPtr& differentialCommand();
// \jacob and \difj.
const MacroPtr& jacobianCommand();
// \difdef{bases}{variant}{keys}.
TokenList difdef(MacroExpander& x, const Token& t);

// The key map of a call: defaults, family keys, then the user's or the built-in variant.
KeyMap keysFor(MacroExpander& x, const std::optional<QString>& variant, const QString& base);
// "3 mu plus 1 mu" as "\mskip3mu", "0 mu" as nothing; other text unchanged.
QString skip(const std::optional<QString>& value);
// How many spacing values the skip cache holds now.
qsizetype skipCacheSize();

}  // namespace orin::diffcoeff
