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
bool isExtensibleArrow(const QString& name);

// Unicode superscript and subscript characters to the character they stand for.
const QHash<QChar, QChar>& superscriptChars();
const QHash<QChar, QChar>& subscriptChars();

}  // namespace orin
