/*
 * Builds the TeX for numbers that belong together: products, lists, ranges, durations and angles.
 * The first three gather their numbers, choose a joining function and pass both to withUnits,
 * which decides where the unit goes. Durations and angles give meaning to the position of a
 * semicolon piece, so blank pieces are kept as placeholders and skipped or filled later. Numbers
 * and units are formatted one at a time by numToTex, quantityToTex and unitToTex.
 */
#include "orin_latex/src/macros/extensions/siunitx/si_quantities.h"

#include "orin_latex/src/macros/extensions/siunitx/si_complex.h"
#include "orin_latex/src/macros/extensions/siunitx/si_format.h"
#include "orin_latex/src/macros/extensions/siunitx/si_units.h"
#include "support/es_text.h"
#include "support/number_text.h"

#include <QtCore/QStringList>

#include <cmath>
#include <functional>

namespace orin::siunitx {

namespace {

using Join = std::function<QString(const QStringList&)>;

// Products and lists drop blank pieces. Angles and durations keep them because the index selects
// the symbol or unit: "1;;30" must stay three pieces for 30 to count as seconds.
QStringList trimmedPieces(const QString& text, QChar separator, bool dropEmpty)
{
    QStringList pieces;
    for (const QString& piece : text.split(separator)) {
        const QString t = support::esTrim(piece);
        if (!t.isEmpty() || !dropEmpty)
            pieces << t;
    }
    return pieces;
}

QStringList numbersTex(const QStringList& numbers, const SiOptions& o)
{
    QStringList out;
    for (const QString& n : numbers)
        out << numToTex(n, o);
    return out;
}

// A formatted number with a unit through the unit's own settings.
QString withUnitOnce(const QString& numbers, const QString& unit, const SiOptions& o, double multiplier = 1)
{
    // The numbers arrive already formatted with the caller's settings; the unit's own options
    // affect just the unit and how it is attached.
    const SiOptions u = forUnit(o, unit);
    return quantityParts(numbers, unit, unitToTex(unit, u, multiplier), u);
}

// The join runs on bare numbers when the unit is written once, and on finished quantities when it
// is repeated. Mode texts other than "brackets" and "single" repeat the unit after each number. A
// missing or blank unit leaves the joined numbers alone.
QString withUnits(const QStringList& numbers, const std::optional<QString>& unit, const SiOptions& o,
                  const QString& mode, const Join& join, const QString& close, const QString& open)
{
    if (!unit || support::esTrim(*unit).isEmpty())
        return join(numbersTex(numbers, o));
    if (mode == u"brackets")
        return withUnitOnce(open + join(numbersTex(numbers, o)) + close, *unit, o);
    if (mode == u"single")
        return withUnitOnce(join(numbersTex(numbers, o)), *unit, o);
    QStringList quantities;
    for (const QString& n : numbers)
        quantities << quantityToTex(n, *unit, o);
    return join(quantities);
}

// A setting that names a built-in unit macro, such as \degree, becomes that unit's symbol; other
// TeX passes through unchanged.
QString symbolFor(const QString& setting)
{
    const auto symbol = builtinUnitSymbol(support::esTrim(setting));
    return symbol ? "\\text{" + *symbol + "}" : setting;
}

QString withSymbolOverDecimal(const QString& number, const QString& symbol, const SiOptions& o)
{
    const QString formatted = numToTex(number, o);
    // The symbol is set on top of the first decimal marker: with marker "." and formatted text
    // 1.5, the result is 1, the marker in \mathrlap, the symbol, then 5. A number without the
    // marker gets the symbol at its end.
    if (o.flag("angle-symbol-over-decimal")) {
        const QString marker = decimalMarker(o);
        const qsizetype at = formatted.indexOf(marker);
        if (at >= 0)
            return formatted.left(at) + "\\mathrlap{" + marker + "}" + symbol + formatted.mid(at + marker.size());
    }
    return formatted + symbol;
}

double realOr0(const QString& text) { return support::parseFloat(text.isEmpty() ? QStringLiteral("0") : text).value_or(0); }

QStringList decimalAngle(const QStringList& pieces)
{
    const double d = realOr0(pieces[0]);
    const double m = realOr0(pieces[1]);
    const double s = pieces.size() > 2 ? realOr0(pieces[2]) : 0;
    // The sign is read from the text because a parsed -0 does not compare below zero: "-0;30"
    // gives -0.5, and "-10;30" gives -10.5 rather than -9.5.
    const double sign = pieces[0].startsWith(u'-') ? -1 : 1;
    return {doubleText(d + sign * (m / 60 + s / 3600))};
}

// Splits one decimal number into degrees, minutes and seconds; text that is not a number is
// returned as it came. A decimal comma is accepted.
QStringList arcAngle(const QStringList& pieces)
{
    const auto real = support::parseFloat(QString(pieces[0]).replace(u',', u'.'));
    if (!real)
        return pieces;
    const double b = std::fabs(*real);
    double degrees = std::floor(b);
    double minutes = std::floor((b - degrees) * 60);
    // Rounding to six places removes floating-point noise but can yield a full 60, hence the
    // carries below. For 2.3 the minutes floor to 17 and the seconds round to 60, which becomes 2
    // degrees 18 minutes.
    double seconds = support::parseFloat(support::toFixed((b - degrees - minutes / 60) * 3600, 6)).value_or(0);
    if (seconds >= 60) {
        seconds -= 60;
        minutes += 1;
    }
    if (minutes >= 60) {
        minutes -= 60;
        degrees += 1;
    }
    // The sign goes on the degrees even when they are 0, so -0.5 gives "-0" and "30". Zero
    // trailing parts become blank, but zero minutes stay "0" when seconds follow.
    return {(*real < 0 ? "-" : "") + QString::number(degrees, 'f', 0),
            minutes != 0 || seconds != 0 ? QString::number(minutes, 'f', 0) : QString(),
            seconds != 0 ? doubleText(seconds) : QString()};
}

}  // namespace

QString textSetting(const SiOptions& o, const QString& key)
{
    static const QHash<QString, QString> defaults = {
        {"list-separator", "\\text{, }"},    {"list-final-separator", "\\text{ and }"},
        {"list-pair-separator", "\\text{ and }"}, {"range-phrase", "\\text{ to }"},
        {"product-phrase", "\\text{ by }"},  {"duration-separator", "\\ "},
    };
    // The defaults are finished TeX, while a set value is plain text that still needs \text.
    // Testing isSet keeps an explicitly empty phrase distinct from an unset one.
    if (!o.isSet(key))
        return defaults.value(key);
    const QString value = o[key];
    return value.isEmpty() ? QString() : "\\text{" + value + "}";
}

QString productToTex(const QString& text, const SiOptions& o, const std::optional<QString>& unit)
{
    const QStringList factors = trimmedPieces(text, u'x', true);
    const QString joiner = o["product-mode"] == u"phrase" ? textSetting(o, "product-phrase") : o["product-symbol"];
    const Join join = [joiner](const QStringList& pieces) { return pieces.join(joiner); };
    const QString mode = o["product-units"];
    if (unit && !support::esTrim(*unit).isEmpty() &&
        (mode == u"power" || mode == u"brackets-power" || mode == u"bracket-power")) {
        QString numbers = join(numbersTex(factors, o));
        if (mode != u"power")
            numbers = o["product-open-bracket"] + numbers + o["product-close-bracket"];
        // The unit's powers are multiplied by the number of factors: "2x3x4" with \metre gives one
        // unit with power 3.
        return withUnitOnce(numbers, *unit, o, double(factors.size()));
    }
    return withUnits(factors, unit, o, mode, join, o["product-close-bracket"], o["product-open-bracket"]);
}

QString listToTex(const QString& text, const SiOptions& o, const std::optional<QString>& unit)
{
    const Join join = [&o](const QStringList& pieces) -> QString {
        if (pieces.size() < 2)
            return pieces.value(0);
        if (pieces.size() == 2)
            return pieces[0] + textSetting(o, "list-pair-separator") + pieces[1];
        return pieces.mid(0, pieces.size() - 1).join(textSetting(o, "list-separator")) +
               textSetting(o, "list-final-separator") + pieces.back();
    };
    return withUnits(trimmedPieces(text, u';', true), unit, o, o["list-units"], join, o["list-close-bracket"],
                     o["list-open-bracket"]);
}

QString rangeToTex(const QString& first, const QString& second, const SiOptions& o, const std::optional<QString>& unit)
{
    const Join join = [&o](const QStringList& pieces) { return pieces.join(textSetting(o, "range-phrase")); };
    return withUnits({first, second}, unit, o, o["range-units"], join, o["range-close-bracket"],
                     o["range-open-bracket"]);
}

QString durationToTex(const QString& text, const SiOptions& o)
{
    const QStringList pieces = trimmedPieces(text, u';', false);
    const QStringList units = {o["duration-unit-hour"], o["duration-unit-minute"], o["duration-unit-second"]};
    QStringList parts;
    // Pieces past the third are ignored, and a blank piece is left out together with its unit.
    for (qsizetype i = 0; i < std::min<qsizetype>(3, pieces.size()); ++i) {
        if (!pieces[i].isEmpty())
            parts << quantityToTex(pieces[i], units[i], o);
    }
    return parts.join(textSetting(o, "duration-separator"));
}

QString angleToTex(const QString& text, const SiOptions& o)
{
    QStringList pieces = trimmedPieces(text, u';', false).mid(0, 3);
    const QString mode = o["angle-mode"];
    // Each conversion needs its own input shape: decimal mode merges two or three pieces into one,
    // and arc mode splits a single piece into three. Other input keeps its pieces.
    if (mode == u"decimal" && pieces.size() >= 2)
        pieces = decimalAngle(pieces);
    else if (mode == u"arc" && pieces.size() == 1 && !pieces[0].isEmpty())
        pieces = arcAngle(pieces);
    const QStringList symbols = {symbolFor(o["angle-symbol-degree"]), symbolFor(o["angle-symbol-minute"]),
                                 symbolFor(o["angle-symbol-second"])};
    const QStringList fills = {"fill-angle-degrees", "fill-angle-minutes", "fill-angle-seconds"};
    qsizetype last = -1;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (!pieces[i].isEmpty())
            last = i;
    }
    QStringList parts;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        // A blank place is filled with 0 only if some piece has a value, so a blank angle stays
        // empty. Places that are absent from the pieces are not filled: a plain "10" outside arc
        // mode has no minutes piece.
        if (!pieces[i].isEmpty())
            parts << withSymbolOverDecimal(pieces[i], symbols[i], o);
        else if (o.flag(fills[i]) && last >= 0)
            parts << withSymbolOverDecimal(QStringLiteral("0"), symbols[i], o);
    }
    return parts.join(o["angle-separator"]);
}

}  // namespace orin::siunitx
