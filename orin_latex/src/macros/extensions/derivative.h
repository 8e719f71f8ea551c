#pragma once
// The derivative package: derivative fractions (\odv, \pdv, \mdv, \fdv, \adv, \jdv) in
// fraction, slash and compact form, differentials (\odif, \pdif, \mdif, \fdif, \adif) and
// \slashfrac. Every call builds its settings afresh from its command's defaults and its
// own key list; nothing carries over to later calls.
#include "orin_latex/src/macros/extensions/derivative_keys.h"
#include "orin_latex/src/macros/extensions/package_arguments.h"
#include "orin_latex/src/symbols/ordered_table.h"

namespace orin::derivative {

// The twelve commands in their order, built once.
const OrderedTable<MacroPtr>& derivativeMacros();

// The total order of a mixed derivative: like terms summed, reduced and sorted by the
// settings' sort keys ("2,1" gives "3", "n,n,m" gives "2n+m"). Sums that leave the 64-bit
// range give the orders joined with "+", unsimplified.
QString mixedOrder(const QStringList& orders, const DvSettings& settings);

// The items of a comma-separated variable argument (at least one, possibly empty).
QList<MacroArgument> splitVariables(const MacroArgument& argument);
// One flag per variable: "all", "none" or the listed 1-based positions.
QList<bool> varFlags(const QStringList& list, qsizetype n);
// The pieces between delimiters of the scale ("none", "big".."Bigg", else \left..\right).
OutPieces withDelims(const DelimPair& pair, const QString& scale, const OutPieces& pieces);
// A variable, braced when it ends in a superscript.
OutPieces variable(const MacroArgument& v);

// A run of differentials in the style "single", "multiple" or "mixed".
struct Differentials {
    DelimPair pair;
    QList<bool> flags;
    QString symbol;
    QStringList orders;
    QString scale;
    const QHash<QString, QString>* separators;
    QString style;
};
OutPieces differentials(const Differentials& d, const QList<MacroArgument>& variables);

}  // namespace orin::derivative
