#pragma once
// Math alphabets: the styled code points of the Mathematical Alphanumeric Symbols block
// (with the Letterlike Symbols that fill its holes) that stand for a character under an
// alphabet command (\mathbf, \mathcal, \mathbb, ...). Pure functions; a character without a
// styled form in a variant keeps its code point.
//
//   char32_t cp = styledCodePoint(U'R', variantFor(u"mathbb", U'R'));  // U+211D
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <optional>

namespace orin {

enum class MathVariant {
    normal,
    bold,
    italic,
    boldItalic,
    script,
    boldScript,
    fraktur,
    boldFraktur,
    doubleStruck,
    doubleStruckItalic,
    sans,
    sansBold,
    sansItalic,
    sansBoldItalic,
    monospace,
};

// "bold"; `toString` gives "MathVariant.bold".
QString name(MathVariant v);
QString toString(MathVariant v);

// The character's index in the math Greek alphabets (0-57), none for other characters.
std::optional<int> greekIndex(char32_t cp);
// The code point that stands for `cp` in the variant; `cp` itself when there is none.
char32_t styledCodePoint(char32_t cp, MathVariant variant);
// The variant of a character outside any alphabet command.
MathVariant defaultVariant(char32_t cp);
// styledCodePoint(cp, defaultVariant(cp)), from a table for ASCII.
char32_t defaultStyledCodePoint(char32_t cp);
// The variant of a character under an alphabet command (its name without "\").
MathVariant variantFor(QStringView command, char32_t cp);

}  // namespace orin
