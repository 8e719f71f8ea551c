#pragma once
// Program-wide math symbol lookups: commands to symbols, typed characters to atom
// classes, and delimiter spellings to the character drawn.
#include "orin_latex/src/ast/math_values.h"
#include "orin_latex/src/symbols/ordered_table.h"

#include <QtCore/QString>

#include <optional>

namespace orin {

struct SymbolInfo {
    QString text;
    AtomType atom = AtomType::ord;
    bool variant = false;
};

// 2,876 commands (with their backslash), built once on first use.
const OrderedTable<SymbolInfo>& mathSymbols();

// The atom class of one typed character; ord when no table knows it.
AtomType atomForCharacter(QStringView ch);

// The delimiter character for a delimiter as written ("<" gives "⟨", "\vert" "∣"); absent
// when the text is no delimiter. "." stays "." (the empty delimiter).
std::optional<QString> delimiterText(QStringView s);

}  // namespace orin
