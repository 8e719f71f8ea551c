/*
 * Reads number text strictly, keeping each part as a digit string so that no precision is lost.
 * Both parse functions normalise first, so the later steps meet no spaces or Unicode signs.
 * parseNumber then moves one Reader through comparator, sign, value, uncertainty and exponent,
 * gives nothing if text is left over, and applies the retain options last in cleanUp. parseComplex
 * only splits its text; the parts it returns are not checked as numbers.
 */
#include "orin_latex/src/macros/extensions/siunitx/si_number.h"

#include "support/ascii.h"
#include "support/es_text.h"

#include <QtCore/QStringList>

namespace orin::siunitx {

namespace {

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// A left-to-right reader over the normalised text.
class Reader {
public:
    // The text is held by reference and must outlive the reader; the markers are a copy, since the
    // option lookup returns a temporary.
    Reader(const QString& text, const SiOptions& options) : _text(text), _markers(options["input-decimal-markers"]) {}

    bool atEnd() const { return _pos >= _text.size(); }
    bool take(QStringView s)
    {
        if (!QStringView(_text).mid(_pos).startsWith(s))
            return false;
        _pos += s.size();
        return true;
    }
    // A backslash word counts only when no letter follows it.
    bool takeWord(QStringView s)
    {
        if (!QStringView(_text).mid(_pos).startsWith(s))
            return false;
        // Keeps \pm from matching the front of a longer control word such as \pmod.
        if (s.startsWith(u'\\') && _pos + s.size() < _text.size() && support::isAsciiLetter(_text[_pos + s.size()]))
            return false;
        _pos += s.size();
        return true;
    }
    QString sign()
    {
        for (const char* s : {"\\pm", "\\mp", "+", "-"}) {
            if (takeWord(QString::fromLatin1(s)))
                return QString::fromLatin1(s);
        }
        return {};
    }
    QString digits()
    {
        const qsizetype from = _pos;
        while (!atEnd() && isAsciiDigit(_text[_pos]))
            ++_pos;
        return _text.mid(from, _pos - from);
    }
    struct Value {
        QString integer;
        std::optional<QString> decimal;
    };
    // Needs a digit on at least one side of the marker: ".5" gives "0" and "5", a lone "." is
    // refused and handed back. "5." gives a decimal that is present but empty, which lets cleanUp
    // tell it from "5".
    std::optional<Value> value()
    {
        const qsizetype start = _pos;
        Value v{digits(), std::nullopt};
        if (!atEnd() && _text[_pos] != u' ' && _markers.contains(_text[_pos])) {
            ++_pos;
            v.decimal = digits();
        }
        if (v.integer.isEmpty() && (!v.decimal || v.decimal->isEmpty())) {
            _pos = start;
            return std::nullopt;
        }
        if (v.integer.isEmpty())
            v.integer = QStringLiteral("0");
        return v;
    }
    bool peekIs(QChar c) const { return !atEnd() && _text[_pos] == c; }
    void skip() { ++_pos; }

private:
    const QString& _text;
    QString _markers;
    qsizetype _pos = 0;
};

// Reads the uncertainty after a value; false when the text cannot be a number.
bool readUncertainty(Reader& r, Number& n)
{
    std::optional<Reader::Value> u;
    if (r.peekIs(u'(')) {
        r.skip();
        u = r.value();
        if (!u || !r.peekIs(u')'))
            return false;
        r.skip();
        // Bare digits in brackets count in units of the last decimal place of the value. For
        // 12.3(45) d is 1, so "45" splits into 4 and 5, meaning 4.5; for 1.234(5) d is 3, so "5"
        // is padded to 0.005.
        if (!u->decimal) {
            const qsizetype d = n.decimal ? n.decimal->size() : 0;
            const QString all = u->integer;
            if (d < all.size()) {
                u->integer = all.left(all.size() - d);
                u->decimal = d == 0 ? std::nullopt : std::optional<QString>(all.right(d));
            } else {
                u->integer = QStringLiteral("0");
                u->decimal = QString(d - all.size(), u'0') + all;
            }
        }
    } else if (r.takeWord(u"\\pm")) {
        u = r.value();
        if (!u)
            return false;
    } else {
        return true;
    }
    // Gives both the same number of decimal places by adding zeros to the shorter one. 1.2 \pm
    // 0.05 makes the value 1.20 with digits "005"; 1.25 \pm 0.1 keeps the value and gives "010".
    const qsizetype d = n.decimal ? n.decimal->size() : 0;
    const qsizetype e = u->decimal ? u->decimal->size() : 0;
    QString digits = u->integer + u->decimal.value_or(QString());
    if (e > d)
        n.decimal = n.decimal.value_or(QString()) + QString(e - d, u'0');
    else if (d > e)
        digits += QString(d - e, u'0');
    // The decimals of n now fix the position, so "005" can be stored as "5". Zeros only become
    // "0", because an empty string means no uncertainty.
    qsizetype i = 0;
    while (i < digits.size() && digits[i] == u'0')
        ++i;
    n.uncertainty = i == digits.size() ? QStringLiteral("0") : digits.mid(i);
    return true;
}

void cleanUp(Number& n, const SiOptions& options)
{
    if (!options.flag("retain-explicit-plus")) {
        if (n.sign == u"+")
            n.sign.clear();
        if (n.exponentSign == u"+")
            n.exponentSign.clear();
    }
    if (n.integer)
        n.integer = withoutLeadingZeros(*n.integer);
    if (n.exponent)
        n.exponent = withoutLeadingZeros(*n.exponent);
    if (n.uncertainty == u"0" && !options.flag("retain-zero-uncertainty"))
        n.uncertainty.clear();
    if (n.decimal && n.decimal->isEmpty() && !options.flag("retain-explicit-decimal-marker"))
        n.decimal.reset();
    // Looks at the value's digits alone: -0.00 loses its minus whatever uncertainty or exponent
    // follows.
    if (n.sign == u"-" && n.isZero() && !options.flag("retain-negative-zero"))
        n.sign.clear();
}

}  // namespace

bool Number::isZero() const
{
    // An exponent alone has no digits that could be zero, so -e5 keeps its minus.
    if (!integer)
        return false;
    auto zeros = [](const QString& s) {
        for (QChar c : s) {
            if (c != u'0')
                return false;
        }
        return true;
    };
    return zeros(*integer) && zeros(decimal.value_or(QString()));
}

QString withoutLeadingZeros(const QString& digits)
{
    qsizetype i = 0;
    // Stops one short of the end so that "000" leaves "0"; an empty string stays empty.
    while (i + 1 < digits.size() && digits[i] == u'0')
        ++i;
    return digits.mid(i);
}

QString normaliseNumber(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Drops both characters. Removing \: here also keeps its colon from being taken for the
        // polar separator in parseComplex.
        if (c == u'\\' && i + 1 < text.size() && QStringView(u",;:! ").contains(text[i + 1])) {
            ++i;
            continue;
        }
        if (c == u'~' || support::isEsSpace(c.unicode()))
            continue;
        // The Unicode minus becomes ASCII before the replacements below, so a plus followed by it,
        // even across a space, also turns into \pm.
        out += c == u'\u2212' ? QChar(u'-') : c;
    }
    out.replace(QStringLiteral("+-"), QStringLiteral("\\pm")).replace(QStringLiteral("\u00b1"), QStringLiteral("\\pm")).replace(QStringLiteral("-+"), QStringLiteral("\\mp")).replace(QStringLiteral("\u2213"), QStringLiteral("\\mp"));
    out.replace(QStringLiteral("<="), QStringLiteral("\\leq")).replace(QStringLiteral("\u2264"), QStringLiteral("\\leq")).replace(QStringLiteral(">="), QStringLiteral("\\geq")).replace(QStringLiteral("\u2265"), QStringLiteral("\\geq"));
    out.replace(QStringLiteral("<<"), QStringLiteral("\\ll")).replace(QStringLiteral(">>"), QStringLiteral("\\gg")).replace(QStringLiteral("\u2248"), QStringLiteral("\\approx"));
    return out;
}

