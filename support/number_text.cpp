/*
 * Turns doubles into decimal text in several styles and reads doubles and 64-bit integers back
 * from text. For writing, the standard library's scientific output is split into a digit string
 * and an exponent, and each formatter then only decides where the point, the padding zeros or the
 * exponent go. Styles that must read back as the same double start from the shortest digits;
 * styles with a requested digit count start from the exact binary value and round that. The
 * parsers accept a text only as a whole and otherwise give nullopt.
 */
#include "support/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace support {
namespace {

// Decimal digits of |value| (no leading zeros) and the exponent n of the first digit,
// so that |value| = 0.d1d2d3… × 10^n.
struct Decimal {
    std::string digits;
    int n = 0;
};

// Takes "1.5e+03" apart into digits "15" and n = 4, since 0.15 × 10^4 = 1500. Trailing zeros go,
// but one digit is always left.
Decimal fromScientific(const char* begin, const char* end)
{
    Decimal d;
    const char* p = begin;
    for (; p != end && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9')
            d.digits.push_back(*p);
    }
    int exponent = 0;
    // from_chars takes a minus but no plus, so a plus must be stepped over or the exponent would
    // stay 0.
    if (p != end)
        std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
    d.n = exponent + 1;
    while (d.digits.size() > 1 && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

// Without a precision, to_chars gives the fewest digits that still read back as the same double:
// 0.1 stays "1", not its long binary expansion.
Decimal shortestDecimal(double magnitude)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    return fromScientific(buf, r.ptr);
}

// Every digit of the exact binary value (a double has at most 767 significant digits).
Decimal exactDecimal(double magnitude)
{
    static thread_local std::string buf(1200, '\0');
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude,
                                 std::chars_format::scientific, 800);
    return fromScientific(buf.data(), r.ptr);
}

// Rounds to `count` leading digits, exact ties away from zero; may carry into a new digit.
Decimal roundDigits(Decimal d, int count)
{
    if (count < 0) {
        d.digits = "0";
        return d;
    }
    if (int(d.digits.size()) <= count) {
        d.digits.append(count - d.digits.size(), '0');
        return d;
    }
    // Looking at the first dropped digit alone is enough because the callers pass exact digits:
    // 1.005 is stored as 1.00499…, so three digits give "100", while a true tie such as 2.5 goes
    // up to 3.
    const bool up = d.digits[count] >= '5';
    d.digits.resize(count);
    if (up) {
        int i = count - 1;
        while (i >= 0 && d.digits[i] == '9')
            d.digits[i--] = '0';
        // The carry ran off the front. "999" with n = 1 cut to two digits becomes "100", is
        // trimmed back to "10", and n grows to 2, so 9.99 reads as 10. With count 0 the new "1" is
        // the only digit and has to stay.
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            if (int(d.digits.size()) > std::max(count, 1))
                d.digits.pop_back();
            ++d.n;
        } else {
            ++d.digits[i];
        }
    }
    return d;
}

QString special(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
}

QString exponentText(int e)
{
    return (e < 0 ? QStringLiteral("e-") : QStringLiteral("e+")) + QString::number(std::abs(e));
}

} // namespace

// Plain notation covers n from -5 to 21, the rest gets an exponent: 1e20 is written out, 1e21
// becomes "1e+21", 0.000001 stays plain and 1e-7 becomes "1e-7". Both zeros give "0".
QString numberToString(double value)
{
    if (!std::isfinite(value))
        return special(value);
    if (value == 0)
        return QStringLiteral("0");
    const QString sign = value < 0 ? QStringLiteral("-") : QString();
    const Decimal d = shortestDecimal(std::fabs(value));
    const QString s = QString::fromStdString(d.digits);
    const int k = int(s.size());
    const int n = d.n;
    // A whole number: 1500 has digits "15" and n = 4, so two zeros are appended.
    if (k <= n && n <= 21)
        return sign + s + QString(n - k, u'0');
    if (0 < n && n <= 21)
        return sign + s.left(n) + u'.' + s.mid(n);
    if (-6 < n && n <= 0)
        return sign + QStringLiteral("0.") + QString(-n, u'0') + s;
    const QString mantissa = k == 1 ? s : s.left(1) + u'.' + s.mid(1);
    return sign + mantissa + exponentText(n - 1);
}

// Never uses an exponent, however long the text gets. With `pointZero` whole numbers end in ".0"
// and negative zero keeps its sign; without it negative zero is "0".
QString fixedPointText(double value, bool pointZero)
{
    if (!std::isfinite(value))
        return special(value);
    const QString point = pointZero ? QStringLiteral(".0") : QString();
    if (value == 0)
        return (std::signbit(value) && pointZero ? QStringLiteral("-0") : QStringLiteral("0")) + point;
    const QString sign = value < 0 ? QStringLiteral("-") : QString();
    const Decimal d = shortestDecimal(std::fabs(value));
    const QString s = QString::fromStdString(d.digits);
    const int k = int(s.size());
    if (d.n >= k)
        return sign + s + QString(d.n - k, u'0') + point;
    if (d.n > 0)
        return sign + s.left(d.n) + u'.' + s.mid(d.n);
    return sign + QStringLiteral("0.") + QString(-d.n, u'0') + s;
}

