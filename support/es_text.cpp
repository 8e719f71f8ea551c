/*
 * Trims, collapses and walks UTF-16 text by ECMAScript's rules. The trimming functions share two
 * scans, one from each end, and all white space is judged by isEsSpace. codePointAt decides what
 * forms a surrogate pair, and codePoints steps through a string by the units it reports.
 */
#include "support/es_text.h"

namespace support {

bool isEsSpace(char32_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        // The range ends at U+200A, so the zero width space U+200B is not white space here.
        return c >= 0x2000 && c <= 0x200A;
    }
}

static qsizetype firstNonSpace(QStringView s)
{
    qsizetype i = 0;
    // Testing single units is enough: every white space character fits in one unit, and no
    // surrogate matches.
    while (i < s.size() && isEsSpace(s[i].unicode()))
        ++i;
    return i;
}

static qsizetype endOfNonSpace(QStringView s)
{
    qsizetype end = s.size();
    while (end > 0 && isEsSpace(s[end - 1].unicode()))
        --end;
    return end;
}

QString esTrim(QStringView s)
{
    const qsizetype start = firstNonSpace(s);
    // Text of white space only must stop here: for two blanks start is 2 but the end scan gives 0,
    // a length of -2.
    if (start == s.size())
        return QString();
    return s.mid(start, endOfNonSpace(s) - start).toString();
}

QString esTrimStart(QStringView s) { return s.mid(firstNonSpace(s)).toString(); }

QString esTrimEnd(QStringView s) { return s.left(endOfNonSpace(s)).toString(); }

CodePoint codePointAt(QStringView s, qsizetype offset)
{
    const char16_t u = s[offset].unicode();
    // A high surrogate at the very end, or one without a low surrogate after it, falls through and
    // is returned as one unit.
    if (QChar::isHighSurrogate(u) && offset + 1 < s.size()) {
        const char16_t next = s[offset + 1].unicode();
        if (QChar::isLowSurrogate(next))
            return {QChar::surrogateToUcs4(u, next), offset, 2};
    }
    return {char32_t(u), offset, 1};
}

std::vector<CodePoint> codePoints(QStringView s)
{
    std::vector<CodePoint> out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size();) {
        const CodePoint cp = codePointAt(s, i);
        out.push_back(cp);
        i += cp.units;
    }
    return out;
}

// Each pair takes two units but counts once: a letter followed by one pair is 3 units, less 1
// pair, so 2 code points.
qsizetype codePointCount(QStringView s)
{
    qsizetype pairs = 0;
    for (qsizetype i = 0; i + 1 < s.size(); ++i) {
        if (QChar::isHighSurrogate(s[i].unicode()) && QChar::isLowSurrogate(s[i + 1].unicode())) {
            ++pairs;
            ++i;
        }
    }
    return s.size() - pairs;
}

void appendCodePoint(QString& out, char32_t c)
{
    if (c > 0xFFFF) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        out.append(QChar(char16_t(c)));
    }
}

QString esCollapseSpaces(QStringView s)
{
    QString out;
    out.reserve(s.size());
    bool blank = false;
    for (const QChar c : s) {
        if (isEsSpace(c.unicode())) {
            // A run of white space is only remembered here and written when the next character
            // comes, so trailing runs vanish; leading ones are dropped because out is still empty.
            // " a \n b " gives "a b".
            blank = !out.isEmpty();
            continue;
        }
        if (blank)
            out += u' ';
        blank = false;
        out += c;
    }
    return out;
}

} // namespace support
