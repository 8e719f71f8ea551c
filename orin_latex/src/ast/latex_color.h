#pragma once
// The colour value of the math engine and the xcolor-style colour parsers.
#include <QtCore/QHashFunctions>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace orin {

// An immutable 32-bit ARGB colour.
struct LatexColor {
    uint32_t argb = 0xFF000000u;

    constexpr LatexColor() = default;
    constexpr explicit LatexColor(uint32_t argb) : argb(argb) {}
    static constexpr LatexColor fromRgb(int r, int g, int b, int a = 255)
    {
        return LatexColor((uint32_t(a & 0xFF) << 24) | (uint32_t(r & 0xFF) << 16) |
                          (uint32_t(g & 0xFF) << 8) | uint32_t(b & 0xFF));
    }

    constexpr int alpha() const { return int(argb >> 24); }
    constexpr int red() const { return int((argb >> 16) & 0xFF); }
    constexpr int green() const { return int((argb >> 8) & 0xFF); }
    constexpr int blue() const { return int(argb & 0xFF); }

    friend constexpr bool operator==(const LatexColor&, const LatexColor&) = default;

    // "#rrggbb", or "#rrggbbaa" when not opaque.
    QString toString() const;
};

inline size_t qHash(const LatexColor& c, size_t seed = 0) { return ::qHash(c.argb, seed); }

// Returns the colour a formula defined under a name (\definecolor), or absent.
using DefinedColorLookup = std::function<std::optional<LatexColor>(const QString& name)>;

// A colour name, a hexadecimal code or an xcolor expression (red!50!blue, -red).
std::optional<LatexColor> parseColor(QStringView text, const DefinedColorLookup& defined = {});

// A colour in an explicit model: rgb, RGB, HTML, gray, cmyk or named ("rgb/cmyk" uses the first).
std::optional<LatexColor> parseModelColor(QStringView model, QStringView spec,
                                          const DefinedColorLookup& defined = {});

// A colour name (a defined colour first, then dvips, then CSS lower-cased) or a hex code
// with an optional "#"; absent when nothing matches.
std::optional<LatexColor> plainColor(const QString& text, const DefinedColorLookup& defined = {});

// An xcolor expression: colours and percentages joined by "!", a leading "-" for the
// complement; absent when any piece fails.
std::optional<LatexColor> colorExpression(QString text, const DefinedColorLookup& defined = {});

// The CSS colour of a lower-case name ("red", "rebeccapurple"), or absent.
std::optional<LatexColor> cssColor(QStringView name);

struct NamedColorRow {
    const char16_t* name;
    uint32_t argb;
};

// The 68 dvips names (exact capitalisation) and the 148 CSS names (lower case).
std::span<const NamedColorRow> dvipsColorTable();
std::span<const NamedColorRow> webColorTable();

}  // namespace orin
