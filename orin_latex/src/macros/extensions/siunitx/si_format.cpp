/*
 * Turns number text and quantities into TeX. Parsed numbers pass through process(), which changes
 * digits (exponent form, rounding, padding), and then formatParts(), which writes mantissa and
 * exponent separately so that callers can place brackets or an uncertainty between them. Digits
 * stay strings throughout, so precision and trailing zeros survive. An uncertainty is a digit
 * string counted from the last place of the mantissa, so padding or rounding the decimals has to
 * adjust it too. Results that grow too large raise TooLarge, which numToTex() and quantityToTex()
 * catch to write the input as given.
 */
#include "orin_latex/src/macros/extensions/siunitx/si_format.h"

#include "orin_latex/src/macros/extensions/siunitx/si_units.h"
#include "support/es_text.h"
#include "support/number_text.h"

namespace orin::siunitx {

namespace {

constexpr qsizetype kMaxDigits = 1000;

bool isAsciiLetterOrDigit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Zeros to make a digit string `length` long, refused past the size bound.
QString zeros(int64_t count, qsizetype current)
{
    if (count <= 0)
        return {};
    // Testing count alone first keeps the addition from overflowing on huge counts.
    if (count > kMaxDigits || current + count > kMaxDigits)
        throw TooLarge{};
    return QString(qsizetype(count), u'0');
}

int64_t checkedAdd(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        throw TooLarge{};
    return r;
}

// Returns -1 for an empty string as well as for all zeros, so callers must test for a negative
// result before using it as an index.
qsizetype firstNonZero(const QString& digits)
{
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (digits[i] != u'0')
            return i;
    }
    return -1;
}

// TeX sets a comma in math as punctuation with a space after it; \mathord removes that space, so
// 1,5 stays together.
QString ordComma(const QString& text) { return text == u"," ? QStringLiteral("\\mathord{,}") : text; }

int64_t exponentOf(const Number& n)
{
    if (!n.exponent)
        return 0;
    const auto value = support::parseInt64(n.exponentSign + *n.exponent);
    if (!value)
        throw TooLarge{};
    return *value;
}

void setExponent(Number& n, int64_t c)
{
    n.exponentSign = c < 0 ? QStringLiteral("-") : QString();
    // Negating as unsigned gives the right magnitude even for INT64_MIN, which has no positive
    // counterpart in int64_t.
    const uint64_t magnitude = c < 0 ? uint64_t(0) - uint64_t(c) : uint64_t(c);
    n.exponent = QString::number(magnitude);
}

// Moves the decimal point k places, to the right when k is positive, without touching the
// exponent; the caller must set that to match. 1.5 moved by 3 becomes 1500, and 15 moved by -3
// becomes 0.015.
void shift(Number& n, int64_t k)
{
    QString integer = n.integer.value_or(QString());
    QString decimal = n.decimal.value_or(QString());
    if (k > 0) {
        if (decimal.size() < k) {
            const QString pad = zeros(k - decimal.size(), integer.size() + decimal.size());
            decimal += pad;
            // The uncertainty counts units of the last digit, so zeros added to the mantissa must
            // be added to it as well: 1.5(2) moved by 3 is 1500(200).
            if (!n.uncertainty.isEmpty())
                n.uncertainty += pad;
        }
        integer += decimal.left(qsizetype(k));
        decimal = decimal.mid(qsizetype(k));
    } else if (k < 0) {
        // One digit more than the shift is needed so that a digit remains before the decimal
        // point.
        const int64_t need = checkedAdd(1, -k);
        if (integer.size() < need)
            integer = zeros(need - integer.size(), integer.size() + decimal.size()) + integer;
        decimal = integer.right(qsizetype(-k)) + decimal;
        integer.chop(qsizetype(-k));
    }
    n.integer = withoutLeadingZeros(integer);
    n.decimal = decimal.isEmpty() ? std::nullopt : std::optional<QString>(decimal);
}

void applyExponentMode(Number& n, const SiOptions& o)
{
    const QString mode = o["exponent-mode"];
    // The callers' zero check matters here: with no nonzero digit, f below would be -1 and the
    // exponent meaningless.
    if (!n.integer || (mode != u"fixed" && mode != u"scientific" && mode != u"engineering" && mode != u"threshold"))
        return;
    const int64_t a = exponentOf(n);
    const QString all = *n.integer + n.decimal.value_or(QString());
    const int64_t f = firstNonZero(all);
    const int64_t count = n.integer->size();
    int64_t c;
    if (mode == u"fixed") {
        c = o.integer("fixed-exponent", 0);
    } else {
        // The exponent that leaves one nonzero digit before the point. For 1234.5 it is 0 + 4 - 0
        // - 1 = 3; for 0.0012 the joined digits are 00012, so it is 1 - 3 - 1 = -3.
        c = checkedAdd(a, count - f - 1);
        if (mode == u"engineering") {
            // Rounds down to a multiple of 3, also below zero, where plain division would round
            // towards zero: -4 gives thirds = -2 and so -6. Adding 1 before negating avoids
            // overflow at INT64_MIN.
            const int64_t thirds = c >= 0 ? c / 3 : -((-(c + 1)) / 3 + 1);
            if (__builtin_mul_overflow(thirds, 3, &c))
                throw TooLarge{};
        } else if (mode == u"threshold") {
            const QString thresholds = o["exponent-thresholds"];
            const qsizetype colon = thresholds.indexOf(u':');
            const int64_t lower = colon < 0 ? -3 : readInteger(thresholds.left(colon)).value_or(-3);
            const int64_t upper = colon < 0 ? 3 : readInteger(thresholds.mid(colon + 1)).value_or(3);
            // Strictly between the limits the number is written out without an exponent. With
            // limits -3 and 3, 123 has exponent 2 and stays 123, while 1234 becomes 1.234 with
            // exponent 3.
            if (lower < c && c < upper)
                c = 0;
        }
    }
    int64_t k;
    // Moving the point by the difference of old and new exponent keeps the value the same.
    if (__builtin_sub_overflow(a, c, &k))
        throw TooLarge{};
    shift(n, k);
    if (mode == u"threshold" && c == 0) {
        n.exponent.reset();
        n.exponentSign.clear();
    } else {
        setExponent(n, c);
    }
}

// Digits followed by `count` zeros, without leading zeros; zero needs no zeros after it.
QString timesPowerOfTen(const QString& digits, int64_t count)
{
    const QString head = withoutLeadingZeros(digits.isEmpty() ? QStringLiteral("0") : digits);
    return head == u"0" ? head : head + zeros(count, head.size());
}

// Digits increased by one unit in the last place.
QString increased(const QString& digits)
{
    QString d = digits;
    for (qsizetype i = d.size() - 1; i >= 0; --i) {
        if (d[i] != u'9') {
            d[i] = QChar(d[i].unicode() + 1);
            return d;
        }
        d[i] = u'0';
    }
    // Reached when every digit was 9 or there were none: "99" becomes "100" and "" becomes "1".
    // The result can be one digit longer, which roundToPlaces() allows for.
    return u'1' + d;
}

// The first m digits, rounded by round-direction and round-half; "" for m < 0.
QString roundDigits(const QString& digits, int64_t m, const SiOptions& o)
{
    if (m >= digits.size())
        return digits;
    if (m < 0)
        return {};
    const QString kept = digits.left(qsizetype(m));
    const QString dropped = digits.mid(qsizetype(m));
    // Keeping no digits still has to give a number, so rounding down to nothing yields "0".
    const QString unchanged = kept.isEmpty() ? QStringLiteral("0") : kept;
    const QString direction = o["round-direction"];
    const bool anyDropped = firstNonZero(dropped) >= 0;
    if (direction == u"down")
        return unchanged;
    if (direction == u"up")
        return anyDropped ? increased(kept) : unchanged;
    const QChar first = dropped[0];
    if (first < u'5')
        return unchanged;
    if (first > u'5')
        return increased(kept);
    // Only a lone 5, followed by nothing but zeros, is a tie. With round-half set to even, 25 then
    // becomes 2 and 35 becomes 4, while 251 still rounds up to 3. An empty kept part counts as
    // even.
    const bool exactHalf = firstNonZero(dropped.mid(1)) < 0;
    const bool lastEven = kept.isEmpty() || (kept.back().unicode() - '0') % 2 == 0;
    if (exactHalf && o["round-half"] == u"even" && lastEven)
        return unchanged;
    return increased(kept);
}

void roundToPlaces(Number& n, int64_t places, const SiOptions& o)
{
    const int64_t q = std::max(places, -INT64_MAX);  // -q stays representable
    const qsizetype d = n.decimal ? n.decimal->size() : 0;
    // Enough places are asked for already, so no digit is dropped; at most zeros are added, to the
    // uncertainty too.
    if (q >= d) {
        if (o.flag("round-pad") && d < q) {
            const QString pad = zeros(q - d, n.integer->size() + d);
            n.decimal = n.decimal.value_or(QString()) + pad;
            if (!n.uncertainty.isEmpty())
                n.uncertainty += pad;
        }
        return;
    }
    const QString all = *n.integer + n.decimal.value_or(QString());
    // Rounds integer and decimals as one digit string, so a carry crosses the point. 9.96 to one
    // place keeps 2 digits of "996" and gives "100"; splitting from the right turns that into
    // 10.0.
    const QString rounded = roundDigits(all, checkedAdd(q, n.integer->size()), o);
    // Negative places round left of the point, and the lost digits come back as zeros: 1234 with
    // -2 gives 1200.
    if (q < 0) {
        n.integer = timesPowerOfTen(rounded, -q);
        n.decimal.reset();
    } else {
        const QString rest = rounded.left(rounded.size() - qsizetype(q));
        n.integer = rest.isEmpty() ? QStringLiteral("0") : withoutLeadingZeros(rest);
        n.decimal = q == 0 ? std::nullopt : std::optional<QString>(rounded.right(qsizetype(q)));
    }
    if (!n.uncertainty.isEmpty()) {
        const int64_t u = n.uncertainty.size();
        // k is how many trailing places the mantissa lost, and the uncertainty loses the same
        // number. Rounding to nearest, 1.2346(67) becomes 1.235(7) at three places and 1.23(1) at
        // two, where both digits go and 67 rounds up to 1.
        const int64_t k = checkedAdd(d, -q);
        QString digits = u > k   ? roundDigits(n.uncertainty, u - k, o)
                         : u == k ? roundDigits(n.uncertainty, 0, o)
                                  : QStringLiteral("0");
        n.uncertainty = q < 0 ? timesPowerOfTen(digits, -q) : withoutLeadingZeros(digits);
    }
}

void roundNumber(Number& n, const SiOptions& o)
{
    if (!n.integer)
        return;
    const Number before = n;
    const QString mode = o["round-mode"];
    const int64_t p = o.integer("round-precision", 2);
    if (mode == u"places") {
        roundToPlaces(n, p, o);
    } else if (mode == u"figures") {
        if (n.isZero()) {
            roundToPlaces(n, checkedAdd(p, -1), o);
        } else {
            const QString all = *n.integer + n.decimal.value_or(QString());
            // Converts significant figures to decimal places: 0.01234 with 2 figures has its first
            // nonzero digit at index 2 of "001234", so q = 2 + 2 - 1 = 3 and the result is 0.012.
            const int64_t q = checkedAdd(checkedAdd(firstNonZero(all), p), -n.integer->size());
            roundToPlaces(n, q, o);
            const QString after = *n.integer + n.decimal.value_or(QString());
            const qsizetype f = firstNonZero(after);
            const int64_t significant = f < 0 ? 0 : after.size() - f;
            // A carry can add a figure: 9.96 with 2 figures rounds to 10.0, which shows three.
            // Dropping the last decimal gives 10.
            if (significant > std::max<int64_t>(p, 1) && n.decimal && !n.decimal->isEmpty() && q > 0) {
                n.decimal->chop(1);
                if (n.decimal->isEmpty())
                    n.decimal.reset();
            }
        }
    } else if (mode == u"uncertainty") {
        // Here the precision counts figures of the uncertainty, and the mantissa follows. For
        // 1.2346(67) and precision 1, q = 4 + 0 - 2 + 1 = 3, giving 1.235(7). Numbers without a
        // nonzero uncertainty stay as they are.
        const qsizetype f = firstNonZero(n.uncertainty);
        if (n.uncertainty.isEmpty() || f < 0)
            return;
        const int64_t d = n.decimal ? n.decimal->size() : 0;
        roundToPlaces(n, checkedAdd(d + f - n.uncertainty.size(), p), o);
    } else {
        return;
    }
    // A nonzero value that rounded to zero is shown as a bound instead, if a nonzero round-minimum
    // is set: 0.001 becomes < 0.01 for a minimum of 0.01. For negative values the comparison turns
    // round, to > -0.01.
    if (n.isZero() && !before.isZero()) {
        const auto minimum = parseNumber(o["round-minimum"], SiOptions::defaults());
        if (minimum && minimum->integer && !minimum->isZero()) {
            n.comparator = n.sign == u"-" ? QStringLiteral(">") : QStringLiteral("<");
            n.integer = minimum->integer;
            n.decimal = minimum->decimal;
            n.uncertainty.clear();
            return;
        }
    }
    if (n.isZero() && n.sign == u"-" && o.flag("round-zero-positive"))
        n.sign.clear();
}

QString separator(const SiOptions& o) { return ordComma(o["group-separator"]); }

int64_t groupSize(const SiOptions& o, const QString& key, int64_t fallback)
{
    // A width of at least 1 keeps the grouping loops moving forward.
    return std::max<int64_t>(1, o.integer(key, fallback));
}

bool groups(const SiOptions& o, bool integerPart, qsizetype length)
{
    const QString g = o["group-digits"];
    const bool on = g == u"all" || g == (integerPart ? u"integer" : u"decimal");
    return on && length >= o.integer("group-minimum-digits", 5);
}

QString groupInteger(const QString& digits, const SiOptions& o)
{
    if (!groups(o, true, digits.size()))
        return digits;
    const int64_t size = o.integer("digit-group-size", 3);
    const int64_t first = groupSize(o, "digit-group-first-size", size);
    const int64_t other = groupSize(o, "digit-group-other-size", size);
    QStringList parts;
    qsizetype end = digits.size();
    // Groups are cut from the right. The group next to the decimal point has its own width, so
    // widths 3 and then 2 split 1234567 into 12, 34 and 567.
    int64_t width = first;
    while (end > 0) {
        const qsizetype from = width >= end ? 0 : end - qsizetype(width);
        parts.prepend(digits.mid(from, end - from));
        end = from;
        width = other;
    }
    return parts.join(separator(o));
}

QString groupDecimal(const QString& digits, const SiOptions& o)
{
    if (!groups(o, false, digits.size()))
        return digits;
    const int64_t size = groupSize(o, "digit-group-size", 3);
    QStringList parts;
    for (qsizetype from = 0; from < digits.size(); from += qsizetype(std::min<int64_t>(size, digits.size())))
        parts << digits.mid(from, qsizetype(std::min<int64_t>(size, digits.size())));
    return parts.join(separator(o));
}

QString decimalPart(const QString& digits, const SiOptions& o)
{
    const QString marker = decimalMarker(o);
    if (o.flag("zero-decimal-as-symbol") && !digits.isEmpty() && firstNonZero(digits) < 0)
        return marker + o["zero-symbol"];
    return marker + groupDecimal(digits, o);
}

}  // namespace

