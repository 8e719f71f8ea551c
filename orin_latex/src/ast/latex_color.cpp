/*
 * Turns colour text into LatexColor values, and a colour back into hex text. parseColor sends text
 * with a "!" or a leading "-" to colorExpression and the rest to plainColor, which tries the
 * caller's lookup, the dvips names, the CSS names and then hex digits. parseModelColor reads a
 * spec whose model is given apart from it, and hands "named" back to parseColor. A failed step
 * comes back as an empty optional, so callers never get a partly parsed colour. The name tables
 * are turned into hash maps on first use and kept from then on.
 */
#include "orin_latex/src/ast/latex_color.h"

#include "support/es_text.h"
#include "support/number_text.h"

#include <QtCore/QHash>

#include <array>
#include <cmath>

namespace orin {

QString LatexColor::toString() const
{
    // The width of 2 with a "0" fill keeps small channels aligned: 10 becomes "0a", where a single
    // digit would shift the channels after it.
    auto hex2 = [](int v) { return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')); };
    QString s = QLatin1Char('#') + hex2(red()) + hex2(green()) + hex2(blue());
    // Alpha is the top byte of argb but comes last in the text, so 0x80FF0000 prints as
    // "#ff000080". hexColor reads eight digits in the same order.
    if (alpha() != 255)
        s += hex2(alpha());
    return s;
}

std::span<const NamedColorRow> dvipsColorTable()
{
    // The returned span points into this array, so it has to be static. Values are laid out as
    // 0xAARRGGBB, all of them opaque.
    static const NamedColorRow rows[] = {
        {u"GreenYellow", 0xFFD9FF4Fu},
        {u"Yellow", 0xFFFFFF00u},
        {u"Goldenrod", 0xFFFFE629u},
        {u"Dandelion", 0xFFFFB529u},
        {u"Apricot", 0xFFFFAD7Au},
        {u"Peach", 0xFFFF804Du},
        {u"Melon", 0xFFFF8A80u},
        {u"YellowOrange", 0xFFFF9400u},
        {u"Orange", 0xFFFF6321u},
        {u"BurntOrange", 0xFFFF7D00u},
        {u"Bittersweet", 0xFFC20300u},
        {u"RedOrange", 0xFFFF3B21u},
        {u"Mahogany", 0xFFA60000u},
        {u"Maroon", 0xFFAD0000u},
        {u"BrickRed", 0xFFB80000u},
        {u"Red", 0xFFFF0000u},
        {u"OrangeRed", 0xFFFF0080u},
        {u"RubineRed", 0xFFFF00DEu},
        {u"WildStrawberry", 0xFFFF0A9Cu},
        {u"Salmon", 0xFFFF789Eu},
        {u"CarnationPink", 0xFFFF5EFFu},
        {u"Magenta", 0xFFFF00FFu},
        {u"VioletRed", 0xFFFF30FFu},
        {u"Rhodamine", 0xFFFF2EFFu},
        {u"Mulberry", 0xFFA314FAu},
        {u"RedViolet", 0xFF9600A8u},
        {u"Fuchsia", 0xFF7303EBu},
        {u"Lavender", 0xFFFF85FFu},
        {u"Thistle", 0xFFE069FFu},
        {u"Orchid", 0xFFAD5CFFu},
        {u"DarkOrchid", 0xFF9933CCu},
        {u"Purple", 0xFF8C24FFu},
        {u"Plum", 0xFF8000FFu},
        {u"Violet", 0xFF361FFFu},
        {u"RoyalPurple", 0xFF4019FFu},
        {u"BlueViolet", 0xFF190DF5u},
        {u"Periwinkle", 0xFF6E73FFu},
        {u"CadetBlue", 0xFF616EC4u},
        {u"CornflowerBlue", 0xFF59DEFFu},
        {u"MidnightBlue", 0xFF007091u},
        {u"NavyBlue", 0xFF0F75FFu},
        {u"RoyalBlue", 0xFF0080FFu},
        {u"Blue", 0xFF0000FFu},
        {u"Cerulean", 0xFF0FE3FFu},
        {u"Cyan", 0xFF00FFFFu},
        {u"ProcessBlue", 0xFF0AFFFFu},
        {u"SkyBlue", 0xFF61FFE0u},
        {u"Turquoise", 0xFF26FFCCu},
        {u"TealBlue", 0xFF1FFAA3u},
        {u"Aquamarine", 0xFF2EFFB2u},
        {u"BlueGreen", 0xFF26FFABu},
        {u"Emerald", 0xFF00FF80u},
        {u"JungleGreen", 0xFF03FF7Au},
        {u"SeaGreen", 0xFF4FFF80u},
        {u"Green", 0xFF00FF00u},
        {u"ForestGreen", 0xFF00E000u},
        {u"PineGreen", 0xFF00BF29u},
        {u"LimeGreen", 0xFF80FF00u},
        {u"YellowGreen", 0xFF8FFF42u},
        {u"SpringGreen", 0xFFBDFF3Du},
        {u"OliveGreen", 0xFF009900u},
        {u"RawSienna", 0xFF8C0000u},
        {u"Sepia", 0xFF4D0000u},
        {u"Brown", 0xFF660000u},
        {u"Tan", 0xFFDB9470u},
        {u"Gray", 0xFF808080u},
        {u"Black", 0xFF000000u},
        {u"White", 0xFFFFFFFFu},
    };
    return rows;
}

namespace {

// The flag, not the rows, selects the map: rows are read only on the first call for a given flag,
// and later calls get the existing map whatever they pass. A third table would need its own
// static.
const QHash<QString, uint32_t>& tableOf(std::span<const NamedColorRow> rows, bool web)
{
    // Built once per table; the two statics below keep them apart.
    auto build = [rows] {
        QHash<QString, uint32_t> map;
        for (const auto& row : rows)
            map.insert(QString::fromUtf16(row.name), row.argb);
        return map;
    };
    if (web) {
        static const QHash<QString, uint32_t> webMap = build();
        return webMap;
    }
    static const QHash<QString, uint32_t> dvipsMap = build();
    return dvipsMap;
}

int hexDigit(QChar c)
{
    // Comparing the raw code unit limits matches to ASCII, so digits of other scripts are
    // rejected.
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Hexadecimal byte values of a run of hex digits; empty when any character is no digit.
std::optional<std::vector<int>> hexDigits(QStringView s)
{
    std::vector<int> out;
    out.reserve(s.size());
    // Empty input skips the loop and gives an empty vector rather than an absent result; hexColor
    // then turns it down by its length.
    for (QChar c : s) {
        const int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        out.push_back(d);
    }
    return out;
}

// #rgb, #rrggbb or #rrggbbaa without the "#"; absent for any other form.
std::optional<LatexColor> hexColor(QStringView code)
{
    const auto d = hexDigits(code);
    if (!d)
        return std::nullopt;
    const auto& h = *d;
    // Joins digits 2i and 2i+1, so "1f" gives 1 * 16 + 15 = 31. It does no bounds check and relies
    // on the size cases below.
    auto byte = [&h](size_t i) { return h[2 * i] * 16 + h[2 * i + 1]; };
    switch (h.size()) {
    case 3:
        // A short digit stands for itself doubled, and d * 16 + d is d * 17: "f" gives 255 and "8"
        // gives 136, which is 0x88.
        return LatexColor::fromRgb(h[0] * 17, h[1] * 17, h[2] * 17);
    case 6:
        return LatexColor::fromRgb(byte(0), byte(1), byte(2));
    case 8:
        return LatexColor::fromRgb(byte(0), byte(1), byte(2), byte(3));
    default:
        return std::nullopt;
    }
}

std::optional<double> decimalNumber(QStringView s)
{
    return support::parseFloat(support::esTrim(s));
}

std::optional<double> numberIn(QStringView s, double lo, double hi)
{
    const auto v = decimalNumber(s);
    // Both bounds are themselves accepted, so a percentage may be exactly 0 or 100.
    if (!v || *v < lo || *v > hi)
        return std::nullopt;
    return v;
}

// std::round takes halves away from zero, so 127.5 becomes 128; a bare cast would cut it to 127.
int nearest(double v) { return int(std::round(v)); }

}  // namespace

std::optional<LatexColor> cssColor(QStringView name)
{
    const auto& web = tableOf(webColorTable(), true);
    // The lookup is exact, so a caller with mixed-case text must lower-case it first, as
    // plainColor does.
    if (auto it = web.constFind(name.toString()); it != web.constEnd())
        return LatexColor(*it);
    return std::nullopt;
}

std::optional<LatexColor> plainColor(const QString& s, const DefinedColorLookup& defined)
{
    // Calling an empty std::function throws, and the default argument is empty, hence the test.
    // Asking here first lets a defined colour override a built-in name.
    if (defined) {
        if (auto c = defined(s))
            return c;
    }
    const auto& dvips = tableOf(dvipsColorTable(), false);
    if (auto it = dvips.constFind(s); it != dvips.constEnd())
        return LatexColor(*it);
    // Lower-casing waits until the exact dvips lookup has failed, because the two tables may give
    // one word different colours by its capitals.
    if (auto c = cssColor(s.toLower()))
        return c;
    QStringView code(s);
    if (code.startsWith(QLatin1Char('#')))
        code = code.mid(1);
    return hexColor(code);
}

// Works from left to right, mixing each new colour into the running result. "Red!50!Blue" with the
// dvips values gives 127.5 for red and for blue, so the result is (128, 0, 128).
std::optional<LatexColor> colorExpression(QString text, const DefinedColorLookup& defined)
{
    bool negate = false;
    // Each "-" flips the flag, so "--Red" is plain Red again. Trimming inside the loop also allows
    // blanks between the signs.
    while (text.startsWith(QLatin1Char('-'))) {
        negate = !negate;
        text = support::esTrim(QStringView(text).mid(1));
    }
    QStringList parts = text.split(QLatin1Char('!'));
    for (auto& part : parts)
        part = support::esTrim(part);
    // split returns at least one piece even for empty text, so parts[0] exists.
    auto current = plainColor(parts[0], defined);
    if (!current)
        return std::nullopt;
    // Odd positions hold percentages and even ones colours, hence the step of two.
    for (qsizetype i = 1; i < parts.size(); i += 2) {
        const auto p = numberIn(parts[i], 0, 100);
        if (!p)
            return std::nullopt;
        // A percentage with no colour after it mixes with opaque white: "Red!20" gives (255, 204,
        // 204).
        LatexColor next = LatexColor::fromRgb(255, 255, 255);
        if (i + 1 < parts.size()) {
            const auto c = plainColor(parts[i + 1], defined);
            if (!c)
                return std::nullopt;
            next = *c;
        }
        // The percentage is the share of the running colour, so 100 keeps it unchanged and 0
        // replaces it with the next one.
        const double f = *p / 100;
        auto mix = [f](int a, int b) { return nearest(a * f + b * (1 - f)); };
        current = LatexColor::fromRgb(mix(current->red(), next.red()), mix(current->green(), next.green()),
                                      mix(current->blue(), next.blue()), mix(current->alpha(), next.alpha()));
    }
    // The complement is taken after all mixing and leaves alpha alone: "-Red!50!Blue" turns (128,
    // 0, 128) into (127, 255, 127).
    if (negate)
        current = LatexColor::fromRgb(255 - current->red(), 255 - current->green(), 255 - current->blue(),
                                      current->alpha());
    return current;
}

std::optional<LatexColor> parseColor(QStringView text, const DefinedColorLookup& defined)
{
    const QString s = support::esTrim(text);
    if (s.contains(QLatin1Char('!')) || s.startsWith(QLatin1Char('-')))
        return colorExpression(s, defined);
    return plainColor(s, defined);
}

std::optional<LatexColor> parseModelColor(QStringView model, QStringView spec, const DefinedColorLookup& defined)
{
    QString m = model.toString();
    QStringView s = spec;
    // Only the first alternative is kept on both sides: "rgb/cmyk" with "1,0,0/0,1,1,0" is read as
    // "rgb" with "1,0,0".
    if (const auto slash = m.indexOf(QLatin1Char('/')); slash >= 0) {
        m = support::esTrim(QStringView(m).left(slash));
        if (const auto specSlash = s.indexOf(QLatin1Char('/')); specSlash >= 0)
            s = s.left(specSlash);
    }
    if (m == QLatin1String("named"))
        return parseColor(s, defined);
    QStringList parts = s.toString().split(QLatin1Char(','));
    for (auto& part : parts)
        part = support::esTrim(part);
    // Fails unless there are exactly count pieces and each is a number from 0 to 1, so the callers
    // can index the result without further checks.
    auto units = [&parts](qsizetype count) -> std::optional<std::vector<double>> {
        if (parts.size() != count)
            return std::nullopt;
        std::vector<double> out;
        for (const auto& part : parts) {
            const auto v = numberIn(part, 0, 1);
            if (!v)
                return std::nullopt;
            out.push_back(*v);
        }
        return out;
    };
    // Model names are case-sensitive: "rgb" takes fractions from 0 to 1, while "RGB" below takes
    // whole numbers from 0 to 255.
    if (m == QLatin1String("rgb")) {
        const auto v = units(3);
        if (!v)
            return std::nullopt;
        return LatexColor::fromRgb(nearest((*v)[0] * 255), nearest((*v)[1] * 255), nearest((*v)[2] * 255));
    }
    if (m == QLatin1String("RGB")) {
        if (parts.size() != 3)
            return std::nullopt;
        std::array<int, 3> c{};
        for (int i = 0; i < 3; ++i) {
            bool ok = false;
            c[i] = parts[i].toInt(&ok);
            // The range test matters because fromRgb masks each channel to eight bits, so 256
            // would wrap to 0. Text such as "1.5" already fails in toInt.
            if (!ok || c[i] < 0 || c[i] > 255)
                return std::nullopt;
        }
        return LatexColor::fromRgb(c[0], c[1], c[2]);
    }
    if (m == QLatin1String("HTML")) {
        const QString code = support::esTrim(s);
        // hexColor also accepts three and eight digits, so the length is checked here to hold this
        // model to six.
        return code.size() == 6 ? hexColor(code) : std::nullopt;
    }
    if (m == QLatin1String("gray")) {
        const auto v = units(1);
        if (!v)
            return std::nullopt;
        const int g = nearest((*v)[0] * 255);
        return LatexColor::fromRgb(g, g, g);
    }
    if (m == QLatin1String("cmyk")) {
        const auto v = units(4);
        if (!v)
            return std::nullopt;
        const double k = (*v)[3];
        // The cap keeps the sum of ink and black at 1 or less; a negative channel would be masked
        // to a wrong value in fromRgb. For "0,1,1,0.5" red is 0.5 * 255, rounded to 128, and the
        // others are 0.
        auto channel = [k](double x) { return nearest((1 - std::min(1.0, x + k)) * 255); };
        return LatexColor::fromRgb(channel((*v)[0]), channel((*v)[1]), channel((*v)[2]));
    }
    return std::nullopt;
}

}  // namespace orin