QString doubleToString(double value)
{
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    QString s = numberToString(value);
    // NaN and the infinities hold neither a point nor an "e", so they must leave before ".0" is
    // added.
    if (!std::isfinite(value))
        return s;
    if (!s.contains(u'.') && !s.contains(u'e'))
        s += QStringLiteral(".0");
    return s;
}

// Rounds the exact binary value, not its shortest text, so 1.005 with two digits gives "1.00".
// `fractionDigits` must not be negative. Magnitudes from 1e21 up ignore it and take
// numberToString's form.
QString toFixed(double value, int fractionDigits)
{
    if (!std::isfinite(value))
        return special(value);
    if (std::fabs(value) >= 1e21)
        return numberToString(value);
    const bool negative = value < 0;
    Decimal d = exactDecimal(std::fabs(value));
    if (value == 0)
        d = {"0", 1};
    // Keep the digits down to 10^-fractionDigits.
    d = roundDigits(d, d.n + fractionDigits);
    std::string digits = d.digits;
    // Digits now stand for value × 10^fractionDigits as an integer (maybe shorter).
    int intDigits = d.n;
    std::string whole, frac;
    if (intDigits > 0) {
        whole = digits.substr(0, std::min<size_t>(intDigits, digits.size()));
        frac = digits.size() > size_t(intDigits) ? digits.substr(intDigits) : std::string();
    } else {
        whole = "0";
        frac = std::string(-intDigits, '0') + digits;
    }
    if (whole.empty())
        whole = "0";
    // Pads a short fraction and cuts a long one: 0.0001 with two digits has n = -3, arrives here
    // as "0000" and leaves as "00".
    frac.resize(fractionDigits, '0');
    // A negative value that rounds to nothing loses its sign: -0.001 with two digits is "0.00".
    const bool allZero = whole.find_first_not_of('0') == std::string::npos
        && frac.find_first_not_of('0') == std::string::npos;
    QString out = QString::fromStdString(whole);
    if (fractionDigits > 0)
        out += u'.' + QString::fromStdString(frac);
    return (negative && !allZero ? QStringLiteral("-") : QString()) + out;
}

// Writes `precision` significant digits, keeping trailing zeros; `precision` must be at least 1.
QString toPrecision(double value, int precision)
{
    if (!std::isfinite(value))
        return special(value);
    QString sign = value < 0 ? QStringLiteral("-") : QString();
    if (value == 0) {
        sign.clear();
        return precision > 1 ? QStringLiteral("0.") + QString(precision - 1, u'0') : QStringLiteral("0");
    }
    const Decimal d = roundDigits(exactDecimal(std::fabs(value)), precision);
    const QString m = QString::fromStdString(d.digits);
    // The exponent is taken after rounding because a carry can change the notation: 99.9 at two
    // digits rounds to "10" with n = 3, so e = 2 and the result is "1.0e+2".
    const int e = d.n - 1;
    if (e < -6 || e >= precision) {
        const QString mantissa = precision == 1 ? m : m.left(1) + u'.' + m.mid(1);
        return sign + mantissa + exponentText(e);
    }
    if (e == precision - 1)
        return sign + m;
    if (e >= 0)
        return sign + m.left(e + 1) + u'.' + m.mid(e + 1);
    return sign + QStringLiteral("0.") + QString(-(e + 1), u'0') + m;
}

// Checks the whole grammar before converting, because from_chars would also take "inf" and "nan".
// Digits on one side of the point are enough (".5", "5."); spaces, a bare sign and an "e" without
// digits are refused.
std::optional<double> parseFloat(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto digits = [&] {
        const qsizetype from = i;
        while (i < n && text[i] >= u'0' && text[i] <= u'9')
            ++i;
        return i - from;
    };
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    qsizetype mantissa = digits();
    if (i < n && text[i] == u'.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return std::nullopt;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        if (digits() == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;
    const std::string s = text.toString().toStdString();
    double value = 0;
    const char* begin = s.data() + (s[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(begin, s.data() + s.size(), value);
    // A value too large for a double, such as 1e999, is refused rather than turned into infinity.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int64_t> parseInt64(QStringView text)
{
    const std::string s = text.toString().toStdString();
    if (s.empty())
        return std::nullopt;
    const char* begin = s.data() + (s[0] == '+' ? 1 : 0);
    // A minus counts only as the very first character, so "+-5" is refused although from_chars,
    // starting after the plus, would read -5.
    if (begin == s.data() + s.size() || ((*begin < '0' || *begin > '9') && (*begin != '-' || begin != s.data())))
        return std::nullopt;
    int64_t value = 0;
    const auto r = std::from_chars(begin, s.data() + s.size(), value);
    // Refuses a lone "-", trailing characters as in "12a", and numbers outside the 64-bit range.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        return std::nullopt;
    return value;
}

} // namespace support
