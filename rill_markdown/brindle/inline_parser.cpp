/*
 * Parses the text of one block into inline nodes in a single forward pass. parseInline returns
 * text without a trigger character as one text node; otherwise InlineParser::parse jumps from
 * trigger to trigger and offers each to the try methods, which either emit a node or text and move
 * `_p` on, or leave it for the trigger to become plain text. Spans parse their content with a
 * nested parser one level deeper. The helper classes Delims, BareUrls, BacktickRuns and
 * NextOccurrence remember what they have scanned, so repeated searches for closers stay cheap on
 * long or hostile-looking runs of markers.
 */
#include "rill_markdown/brindle/inline_parser.h"

#include "rill_markdown/brindle/definitions.h"
#include "rill_markdown/brindle/entities.h"
#include "rill_markdown/brindle/scanner.h"
#include "support/stack_guard.h"

#include <QHash>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace rill {

namespace {

// Must hold the same characters as the list in nextTriggerIn, and a case in parse for each. A
// character missing here is passed over as text even if parse has a case for it.
constexpr std::array<bool, 128> kInlineTriggers = [] {
    std::array<bool, 128> t{};
    for (char c : {'!', '&', '*', '_', '<', '[', '\\', '~', '`'})
        t[size_t(c)] = true;
    return t;
}();

// Whether text[i] may start an inline construct: a trigger character, but not "_" between
// two ASCII letters or digits.
bool isTriggerAt(QStringView text, qsizetype i)
{
    const char16_t c = text[i].unicode();
    if (c >= 128 || !kInlineTriggers[c])
        return false;
    if (c == u'_' && i > 0 && i + 1 < text.size() && isAsciiAlphanumeric(text[i - 1].unicode())
        && isAsciiAlphanumeric(text[i + 1].unicode()))
        return false;
    return true;
}

// The first trigger in `text` at or after `from`, or its end.
qsizetype nextTriggerIn(QStringView text, qsizetype from)
{
    // firstOf knows the characters but not the rule for "_", so a hit that isTriggerAt refuses is
    // stepped over: in "a_b*" the search stops at 1, goes on from 2 and returns 3.
    for (;; ++from) {
        countMdWork(1);
        from = firstOf<u'!', u'&', u'*', u'_', u'<', u'[', u'\\', u'~', u'`'>(text, from);
        if (from == text.size() || isTriggerAt(text, from))
            return from;
    }
}

bool allAsciiDigits(QStringView s)
{
    // Empty input is refused on purpose: all_of alone would call it all digits.
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), isAsciiDigit);
}

// Bracket and parenthesis pairs of a text, computed on first use. A nested construct's text
// (a link label, an emphasis) is a part of its parent's, and its pairs are the parent's
// pairs inside that part: it shares the parent's tables instead of scanning again, so deep
// nesting costs one scan of the paragraph, not one per level.
class Delims {
public:
    explicit Delims(QStringView text) : _text(text), _length(text.size()) {}
    // The pairs of text[offset, offset + length) of this text.
    Delims within(qsizetype offset, qsizetype length)
    {
        // The tables must be filled before they are shared. A part that filled its own would store
        // positions counted from its own start, while find adds `_offset` and expects positions in
        // the outermost text.
        ensure();
        Delims inner(_text.sliced(offset, length));
        inner._tables = _tables;
        inner._offset = _offset + offset;
        return inner;
    }
    qsizetype bracket(qsizetype open) { ensure(); return closeOf(_tables->brackets, open); }
    qsizetype paren(qsizetype open) { ensure(); return closeOf(_tables->parens, open); }
    // Whether the brackets opening at `open` enclose another unescaped bracket: no
    // definition label does, so such a label is never looked up.
    bool bracketsNested(qsizetype open)
    {
        ensure();
        const Pair* pair = find(_tables->brackets, open);
        return pair && pair->nested;
    }

private:
    // Both positions count from the start of the outermost text, whichever part asks.
    struct Pair {
        qsizetype open, close;
        bool nested; // another unescaped bracket stands between the two
        bool operator<(const Pair& o) const { return open < o.open; }
    };
    using Pairs = std::vector<Pair>; // by open
    struct Tables {
        Pairs brackets;
        Pairs parens;
    };

