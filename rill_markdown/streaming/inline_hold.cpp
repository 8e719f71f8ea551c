/*
 * Finds a cut near the end of growing Markdown and turns it into what the last segment shows.
 * `showLastSegment` sets aside the text up to the last closed fence and any open formula, and
 * passes the part between to `inlineSafeLength`. There, code spans and line markers are blanked in
 * a copy whose offsets still fit the text, scanners propose where an unfinished construct starts,
 * and the earliest proposal within its window wins. The caller's `holdMark`, an offset into the
 * whole source, carries state between calls, so that a cut falling earlier than the last one can
 * be raised again.
 */
#include "rill_markdown/streaming/inline_hold.h"

#include "rill_markdown/brindle/scanner.h"
#include "rill_markdown/streaming/math_stream.h"
#include "support/regex.h"

#include <QStringList>
#include <optional>

namespace rill {

namespace {

// How far from the end, in UTF-16 units, an opener may stand and still be held. One further back
// is shown as literal text, so a stray marker cannot hold a long text. Links, formulas, tags and
// table rows get the longer window.
constexpr qsizetype kNear = 48;
constexpr qsizetype kFar = 160;

const support::Regex& pattern(int which)
{
    static const support::Regex patterns[] = {
        support::Regex(QStringLiteral("^\\s*(?:\\d{1,9}[.)]|[-*+])(?:\\s+\\[[ xX]?\\]?)?\\s*$")), // bare list marker
        support::Regex(QStringLiteral("^\\s*(?:\\d{1,9}[.)]?|[*+])$")),                       // partial list marker
        support::Regex(QStringLiteral("^ {0,3}\\[[^\\]]+\\](?::|$)")),                          // definition start
        support::Regex(QStringLiteral("^\\|[\\s|:\\-]*$")),                                     // partial separator
        support::Regex(QStringLiteral("(\\\\|</?u?|<!-?)$")),                                   // trailing opener
    };
    return patterns[which];
}
// The values index the array in `pattern`, so both must keep the same order.
enum Pattern { bareListMarker, partialListMarker, definitionStart, partialTableSeparator, partialTrailingOpener };

// The code point at `i` (a surrogate pair read whole), or -1 outside the text.
int codePointAt(const QString& text, qsizetype i)
{
    if (i < 0 || i >= text.size())
        return -1;
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return int(QChar::surrogateToUcs4(text[i], text[i + 1]));
    return text[i].unicode();
}

int codePointBefore(const QString& text, qsizetype i)
{
    if (i <= 0)
        return -1;
    if (text[i - 1].isLowSurrogate() && i >= 2 && text[i - 2].isHighSurrogate())
        return int(QChar::surrogateToUcs4(text[i - 2], text[i - 1]));
    return text[i - 1].unicode();
}

bool isSpace(int cp)
{
    return cp >= 0 && isUnicodeWhitespace(char32_t(cp));
}

// The last occurrence of `marker` when its count, searched left to right without overlaps, is odd.
std::optional<qsizetype> lastUnpaired(const QString& text, const QString& marker)
{
    qsizetype count = 0, last = -1;
    for (qsizetype at = text.indexOf(marker); at >= 0; at = text.indexOf(marker, at + marker.size())) {
        ++count;
        last = at;
    }
    return count % 2 ? std::optional(last) : std::nullopt;
}

// Counts single stars only: each "**" is skipped as a pair, so "***" counts one star, at offset 2,
// and "**a *b" gives 5.
std::optional<qsizetype> lastUnpairedStar(const QString& text)
{
    qsizetype count = 0, last = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'*')
            continue;
        if (i + 1 < text.size() && text[i + 1] == u'*') {
            ++i;
            continue;
        }
        ++count;
        last = i;
    }
    return count % 2 ? std::optional(last) : std::nullopt;
}

// Works on whole runs of underscores. A run opens when text follows it and a space, punctuation or
// the start precedes it; it closes in the mirrored case. The run in "snake_case" does neither.
// While one run is open, further openers are passed over, so the result is the earliest one still
// open.
std::optional<qsizetype> lastOpenUnderscore(const QString& text)
{
    std::optional<qsizetype> open;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != u'_') {
            ++i;
            continue;
        }
        if (i > 0 && text[i - 1] == u'\\') {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && text[end] == u'_')
            ++end;
        const int before = codePointBefore(text, i);
        const int after = codePointAt(text, end);
        if (!open) {
            if (after >= 0 && !isSpace(after) && (before < 0 || isSpace(before) || isUnicodePunctuation(before)))
                open = i;
        } else if (before >= 0 && !isSpace(before) && (after < 0 || isSpace(after) || isUnicodePunctuation(after))) {
            open.reset();
        }
        i = end;
    }
    return open;
}

// Looks at the last opener only, so "<u>a</u> <u>b" gives 9.
std::optional<qsizetype> unclosedOpener(const QString& text, const QString& opener, const QString& closer)
{
    const qsizetype at = text.lastIndexOf(opener);
    if (at < 0 || text.indexOf(closer, at + opener.size()) >= 0)
        return std::nullopt;
    return at;
}