QString cat(const QString& a, const QString& b)
{
    // A space is needed only where a control word such as \pm meets a letter or digit, since \pm
    // followed directly by x would read as the command \pmx.
    if (a.isEmpty() || b.isEmpty() || !isAsciiLetterOrDigit(b[0]))
        return a + b;
    qsizetype i = a.size();
    while (i > 0 && ((a[i - 1] >= u'a' && a[i - 1] <= u'z') || (a[i - 1] >= u'A' && a[i - 1] <= u'Z')))
        --i;
    const bool endsInWord = i < a.size() && i > 0 && a[i - 1] == u'\\';
    return endsInWord ? a + u' ' + b : a + b;
}

QString decimalMarker(const SiOptions& o) { return ordComma(o["output-decimal-marker"]); }

QString colored(const QString& colour, const QString& text)
{
    return colour.isEmpty() ? text : "\\textcolor{" + colour + "}{" + text + "}";
}

// Writes an uncertainty's digits as a full value with d decimals: "12" with d = 3 becomes 0.012,
// and "123" with d = 1 becomes 12.3.
QString augment(const QString& u, qsizetype d, const SiOptions& o)
{
    if (d == 0)
        return groupInteger(u, o);
    if (d >= u.size())
        return "0" + decimalPart(QString(d - u.size(), u'0') + u, o);
    return groupInteger(u.left(u.size() - d), o) + decimalPart(u.right(d), o);
}