    const Pair* find(const Pairs& pairs, qsizetype open) const
    {
        // Moves the position into the outermost text. A pair that closes behind the end of this
        // part counts as unclosed: with offset 5 and length 10, a bracket at 2 is looked up at 7,
        // and a close at 15 or later is no match.
        const qsizetype at = open + _offset;
        const auto it = std::lower_bound(pairs.begin(), pairs.end(), Pair{at, -1, false});
        if (it == pairs.end() || it->open != at || it->close >= _offset + _length)
            return nullptr;
        return &*it;
    }
    qsizetype closeOf(const Pairs& pairs, qsizetype open) const
    {
        const Pair* pair = find(pairs, open);
        // Back to positions of this part; -1 means that nothing closes the opener here.
        return pair ? pair->close - _offset : -1;
    }

    void ensure()
    {
        if (_tables)
            return;
        _tables = std::make_shared<Tables>();
        Pairs& _brackets = _tables->brackets;
        Pairs& _parens = _tables->parens;
        // One stack for each kind, so brackets and parentheses pair up independently of each
        // other: "[(])" holds a pair of both.
        QVarLengthArray<qsizetype, 16> brackets, parens;
        qsizetype lastBracket = -1; // the last unescaped "[" or "]" seen
        for (qsizetype i = firstOf<u'\\', u'[', u']', u'(', u')'>(_text, 0); i < _text.size();
             i = firstOf<u'\\', u'[', u']', u'(', u')'>(_text, i + 1)) {
            const QChar c = _text[i];
            if (c == u'\\') {
                // Steps over the escaped character, so that "\\[" neither opens nor closes a pair.
                ++i;
            } else if (c == u'[') {
                brackets << i;
                lastBracket = i;
            } else if (c == u'(') {
                parens << i;
            } else if (c == u']') {
                if (!brackets.isEmpty()) {
                    // If the last bracket seen is not the opener itself, another one stood in
                    // between. In "[a[b]c]" the "]" at 4 follows its own "[" at 2, so that pair is
                    // not nested; the one at 6 belongs to 0 but the last bracket was 4, so the
                    // outer pair is.
                    _brackets.push_back({brackets.back(), i, lastBracket != brackets.back()});
                    brackets.pop_back();
                }
                lastBracket = i;
            } else if (c == u')' && !parens.isEmpty()) {
                _parens.push_back({parens.back(), i, false});
                parens.pop_back();
            }
        }
        // Pairs were added in order of their closers, inner ones first; the binary search in find
        // needs them by opener.
        std::sort(_brackets.begin(), _brackets.end());
        std::sort(_parens.begin(), _parens.end());
    }

    QStringView _text;
    qsizetype _offset = 0, _length;
    std::shared_ptr<Tables> _tables;
};

// Whether positions (asked in increasing order) lie inside a bare address.
class BareUrls {
public:
    explicit BareUrls(QStringView text) : _text(text) {}

    bool contains(qsizetype pos)
    {
        // Reads each character once and stops before `pos`, so state only ever describes the text
        // in front of it. A question about an earlier position would get the answer for a later
        // word, hence the increasing order.
        for (; _scanned < pos && _scanned < _text.size(); ++_scanned) {
            countMdWork(1);
            const qsizetype i = _scanned;
            if (isUnicodeWhitespace(_text[i].unicode())) {
                _wordStart = i + 1;
                _hasScheme = false;
            } else if (_text[i] == u'/' && i - 2 >= _wordStart && _text[i - 1] == u'/' && _text[i - 2] == u':') {
                _hasScheme = true;
            }
        }
        if (_hasScheme)
            return true;
        // An address without a scheme needs no flag; the start of the word is compared afresh each
        // time.
        return pos - _wordStart >= 4 && _text.mid(_wordStart, 4).compare(u"www.", Qt::CaseInsensitive) == 0;
    }

private:
    QStringView _text;
    qsizetype _scanned = 0;
    qsizetype _wordStart = 0;
    bool _hasScheme = false;
};

// The code span that opens at a backtick: the first later run of backticks as long as the
// one there. The text's runs (each as long as it goes) are listed once, on first use, by
// length and then position, so a search is one lookup however many runs stay unclosed.
class BacktickRuns {
public:
    explicit BacktickRuns(QStringView text) : _text(text) {}

