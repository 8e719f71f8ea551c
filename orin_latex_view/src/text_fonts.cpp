/*
 * Makes the bundled font families available and turns the font request of a text run into a ready
 * QFont. Registration happens on the first call of styleFor(), before any family is resolved, so
 * callers need no setup step. It covers the default family names only; other names set in a
 * MathTextFonts go straight to family resolution.
 */
#include "orin_latex_view/src/text_fonts.h"

#include "boxes/font_assets.h"
#include "boxes/text_style.h"

#include <QHashFunctions>

#include <algorithm>

namespace orin {

namespace {

// The ":/" prefix makes these Qt resource paths, so the files must be compiled into the program's
// resources.
QStringList fontFiles(std::initializer_list<const char*> names)
{
    QStringList files;
    for (const char* name : names)
        files.append(QStringLiteral(":/assets/fonts/") + QLatin1String(name));
    return files;
}

}  // namespace

void registerMathTextFonts()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // The names come from the default member values, so registration and a default MathTextFonts
    // cannot drift apart.
    const MathTextFonts defaults;
    boxes::registerAssetFamily(defaults.roman,
                               fontFiles({"lmroman10-regular.otf", "lmroman10-bold.otf", "lmroman10-italic.otf",
                                          "lmroman10-bolditalic.otf"}),
                               QStringLiteral("serif"));
    boxes::registerAssetFamily(defaults.sans,
                               fontFiles({"lmsans10-regular.otf", "lmsans10-bold.otf", "lmsans10-oblique.otf",
                                          "lmsans10-boldoblique.otf"}),
                               QStringLiteral("sans-serif"));
    boxes::registerAssetFamily(defaults.mono, fontFiles({"lmmono10-regular.otf", "lmmono10-italic.otf"}),
                               QStringLiteral("monospace"));
    boxes::registerAssetFamily(defaults.romanCaps,
                               fontFiles({"lmromancaps10-regular.otf", "lmromancaps10-oblique.otf"}),
                               QStringLiteral("serif"));
}

MathTextStyle MathTextFonts::styleFor(const TextFont& font, std::optional<QColor> color, double sizePx) const
{
    registerMathTextFonts();
    // Small capitals win over the family: a sans run with small capitals is set in romanCaps.
    const QString& family = font.smallCaps                      ? romanCaps
                            : font.family == TextFamily::mono ? mono
                            : font.family == TextFamily::sans ? sans
                                                              : roman;
    // Order matters here, since Qt tries families from first to last: the run's own family, then
    // the fallbacks as listed.
    QStringList families{boxes::resolveFontFamily(family)};
    for (const QString& f : fallback)
        families.append(boxes::resolveFontFamily(f));
    QFont qfont;
    qfont.setFamilies(families);
    boxes::setFontPixels(qfont, sizePx);
    qfont.setWeight(font.bold ? QFont::Bold : QFont::Normal);
    qfont.setItalic(font.italic);
    // Hinting would pull glyphs onto the pixel grid and disturb spacing that was computed at exact
    // sizes.
    qfont.setHintingPreference(QFont::PreferNoHinting);
    return {qfont, color, sizePx, sizePx};
}

size_t qHash(const MathTextFonts& fonts, size_t seed)
{
    return qHashMulti(seed, fonts.roman, fonts.sans, fonts.mono, fonts.romanCaps, fonts.fallback);
}

}  // namespace orin
