#pragma once
// The constant name tables of the parser that dispatch, the row loop and the readers share.
#include "orin_latex/src/symbols/ordered_table.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace orin {

// Names the row loop handles itself: row ends, \par, infix commands and switches (61).
const QSet<QString>& rowCommands();
// \over, \atop, \choose, \brace, \brack and the withdelims and above forms, in order.
const QStringList& infixCommandNames();
bool isInfixCommand(const QString& name);
// Font, style and size switches and \color: they apply to the rest of their row.
bool isSwitch(const QString& name);

// 42 named operators with their limits-by-default flag (\arcsin ... \sup).
const OrderedTable<bool>& namedOperators();
// 14 large operators with limits by default (\sum ... \intop).
const QSet<QString>& bigOperators();
// The mathSymbols texts of bigOperators() but \intop.
const QSet<QString>& limitsByDefaultChars();

struct BraceInfo {
    QString glyph;
    bool over = false;
};
// \overbrace, \underbrace, \overbracket, \underbracket, \overparen, \underparen.
const OrderedTable<BraceInfo>& braces();

// The 22 extensible arrows (\xrightarrow ...), in order.
const QStringList& extensibleArrows();

struct AccentInfo;
struct CommandSpec;
struct SymbolInfo;

// What the parser's own tables hold for one control sequence name, so the row loop and the
// dispatch find a name with one lookup instead of asking each table in turn.
struct ParserName {
    const CommandSpec* command = nullptr;
    const SymbolInfo* mathSymbol = nullptr;
    const bool* namedOperator = nullptr;  // its limits-by-default flag
    const QString* textSymbol = nullptr;
    const AccentInfo* accent = nullptr;
    const BraceInfo* brace = nullptr;
    bool extensibleArrow = false;
    bool rowCommand = false;
};
// The entry of the name; an empty one when no table holds it.
const ParserName& parserName(const QString& name);

// Unicode superscript and subscript characters to the character they stand for.
const QHash<QChar, QChar>& superscriptChars();
const QHash<QChar, QChar>& subscriptChars();

}  // namespace orin