    std::optional<CodeSpanEnd> closerOf(qsizetype at)
    {
        ensure();
        // Counted from `at`, which after an escaped backtick may lie inside a listed run; then
        // just the remainder counts as the opener's length.
        qsizetype n = 0;
        while (at + n < _text.size() && _text[at + n] == u'`')
            ++n;
        // Runs are sorted by length first, so the lower bound is the nearest later run of length
        // n, or one that is longer, which means no closer. For "`a``b`" the order is (1,0), (1,5),
        // (2,2), and the opener at 0 finds the run at 5.
        const auto it = std::lower_bound(_runs.begin(), _runs.end(), Run{n, at + n});
        if (it == _runs.end() || it->length != n)
            return std::nullopt;
        return CodeSpanEnd{it->position, int(n)};
    }

private:
    struct Run {
        qsizetype length, position;
        bool operator<(const Run& o) const { return length != o.length ? length < o.length : position < o.position; }
    };

    void ensure()
    {
        if (_listed)
            return;
        _listed = true;
        for (qsizetype i = firstOf<u'`'>(_text, 0); i < _text.size(); i = firstOf<u'`'>(_text, i)) {
            countMdWork(1);
            const qsizetype start = i;
            while (i < _text.size() && _text[i] == u'`')
                ++i;
            _runs.push_back({i - start, start});
        }
        std::sort(_runs.begin(), _runs.end());
    }

    QStringView _text;
    bool _listed = false;
    std::vector<Run> _runs;
};

// The next occurrence of a fixed needle at or after a position; asked mostly at growing
// positions, so each answer is remembered and a miss answers every later search.
class NextOccurrence {
public:
    NextOccurrence(QStringView text, QStringView needle) : _text(text), _needle(needle) {}

    qsizetype from(qsizetype pos)
    {
        // The remembered answer holds between the position asked and the one found. After asking 3
        // and finding 10, positions 3 to 10 get 10 at once, while 2 or 11 search again.
        if (_asked >= 0 && pos >= _asked && (_found < 0 || _found >= pos))
            return _found;
        _asked = pos;
        _found = findText(_text, _needle, pos);
        return _found;
    }

private:
    QStringView _text;
    QStringView _needle;
    qsizetype _asked = -1;
    qsizetype _found = -1;
};

// Keeps references to the text, the definitions and the node maker, and its helpers keep views of
// the text, so all of these must outlive parse(). One instance parses one text once; its position
// and buffers are not reset.
class InlineParser {
public:
    InlineParser(const QString& text, const MarkdownDefinitions& defs, int depth, const NodeMaker& make)
        : InlineParser(text, defs, depth, make, Delims(text))
    {
    }
    InlineParser(const QString& text, const MarkdownDefinitions& defs, int depth, const NodeMaker& make, Delims delims)
        : _text(text), _n(text.size()), _defs(defs), _depth(depth), _make(make), _delims(std::move(delims)), _bare(text),
          _backticks(text), _strikeClose(text, u"~~"), _underlineClose(text, u"</u>"), _commentClose(text, u"-->"),
          _blockLatexClose(text, u"\\]"), _inlineLatexClose(text, u"\\)")
    {
    }

    // The nodes of the text, whose first trigger is at `firstTrigger`.
    MdNodes parse(qsizetype firstTrigger);

private:
    bool isTrigger(qsizetype i) const { return isTriggerAt(_text, i); }
    qsizetype nextTrigger(qsizetype from) const { return nextTriggerIn(_text, from); }
    void flush();
    void push(MdNodePtr node)
    {
        // Pending text comes before the node in the input, so it has to become a node first.
        flush();
        _out.push_back(std::move(node));
    }
    // Text is gathered as a range of the input while it stays one, else in `_buf`.
    void appendSource(qsizetype from, qsizetype to);
    void appendText(QStringView text);
    void materializeSlice();
    MdNodes result();
    MdNodes inner(qsizetype from, qsizetype to) const
    {
        // Nodes made from this slice can share the paragraph's characters. It is a local that the
        // nested parser refers to, which works because that parser is gone before this method
        // returns.
        QString text = sharedSlice(_text, from, to - from);
        if (text.isEmpty())
            return {};
        // Plain content is settled here without the cost of a parser; otherwise the position found
        // is handed to parse, which need not search for it again.
        const qsizetype first = nextTriggerIn(text, 0);
        if (first == text.size())
            return _make.array(std::array<MdNodePtr, 1>{_make.make<MdText>(std::move(text))});
        // On the heap: a parser is large, and nested ones would stack a copy per level.
        const auto nested = std::make_unique<InlineParser>(text, _defs, _depth + 1, _make, _delims.within(from, to - from));
        return nested->parse(first);
    }
    // When this is false, links, emphasis, strike and underline are not opened and their markers
    // stay text. Images, code, formulas and source tags do not parse their content and therefore
    // do not ask.
    bool nestingAllowed() const { return _depth < kMaxInlineDepth && !support::stackLow(); }