// "[a" and "[a](htt" are open at the bracket; "[a]" counts as finished, as no "(" follows it.
std::optional<qsizetype> openLinkText(const QString& text)
{
    const qsizetype at = text.lastIndexOf(u'[');
    if (at < 0)
        return std::nullopt;
    const qsizetype close = text.indexOf(u']', at + 1);
    if (close < 0)
        return at;
    if (close + 1 < text.size() && text[close + 1] == u'(' && text.indexOf(u')', close + 1) < 0)
        return at;
    return std::nullopt;
}

// Complete code spans blanked; the copy stops at the first backtick run left open (`open`).
QString maskCodeSpans(const QString& text, std::optional<qsizetype>& open)
{
    // Blanking keeps the length, so offsets found in the copy hold for `text`. Cutting at an open
    // run keeps markers inside the unfinished code from being taken for emphasis or links.
    QString masked = text;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != u'`') {
            ++i;
            continue;
        }
        const std::optional<CodeSpanEnd> end = codeSpanAt(text, i);
        if (!end) {
            open = i;
            masked.truncate(i);
            return masked;
        }
        const qsizetype after = end->position + end->runLength;
        for (qsizetype k = i; k < after; ++k)
            masked[k] = u' ';
        i = after;
    }
    return masked;
}

} // namespace

QString _maskLineMarkers(const QString& text)
{
    QString out = text;
    qsizetype lineStart = 0;
    // `<=` lets an empty last line through; `lineEnd + 1` then passes the size and ends the loop.
    while (lineStart <= out.size()) {
        qsizetype lineEnd = out.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = out.size();
        qsizetype i = lineStart;
        while (i < lineEnd && (out[i] == u' ' || out[i] == u'\t'))
            ++i;
        if (i < lineEnd && out[i] == u'*') {
            // A bullet's star would otherwise pair with an emphasis star later in the text and
            // upset the odd or even count.
            if (i + 1 < lineEnd && (out[i + 1] == u' ' || out[i + 1] == u'\t')) {
                out[i] = u' ';
            } else {
                int markers = 0;
                bool only = true;
                for (qsizetype k = i; k < lineEnd && only; ++k) {
                    const QChar c = out[k];
                    only = c == u'*' || c == u'-' || c == u'_' || c == u' ' || c == u'\t';
                    markers += c == u'*' || c == u'-' || c == u'_';
                }
                // Three markers make a thematic break, so "***" is blanked while "**" stays, as it
                // may be opening bold text.
                if (only && markers > 2)
                    for (qsizetype k = i; k < lineEnd; ++k)
                        out[k] = u' ';
            }
        }
        lineStart = lineEnd + 1;
    }
    return out;
}

qsizetype inlineSafeLength(const QString& text)
{
    const qsizetype n = text.size();
    std::optional<qsizetype> openCode;
    QString masked = maskCodeSpans(text, openCode);
    qsizetype safe = openCode && n - *openCode <= kNear ? *openCode : n;
    if (masked.contains(u'*'))
        masked = _maskLineMarkers(masked);

    // Takes a proposal only when it lies before the current cut and within its window, so the
    // order of the calls below does not matter.
    auto offer = [&](std::optional<qsizetype> x, qsizetype window) {
        if (x && *x >= 0 && *x < safe && n - *x <= window)
            safe = *x;
    };
    for (const QString& marker : {QStringLiteral("**"), QStringLiteral("~~"), QStringLiteral("$$")})
        offer(lastUnpaired(masked, marker), kNear);
    offer(lastUnpairedStar(masked), kNear);
    if (masked.contains(u'_'))
        offer(lastOpenUnderscore(masked), kNear);
    offer(unclosedOpener(masked, QStringLiteral("\\("), QStringLiteral("\\)")), kFar);
    offer(unclosedOpener(masked, QStringLiteral("\\["), QStringLiteral("\\]")), kFar);
    offer(unclosedOpener(masked, QStringLiteral("<u>"), QStringLiteral("</u>")), kFar);
    offer(unclosedOpener(masked, QStringLiteral("<!--"), QStringLiteral("-->")), kFar);
    offer(openLinkText(masked), kFar);

    const qsizetype lastBreak = text.lastIndexOf(u'\n');
    const qsizetype lastLineStart = lastBreak + 1;
    const QString lastLine = text.mid(lastLineStart);
    // A table row is held until its line break arrives. If the line so far could be a separator,
    // the row above is held with it, because only the separator makes that row a header: "| a
    // |\n|-" gives 0, not 6. The `lastBreak > 0` test also keeps the search start from being -1,
    // which Qt reads as the last character.
    if (mdTrimLeft(lastLine).startsWith(u'|')) {
        std::optional<qsizetype> x = lastLineStart;
        if (lastBreak > 0 && pattern(partialTableSeparator).test(lastLine.trimmed())) {
            const qsizetype before = text.lastIndexOf(u'\n', lastBreak - 1) + 1;
            if (mdTrimLeft(text.mid(before, lastBreak - before)).startsWith(u'|'))
                x = before;
        }
        offer(x, kFar);
    }
    // Such a line would turn the text above it into a heading, so it needs a line before it.
    if (lastBreak >= 0 && setextUnderlineLevel(lastLine))
        offer(lastLineStart, kNear);
    if (pattern(definitionStart).test(lastLine))
        offer(lastLineStart, kFar);
    if (lastBreak >= 0 && pattern(partialListMarker).test(lastLine))
        offer(lastLineStart, kNear);
    if (const support::RegexMatch m = pattern(partialTrailingOpener).match(text); m.hasMatch())
        offer(m.start(), kNear);

    // A cut just after a list marker would leave an empty item, so the marker is held too: in
    // "ab\n- **bo" the cut at 5 leaves "- " on its line and moves to 3. A marker on the first line
    // stays.
    if (safe > 0 && safe < n) {
        const qsizetype lineStart = text.lastIndexOf(u'\n', safe - 1) + 1;
        if (lineStart > 0 && pattern(bareListMarker).test(text.mid(lineStart, safe - lineStart)))
            return lineStart;
    }
    return safe;
}

