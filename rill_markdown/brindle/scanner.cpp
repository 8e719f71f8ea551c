/*
 * Recognizes markdown's line and text constructs on UTF-16 views, and cuts a text into the lines
 * those tests read. A text enters through splitLineViews, which fills a storage string; the line
 * views, and the views cut from them by trims and marker tests, stay good only while that string
 * lives unchanged. Marker and fence tests expect left-trimmed input and give back the rest of the
 * line, so a caller can test that in turn. The slicing functions at the end turn views back into
 * strings without copying where they can. The state kept is the per-thread work count and the
 * cached search in FormulaCloses.
 */
#include "rill_markdown/brindle/scanner.h"

#include <algorithm>

namespace rill {

// Any indentation is accepted, because the line is trimmed first. For an opening run of four
// tildes, a line of three does not close it, a line of five does, and five followed by a word does
// not.
bool FenceOpening::closedBy(QStringView line) const
{
    const QStringView t = mdTrim(line);
    if (t.size() < runLength)
        return false;
    for (QChar c : t) {
        if (c != fenceChar)
            return false;
    }
    return true;
}

bool isIndentChar(QChar c) { return c == u' ' || c == u'\t'; }

bool isNonAsciiWhitespace(char32_t c)
{
    switch (c) {
    case 0xA0: case 0x1680: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Wider than isUnicodeWhitespace: it also takes the vertical tab, U+0085, the line and paragraph
// separators and U+FEFF. The two sets are not interchangeable.
bool isTrimWhitespace(char32_t c)
{
    if (c <= 0x20)
        return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    switch (c) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}


bool isUnicodePunctuation(int codePoint)
{
    if (codePoint < 0)
        return false;
    if (codePoint <= 0x7F)
        return isAsciiPunctuation(char32_t(codePoint));
    switch (QChar::category(char32_t(codePoint))) {
    case QChar::Punctuation_Connector: case QChar::Punctuation_Dash: case QChar::Punctuation_Open:
    case QChar::Punctuation_Close: case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote: case QChar::Punctuation_Other: case QChar::Symbol_Math:
    case QChar::Symbol_Currency: case QChar::Symbol_Modifier: case QChar::Symbol_Other:
        return true;
    default:
        return false;
    }
}

namespace {
// `isTrimWhitespace` with the printable ASCII answered inline.
bool trims(char16_t c)
{
    if (c <= 0x20)
        return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    return c >= 0x7f && isTrimWhitespace(c);
}
}

QStringView mdTrimLeftFrom(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && trims(s[i].unicode()))
        ++i;
    return s.mid(i);
}

QStringView mdTrimRightFrom(QStringView s)
{
    qsizetype end = s.size();
    while (end > 0 && trims(s[end - 1].unicode()))
        --end;
    return s.left(end);
}

QStringView mdTrim(QStringView s) { return mdTrimRight(mdTrimLeft(s)); }

bool isBlank(QStringView s) { return mdTrimLeft(s).isEmpty(); }

qint64 markdownParseWork() { return detail::mdWork; }

// The needle must not be empty, as its first unit is read at once. A text shorter than the needle
// makes `last` negative, so the loop never runs.
qsizetype findText(QStringView text, QStringView needle, qsizetype from)
{
    const QChar first = needle.front();
    const qsizetype last = text.size() - needle.size();
    while (from <= last) {
        // The search stops at the last position where the whole needle still fits. For "\]" in the
        // four units "\x\]", `last` is 2: the backslash at 0 fails the comparison, the search
        // resumes at 1, and the one at 2 matches.
        const qsizetype at = text.first(last + 1).indexOf(first, from);
        countMdWork(1 + (at < 0 ? last + 1 : at) - from);
        if (at < 0)
            return -1;
        if (startsWithText(text.mid(at), needle))
            return at;
        from = at + 1;
    }
    return -1;
}

qsizetype countLineFeeds(QStringView text)
{
    const auto* s = reinterpret_cast<const char16_t*>(text.data());
    const qsizetype n = text.size();
    qsizetype count = 0, i = 0;
#if defined(__SSE2__)
    // Each of the eight lanes counts its matches (a match compares as -1), for at most 32,767
    // steps: the lanes are then summed in pairs as signed 16-bit numbers.
    const __m128i newline = _mm_set1_epi16('\n');
    while (n - i >= 8) {
        // With 20 units left this is two steps; the last four units fall to the plain loop below.
        const qsizetype steps = std::min<qsizetype>((n - i) / 8, 32767);
        __m128i lanes = _mm_setzero_si128();
        for (qsizetype k = 0; k < steps; ++k, i += 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            lanes = _mm_sub_epi16(lanes, _mm_cmpeq_epi16(units, newline));
        }
        alignas(16) qint32 pairs[4];
        // Multiplying by one and adding neighbours widens the sums to 32 bits, so two full lanes
        // give 65,534 without overflow.
        _mm_store_si128(reinterpret_cast<__m128i*>(pairs), _mm_madd_epi16(lanes, _mm_set1_epi16(1)));
        count += qsizetype(pairs[0]) + pairs[1] + pairs[2] + pairs[3];
    }
#endif
    for (; i < n; ++i)
        count += s[i] == u'\n';
    return count;
}

// A tab counts as a flat 4, not as a move to the next tab stop: a space and a tab give 5.
// stripIndent uses the same widths, so the two must change together.
int indentWidth(QStringView line)
{
    int width = 0;
    for (QChar c : line) {
        if (c == u' ')
            width += 1;
        else if (c == u'\t')
            width += 4;
        else
            break;
    }
    return width;
}

// A tab is removed whole or not at all, so more than `width` may go: with width 4, two spaces and
// a tab lose 6 columns. A line with less indentation loses just what it has.
QStringView stripIndent(QStringView line, int width)
{
    int removed = 0;
    qsizetype i = 0;
    while (i < line.size() && removed < width) {
        if (line[i] == u' ')
            removed += 1;
        else if (line[i] == u'\t')
            removed += 4;
        else
            break;
        ++i;
    }
    return line.mid(i);
}

bool startsAfterIndent(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && isIndentChar(line[i]))
        ++i;
    return i < line.size() && i <= 3 && line[i] == u'[';
}

// A line such as "* * *" passes both this test and isHr, so the order in which a caller asks
// decides what it becomes.
std::optional<QStringView> unorderedMarker(QStringView t)
{
    if (t.size() < 2 || t[1] != u' ')
        return std::nullopt;
    if (t[0] != u'-' && t[0] != u'*' && t[0] != u'+')
        return std::nullopt;
    return t.mid(2);
}

std::optional<OrderedMarkerMatch> orderedMarker(QStringView t)
{
    qsizetype i = 0;
    while (i < t.size() && isAsciiDigit(t[i]))
        ++i;
    // The marker needs a space after it, so "12." alone is no list item, while "12) abc" gives
    // number 12 and the rest "abc".
    if (i == 0 || i + 1 >= t.size() || (t[i] != u'.' && t[i] != u')') || t[i + 1] != u' ')
        return std::nullopt;
    bool ok = false;
    qint64 number = t.left(i).toLongLong(&ok);
    // Conversion fails when the digits overflow 64 bits; the line stays a list item, numbered 1.
    if (!ok)
        number = 1;
    return OrderedMarkerMatch{t.mid(i + 2), number};
}

static std::optional<BoxMarkerMatch> boxMarker(QStringView t, QChar open, QChar close)
{
    // The space after the closing bracket is required, so a box that ends the line is not matched.
    if (t.size() < 4 || t[0] != open || t[2] != close || t[3] != u' ')
        return std::nullopt;
    if (t[1] == u'x' || t[1] == u'X')
        return BoxMarkerMatch{true, t.mid(4)};
    if (t[1] == u' ')
        return BoxMarkerMatch{false, t.mid(4)};
    return std::nullopt;
}

std::optional<BoxMarkerMatch> checkboxMarker(QStringView t) { return boxMarker(t, u'[', u']'); }

std::optional<BoxMarkerMatch> radioMarker(QStringView t) { return boxMarker(t, u'(', u')'); }

bool isHr(QStringView line)
{
    const QStringView t = mdTrim(line);
    if (t == u"\u2E3B")
        return true;
    // Spaces may stand between the marks, but a tab there or a second kind of mark rejects the
    // line: "- - -" is a break, "--" and "-*-" are not.
    if (t.isEmpty() || (t[0] != u'-' && t[0] != u'*' && t[0] != u'_'))
        return false;
    const QChar mark = t[0];
    int count = 0;
    for (QChar c : t) {
        if (c == mark)
            ++count;
        else if (c != u' ')
            return false;
    }
    return count >= 3;
}

std::optional<HeadingMatch> isHeading(QStringView t)
{
    int level = 0;
    while (level < t.size() && t[level] == u'#')
        ++level;
    if (level < 1 || level > 6 || level >= t.size() || t[level] != u' ')
        return std::nullopt;
    // Trimming comes first, because spaces after the closing hashes would hide them from
    // stripClosingHashes. "## Title ##" is cut to "Title ##" and then to "Title".
    return HeadingMatch{stripClosingHashes(mdTrim(t.mid(level + 1))), level};
}

QString stripClosingHashes(QStringView text)
{
    qsizetype start = text.size();
    while (start > 0 && text[start - 1] == u'#')
        --start;
    if (start == text.size())
        return text.toString();
    if (start == 0)
        return QString();
    // A closing run counts only after a space or tab, so "C#" keeps its hash. Text made of hashes
    // alone was already answered as empty above.
    if (isIndentChar(text[start - 1]))
        return mdTrimRight(text.left(start)).toString();
    return text.toString();
}

std::optional<FenceOpening> fenceOpen(QStringView t)
{
    if (t.size() < 3 || (t[0] != u'`' && t[0] != u'~'))
        return std::nullopt;
    const QChar mark = t[0];
    int run = 0;
    while (run < t.size() && t[run] == mark)
        ++run;
    if (run < 3)
        return std::nullopt;
    const QStringView info = mdTrim(t.mid(run));
    // A backtick in the info text means an inline code span such as "```a```", not a fence. Tilde
    // fences may hold backticks there.
    if (mark == u'`' && info.contains(u'`'))
        return std::nullopt;
    return FenceOpening{mark, info.toString(), run};
}

std::optional<int> setextUnderlineLevel(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && isIndentChar(line[i]))
        ++i;
    if (i >= line.size() || i > 3)
        return std::nullopt;
    const QChar mark = line[i];
    if (mark != u'=' && mark != u'-')
        return std::nullopt;
    // No gaps are allowed inside the underline, unlike in isHr, and one mark is enough. A line
    // "---" passes both tests, so the caller's order matters here too.
    for (QChar c : mdTrim(line)) {
        if (c != mark)
            return std::nullopt;
    }
    return mark == u'=' ? 1 : 2;
}

