#pragma once
// Character classes the glyph lookup uses: complex scripts (set as text words), invisible
// code points and characters with a direction (mirrored in right-to-left material).
#include "orin_latex/src/ast/math_values.h"

#include <QtCore/QString>

namespace orin::symbol_chars {

// 0 for no complex script (set as math); else a number per script (Hebrew 1, Arabic 2, the
// Indic blocks 16-25, Thai 32, ...).
int scriptOf(char32_t cp);
bool isInvisible(char32_t cp);
// A text made only of invisible code points (false for the empty text).
bool isInvisibleText(const QString& text);
// The character has a direction: open, close and op symbols, arrows and the listed relations.
bool hasDirection(char32_t cp, AtomType atom);
// The text's first code point as QString::toUcs4 gives it, without the list: 0 for the empty
// text, U+FFFD for a lone surrogate.
char32_t firstCodePoint(QStringView text);

}  // namespace orin::symbol_chars
