/*
 * Reads a length in one pass over the text, with a single index that moves past blanks, signs,
 * number and unit in turn. The digits are copied into a normalised string with "." as the marker,
 * and only that string is converted to a double. A step that does not match returns absent at
 * once.
 */
#include "orin_latex/src/ast/parse_dimension.h"

#include "support/es_text.h"
#include "support/number_text.h"

namespace orin {

std::optional<Dimension> parseDimension(QStringView text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto blanks = [&] {
        while (i < n && support::isEsSpace(text[i].unicode()))
            ++i;
    };
    auto isDigit = [&](qsizetype k) { return k < n && text[k] >= u'0' && text[k] <= u'9'; };
    auto isMarker = [&](qsizetype k) { return k < n && (text[k] == u'.' || text[k] == u','); };
    blanks();
    int minus = 0;
    while (i < n && (text[i] == u'-' || text[i] == u'+')) {
        // Only the count of "-" matters, and it is applied at the end: "--2pt" gives 2, "-+2pt"
        // gives -2.
        minus += text[i] == u'-';
        ++i;
    }
    blanks();
    QString number;
    if (isDigit(i)) {
        while (isDigit(i))
            number += text[i++];
        if (isMarker(i)) {
            ++i;
            number += u'.';
            while (isDigit(i))
                number += text[i++];
        }
    } else if (isMarker(i) && isDigit(i + 1)) {
        // ",5" becomes "0.5" here; a marker without a digit after it is rejected.
        ++i;
        number += QStringLiteral("0.");
        while (isDigit(i))
            number += text[i++];
    } else {
        return std::nullopt;
    }
    blanks();
    auto isAsciiLetter = [&](qsizetype k) {
        return k < n && ((text[k] >= u'a' && text[k] <= u'z') || (text[k] >= u'A' && text[k] <= u'Z'));
    };
    if (!isAsciiLetter(i) || !isAsciiLetter(i + 1))
        return std::nullopt;
    const QStringView unitText = text.mid(i, 2);
    i += 2;
    blanks();
    // Exactly two letters were taken as the unit, so in "3pts" the "s" is left over and the text
    // is refused.
    if (i != n)
        return std::nullopt;
    const std::optional<LengthUnit> unit = parseLengthUnit(unitText);
    if (!unit)
        return std::nullopt;
    // "2.pt" has collected "2." by now and is converted as "2.0".
    if (number.endsWith(u'.'))
        number += u'0';
    const std::optional<double> value = support::parseFloat(number);
    if (!value)
        return std::nullopt;
    return Dimension(minus % 2 ? -*value : *value, *unit);
}

}  // namespace orin