static qsizetype backtickRun(QStringView text, qsizetype i)
{
    qsizetype j = i;
    while (j < text.size() && text[j] == u'`')
        ++j;
    return j - i;
}

// `start` must be at the first backtick of the opening run. For "``a`b``" the run length is 2; the
// single backtick at 3 is passed over and the result is position 5.
std::optional<CodeSpanEnd> codeSpanAt(QStringView text, qsizetype start)
{
    const qsizetype n = backtickRun(text, start);
    qsizetype i = start + n;
    while (i < text.size()) {
        const qsizetype next = text.indexOf(u'`', i);
        if (next < 0)
            return std::nullopt;
        const qsizetype m = backtickRun(text, next);
        if (m == n)
            return CodeSpanEnd{next, int(n)};
        // An unequal run is skipped whole, so that its tail cannot be taken for a shorter closing
        // run.
        i = next + m;
    }
    return std::nullopt;
}

namespace {
// Whether a code span's content (line breaks read as spaces) loses one space at each end.
bool dropsEndSpaces(QStringView s)
{
    // Content of whitespace alone keeps its spaces. The length test also keeps a single space from
    // being counted as both ends.
    return s.size() >= 2 && s.front() == u' ' && s.back() == u' ' && !mdTrim(s).isEmpty();
}
}