Number process(const Number& number, const SiOptions& o)
{
    Number n = number;
    if (o.flag("drop-uncertainty"))
        n.uncertainty.clear();
    // The exponent form comes before rounding, so that the requested places count in the mantissa
    // that is printed.
    if (!n.isZero())
        applyExponentMode(n, o);
    roundNumber(n, o);
    if (o.flag("drop-exponent")) {
        n.exponent.reset();
        n.exponentSign.clear();
    }
    // Runs after rounding, which may have just produced the zeros. Decimals with an uncertainty
    // stay, because its digits are counted from their last place.
    if (o.flag("drop-zero-decimal") && n.decimal && firstNonZero(*n.decimal) < 0 && n.uncertainty.isEmpty())
        n.decimal.reset();
    if (!n.integer)
        return n;
    const int64_t minInteger = o.integer("minimum-integer-digits", 0);
    if (n.integer->size() < minInteger)
        n.integer = zeros(minInteger - n.integer->size(), n.integer->size()) + *n.integer;
    const int64_t minDecimal = o.integer("minimum-decimal-digits", 0);
    const qsizetype d = n.decimal ? n.decimal->size() : 0;
    if (d < minDecimal) {
        const QString pad = zeros(minDecimal - d, d);
        n.decimal = n.decimal.value_or(QString()) + pad;
        if (!n.uncertainty.isEmpty())
            n.uncertainty += pad;
    }
    return n;
}

