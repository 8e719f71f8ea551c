#pragma once
// Unicode names (lower case) of the characters that spoken output reads by name: signs
// and punctuation, math operators, arrows, shapes, the mathematical alphanumerics, some
// Latin and Greek letters, private-use symbols the engine draws itself, and 21 pairs
// (a character with U+0338 reads "not ..."). The table is generated
// (orin_latex/scripts/generate_character_names.mjs).
#include <QtCore/QStringView>

namespace orin {

struct CharacterNameRow {
    char32_t first;
    char32_t second;  // 0 for a single character
    const char* name;
};

// The rows, sorted by (first, second).
const CharacterNameRow* characterNameRows();
int characterNameCount();

// The name of a one- or two-character text; null when the table lacks it.
const char* characterName(QStringView text);

}  // namespace orin