    // Each out of line: nested spans call back into parse, whose frame then stays small.
    [[gnu::noinline]] bool tryImage();
    [[gnu::noinline]] bool tryReferenceImage();
    [[gnu::noinline]] bool tryLink();
    [[gnu::noinline]] bool tryReferenceLink();
    [[gnu::noinline]] bool tryFootnoteReference();
    [[gnu::noinline]] bool trySourceTag();
    [[gnu::noinline]] bool tryEmphasis();
    [[gnu::noinline]] bool tryStrike();
    [[gnu::noinline]] bool tryCodeSpan();
    [[gnu::noinline]] bool tryUnderline();
    [[gnu::noinline]] bool tryComment();
    [[gnu::noinline]] bool tryBackslash();
    [[gnu::noinline]] bool tryEntity();

    // `label` is the content of the first brackets, to be shown, even if the second ones named the
    // definition; `end` is the position behind the last bracket used.
    struct Reference {
        MdLinkDefinition definition;
        QString label;
        qsizetype end;
    };
    std::optional<Reference> resolveReference(qsizetype at);
    qsizetype findCloser(qsizetype start, QChar c, int k, bool exact);
    bool canOpen(QChar c, qsizetype p, qsizetype n);
    MdNodePtr makeImage(const QString& url, const QString& alt) const;

    const QString& _text;
    const qsizetype _n;
    const MarkdownDefinitions& _defs;
    const int _depth;
    const NodeMaker& _make;
    qsizetype _p = 0;
    QVarLengthArray<MdNodePtr, 16> _out;
    QString _buf;
    // -1 means no range. Pending text is held either in this range or in `_buf`, not in both.
    qsizetype _sliceFrom = -1;
    qsizetype _sliceTo = -1;
    mutable Delims _delims; // filled on first use, shared with nested parts
    BareUrls _bare;
    qsizetype _runEnd = 0; // the end of the last run of "*" or "_" counted
    QHash<quint64, qsizetype> _closerMemo;  // (char, length, exact) -> failed from
    BacktickRuns _backticks;
    NextOccurrence _strikeClose, _underlineClose, _commentClose, _blockLatexClose, _inlineLatexClose;
};


void InlineParser::materializeSlice()
{
    if (_sliceFrom < 0)
        return;
    // Appending at the end keeps the order right, as appendSource starts a range just when `_buf`
    // is empty.
    _buf += QStringView(_text).mid(_sliceFrom, _sliceTo - _sliceFrom);
    _sliceFrom = _sliceTo = -1;
}

void InlineParser::appendSource(qsizetype from, qsizetype to)
{
    // A range can grow only if the new piece touches it. In "a\\*b" the "a" is range 0 to 1, but
    // "*" starts at 2 because the backslash is dropped, so both go to `_buf`, "b" follows, and one
    // text node "a*b" comes out.
    if (_buf.isEmpty() && (_sliceFrom < 0 || _sliceTo == from)) {
        if (_sliceFrom < 0)
            _sliceFrom = from;
        _sliceTo = to;
        return;
    }
    materializeSlice();
    _buf += QStringView(_text).mid(from, to - from);
}

void InlineParser::appendText(QStringView text)
{
    materializeSlice();
    _buf += text;
}

void InlineParser::flush()
{
    if (_sliceFrom >= 0 && _buf.isEmpty()) {
        const qsizetype length = _sliceTo - _sliceFrom;
        // Text that is one range of the input becomes a slice of it, without being gathered in
        // `_buf` first.
        _out.push_back(_make.make<MdText>(sharedSlice(_text, _sliceFrom, length)));
        _sliceFrom = _sliceTo = -1;
        return;
    }
    materializeSlice();
    if (_buf.isEmpty())
        return;
    _out.push_back(_make.make<MdText>(_buf));
    _buf.clear();
}

MdNodes InlineParser::result()
{
    return _make.array(_out);
}

