// The total order of a mixed derivative: terms read from the orders, like terms summed as
// fractions, reduced, sorted and written. Sums are taken in 128 bits; a term that leaves
// the 64-bit range gives up the simplification.
#include "orin_latex/src/macros/extensions/derivative.h"

#include "support/regex.h"

#include <limits>

namespace orin::derivative {
namespace {

using Wide = __int128;

// One summand, a fraction of coefficients times a fraction of symbols: "3n/2" has num 3, numSymbol
// "n" and den 2. The text and the item count are filled only after like terms are summed and
// reduced.
struct Term {
    QString numSymbol, denSymbol;
    Wide num = 1, den = 1;
    QString text;
    int items = 0;  // top-level items of the text, for sorting
};

// Thrown by checked and extract, and caught in mixedOrder, where the simplification is given up.
struct Overflow {};

// Applied to every product and sum, so operands stay within 64 bits and the product of any two
// fits in 128.
Wide checked(Wide v)
{
    if (v > std::numeric_limits<int64_t>::max() || v < std::numeric_limits<int64_t>::min())
        throw Overflow{};
    return v;
}

// Remainders are kept non-negative and the result is too, whatever the signs of the inputs.
Wide gcd(Wide a, Wide b)
{
    while (b != 0) {
        Wide r = a % b;
        if (r < 0)
            r += b < 0 ? -b : b;
        a = b;
        b = r;
    }
    return a < 0 ? -a : a;
}

// The % operator takes the sign of the dividend, so -6 % 4 is -2; this gives 2. The divisor must
// not be zero.
Wide mod(Wide a, Wide b)
{
    const Wide r = a % b;
    return r < 0 ? r + (b < 0 ? -b : b) : r;
}

// The cast loses nothing as long as the value has passed checked or was read as a 64-bit number.
QString decimal(Wide v) { return QString::number(static_cast<qint64>(v)); }

// Coefficient and symbol of "3n", "-x", "12".
std::pair<Wide, QString> extract(const QString& text)
{
    // Takes the leading run of digits and minus signs; the rest is the symbol. "3n" gives 3 and
    // "n", "-x" gives -1 and "x", and "n" keeps the coefficient 1.
    qsizetype n = 0;
    while (n < text.size() && QStringLiteral("123456789-0").contains(text[n]))
        ++n;
    const QString prefix = text.left(n);
    Wide coefficient = 1;
    if (prefix == u"-") {
        coefficient = -1;
    } else if (!prefix.isEmpty()) {
        bool ok = false;
        const qint64 v = prefix.toLongLong(&ok);
        static const support::Regex integer(QStringLiteral("^-?\\d+$"));
        if (ok)
            coefficient = v;
        else if (integer.test(prefix))
            throw Overflow{};
    }
    return {coefficient, text.mid(n)};
}

Term readTerm(const QString& piece)
{
    const qsizetype slash = piece.indexOf(u'/');
    Term t;
    if (slash < 0) {
        std::tie(t.num, t.numSymbol) = extract(piece);
        return t;
    }
    std::tie(t.num, t.numSymbol) = extract(piece.left(slash));
    QString below = piece.mid(slash + 1);
    // Parentheses group a denominator with a coefficient: "n/(2m)" gives den 2 and denSymbol "m".
    if (below.startsWith(u'(') && below.endsWith(u')') && below.size() >= 2)
        below = below.mid(1, below.size() - 2);
    std::tie(t.den, t.denSymbol) = extract(below);
    // Equal symbols cancel, so "2n/n" becomes the plain number 2.
    if (t.numSymbol == t.denSymbol)
        t.numSymbol = t.denSymbol = QString();
    return t;
}

void normalise(Term& t)
{
    if (t.num == t.den) {
        t.num = t.den = 1;
        return;
    }
    // Moves the sign to the numerator, where sorting and writing look for it. The check matters
    // for the lowest 64-bit value, whose negation is out of range.
    if (t.den < 0) {
        t.num = checked(-t.num);
        t.den = checked(-t.den);
    }
    // For -6/4 the gcd of 4 and 2 is 2, giving -3/2. A zero denominator is handled apart because
    // mod would divide by it.
    const Wide g = t.den == 0 ? (t.num < 0 ? -t.num : t.num) : gcd(t.den, mod(t.num, t.den));
    if (g > 1) {
        t.num /= g;
        t.den /= g;
    }
}

// Everything but the numerator's coefficient, which writeTerm puts in front: 3n/2 gives "n/2", a
// plain 1/2 gives "/2" and a whole number gives nothing.
QString termText(const Term& t)
{
    const QString d = t.den == 1 ? QString() : decimal(t.den);
    if (!t.numSymbol.isEmpty() && !t.denSymbol.isEmpty())
        return t.numSymbol + (d.isEmpty() ? u'/' + t.denSymbol : QStringLiteral("/(") + d + t.denSymbol + u')');
    if (!t.numSymbol.isEmpty())
        return d.isEmpty() ? t.numSymbol : t.numSymbol + u'/' + d;
    if (!t.denSymbol.isEmpty())
        return d.isEmpty() ? u'/' + t.denSymbol : QStringLiteral("/(") + d + t.denSymbol + u')';
    return d.isEmpty() ? QString() : u'/' + d;
}

// Top-level items of a text, a braced group counting as one.
int itemCount(const QString& text)
{
    int depth = 0, count = 0;
    // Counting tokens rather than characters makes a command such as "\alpha" a single item.
    for (const Token& t : lexedText(text)) {
        if (t.isEof() || t.isSpace())
            continue;
        if (t.isCharacter(u"{")) {
            if (depth++ == 0)
                ++count;
        } else if (t.isCharacter(u"}")) {
            --depth;
        } else if (depth == 0) {
            ++count;
        }
    }
    return count;
}

template <typename T>
int threeWay(const T& a, const T& b)
{
    return a < b ? -1 : b < a ? 1 : 0;
}

// The first criterion that tells the terms apart decides; an unknown one never does. The result is
// negated by default, so positive terms, longer symbols and larger numerators come first, and
// lexical order is ascending. A reversed criterion skips the negation.
int compare(const Term& p, const Term& q, const DvSettings& s)
{
    for (const QString& criterion : s.sortMethod) {
        int c = 0;
        if (criterion == u"sign")
            c = (p.num < 0) == (q.num < 0) ? 0 : q.num < 0 ? 1 : -1;
        else if (criterion == u"symbol")
            c = threeWay(p.items, q.items);
        else if (criterion == u"abs")
            c = threeWay(p.num < 0 ? -p.num : p.num, q.num < 0 ? -q.num : q.num);
        else if (criterion == u"number")
            c = threeWay(p.num, q.num);
        else if (criterion == u"lexical")
            c = threeWay(q.text, p.text);
        if (c != 0)
            return s.reversed.contains(criterion) ? c : -c;
    }
    return 0;
}

QString writeTerm(const Term& t)
{
    // Without a leading symbol the number must be written even when it is 1, as in "1/2";
    // otherwise 1 is left out and -1 shrinks to a minus sign.
    if (t.text.isEmpty() || t.text.startsWith(u'/'))
        return decimal(t.num) + t.text;
    if (t.num == 1)
        return t.text;
    if (t.num == -1)
        return u'-' + t.text;
    return decimal(t.num) + t.text;
}

QString simplified(const QStringList& orders, const DvSettings& s)
{
    QString joined = orders.join(u',');
    joined.remove(u' ');
    // A double minus is a plus and must go before single ones are split: "n--1" gives "n,1" and
    // "n-1" gives "n,-1". Empty pieces, as left by "+-", are skipped below.
    joined.replace(QStringLiteral("--"), QStringLiteral(","));
    joined.replace(QStringLiteral("-"), QStringLiteral(",-"));
    joined.replace(QStringLiteral("+"), QStringLiteral(","));
    QList<Term> terms;
    for (const QString& piece : joined.split(u',', Qt::SkipEmptyParts)) {
        const Term t = readTerm(piece);
        auto same = std::find_if(terms.begin(), terms.end(), [&t](const Term& u) {
            return u.numSymbol == t.numSymbol && u.denSymbol == t.denSymbol;
        });
        if (same == terms.end()) {
            terms.append(t);
        } else {
            // Cross-multiplies: n/2 and n/3 give (3+2)/6, that is 5n/6. The numerator has to be
            // computed first because it uses the old denominator.
            same->num = checked(checked(t.den * same->num) + checked(t.num * same->den));
            same->den = checked(t.den * same->den);
        }
    }
    QString numeric;
    QList<Term> symbolic;
    for (Term& t : terms) {
        if (t.num == 0)
            continue;
        // Reduction must come first, since the text contains the reduced denominator and the item
        // count is taken from the text.
        normalise(t);
        t.text = termText(t);
        t.items = itemCount(t.text);
        // Like terms are already merged, so at most one term has no symbols. It is set aside and
        // placed after sorting, unless "symbolic" asks for it to be sorted with the others.
        if (t.numSymbol.isEmpty() && t.denSymbol.isEmpty() && s.sortNumerical != u"symbolic")
            numeric = decimal(t.num) + t.text;
        else
            symbolic.append(t);
    }
    if (s.switchSort) {
        // Insertion sort that swaps only on a strict difference, so equal terms keep their given
        // order.
        for (qsizetype i = 1; i < symbolic.size(); ++i) {
            for (qsizetype j = i; j > 0 && compare(symbolic[j - 1], symbolic[j], s) > 0; --j)
                symbolic.swapItemsAt(j - 1, j);
        }
    }
    QStringList written;
    for (const Term& t : symbolic)
        written << writeTerm(t);
    const QString text = written.join(u'+');
    QString result = text;
    if (!numeric.isEmpty()) {
        if (text.isEmpty())
            result = numeric;
        else if (s.sortNumerical == u"first")
            result = numeric + u'+' + text;
        else if (s.sortNumerical == u"last" || !text.startsWith(u'-'))
            result = text + u'+' + numeric;
        else
            result = numeric + text;
    }
    result.replace(QStringLiteral("+-"), QStringLiteral("-"));
    // Nothing is left when there are no orders or all terms cancel, as in "n,-n".
    return result.isEmpty() ? QStringLiteral("0") : result;
}

}  // namespace

QString mixedOrder(const QStringList& orders, const DvSettings& settings)
{
    try {
        return simplified(orders, settings);
    } catch (const Overflow&) {
        // Starts again from the untouched orders, so no partly summed term reaches the result.
        return orders.join(u'+').replace(QStringLiteral("+-"), QStringLiteral("-"));
    }
}

}  // namespace orin::derivative
