#pragma once
// Stateless line and text tests of the markdown parser: indentation, markers, breaks,
// headings, fences, code spans, setext underlines, character classes and code points.
//
// Positions count UTF-16 code units. Every test is a pure function; views returned point
// into the argument.
#include <QString>
#include <QStringList>
#include <QStringView>
#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <optional>

namespace rill {

// Lines of a text as views into it.
using MdLineViews = QList<QStringView>;

// The parser's work on this thread so far: the code units its searches pass and the steps
// of its loops over text, lines and delimiters. A count, not a time, which the fuzz target
// holds to a multiple of the input's length.
qint64 markdownParseWork();
namespace detail {
inline thread_local qint64 mdWork = 0;
}
inline void countMdWork(qsizetype steps) { detail::mdWork += steps; }

// The lines of `text`, with "\r\n" and "\r" read as "\n". The views point into `storage`,
// which is set to the text (a copy only when it held a "\r").
MdLineViews splitLineViews(const QString& text, QString& storage);

// `length` code units of `whole` from `from`, sharing its storage when it has one (no
// copy of the characters; the result is not followed by a terminating null).
QString sharedSlice(const QString& whole, qsizetype from, qsizetype length);
// The text of `view`, shared with `storage` when the view lies inside it, else a copy.
QString sliceOf(const QString& storage, QStringView view);

// An opening code fence.
struct FenceOpening {
    QChar fenceChar;  // '`' or '~'
    QString info;     // text after the run, trimmed
    int runLength;    // 3 or more
    bool operator==(const FenceOpening&) const = default;
    // True when `line` closes this fence: its trim is only fenceChar, at least runLength long.
    bool closedBy(QStringView line) const;
};

bool isIndentChar(QChar c);
// Above U+007F; `isUnicodeWhitespace` answers ASCII in line.
bool isNonAsciiWhitespace(char32_t c);
inline bool isUnicodeWhitespace(char32_t c)
{
    if (c < 0x80)
        return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D;
    return isNonAsciiWhitespace(c);
}
bool isTrimWhitespace(char32_t c);
inline bool isAsciiPunctuation(char32_t c)
{
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60)
        || (c >= 0x7B && c <= 0x7E);
}
inline bool isAsciiAlphanumeric(char32_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
inline bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
// ASCII punctuation, or above U+007F of a punctuation or symbol category; false for -1.
bool isUnicodePunctuation(int codePoint);

// The first code unit of `text` at or after `from` that is one of `Units` (ASCII, not
// null), or the text's end; sixteen code units a step, packed to bytes (a unit above
// U+00FF packs to 0x00 or 0xFF, which no unit is).
template <char16_t... Units>
qsizetype firstOfUncounted(QStringView text, qsizetype from);

template <char16_t... Units>
qsizetype firstOf(QStringView text, qsizetype from)
{
    const qsizetype at = firstOfUncounted<Units...>(text, from);
    countMdWork(1 + at - from);
    return at;
}

template <char16_t... Units>
qsizetype firstOfUncounted(QStringView text, qsizetype from)
{
    static_assert(((Units > 0 && Units < 0x80) && ...));
    const char16_t* s = text.utf16();
    const qsizetype n = text.size();
#if defined(__SSE2__)
    for (; from + 16 <= n; from += 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + from));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + from + 8));
        const __m128i bytes = _mm_packus_epi16(low, high);
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(char(Units))))), ...);
        if (const int mask = _mm_movemask_epi8(hits))
            return from + std::countr_zero(unsigned(mask));
    }
#endif
    for (; from < n; ++from) {
        if (((s[from] == Units) || ...))
            return from;
    }
    return n;
}

// The line feeds in `text`, counted eight units a step.
qsizetype countLineFeeds(QStringView text);

// The position of `needle` (a short literal) in `text` at or after `from`, or -1: each
// occurrence of its first unit is found by a vector search and compared in line.
qsizetype findText(QStringView text, QStringView needle, qsizetype from = 0);

// Whether `s` starts with `prefix`, compared in line (for the parser's short literal prefixes).
inline bool startsWithText(QStringView s, QStringView prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        if (s[i] != prefix[i])
            return false;
    }
    return true;
}

// The trims answer an end of printable ASCII in line; the rest is looked at out of line.
QStringView mdTrimLeftFrom(QStringView s);
QStringView mdTrimRightFrom(QStringView s);
inline bool isPrintableAscii(QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; }
inline QStringView mdTrimLeft(QStringView s) { return s.isEmpty() || isPrintableAscii(s.front()) ? s : mdTrimLeftFrom(s); }
inline QStringView mdTrimRight(QStringView s) { return s.isEmpty() || isPrintableAscii(s.back()) ? s : mdTrimRightFrom(s); }
QStringView mdTrim(QStringView s);
bool isBlank(QStringView s);

int indentWidth(QStringView line);
QStringView stripIndent(QStringView line, int width);
bool startsAfterIndent(QStringView line);

struct OrderedMarkerMatch {
    QStringView rest;
    qint64 number;
};
struct BoxMarkerMatch {
    bool state;
    QStringView rest;
};
struct HeadingMatch {
    QString text;
    int level;
};
struct CodeSpanEnd {
    qsizetype position; // start of the closing run
    int runLength;
};

// The following take a left-trimmed line.
std::optional<QStringView> unorderedMarker(QStringView t);
std::optional<OrderedMarkerMatch> orderedMarker(QStringView t);
std::optional<HeadingMatch> isHeading(QStringView t);
std::optional<FenceOpening> fenceOpen(QStringView t);
std::optional<BoxMarkerMatch> checkboxMarker(QStringView t);
std::optional<BoxMarkerMatch> radioMarker(QStringView t);

bool isHr(QStringView line);
QString stripClosingHashes(QStringView text);
std::optional<int> setextUnderlineLevel(QStringView line);

std::optional<CodeSpanEnd> codeSpanAt(QStringView text, qsizetype start);
QString codeSpanContent(QStringView raw);
// The same for `length` code units of `text` from `from`, shared with it where no line break is.
QString codeSpanContent(const QString& text, qsizetype from, qsizetype length);

int codePointAt(QStringView text, qsizetype i);
int codePointBefore(QStringView text, qsizetype i);

std::optional<FenceOpening> openFenceAfter(const MdLineViews& lines);
bool continuesAfterBlank(const MdLineViews& lines, QStringView line);

// Whether a "\[" opens a display formula in a list of lines: only when a "\]" follows it,
// on its own line or a later one. The last line holding "\]" is found once, at the first
// question, so each question costs the search of one line.
class FormulaCloses {
public:
    explicit FormulaCloses(const MdLineViews& lines) : _lines(lines) {}

    // Whether `t`, the left-trimmed line `i`, opens a display formula.
    bool opensAt(QStringView t, qsizetype i) const;

private:
    const MdLineViews& _lines;
    mutable qsizetype _lastClose = -2; // -2 until searched
};

} // namespace rill