std::optional<Number> parseNumber(const QString& text, const SiOptions& options)
{
    const QString normal = normaliseNumber(text);
    if (normal.isEmpty())
        return std::nullopt;
    Reader r(normal, options);
    Number n;
    for (const char* c : {"\\approx", "\\geq", "\\ge", "\\gg", "\\leq", "\\le", "\\ll", "\\sim", "<", "=", ">"}) {
        if (r.takeWord(QString::fromLatin1(c))) {
            n.comparator = QString::fromLatin1(c);
            break;
        }
    }
    n.sign = r.sign();
    // A missing value is not yet a failure, since "e5" is accepted. A \pm before the value was
    // already taken as its sign; one after it starts an uncertainty.
    if (const auto v = r.value()) {
        n.integer = v->integer;
        n.decimal = v->decimal;
        if (!readUncertainty(r, n))
            return std::nullopt;
    }
    if (r.peekIs(u'd') || r.peekIs(u'D') || r.peekIs(u'e') || r.peekIs(u'E')) {
        r.skip();
        n.exponentSign = r.sign();
        if (n.exponentSign.startsWith(u'\\'))
            return std::nullopt;
        const QString digits = r.digits();
        if (digits.isEmpty())
            return std::nullopt;
        n.exponent = digits;
    }
    // Refuses leftovers, as in "1.5x", and text holding only a sign or comparator.
    if (!r.atEnd() || (!n.integer && !n.exponent))
        return std::nullopt;
    cleanUp(n, options);
    return n;
}