MdNodes InlineParser::parse(qsizetype firstTrigger)
{
    // The caller has already searched up to the first trigger, so the text before it is taken over
    // unread.
    if (firstTrigger > 0)
        appendSource(0, firstTrigger);
    _p = firstTrigger;
    while (_p < _n) {
        countMdWork(1);
        if (!isTrigger(_p)) {
            const qsizetype start = _p;
            _p = nextTrigger(_p + 1);
            appendSource(start, _p);
            continue;
        }
        const QChar c = _text[_p];
        bool done = false;
        switch (c.unicode()) {
        case u'!':
            // Without a closed bracket behind it "!" is text, and the "[" gets its own turn in the
            // next round.
            if (_p + 1 < _n && _text[_p + 1] == u'[' && _delims.bracket(_p + 1) >= 0)
                done = tryImage() || tryReferenceImage();
            break;
        case u'[':
            // The order decides what overlapping forms mean: "[1](u)" has to be tried as a link
            // before "[1]" can be a source tag. A method that returns false must leave `_p` and
            // the pending text as they were, since the next one starts from the same place.
            done = tryLink() || tryReferenceLink() || tryFootnoteReference() || trySourceTag();
            break;
        case u'*':
        case u'_': done = tryEmphasis(); break;
        case u'~': done = tryStrike(); break;
        case u'`': done = tryCodeSpan(); break;
        case u'<': done = tryUnderline() || tryComment(); break;
        case u'\\': done = tryBackslash(); break;
        case u'&': done = tryEntity(); break;
        default: break;
        }
        // Only the trigger itself becomes text; what follows it may still open something.
        if (!done) {
            appendSource(_p, _p + 1);
            ++_p;
        }
    }
    // Text behind the last node is still pending here and would be lost without this.
    flush();
    return result();
}

bool InlineParser::tryCodeSpan()
{
    const auto end = _backticks.closerOf(_p);
    if (!end) {
        // The whole run becomes text at once. Taken one by one, the second backtick of "``a`"
        // would open a span with the last one, although runs of different length do not match.
        const qsizetype start = _p;
        while (_p < _n && _text[_p] == u'`')
            ++_p;
        appendSource(start, _p);
        return true;
    }
    const qsizetype contentStart = _p + end->runLength;
    push(_make.make<MdInlineCode>(
        codeSpanContent(_text, contentStart, end->position - contentStart)));
    _p = end->position + end->runLength;
    return true;
}

bool InlineParser::tryStrike()
{
    if (!nestingAllowed() || _p + 1 >= _n || _text[_p + 1] != u'~')
        return false;
    // The nearest "~~" closes, so "~~a~~" has its closer at 3, content from 2 to 3, and parsing
    // goes on at 5.
    const qsizetype close = _strikeClose.from(_p + 2);
    if (close < 0)
        return false;
    push(_make.make<MdSpanNode>(MdNodeKind::strike, inner(_p + 2, close)));
    _p = close + 2;
    return true;
}

bool InlineParser::tryUnderline()
{
    if (!nestingAllowed() || !startsWithText(QStringView(_text).mid(_p), u"<u>"))
        return false;
    const qsizetype close = _underlineClose.from(_p + 3);
    if (close < 0)
        return false;
    push(_make.make<MdSpanNode>(MdNodeKind::underline, inner(_p + 3, close)));
    _p = close + 4;
    return true;
}

bool InlineParser::tryComment()
{
    if (!startsWithText(QStringView(_text).mid(_p), u"<!--"))
        return false;
    // Searching from behind the four opening characters keeps "<!-->" from closing with its own
    // dashes. With no end at all, "<" is plain text.
    const qsizetype close = _commentClose.from(_p + 4);
    if (close < 0)
        return false;
    _p = close + 3; // the buffer stays open, so the texts around the comment join
    return true;
}

bool InlineParser::tryBackslash()
{
    if (_p + 1 >= _n)
        return false;
    const QChar next = _text[_p + 1];
    if (next == u'[' || next == u'(') {
        // Formulas come before escapes, so their content is taken raw, with no emphasis or
        // entities in it. For "\\(x\\)" the closer is at 3, the content is "x" and parsing goes on
        // at 5.
        const qsizetype close = (next == u'[' ? _blockLatexClose : _inlineLatexClose).from(_p + 2);
        if (close < 0 && next == u'[') { // an unclosed "\\[" is an escaped bracket
            appendSource(_p + 1, _p + 2);
            _p += 2;
            return true;
        }
        // Unlike an unclosed "\\[", an unclosed "\\(" keeps its backslash as text.
        if (close < 0)
            return false;
        const QString tex = mdTrim(QStringView(_text).mid(_p + 2, close - _p - 2)).toString();
        if (next == u'[')
            push(_make.make<MdBlockLatex>(tex));
        else
            push(_make.make<MdInlineLatex>(tex));
        _p = close + 2;
        return true;
    }
    // The range starts behind the backslash, which drops it, and `_p` skips the next character, so
    // that one cannot act as a trigger. A backslash before ")" or "]" is kept as text.
    if (next == u'\n' || (isAsciiPunctuation(next.unicode()) && next != u')' && next != u']')) {
        appendSource(_p + 1, _p + 2);
        _p += 2;
        return true;
    }
    return false;
}

