/*
 * Writes complex numbers as TeX, either as a sum with an imaginary unit or as magnitude and angle.
 * formatComplex() picks the form from the options and goes through doubles only when the input has
 * the other form, so digits typed in the requested form are kept. It also reports whether the
 * result has two parts, which complexQuantityToTex() uses to decide on brackets before a unit.
 * Text that is not complex falls back to the plain number functions.
 */
#include "orin_latex/src/macros/extensions/siunitx/si_complex.h"

#include "orin_latex/src/macros/extensions/siunitx/si_format.h"
#include "orin_latex/src/macros/extensions/siunitx/si_units.h"
#include "support/number_text.h"

#include <cmath>

namespace orin::siunitx {

namespace {

constexpr double kPi = 3.141592653589793;

double valueOf(const QString& text) { return support::parseFloat(text).value_or(0); }

bool isZeroValue(const QString& text)
{
    const auto v = support::parseFloat(text);
    return v && *v == 0;
}

QString imaginaryText(const QString& coefficient, const SiOptions& o)
{
    QString sign, rest = coefficient;
    // The sign is split off and put back in front of the root, because formatComplex() reads it
    // there to join the two parts. A coefficient of -1 gives a minus sign and the bare root.
    if (rest.startsWith(u'-') || rest.startsWith(u'+')) {
        sign = rest.left(1);
        rest = rest.mid(1);
    }
    const auto value = support::parseFloat(rest);
    const QString digits = value && *value == 1 && !o.flag("print-complex-unity") ? QString() : numToTex(rest, o);
    const QString root = o["output-complex-root"];
    return sign + (o["complex-root-position"] == u"before-number" ? cat(root, digits) : cat(digits, root));
}

}  // namespace

QString doubleText(double value)
{
    QString text = support::toPrecision(value, 12);
    if (text.contains(u'.') && !text.contains(u'e')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}

std::pair<QString, bool> formatComplex(const Complex& c, const SiOptions& o)
{
    const bool degrees = o["complex-angle-unit"] != u"radians";
    const QString mode = o["complex-mode"];
    const bool polar = mode == u"input" ? c.isPolar : mode == u"polar";
    if (polar) {
        QString magnitude = c.first.value_or(QString()), angle = c.second;
        if (!c.isPolar) {
            // 3+4i becomes magnitude 5 and angle 53.1301023542 in degrees; atan2 keeps the correct
            // quadrant for negative parts.
            const double x = valueOf(c.first.value_or(QStringLiteral("0"))), y = valueOf(c.second);
            magnitude = doubleText(std::sqrt(x * x + y * y));
            angle = doubleText(degrees ? std::atan2(y, x) * 180 / kPi : std::atan2(y, x));
        }
        return {numToTex(magnitude, o) + o["complex-symbol-angle"] + numToTex(angle, o) +
                    (degrees ? QStringLiteral("\\text{\u00b0}") : QString()),
                true};
    }
    std::optional<QString> real = c.first;
    QString coefficient = c.second;
    if (c.isPolar) {
        const double m = valueOf(c.first.value_or(QString()));
        const double t = degrees ? valueOf(c.second) * kPi / 180 : valueOf(c.second);
        real = doubleText(std::cos(t) * m);
        coefficient = doubleText(m * std::sin(t));
    }
    QString imaginary = imaginaryText(coefficient, o);
    // A zero real part is dropped, so 0+2i prints as the imaginary part alone.
    if (real && !real->isEmpty() && !isZeroValue(*real)) {
        const bool minus = imaginary.startsWith(u'-');
        const QString rest = minus || imaginary.startsWith(u'+') ? imaginary.mid(1) : imaginary;
        return {numToTex(*real, o) + (minus ? u'-' : u'+') + rest, true};
    }
    // Without a real part there is nothing for a "+" to join.
    if (imaginary.startsWith(u'+'))
        imaginary.remove(0, 1);
    return {imaginary, false};
}

QString complexToTex(const QString& text, const SiOptions& o)
{
    const auto complex = parseComplex(text, o);
    return complex ? formatComplex(*complex, o).first : numToTex(text, o);
}

QString complexQuantityToTex(const QString& number, const QString& unit, const SiOptions& options)
{
    const SiOptions o = forUnit(options, unit);
    const QString unitTex = unitToTex(unit, o);
    const auto complex = parseComplex(number, o);
    // The fallback gets the unmerged options because quantityToTex() applies forUnit() itself.
    if (!complex)
        return quantityToTex(number, unit, options);
    // Two parts need brackets so that the unit applies to both, as in (3+4i) m.
    const auto [text, compound] = formatComplex(*complex, o);
    return quantityParts(compound ? "(" + text + ")" : text, unit, unitTex, o);
}

}  // namespace orin::siunitx
