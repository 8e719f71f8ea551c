/*
 * Builds the light and dark themes from one table, so both have the same font attributes and
 * differ only in name and colours. `makeTheme` picks a row's light or dark columns and turns zeros
 * and false flags into absent fields, which leave a parent scope's attribute in place when styles
 * merge. Each theme is built on its first request and shared after that.
 */
#include "orin_highlight/src/theme/orin_theme.h"

namespace orin::highlight {
namespace {

// One scope in both themes. Colours are written alpha first, so an opaque one starts with FF; that
// also keeps opaque black, 0xFF000000, apart from the 0 that means none.
struct Row {
    const char* scope;
    uint32_t light;
    uint32_t lightBackground; // 0: none
    uint32_t dark;
    uint32_t darkBackground;
    bool bold, italic, underline;
};

// Colour 0 stands for "not set"; no style sets an attribute to false.
constexpr Row kRows[] = {
    {"comment", 0xFF687080, 0, 0xFF7F8792, 0, false, true, false},
    {"comment.doc", 0xFF55705F, 0, 0xFF7E9A88, 0, false, true, false},
    {"string", 0xFF1E7A3A, 0, 0xFF8BD49C, 0, false, false, false},
    {"string.escape", 0xFF0E7C86, 0, 0xFF6BD9E3, 0, false, false, false},
    {"interpolation", 0xFF2B2F36, 0, 0xFFD6DAE0, 0, false, false, false},
    {"number", 0xFF9A5B00, 0, 0xFFF0B46A, 0, false, false, false},
    {"keyword", 0xFFB0226E, 0, 0xFFFF7AB6, 0, false, false, false},
    {"literal", 0xFF0B61B8, 0, 0xFF79B8FF, 0, false, false, false},
    {"type", 0xFF6A3FB5, 0, 0xFFC4A5FF, 0, false, false, false},
    {"type.builtin", 0xFF0B61B8, 0, 0xFF79B8FF, 0, false, false, false},
    {"function", 0xFF8A4B08, 0, 0xFFFFD580, 0, false, false, false},
    {"variable", 0xFF8A3FB5, 0, 0xFFE0A5FF, 0, false, false, false},
    {"variable.language", 0xFFB0226E, 0, 0xFFFF7AB6, 0, false, true, false},
    {"meta", 0xFF7A5CC0, 0, 0xFFB392F0, 0, false, false, false},
    {"property", 0xFF0B61B8, 0, 0xFF79B8FF, 0, false, false, false},
    {"punctuation", 0xFF5B616B, 0, 0xFF9BA3AE, 0, false, false, false},
    {"operator", 0xFF5B616B, 0, 0xFF9BA3AE, 0, false, false, false},
    {"tag", 0xFFB0226E, 0, 0xFFFF7AB6, 0, false, false, false},
    {"attribute", 0xFF6A3FB5, 0, 0xFFC4A5FF, 0, false, false, false},
    {"regexp", 0xFF0E7C86, 0, 0xFF6BD9E3, 0, false, false, false},
    {"heading", 0xFF0B61B8, 0, 0xFF79B8FF, 0, true, false, false},
    {"emphasis", 0, 0, 0, 0, false, true, false},
    {"strong", 0, 0, 0, 0, true, false, false},
    {"link", 0xFF0B61B8, 0, 0xFF79B8FF, 0, false, false, true},
    {"code", 0xFF1E7A3A, 0, 0xFF8BD49C, 0, false, false, false},
    {"quote", 0xFF687080, 0, 0xFF7F8792, 0, false, true, false},
    {"addition", 0xFF1E7A3A, 0xFFE8F7EC, 0xFF8BD49C, 0xFF1B3325, false, false, false},
    {"deletion", 0xFFB42318, 0xFFFDECEA, 0xFFFF9492, 0xFF3D1F20, false, false, false},
    {"invalid", 0xFFB42318, 0, 0xFFFF9492, 0, false, false, true},
};

// The "emphasis" row has 0 in its four colour columns, so it sets italic alone and the text keeps
// the colour around it.
std::optional<uint32_t> colour(uint32_t c) { return c ? std::optional(c) : std::nullopt; }
// False becomes absent because a present false would win in `Style::merge` and switch off a
// parent's bold.
std::optional<bool> flag(bool on) { return on ? std::optional(true) : std::nullopt; }

OrinTheme makeTheme(const QString& name, bool dark)
{
    OrinTheme theme{name, {}};
    // For "addition" in the light theme this gives 0xFF1E7A3A on 0xFFE8F7EC with no font
    // attributes. `emplace` keeps the first entry, so a second row for the same scope would have
    // no effect.
    for (const Row& r : kRows)
        theme.styles.emplace(QString::fromLatin1(r.scope),
                             Style{colour(dark ? r.dark : r.light), colour(dark ? r.darkBackground : r.lightBackground),
                                   flag(r.bold), flag(r.italic), flag(r.underline)});
    return theme;
}

} // namespace

const OrinTheme& lightTheme()
{
    // A local static is initialised once even if several threads arrive together.
    static const OrinTheme theme = makeTheme(QStringLiteral("light"), false);
    return theme;
}

const OrinTheme& darkTheme()
{
    static const OrinTheme theme = makeTheme(QStringLiteral("dark"), true);
    return theme;
}

} // namespace orin::highlight