bool InlineParser::tryEntity()
{
    // In an address "&" separates parameters, so it is left as written there.
    if (_bare.contains(_p))
        return false;
    const auto m = entityAt(_text, _p);
    if (!m)
        return false;
    // The decoded text goes straight to the buffer and is not parsed: "&#42;" shows a "*" that
    // opens no emphasis.
    appendText(m->text);
    _p = m->end;
    return true;
}

bool InlineParser::canOpen(QChar c, qsizetype p, qsizetype n)
{
    // `n` is the length of the marker run at `p`. What follows the run must be there and not be
    // whitespace; this is enough for "*", while "_" must also stand at the start, after whitespace
    // or after punctuation, and outside a bare address.
    const int after = codePointAt(_text, p + n);
    if (after < 0 || isUnicodeWhitespace(char32_t(after)))
        return false;
    if (c == u'*')
        return true;
    const int before = codePointBefore(_text, p);
    if (before >= 0 && !isUnicodeWhitespace(char32_t(before)) && !isUnicodePunctuation(before))
        return false;
    return !_bare.contains(p);
}

qsizetype InlineParser::findCloser(qsizetype start, QChar c, int k, bool exact)
{
    // A failed search is remembered by character, length and exactness, and the same search from
    // there or further on fails at once. Without this, many unclosed openers would each read the
    // text to its end.
    const quint64 key = (quint64(c.unicode()) << 32) | (quint64(k) << 1) | (exact ? 1 : 0);
    const auto failed = _closerMemo.constFind(key);
    if (failed != _closerMemo.constEnd() && start >= failed.value())
        return -1;
    qsizetype i = start;
    while (i < _n) {
        countMdWork(1);
        const QChar ch = _text[i];
        if (ch == u'\\' && i + 1 < _n) {
            const QChar next = _text[i + 1];
            i += 2;
            if (next == u'(' || next == u'[') {
                // Formulas and code spans are skipped whole, as parse would take them, so a marker
                // inside one closes nothing.
                const qsizetype close = (next == u'(' ? _inlineLatexClose : _blockLatexClose).from(i);
                if (close >= 0)
                    i = close + 2;
            }
        } else if (ch == u'`') {
            const auto end = _backticks.closerOf(i);
            if (end) {
                i = end->position + end->runLength;
            } else {
                while (i < _n && _text[i] == u'`')
                    ++i;
            }
        } else if (ch == c) {
            qsizetype m = 0;
            while (i + m < _n && _text[i + m] == c)
                ++m;
            // A single marker needs a run of exactly one: in "*a **b** c*" the double runs are
            // passed over and the "*" at 10 closes. Longer openers accept a longer run and use its
            // first k characters, so "**a***" leaves one "*" as text.
            const bool lengthOk = exact ? m == k : m >= k;
            const int before = codePointBefore(_text, i);
            const int after = codePointAt(_text, i + m);
            if (lengthOk && before >= 0 && !isUnicodeWhitespace(char32_t(before))
                && (c == u'*' || after < 0 || isUnicodeWhitespace(char32_t(after)) || isUnicodePunctuation(after)))
                return i;
            i += m;
        } else {
            ++i;
        }
    }
    // Keeps the earliest start that failed, which covers the most later searches.
    _closerMemo.insert(key, failed == _closerMemo.constEnd() ? start : std::min(start, failed.value()));
    return -1;
}

