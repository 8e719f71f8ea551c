/*
 * Builds expressions from grammar patterns and rewrites the back-references in them. References
 * are either renumbered, for a pattern placed behind other groups, or replaced by text that a
 * begin match captured. Both rewrites copy an escape as a pair, so an escaped backslash before a
 * digit is not taken for a reference.
 */
#include "orin_highlight/src/engine/regex_util.h"

#include "orin_highlight/src/grammar/blocks.h"
#include "support/regex.h"

#include <algorithm>

namespace orin::highlight {

support::Regex grammarRegex(const QString& pattern, bool caseInsensitive)
{
    support::RegexOptions o;
    o.multiline = true;
    o.ignoreCase = caseInsensitive;
    return support::Regex(pattern, o);
}

std::optional<int> countGroups(const QString& pattern, bool caseInsensitive, QString* error)
{
    // The empty alternative always matches the empty subject, so there is a match to read the
    // group count from. The wrapper adds no group and keeps the pattern's own | inside.
    const support::Regex re = grammarRegex(QStringLiteral("(?:") + pattern + QStringLiteral(")|"), caseInsensitive);
    if (!re.isValid()) {
        if (error)
            *error = re.errorString();
        return std::nullopt;
    }
    return re.match(QString()).groupCount();
}

QString shiftBackrefs(const QString& pattern, int offset)
{
    if (offset == 0 || !pattern.contains(u'\\'))
        return pattern;
    QString out;
    out.reserve(pattern.size() + 8);
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'\\') {
            if (i + 1 >= pattern.size()) {
                out += c;
                continue;
            }
            const QChar n = pattern[i + 1];
            // All digits belong to the number, so with offset 3 \12 becomes \15. Inside a class
            // the escape is not a reference and is copied as it is.
            if (!inClass && n >= u'1' && n <= u'9') {
                qsizetype j = i + 1;
                long long number = 0;
                while (j < pattern.size() && pattern[j] >= u'0' && pattern[j] <= u'9')
                    number = number * 10 + (pattern[j++].unicode() - u'0');
                out += u'\\' + QString::number(number + offset);
                i = j - 1;
                continue;
            }
            out += c;
            out += n;
            ++i;
            continue;
        }
        if (c == u'[')
            inClass = true;
        else if (c == u']')
            inClass = false;
        out += c;
    }
    return out;
}

namespace {

// `text` as a pattern that matches itself. A long run of one character (a code fence of
// thousands of backticks) becomes a counted repetition, so the pattern stays small.
QString literalPattern(const QString& text)
{
    constexpr qsizetype kShortRun = 16, kMaxCount = 65535;
    qsizetype n = text.size();
    // The length test comes first, so empty text never reaches front().
    if (n <= kShortRun || text.count(text.front()) != n)
        return lit(text);
    const QString one = lit(QString(text.front())); // one character, quantified without a group
    QString out;
    // 70000 equal characters become two counted pieces, {65535} and {4465}.
    for (; n > 0; n -= kMaxCount)
        out += one + QStringLiteral("{%1}").arg(std::min(n, kMaxCount));
    return out;
}

} // namespace

QString substituteBeginRefs(const QString& pattern, const std::function<std::optional<QString>(int)>& groupText)
{
    if (!pattern.contains(u'\\'))
        return pattern;
    QString out;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c != u'\\' || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        const QChar n = pattern[i + 1];
        // Only one digit is read here: \12 becomes the text of group 1 followed by a 2.
        if (n >= u'1' && n <= u'9')
            out += literalPattern(groupText(n.unicode() - u'0').value_or(QString()));
        else
            out += c + QString(n);
        ++i;
    }
    return out;
}

} // namespace orin::highlight