QString codeSpanContent(QStringView raw)
{
    QString s = raw.toString();
    // Line breaks are replaced before the ends are tested, so a break at either end can be the
    // space that is dropped.
    s.replace(u'\n', u' ');
    if (dropsEndSpaces(s))
        return s.mid(1, s.size() - 2);
    return s;
}

QString codeSpanContent(const QString& text, qsizetype from, qsizetype length)
{
    const QStringView raw = QStringView(text).mid(from, length);
    if (raw.contains(u'\n'))
        return codeSpanContent(raw);
    // Sharing works only because nothing in the text had to be replaced. The range must lie inside
    // `text`, as sharedSlice does not check it.
    return dropsEndSpaces(raw) ? sharedSlice(text, from + 1, length - 2) : sharedSlice(text, from, length);
}

// Outside the text the answer is -1, which isUnicodePunctuation accepts. An unpaired surrogate is
// returned as its own value.
int codePointAt(QStringView text, qsizetype i)
{
    if (i < 0 || i >= text.size())
        return -1;
    const char16_t u = text[i].unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
        return int(QChar::surrogateToUcs4(u, text[i + 1].unicode()));
    return u;
}

int codePointBefore(QStringView text, qsizetype i)
{
    if (i < 1 || i > text.size())
        return -1;
    const char16_t u = text[i - 1].unicode();
    // The unit at `i - 2` is read only when it exists, so a low surrogate at the start of the text
    // stands for itself.
    if (QChar::isLowSurrogate(u) && i - 1 > 0 && QChar::isHighSurrogate(text[i - 2].unicode()))
        return int(QChar::surrogateToUcs4(text[i - 2].unicode(), u));
    return u;
}