bool InlineParser::tryEmphasis()
{
    if (!nestingAllowed())
        return false;
    const QChar c = _text[_p];
    if (_p >= _runEnd) { // else _p is inside the run counted last (the parse only moves on)
        _runEnd = _p;
        while (_runEnd < _n && _text[_runEnd] == c)
            ++_runEnd;
    }
    const qsizetype n = _runEnd - _p;
    // Every start inside the run sees the same text after it and searches from its end, so
    // a run that cannot open, or finds no closer for three, is passed over whole as text
    // (not start by start, which would count the rest of the run at each).
    if (!canOpen(c, _p, n)) {
        if (c != u'*') // "_" also looks before the run, where a later start sees "_"
            return false;
        appendSource(_p, _p + n);
        _p += n;
        return true;
    }
    // At most three markers open at once. Surplus ones of a longer run fall into the content if a
    // closer is found: in "****a***" the closer is at 5 and the content, from 3 to 5, is "*a".
    const int open = n >= 3 ? 3 : int(n);
    const qsizetype searchFrom = n >= 3 ? _p + n : _p + open;
    const qsizetype close = findCloser(searchFrom, c, open, open == 1);
    if (close < 0) {
        // Returning false makes one marker text, and the next round tries the rest of the run as a
        // shorter opener: three, then two, then one.
        if (n <= 3)
            return false;
        appendSource(_p, _p + n - 3); // the starts that leave three or more
        _p += n - 3;
        return true;
    }
    const qsizetype from = _p + open;
    // Markers around nothing but blanks are no emphasis.
    if (isBlank(QStringView(_text).mid(from, close - from)))
        return false;
    MdNodes content = inner(from, close);
    MdNodePtr node;
    // Three markers make two nodes, with italic inside bold, and both share the same content.
    if (open == 3) {
        auto italic = _make.make<MdSpanNode>(MdNodeKind::italic, std::move(content));
        node = _make.make<MdSpanNode>(MdNodeKind::bold, _make.array(std::array<MdNodePtr, 1>{std::move(italic)}));
    } else {
        node = _make.make<MdSpanNode>(open == 2 ? MdNodeKind::bold : MdNodeKind::italic, std::move(content));
    }
    push(std::move(node));
    _p = close + open;
    return true;
}

std::optional<InlineParser::Reference> InlineParser::resolveReference(qsizetype at)
{
    // `at` is the position of the "[". Three forms are tried: "[a][b]" looks up b, "[a][]" looks
    // up a, and "[a]" alone looks up a. For "[a][b]" at 0 the brackets close at 2 and 5, and `end`
    // is 6.
    const qsizetype q = _delims.bracket(at);
    if (q < 0)
        return std::nullopt;
    // A label holding another bracket matches no definition; it is not looked up (nor
    // recorded), so nested brackets cost no label per level.
    const QString first = sharedSlice(_text, at + 1, q - at - 1);
    if (q + 1 < _n && _text[q + 1] == u'[') {
        const qsizetype q2 = _delims.bracket(q + 1);
        if (q2 >= 0) {
            const QString second = sharedSlice(_text, q + 2, q2 - q - 2);
            const bool byFirst = isBlank(second);
            if (_delims.bracketsNested(byFirst ? at : q + 1))
                return std::nullopt;
            // Once the second brackets are closed they decide: if their label is unknown, the
            // first one is not tried alone.
            const auto def = _defs.link(byFirst ? first : second);
            if (!def)
                return std::nullopt;
            return Reference{*def, first, q2 + 1};
        }
    }
    // Standing alone, "[^x]" and "[12]" are left to tryFootnoteReference and trySourceTag, which
    // parse calls later.
    if (_delims.bracketsNested(at) || isBlank(first) || first.startsWith(u'^') || allAsciiDigits(first))
        return std::nullopt;
    const auto def = _defs.link(first);
    if (!def)
        return std::nullopt;
    return Reference{*def, first, q + 1};
}

bool InlineParser::tryLink()
{
    if (!nestingAllowed())
        return false;
    const qsizetype q = _delims.bracket(_p);
    if (q < 0 || q + 1 >= _n || _text[q + 1] != u'(')
        return false;
    // The matching parenthesis comes from the pairs, so a target may hold balanced ones: in
    // "[a](b(c))" the one at 3 closes at 8 and the target text is "b(c)".
    const qsizetype r = _delims.paren(q + 1);
    if (r < 0)
        return false;
    const auto target = MarkdownDefinitions::parseLinkTarget(QStringView(_text).sliced(q + 2, r - q - 2));
    // A target that cannot be read still gives a link, with an empty address.
    push(_make.make<MdLink>(inner(_p + 1, q), target ? target->url : QString()));
    _p = r + 1;
    return true;
}

bool InlineParser::tryReferenceLink()
{
    if (!nestingAllowed())
        return false;
    const auto ref = resolveReference(_p);
    if (!ref)
        return false;
    // The label arrives as a string without its place in `_text`, so it is parsed as a text of its
    // own, with new bracket tables, and not through inner.
    push(_make.make<MdLink>(parseInline(ref->label, _defs, _depth + 1, _make), ref->definition.url));
    _p = ref->end;
    return true;
}