std::optional<Complex> parseComplex(const QString& text, const SiOptions& options)
{
    const QString normal = normaliseNumber(text);
    if (normal.isEmpty())
        return std::nullopt;
    if (const qsizetype colon = normal.indexOf(u':'); colon >= 0)
        return Complex{normal.left(colon), normal.mid(colon + 1), true};
    QStringList terms;
    qsizetype from = 0;
    // Starts at 1 so that a leading sign stays with its term, and passes over a sign after an
    // exponent letter: "1e-3+2i" splits into "1e-3" and "+2i".
    for (qsizetype i = 1; i < normal.size(); ++i) {
        if ((normal[i] == u'+' || normal[i] == u'-') && !QStringView(u"dDeE").contains(normal[i - 1])) {
            terms << normal.mid(from, i - from);
            from = i;
        }
    }
    terms << normal.mid(from);
    const QString roots = options["input-complex-root"];
    std::optional<QString> real, imaginary;
    int reals = 0, imaginaries = 0;
    for (const QString& term : terms) {
        qsizetype root = -1;
        for (qsizetype i = 0; i < term.size() && root < 0; ++i) {
            if (roots.contains(term[i]))
                root = i;
        }
        if (root < 0) {
            real = term;
            ++reals;
            continue;
        }
        // The root may stand on either side of the digits: "2i" and "i2" both give "2". Without
        // digits a 1 is supplied, so "-i" gives "-1".
        QString coefficient = term.left(root) + term.mid(root + 1);
        if (coefficient.isEmpty())
            coefficient = QStringLiteral("1");
        else if (coefficient == u"+" || coefficient == u"-")
            coefficient += u'1';
        imaginary = coefficient;
        ++imaginaries;
    }
    // Repeated terms overwrite each other above, so the counts are what rejects "1+2+3i".
    // Requiring one imaginary term also guarantees that imaginary is set below.
    if (imaginaries != 1 || reals > 1)
        return std::nullopt;
    return Complex{real, *imaginary, false};
}

}  // namespace orin::siunitx
