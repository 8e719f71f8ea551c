#pragma once
// What a caller asks of one formula's layout (LayoutOptions), the text fonts of text runs
// (TextFont) and the small enumerations both use. All are immutable values: LayoutOptions
// and TextFont compare by value and hash consistently with ==, so they can key caches.
//
//   LayoutOptions options;
//   options.displayMode = true;            // start in display style
//   options.classScales["big"] = 1.5;      // \htmlClass{big}{...} material is 1.5 times larger
#include "orin_latex/src/ast/latex_color.h"

#include <QtCore/QHash>
#include <QtCore/QString>

namespace orin {

// Paragraph direction of text runs: taken from the text, or forced.
enum class TextRunDirection { auto_, ltr, rtl };
// How a row is broken into lines: `none` (ordinary rows: spacing only) and `display`
// (paragraph cells and fitted fraction parts: spacing and break penalties) are used.
enum class LineBreaking { auto_, display, none, tex };
enum class TextFamily { roman, sans, mono };
// The values the layout carries out; each enumeration has the one value in use.
enum class MathDirection { ltr };
enum class DigitStyle { western };
enum class MissingGlyphs { shape };
enum class IncompleteStyle { hide };

// "auto", "ltr", "roman", ... (the value's name); `toString` gives "TextFamily.roman".
QString name(TextRunDirection v);
QString name(LineBreaking v);
QString name(TextFamily v);
QString name(MathDirection v);
QString name(DigitStyle v);
QString name(MissingGlyphs v);
QString name(IncompleteStyle v);
QString toString(TextRunDirection v);
QString toString(LineBreaking v);
QString toString(TextFamily v);
QString toString(MathDirection v);
QString toString(DigitStyle v);
QString toString(MissingGlyphs v);
QString toString(IncompleteStyle v);

// The family and face of a text run. The default is plain roman.
struct TextFont {
    TextFamily family = TextFamily::roman;
    bool bold = false;
    bool italic = false;
    bool smallCaps = false;  // the view uses a separate small-caps face
    bool slanted = false;    // upright face sheared by one sixth

    friend bool operator==(const TextFont&, const TextFont&) = default;
    // "roman", "sans+bold+italic", "mono+sc+slanted"
    QString toString() const;
};
size_t qHash(const TextFont& font, size_t seed = 0);

// The caller's settings for one prepared formula.
struct LayoutOptions {
    bool displayMode = false;                      // start in display style, else text style
    LatexColor errorColor{0xFFCC0000u};            // colour of error text
    IncompleteStyle incompleteStyle = IncompleteStyle::hide;
    MathDirection mathDirection = MathDirection::ltr;
    DigitStyle digitStyle = DigitStyle::western;
    LineBreaking lineBreaking = LineBreaking::auto_;  // a whole formula is never broken
    TextRunDirection textDirection = TextRunDirection::auto_;
    QHash<QString, double> classScales;            // size factor per \htmlClass name
    MissingGlyphs missingGlyphs = MissingGlyphs::shape;

    // Equal maps have the same entries, whatever their insertion order.
    friend bool operator==(const LayoutOptions&, const LayoutOptions&) = default;
};
// All fields in order; the class scales contribute their number of entries.
size_t qHash(const LayoutOptions& options, size_t seed = 0);

}  // namespace orin