bool InlineParser::tryFootnoteReference()
{
    if (_p + 1 >= _n || _text[_p + 1] != u'^')
        return false;
    const qsizetype q = _delims.bracket(_p);
    // The smallest closer, at `_p` + 3, leaves one character for the label; this refuses "[^]" as
    // well as the -1 of an unclosed bracket.
    if (q < _p + 3 || _delims.bracketsNested(_p))
        return false;
    const QString label = sharedSlice(_text, _p + 2, q - _p - 2);
    for (QChar ch : label) {
        countMdWork(1);
        if (isUnicodeWhitespace(ch.unicode()))
            return false;
    }
    const auto number = _defs.footnote(label);
    if (!number)
        return false;
    push(_make.make<MdFootnoteReference>(*number));
    _p = q + 1;
    return true;
}

bool InlineParser::trySourceTag()
{
    // Reads the digits directly and needs no bracket pairs. "[12]" becomes a tag even if no
    // definition exists; the address is then absent.
    qsizetype i = _p + 1;
    while (i < _n && isAsciiDigit(_text[i]))
        ++i;
    if (i == _p + 1 || i >= _n || _text[i] != u']')
        return false;
    const QString label = sharedSlice(_text, _p + 1, i - _p - 1);
    const auto def = _defs.link(label);
    push(_make.make<MdSourceTag>(label, def ? std::optional<QString>(def->url) : std::nullopt));
    _p = i + 1;
    return true;
}

std::optional<std::pair<std::optional<double>, std::optional<double>>> parseImageSize(const QString& alt)
{
    // Reads alt text as width and height around the first "x", either of which may be left out:
    // "200x100" gives both, "200x" the width only. "x" alone, or "1x2x3" with "2x3" as its height,
    // is no size.
    const QStringView t = mdTrim(alt);
    const qsizetype x = t.indexOf(u'x');
    if (x < 0)
        return std::nullopt;
    const QStringView w = t.left(x), h = t.mid(x + 1);
    if ((!w.isEmpty() && !allAsciiDigits(w)) || (!h.isEmpty() && !allAsciiDigits(h)) || (w.isEmpty() && h.isEmpty()))
        return std::nullopt;
    auto number = [](QStringView s) { return s.isEmpty() ? std::nullopt : std::optional<double>(s.toDouble()); };
    return std::make_pair(number(w), number(h));
}

MdNodePtr InlineParser::makeImage(const QString& url, const QString& alt) const
{
    const auto size = parseImageSize(alt);
    // The alt text is kept as written even when it was read as a size.
    return _make.make<MdImage>(url, alt, size ? size->first : std::nullopt,
                                           size ? size->second : std::nullopt);
}

bool InlineParser::tryImage()
{
    // `_p` is at the "!", so the bracket is one further. In "![a](b)" it closes at 3 and the
    // parenthesis at 6, which gives the alt text "a" and the target "b".
    const qsizetype q = _delims.bracket(_p + 1);
    if (q < 0 || q + 1 >= _n || _text[q + 1] != u'(')
        return false;
    const qsizetype r = _delims.paren(q + 1);
    if (r < 0)
        return false;
    const auto target = MarkdownDefinitions::parseLinkTarget(QStringView(_text).sliced(q + 2, r - q - 2));
    push(makeImage(target ? target->url : QString(), sharedSlice(_text, _p + 2, q - _p - 2)));
    _p = r + 1;
    return true;
}

bool InlineParser::tryReferenceImage()
{
    const auto ref = resolveReference(_p + 1);
    if (!ref)
        return false;
    // The content of the first brackets serves as alt text, so a size can be given there too.
    push(makeImage(ref->definition.url, ref->label));
    _p = ref->end;
    return true;
}

} // namespace

MdNodes parseInline(QString text, const MarkdownDefinitions& definitions, int depth, const NodeMaker& make)
{
    if (text.isEmpty())
        return {};
    const qsizetype first = nextTriggerIn(text, 0);
    if (first == text.size()) // plain text: the one node takes the string
        return make.array(std::array<MdNodePtr, 1>{make.make<MdText>(std::move(text))});
    // The parser refers to the parameter `text`, which lives until parse has returned.
    return InlineParser(text, definitions, depth, make).parse(first);
}

MdNodes parseInline(const QString& text, const MarkdownDefinitions& definitions, int depth)
{
    // The temporary NodeMaker lasts until the call is over, which is as long as the parser refers
    // to it.
    return parseInline(text, definitions, depth, NodeMaker());
}

} // namespace rill