qsizetype _afterLastFence(const QString& text)
{
    qsizetype result = 0;
    std::optional<FenceOpening> open;
    int openDepth = 0;
    qsizetype lineStart = 0;
    const QStringList lines = text.split(u'\n');
    for (const QString& line : lines) {
        qsizetype i = 0;
        int depth = 0;
        while (i < line.size() && (line[i] == u' ' || line[i] == u'\t' || line[i] == u'>')) {
            depth += line[i] == u'>';
            ++i;
        }
        const QStringView body = QStringView(line).mid(i);
        // Fewer ">" than at the opening means the quote has ended and its fence with it, so the
        // offset is this line's start, and the line itself may open a new fence. For "> ```\n>
        // a\nb" the result is 10.
        if (!open || depth < openDepth) {
            if (open)
                result = lineStart;
            open = fenceOpen(body);
            openDepth = depth;
        } else if (open->closedBy(body)) {
            // The last line has no break after it, hence the limit to the text's size.
            result = std::min(text.size(), lineStart + line.size() + 1);
            open.reset();
        }
        lineStart += line.size() + 1;
    }
    return result;
}

bool _hasOpenFence(const QString& text)
{
    MdLineViews lines;
    for (QStringView line : QStringView(text).split(u'\n'))
        lines << line;
    return openFenceAfter(lines).has_value();
}

LastSegmentShown showLastSegment(const QString& source, const QString& last, HoldInput input, qsizetype& holdMark)
{
    using Kind = LastSegmentShown::Kind;
    if (!input.holding && !input.completeMath) // shown as it is: no pass over a long segment
        return {};
    // Blank text becomes `dropped`, so no empty segment is shown; `arm` is kept either way.
    auto replaced = [](const QString& text, bool arm = false) {
        return text.trimmed().isEmpty() ? LastSegmentShown{Kind::dropped, {}, arm} : LastSegmentShown{Kind::replaced, text, arm};
    };
    // Markers inside open code are literal, so nothing is held and `holdMark` stays put.
    if (_hasOpenFence(last))
        return {};
    const qsizetype a = _afterLastFence(last);
    const std::optional<FormulaCompletion> completion =
        input.completeMath ? completeOpenMath(last.mid(a)) : std::nullopt;
    // The completion's offset counts from `a`. From here `b` is where the open formula starts, or
    // the end without one.
    const qsizetype b = completion ? a + completion->offset : last.size();
    if (!input.holding)
        return completion ? replaced(last.left(b) + completion->text) : LastSegmentShown{};
    // A display formula with nothing to complete yet would show a bare "\\[", so the whole segment
    // waits.
    if (!completion && mdTrimLeft(last).startsWith(QStringLiteral("\\[")) && !last.contains(QStringLiteral("\\]")))
        return {Kind::dropped, {}, true};

    // The range stops at `b`, so the formula's own opener is not taken for an unclosed one.
    qsizetype s = a + inlineSafeLength(last.mid(a, b - a));
    if (const qsizetype p = source.lastIndexOf(last); p >= 0) {
        // The mark in this segment's own offsets, negative when it lies before the segment. With
        // `holdMark` 120 and `p` 100, a cut at 12 is raised to 20. The limit to `b` comes after
        // that, so an open formula's raw source is not shown.
        const qsizetype m = holdMark - p;
        if (s < m)
            s = std::min(m, last.size());
        s = std::min(s, b);
        holdMark = p + s;
    }
    // The formula is added only when all the text before it is shown; otherwise the cut falls
    // before it and the timer is armed.
    if (completion && s >= b)
        return replaced(last.left(b) + completion->text);
    if (s >= last.size())
        return {};
    return replaced(last.left(s), true);
}

} // namespace rill
