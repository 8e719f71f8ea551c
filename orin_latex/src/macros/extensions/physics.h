#pragma once
// The physics package emulation: automatic brackets, vectors and vector operators,
// operator names, quick words, derivatives, Dirac brackets and matrix shorthands, as one
// table of 202 commands that rewrite into ordinary TeX.
#include "orin_latex/src/macros/extensions/package_arguments.h"
#include "orin_latex/src/symbols/ordered_table.h"

namespace orin::physics {

// The table for the default physics options, built once.
const OrderedTable<MacroPtr>& physicsMacros();

// Shared by the rows of both files.
// \mathopen{}\mathclose{\left( pieces \right)}
OutPieces argParens(const OutPieces& pieces);
// "[o]", "(d)" or "|d|" of an argument that was read and is put back; nothing when absent.
OutPieces putBack(const MacroArgument* argument, const QString& open, const QString& close);

// The derivative, differential, Dirac bracket and matrix rows, by name.
QHash<QString, MacroPtr> notationRows();

}  // namespace orin::physics
