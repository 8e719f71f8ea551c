/*
 * Gives the layout options readable names and hash values. The names come from one table per enum,
 * indexed by the enumerator's value, and the qualified forms and the font description are built on
 * them. The hashes combine the fields so that the structs can serve as hash keys.
 */
#include "orin_latex/src/layout/options.h"

#include <array>

namespace orin {
namespace {

// A value beyond the table gives an empty string instead of reading past its end.
template <typename E, size_t N>
QString optionName(const std::array<const char*, N>& names, E v)
{
    const auto i = static_cast<size_t>(v);
    return i < N ? QString::fromLatin1(names[i]) : QString();
}

// Each table must follow the order of its enum. For line breaking, value 3 gives "tex" and 4 gives
// an empty name, so a new enumerator needs an entry here too.
constexpr std::array<const char*, 3> kRunDirections = {"auto", "ltr", "rtl"};
constexpr std::array<const char*, 4> kLineBreakings = {"auto", "display", "none", "tex"};
constexpr std::array<const char*, 3> kFamilies = {"roman", "sans", "mono"};
constexpr std::array<const char*, 1> kMathDirections = {"ltr"};
constexpr std::array<const char*, 1> kDigitStyles = {"western"};
constexpr std::array<const char*, 1> kMissingGlyphs = {"shape"};
constexpr std::array<const char*, 1> kIncompleteStyles = {"hide"};

}  // namespace

QString name(TextRunDirection v) { return optionName(kRunDirections, v); }
QString name(LineBreaking v) { return optionName(kLineBreakings, v); }
QString name(TextFamily v) { return optionName(kFamilies, v); }
QString name(MathDirection v) { return optionName(kMathDirections, v); }
QString name(DigitStyle v) { return optionName(kDigitStyles, v); }
QString name(MissingGlyphs v) { return optionName(kMissingGlyphs, v); }
QString name(IncompleteStyle v) { return optionName(kIncompleteStyles, v); }

QString toString(TextRunDirection v) { return QStringLiteral("TextRunDirection.") + name(v); }
QString toString(LineBreaking v) { return QStringLiteral("LineBreaking.") + name(v); }
QString toString(TextFamily v) { return QStringLiteral("TextFamily.") + name(v); }
QString toString(MathDirection v) { return QStringLiteral("MathDirection.") + name(v); }
QString toString(DigitStyle v) { return QStringLiteral("DigitStyle.") + name(v); }
QString toString(MissingGlyphs v) { return QStringLiteral("MissingGlyphs.") + name(v); }
QString toString(IncompleteStyle v) { return QStringLiteral("IncompleteStyle.") + name(v); }

// Suffixes come in a fixed order, so equal fonts give equal text, for example "roman+bold+italic".
QString TextFont::toString() const
{
    QString text = name(family);
    if (bold)
        text += QStringLiteral("+bold");
    if (italic)
        text += QStringLiteral("+italic");
    if (smallCaps)
        text += QStringLiteral("+sc");
    if (slanted)
        text += QStringLiteral("+slanted");
    return text;
}

size_t qHash(const TextFont& font, size_t seed)
{
    return qHashMulti(seed, int(font.family), font.bold, font.italic, font.smallCaps, font.slanted);
}

// Only the number of class scales is hashed, so options that differ just in the scales themselves
// collide and are told apart by comparison. A field that equality ignores must not be added here,
// or equal options could hash differently and lookups would miss.
size_t qHash(const LayoutOptions& o, size_t seed)
{
    return qHashMulti(seed, o.displayMode, o.errorColor.argb, int(o.incompleteStyle), int(o.mathDirection),
                      int(o.digitStyle), int(o.lineBreaking), int(o.textDirection), o.classScales.size(),
                      int(o.missingGlyphs));
}

}  // namespace orin