std::optional<FenceOpening> openFenceAfter(const MdLineViews& lines)
{
    std::optional<FenceOpening> open;
    int openDepth = 0;
    for (QStringView line : lines) {
        qsizetype i = 0;
        int depth = 0;
        while (i < line.size() && (isIndentChar(line[i]) || line[i] == u'>')) {
            if (line[i] == u'>')
                ++depth;
            ++i;
        }
        const QStringView body = line.mid(i);
        // A line with fewer ">" than the fence's opening line has left the quote, which ends the
        // fence; the same line is then tried as a new opening. After "> ```", a plain "a" leaves
        // nothing open.
        if (!open || depth < openDepth) {
            open = fenceOpen(body);
            openDepth = depth;
        } else if (open->closedBy(body)) {
            open.reset();
        }
    }
    return open;
}

// The nearest non-blank line above that is less indented decides alone; the search does not go
// past it. For "  c" after "- a" and "  b", the second is skipped at width 2 and "- a" answers
// true. The stream splitter relies on this by passing just that one line.
bool continuesAfterBlank(const MdLineViews& lines, QStringView line)
{
    const int w = indentWidth(line);
    if (w == 0)
        return false;
    for (qsizetype k = lines.size() - 1; k >= 0; --k) {
        const QStringView l = lines[k];
        if (isBlank(l) || indentWidth(l) >= w)
            continue;
        const QStringView t = mdTrimLeft(l);
        if (unorderedMarker(t) || orderedMarker(t))
            return true;
        // With no list marker above, only a line starting with "[^" can be continued, and only by
        // an indent of 4 or more.
        if (w < 4)
            return false;
        return startsWithText(t, u"[^");
    }
    return false;
}

bool FormulaCloses::opensAt(QStringView t, qsizetype i) const
{
    if (!startsWithText(t, u"\\["))
        return false;
    if (findText(t.mid(2), u"\\]") >= 0)
        return true;
    // A finished search that found nothing leaves -1, distinct from the -2 of no search yet, so it
    // is not repeated. The cached index holds only while the list of lines stays unchanged.
    if (_lastClose == -2) {
        _lastClose = _lines.size() - 1;
        while (_lastClose >= 0 && findText(_lines[_lastClose], u"\\]") < 0)
            --_lastClose;
    }
    return _lastClose > i;
}

