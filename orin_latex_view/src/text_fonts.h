#pragma once
// The text fonts of formulas: the families that text runs (`\text`, equation numbers,
// characters no math font has) are set in, and the text style of one run.
//
//   orin::MathTextFonts fonts;                          // Latin Modern, shipped as assets
//   orin::MathTextStyle style = fonts.styleFor(font, Qt::red, 20);
//
// A family the platform lacks falls back through Qt's font choice; characters the faces do
// not have (Cyrillic, say) come from Qt's font merging.
#include "orin_latex/src/layout/options.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

#include <optional>

namespace orin {

// The text style of one run: the font at its pixel size, the colour (none: the painter's
// pen) and the line height, which is exactly the size.
struct MathTextStyle {
    QFont font;
    std::optional<QColor> color;
    double size = 0;
    double lineHeight = 0;
};

struct MathTextFonts {
    QString roman = QStringLiteral("packages/orin_latex_view/LatinModernRoman");
    QString sans = QStringLiteral("packages/orin_latex_view/LatinModernSans");
    QString mono = QStringLiteral("packages/orin_latex_view/LatinModernMono");
    QString romanCaps = QStringLiteral("packages/orin_latex_view/LatinModernRomanCaps");
    QStringList fallback;

    // The family of the run: roman caps for small capitals (whatever the family), else by
    // family; weight 700 when bold, italic when italic. Slanting is the painter's.
    MathTextStyle styleFor(const TextFont& font, std::optional<QColor> color, double sizePx) const;

    friend bool operator==(const MathTextFonts&, const MathTextFonts&) = default;
};
size_t qHash(const MathTextFonts& fonts, size_t seed = 0);

// Registers the four Latin Modern families with the asset fonts (once per process).
void registerMathTextFonts();

}  // namespace orin