std::pair<QString, QString> formatParts(const Number& n, const SiOptions& o, bool quantity)
{
    const bool tight = o.flag("tight-spacing");
    const QString prefix = n.comparator.isEmpty() ? QString() : "\\mathord{" + n.comparator + "}";
    // After a comparator TeX would space a sign as a binary operator, so both are wrapped in
    // \mathord where they occur together.
    QString sign = n.sign;
    if (sign.isEmpty() && (o.flag("print-implicit-plus") || o.flag("print-mantissa-implicit-plus")))
        sign = QStringLiteral("+");
    const bool bracketing = sign == u"-" && o.flag("bracket-negative-numbers");
    const bool exponentShown = n.exponent && (*n.exponent != u"0" || o.flag("print-zero-exponent"));
    // 1 times a power of ten prints as the power alone unless print-unity-mantissa is set. A
    // decimal part or an uncertainty keeps the mantissa visible.
    const bool unity = n.integer == u"1" && !n.decimal && n.uncertainty.isEmpty();
    const bool mantissaShown = n.integer && !(unity && exponentShown && !o.flag("print-unity-mantissa"));
    const QString mode = o["uncertainty-mode"];

    QString mantissa;
    if (mantissaShown) {
        if (!(*n.integer == u"0" && n.decimal && !o.flag("print-zero-integer")))
            mantissa = groupInteger(*n.integer, o);
        if (n.decimal)
            mantissa += decimalPart(*n.decimal, o);
        if (!n.uncertainty.isEmpty()) {
            const qsizetype d = n.decimal ? n.decimal->size() : 0;
            if (mode == u"separate") {
                mantissa += (tight ? QStringLiteral("\\mathord{\\pm}") : QStringLiteral("\\pm")) + u' ' +
                            augment(n.uncertainty, d, o);
            } else {
                // compact-marker adds the decimal marker only when the uncertainty reaches into
                // the integer digits: 12.3(45) becomes 12.3(4.5), but 1.23(4) stays. In full mode
                // the latter reads 1.23(0.04).
                const bool full = mode == u"full" || (mode == u"compact-marker" && d > 0 && n.uncertainty.size() > d);
                mantissa += o["uncertainty-separator"] + o["output-open-uncertainty"] +
                            (full ? augment(n.uncertainty, d, o) : n.uncertainty) + o["output-close-uncertainty"];
            }
        }
        if (!bracketing && !sign.isEmpty())
            mantissa = cat(n.comparator.isEmpty() ? sign : "\\mathord{" + sign + "}", mantissa);
        // Without brackets the power of ten would seem to belong to the uncertainty alone. For
        // quantities the caller decides, as the unit raises the same question.
        if (!quantity && exponentShown && !n.uncertainty.isEmpty() && mode == u"separate" &&
            o.flag("bracket-ambiguous-numbers"))
            mantissa = "(" + mantissa + ")";
    }

    QString exponent;
    if (exponentShown) {
        QString esign = n.exponentSign;
        if (esign.isEmpty() && o.flag("print-exponent-implicit-plus"))
            esign = QStringLiteral("+");
        const QString digits = groupInteger(*n.exponent, o);
        const QString marker = o["output-exponent-marker"];
        if (!marker.isEmpty()) {
            exponent = marker + (esign.isEmpty() ? QString() : "\\mathord{" + esign + "}") + digits;
        } else {
            exponent = o["exponent-base"] + "^{" + esign + digits + "}";
            if (mantissaShown) {
                const QString product = o["exponent-product"];
                exponent = cat(tight ? "\\mathord{" + product + "}" : product, exponent);
            }
        }
    } else if (!n.integer) {
        // A lone exponent that is not printed, such as a zero one, still has the value 1.
        exponent = QStringLiteral("1");
    }
    exponent = support::esTrimStart(exponent);

    // The brackets replace the minus sign and enclose the whole number, so the opening one goes
    // with the mantissa and the closing one with the exponent. Callers must write both parts, in
    // this order.
    if (bracketing)
        return {prefix + "(" + mantissa, exponent + ")"};
    return {mantissaShown ? prefix + mantissa : prefix + sign, exponent};
}