namespace {
// The views of the lines of a text, written straight into the list's storage (an append
// through the list costs more than finding the line).
class LineSink {
public:
    // Room for a line of 32 units at first, up to 64 K lines (a long line fills no room it
    // does not need), doubled as lines come.
    LineSink(const char16_t* text, qsizetype size, MdLineViews& lines) : _text(text), _lines(lines)
    {
        // The added 1 keeps the list from starting empty, which doubling could never enlarge.
        _lines.resize(std::min<qsizetype>(size / 32 + 1, qsizetype(1) << 16));
        _out = _lines.data();
    }
    void add(qsizetype from, qsizetype to)
    {
        if (_count == _lines.size()) {
            _lines.resize(_count * 2);
            // Resizing may move the storage, so the write pointer is taken again.
            _out = _lines.data();
        }
        _out[_count++] = QStringView(_text + from, to - from);
    }
    // Cuts off the unused slots; without it the list would end in empty views that are not lines.
    void finish() { _lines.resize(_count); }

private:
    const char16_t* _text;
    MdLineViews& _lines;
    QStringView* _out;
    qsizetype _count = 0;
};

// Sets `lines` to the lines of the `n` units at `s`; false at a "\r". Sixteen units a step
// are packed to bytes, and the line ends among them are taken from a bit mask.
bool splitAtNewlines(const char16_t* s, qsizetype n, MdLineViews& lines)
{
    LineSink sink(s, n, lines);
    qsizetype start = 0;
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i carriage = _mm_set1_epi8('\r');
    for (; i + 16 <= n; i += 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
        const __m128i bytes = _mm_packus_epi16(low, high); // above U+00FF packs to 0x00 or 0xFF
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, carriage)))
            return false;
        // Each round clears the lowest set bit: a mask with bits 2 and 5 ends lines at `i + 2` and
        // then `i + 5`.
        for (unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline))); mask; mask &= mask - 1) {
            const qsizetype end = i + std::countr_zero(mask);
            sink.add(start, end);
            start = end + 1;
        }
    }
#endif
    for (; i < n; ++i) {
        if (s[i] == u'\r')
            return false;
        if (s[i] == u'\n') {
            sink.add(start, i);
            start = i + 1;
        }
    }
    // The text after the last line feed is always a line, even when empty: "a\n" gives "a" and "",
    // and an empty text gives one empty line.
    sink.add(start, n);
    sink.finish();
    return true;
}
} // namespace

MdLineViews splitLineViews(const QString& text, QString& storage)
{
    storage = text;
    countMdWork(text.size());
    MdLineViews lines;
    // A false result leaves the list half filled. The second split writes from its first slot
    // again, which also replaces views into characters that the replacements may have moved.
    if (!splitAtNewlines(reinterpret_cast<const char16_t*>(storage.constData()), storage.size(), lines)) {
        // Read every "\r\n" and "\r" as "\n" (a copy of the text), then split again.
        storage.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // Pairs must be replaced before single carriage returns, or each "\r\n" would become two
        // line ends.
        storage.replace(u'\r', u'\n');
        splitAtNewlines(reinterpret_cast<const char16_t*>(storage.constData()), storage.size(), lines);
    }
    return lines;
}

QString sharedSlice(const QString& whole, qsizetype from, qsizetype length)
{
    // The copied pointer holds a reference to the allocation, so a small slice keeps the whole
    // text in memory. Only its start and size change; the caller must keep `from` and `length`
    // within `whole`.
    QString::DataPointer shared = whole.data_ptr();
    if (!shared.d_ptr() || length == 0)
        return whole.mid(from, length);
    shared.ptr += from;
    shared.size = length;
    return QString(std::move(shared));
}

QString sliceOf(const QString& storage, QStringView view)
{
    // Addresses are compared as integers, since ordering pointers into unrelated storage has no
    // reliable meaning. The bounds are in bytes, hence the division by the size of QChar below.
    const auto at = reinterpret_cast<std::uintptr_t>(view.data());
    const auto begin = reinterpret_cast<std::uintptr_t>(storage.constData());
    if (view.isEmpty() || at < begin || at + view.size() * sizeof(QChar) > begin + storage.size() * sizeof(QChar))
        return view.toString();
    return sharedSlice(storage, qsizetype((at - begin) / sizeof(QChar)), view.size());
}

} // namespace rill
