/*
 * Cuts a text into consecutive pieces, plain or link, that cover it without gaps. The scan moves
 * from left to right: at each place where a link may start, a matcher proposes where the candidate
 * ends, and `AutolinkMd` then accepts or refuses it and gives back closing punctuation. The
 * matchers return the index after the candidate, or -1. `mayHoldLink` is a cheaper test that
 * callers can run first.
 */
#include "rill_markdown/brindle/autolink_scan.h"
#include "rill_markdown/brindle/scanner.h"

namespace rill {

namespace {

bool isAlnum(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool isLetter(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool isLabelChar(QChar c) { return isAlnum(c) || c == u'-'; }
bool isWordChar(QChar c) { return isAlnum(c) || c == u'+' || c == u'-' || c == u'.' || c == u'_'; }

// White space, 0xFEFF and "<" end an address. Other punctuation does not; `parseBare` cuts it from
// the end later.
bool isUrlStop(QChar ch)
{
    const char16_t c = ch.unicode();
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == u'<' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

qsizetype urlRunEnd(QStringView t, qsizetype from)
{
    while (from < t.size() && !isUrlStop(t[from]))
        ++from;
    return from;
}

bool matchesIgnoringCase(QStringView t, qsizetype at, QStringView word)
{
    // `mid` stops at the end of the text, so a tail that is too short compares as unequal and
    // needs no bounds check.
    return t.mid(at, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

bool isWwwDot(QStringView t, qsizetype at) { return matchesIgnoringCase(t, at, u"www."); }

qsizetype schemelessAuthorityEnd(QStringView t, qsizetype at)
{
    for (QStringView scheme : {QStringView(u"mailto:"), QStringView(u"xmpp:")}) {
        countMdWork(1);
        // Something must follow the colon; a bare "mailto:" at the end of the text is no
        // candidate.
        if (matchesIgnoringCase(t, at, scheme) && at + scheme.size() < t.size())
            return urlRunEnd(t, at + scheme.size());
    }
    return -1;
}

qsizetype matchBareEmail(QStringView t, qsizetype p)
{
    qsizetype at = p;
    while (at < t.size() && isWordChar(t[at]))
        ++at;
    if (at == p || at >= t.size() || t[at] != u'@')
        return -1;
    const qsizetype first = at + 1;
    if (first >= t.size() || !isAlnum(t[first]))
        return -1;
    qsizetype runEnd = first + 1;
    while (runEnd < t.size() && (isAlnum(t[runEnd]) || t[runEnd] == u'-' || t[runEnd] == u'.' || t[runEnd] == u'_'))
        ++runEnd;
    for (qsizetype d = runEnd - 2; d > first; --d) {
        countMdWork(1);
        if (t[d] == u'.' && (isAlnum(t[d + 1]) || t[d + 1] == u'-')) {
            qsizetype end = d + 1;
            while (end < t.size() && isLabelChar(t[end]))
                ++end;
            return end;
        }
    }
    return -1;
}

qsizetype matchBare(QStringView t, qsizetype p)
{
    // Needs `p` inside the text. This branch takes any scheme followed by "://", and `parseBare`
    // decides which schemes are links.
    if (isLetter(t[p])) {
        qsizetype j = p + 1;
        while (j < t.size() && (isAlnum(t[j]) || t[j] == u'+' || t[j] == u'-' || t[j] == u'.'))
            ++j;
        if (t.mid(j, 3) == u"://" && j + 3 < t.size())
            return urlRunEnd(t, j + 3);
    }
    if (const qsizetype end = schemelessAuthorityEnd(t, p); end >= 0)
        return end;
    if (isWwwDot(t, p) && p + 4 < t.size())
        return urlRunEnd(t, p + 4);
    return matchBareEmail(t, p);
}

qsizetype matchAngleScheme(QStringView t, qsizetype p)
{
    qsizetype j = p + 1;
    if (j >= t.size() || !isLetter(t[j]))
        return -1;
    ++j;
    while (j < t.size() && (isAlnum(t[j]) || t[j] == u'+' || t[j] == u'-' || t[j] == u'.')) {
        countMdWork(1);
        if (j - p > 32)
            return -1; // a 33rd scheme character
        ++j;
    }
    // `j - p - 1` is the length of the scheme, which needs two characters or more: "<ab:" has `j`
    // at 3 and just passes.
    if (j - p - 1 < 2 || j >= t.size() || t[j] != u':')
        return -1;
    for (++j; j < t.size(); ++j) {
        countMdWork(1);
        if (t[j] == u'>')
            return j + 1;
        // A space, a control character or another "<" before the closing bracket means this is no
        // address.
        if (t[j].unicode() <= 0x20 || t[j] == u'<')
            return -1;
    }
    return -1;
}

bool isAngleLocalChar(QChar c) { return isAlnum(c) || QStringView(u"!#$%&'*+-./=?^_{|}~`").contains(c); }

bool isAngleDomain(QStringView domain)
{
    for (QStringView part : domain.split(u'.')) {
        countMdWork(1);
        // Labels have 1 to 63 characters with a letter or digit at both ends. One label is enough
        // here, so "<me@host>" passes, unlike in `isValidDomain`.
        if (part.isEmpty() || part.size() > 63 || !isAlnum(part.front()) || !isAlnum(part.back()))
            return false;
    }
    return true;
}

// The end of an angle e-mail candidate, or -1; `shaped` tells whether it had the form
// <local@domain> at all, so a bad domain rejects the whole bracketed stretch.
qsizetype matchAngleEmail(QStringView t, qsizetype p, bool& shaped)
{
    shaped = false;
    qsizetype j = p + 1;
    while (j < t.size() && isAngleLocalChar(t[j]))
        ++j;
    if (j == p + 1 || j >= t.size() || t[j] != u'@')
        return -1;
    const qsizetype domainStart = j + 1;
    qsizetype k = domainStart;
    while (k < t.size() && (isLabelChar(t[k]) || t[k] == u'.'))
        ++k;
    if (k >= t.size() || t[k] != u'>')
        return -1;
    shaped = true;
    return isAngleDomain(t.mid(domainStart, k - domainStart)) ? k + 1 : -1;
}

} // namespace

bool mayHoldLink(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        countMdWork(1);
        const QChar c = text[i];
        if (c == u':' || c == u'<' || c == u'@' || ((c == u'w' || c == u'W') && isWwwDot(text, i)))
            return true;
    }
    return false;
}

QList<AutolinkPiece> autolinkPieces(QStringView t)
{
    QList<AutolinkPiece> pieces;
    qsizetype p = 0, plainFrom = 0;
    const qsizetype n = t.size();
    // Moves past the rest of a word in which no link can start, so that its letters are not each
    // tried again. It stops after an underscore, because a link may begin there, as in
    // "see_www.a.com".
    auto skipWord = [&] {
        qsizetype q = p;
        while (q < n && isWordChar(t[q])) {
            countMdWork(1);
            if (t[q] == u'_') {
                ++q;
                break;
            }
            ++q;
        }
        p = std::max(q, p + 1);
    };
    while (p < n) {
        countMdWork(1);
        const QChar c = t[p];
        qsizetype end = -1;
        bool angle = false;
        if (c == u'<') {
            bool shaped = false;
            end = matchAngleScheme(t, p);
            if (end < 0)
                end = matchAngleEmail(t, p, shaped);
            if (end < 0) {
                // A bracketed address with a bad domain is rejected as a whole.
                if (shaped)
                    p = t.indexOf(u'>', p) + 1;
                else
                    ++p;
                continue;
            }
            angle = true;
        } else if (!isWordChar(c)) {
            ++p;
            continue;
        } else if (p > 0 && (isAlnum(t[p - 1]) || QStringView(u"+-./@").contains(t[p - 1]))) {
            skipWord();
            continue;
        } else {
            end = matchBare(t, p);
            if (end < 0) {
                skipWord();
                continue;
            }
        }
        const QStringView candidate = t.mid(p, end - p);
        const auto link = angle ? AutolinkMd::parseAngle(candidate) : AutolinkMd::parseBare(candidate);
        if (!link) {
            p = end;
            continue;
        }
        if (plainFrom < p)
            pieces.append({plainFrom, p, std::nullopt});
        const qsizetype labelEnd = angle ? end : end - link->trailing.size();
        pieces.append({p, labelEnd, link});
        plainFrom = end - link->trailing.size();
        p = end;
    }
    // Empty text also gives one plain piece, from 0 to 0, so the result is never empty.
    if (pieces.isEmpty())
        return {{0, n, std::nullopt}};
    if (plainFrom < n)
        pieces.append({plainFrom, n, std::nullopt});
    return pieces;
}

} // namespace rill