QString formatNumber(const Number& n, const SiOptions& o, bool quantity)
{
    const auto [mantissa, exponent] = formatParts(n, o, quantity);
    const QString text = mantissa.isEmpty() ? exponent : cat(mantissa, exponent);
    // The colour for negative numbers takes precedence over number-color, and that over color.
    if (n.sign == u"-" && !o["negative-color"].isEmpty())
        return colored(o["negative-color"], text);
    if (!o["number-color"].isEmpty())
        return colored(o["number-color"], text);
    return colored(o["color"], text);
}

QString numToTex(const QString& text, const SiOptions& o)
{
    if (support::esTrim(text).isEmpty())
        return {};
    if (o["parse-numbers"] == u"false")
        return text;
    const auto number = parseNumber(text, o);
    if (!number)
        return text;
    try {
        return formatNumber(process(*number, o), o);
    } catch (const TooLarge&) {
        qCDebug(lcSiunitx) << "number past the size bound written as given:" << text.left(80);
        return text;
    }
}

QString quantityToTex(const QString& number, const QString& unit, const SiOptions& options)
{
    const SiOptions o = forUnit(options, unit);
    const QString unitTex = unitToTex(unit, o, 1);
    if (support::esTrim(number).isEmpty())
        return unitTex;
    const auto parsed = o["parse-numbers"] == u"false" ? std::nullopt : parseNumber(number, o);
    if (!parsed)
        return quantityParts(number, unit, unitTex, o);
    try {
        const Number n = process(*parsed, o);
        if (n.uncertainty.isEmpty() || o["uncertainty-mode"] != u"separate")
            return quantityParts(formatNumber(n, o, true), unit, unitTex, o);
        const QString mode = o["separate-uncertainty-units"];
        if (mode == u"single")
            return quantityParts(formatNumber(n, o, true), unit, unitTex, o);
        // Number and uncertainty each get the exponent and the unit, as in 1.2 m ± 0.1 m. The
        // value is formatted with its uncertainty removed so that it does not appear twice.
        if (mode == u"repeat") {
            Number value = n;
            value.uncertainty.clear();
            const auto [m, e] = formatParts(value, o, true);
            const QString uncertainty = cat(augment(n.uncertainty, n.decimal ? n.decimal->size() : 0, o), e);
            return quantityParts(cat(m, e), unit, unitTex, o) + "\\pm " + quantityParts(uncertainty, unit, unitTex, o);
        }
        // Any other setting brackets value and uncertainty, so that the power of ten and the unit
        // apply to both: (1.2 ± 0.1) m.
        const auto [m, e] = formatParts(n, o, true);
        return quantityParts(cat("(" + m + ")", e), unit, unitTex, o);
    } catch (const TooLarge&) {
        qCDebug(lcSiunitx) << "number past the size bound written as given:" << number.left(80);
        return quantityParts(number, unit, unitTex, o);
    }
}

QString quantityParts(const QString& numberTex, const QString& unit, const QString& unitTex, const SiOptions& o)
{
    if (unitTex.isEmpty())
        return numberTex;
    if (numberTex.isEmpty())
        return unitTex;
    const QString trimmed = support::esTrim(unit);
    // Degree, minute and second signs sit directly against the number, as in 45°, unless
    // quantity-product was set explicitly.
    const bool angleSign = trimmed == u"\\degree" || trimmed == u"\\arcminute" || trimmed == u"\\arcsecond";
    if (angleSign && !o.isSet("quantity-product"))
        return numberTex + unitTex;
    return cat(cat(numberTex, o["quantity-product"]), unitTex);
}

}  // namespace orin::siunitx
