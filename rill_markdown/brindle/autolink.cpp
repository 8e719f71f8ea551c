#include "rill_markdown/brindle/autolink.h"
#include "rill_markdown/brindle/scanner.h"

#include <QStringList>

namespace rill {

namespace {

bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiAlnum(QChar c) { return isAsciiLetter(c) || (c >= u'0' && c <= u'9'); }
bool isSchemeChar(QChar c) { return isAsciiAlnum(c) || c == u'+' || c == u'.' || c == u'-'; }

// Length of a leading "scheme:" (letter, then scheme characters), or -1.
qsizetype schemeLength(QStringView s)
{
    if (s.isEmpty() || !isAsciiLetter(s[0]))
        return -1;
    qsizetype j = 1;
    while (j < s.size() && isSchemeChar(s[j]))
        ++j;
    return j < s.size() && s[j] == u':' ? j : -1;
}

// Start of an entity reference "&name;" that ends the text, or -1.
qsizetype trailingEntityStart(QStringView s)
{
    if (!s.endsWith(u';'))
        return -1;
    // Walks back over the name from just before the semicolon. "a&amp;" stops at the "&" at index
    // 1; in "&;" the name is empty, which the last comparison refuses.
    qsizetype k = s.size() - 2;
    while (k >= 0 && isAsciiAlnum(s[k]))
        --k;
    return k >= 0 && s[k] == u'&' && k < s.size() - 2 ? k : -1;
}

} // namespace

bool AutolinkMd::isValidDomain(QStringView text)
{
    qsizetype hostEnd = text.size();
    for (qsizetype i = 0; i < text.size(); ++i) {
        countMdWork(1);
        if (text[i] == u'/' || text[i] == u'?' || text[i] == u'#') {
            hostEnd = i;
            break;
        }
    }
    const QList<QStringView> labels = text.left(hostEnd).split(u'.');
    if (labels.size() < 2)
        return false;
    for (QStringView label : labels) {
        countMdWork(1);
        // Refuses leading, trailing and doubled dots, which all leave an empty label.
        if (label.isEmpty())
            return false;
        for (QChar c : label) {
            countMdWork(1);
            if (!isAsciiAlnum(c) && c != u'_' && c != u'-')
                return false;
        }
    }
    // "a_b.example.com" passes, as the underscore is in the third label from the end; "a.b_c.com"
    // does not.
    return !labels.back().contains(u'_') && !labels[labels.size() - 2].contains(u'_');
}

std::optional<detail::Autolink> AutolinkMd::parseBare(QStringView candidate)
{
    QStringView c = candidate;
    qsizetype trailingFrom = c.size();
    while (!c.isEmpty()) {
        countMdWork(1);
        const QChar last = c.back();
        if (QStringView(u"?!.,:*_~").contains(last)) {
            c.chop(1);
        } else if (last == u')' && c.count(u')') > c.count(u'(')) {
            c.chop(1);
        } else if (const qsizetype entity = trailingEntityStart(c); entity >= 0) {
            c.truncate(entity);
        } else {
            break;
        }
        trailingFrom = c.size();
    }
    if (c.isEmpty())
        return std::nullopt;
    // `c` only ever shrinks at its end, so what follows `trailingFrom` in the candidate is exactly
    // the text cut off.
    const QString trailing = candidate.mid(trailingFrom).toString();
    const QString label = c.toString();
    const qsizetype scheme = schemeLength(c);
    if (scheme < 0) {
        const qsizetype at = c.lastIndexOf(u'@');
        if (at >= 0) {
            if (!isValidDomain(c.mid(at + 1)))
                return std::nullopt;
            return detail::Autolink{QStringLiteral("mailto:") + label, label, trailing};
        }
        if (!isValidDomain(c))
            return std::nullopt;
        return detail::Autolink{QStringLiteral("http://") + label, label, trailing};
    }
    // Lower case serves the comparison only; the address keeps the letters as written. Other
    // schemes, such as "ftp", are refused.
    const QString name = c.left(scheme).toString().toLower();
    if (name != u"http" && name != u"https" && name != u"mailto" && name != u"xmpp")
        return std::nullopt;
    QString rest = c.mid(scheme + 1).toString();
    if (const qsizetype slashes = rest.indexOf(QStringLiteral("//")); slashes >= 0)
        rest.remove(slashes, 2);
    if (rest.isEmpty())
        return std::nullopt;
    if (const qsizetype at = rest.lastIndexOf(u'@'); at >= 0) {
        if (!isValidDomain(QStringView(rest).mid(at + 1)))
            return std::nullopt;
    } else if ((name == u"http" || name == u"https") && !isValidDomain(rest)) {
        return std::nullopt;
    }
    return detail::Autolink{label, label, trailing};
}

std::optional<detail::Autolink> AutolinkMd::parseAngle(QStringView candidate)
{
    if (candidate.size() < 3 || !candidate.endsWith(u'>'))
        return std::nullopt;
    const QString inner = candidate.mid(1, candidate.size() - 2).toString();
    const qsizetype scheme = schemeLength(inner);
    const bool hasScheme = scheme >= 2 && scheme <= 32;
    return detail::Autolink{hasScheme ? inner : QStringLiteral("mailto:") + inner, inner, QString()};
}

} // namespace rill
