#pragma once
// The mhchem emulation: \ce, \pu and their kin, and the chemistry and quantity converters.
#include "orin_latex/src/macros/macro_definition.h"
#include "orin_latex/src/symbols/ordered_table.h"

#include <QtCore/QStringList>

namespace orin {

// \ce \pu \cee \cf \cesplit \mhchemoptions and the arrow and bond macros, in order.
const OrderedTable<MacroPtr>& mhchemMacros();

// TeX math source of one chemistry formula piece (no & or \\ separators).
QString ceToTex(const QString& text);
// TeX math source of a physical quantity: number, power of ten and units.
QString puToTex(const QString& text);
// The contents of the top-level brace groups of a text (a backslash escapes the next
// character; an unmatched "}" is ignored).
QStringList braceGroups(const QString& text);
// The same groups as views of `text`.
QList<QStringView> braceGroupViews(QStringView text);

}  // namespace orin
