/*
 * Turns the lines of a markdown text into block nodes. `parseDocument` splits the text into views,
 * and `parseInto` reads one block after another at a line index that moves past what was taken.
 * Quotes, list items and footnotes cut out their own lines, strip the markers and call back into
 * `parseInto` one level deeper; running text goes to the inline parser. Nested parses share the
 * node maker, a memo of line lists already parsed and the last comment end found. The definitions
 * must be collected first, because a definition line is dropped or numbered only when they know
 * its label.
 */
#include "rill_markdown/brindle/block_parser.h"

#include "rill_markdown/brindle/definitions.h"
#include "rill_markdown/brindle/inline_parser.h"
#include "rill_markdown/brindle/scanner.h"
#include "support/stack_guard.h"

#include <QHash>
#include <QVarLengthArray>
#include <array>
#include <string_view>

namespace rill {

namespace {

using NodeBuffer = QVarLengthArray<MdNodePtr, 16>;

// What reading one list yields: `next` is the first line no longer part of it, and `start` is the
// first item's number, staying 1 for a bulleted list.
struct ListResult {
    MdArray<MdListItem> items;
    qsizetype next;
    qint64 start;
};

// Whether the lines follow each other in one text, each after the "\n" ending the last. A
// line that is no view into a text (a blank line of a list item's continuation) follows none.
template <typename Lines>
bool areAdjacent(const Lines& lines)
{
    // A single line passes untested. For "ab\ncd" the second view must begin 3 units after the
    // first, past its 2 characters and the "\n"; in "ab\n  cd" a left-trimmed second line begins
    // at 5, so the lines do not count as adjacent.
    for (qsizetype k = 1; k < lines.size(); ++k) {
        countMdWork(1);
        const QStringView previous = lines[k - 1];
        if (!previous.data() || !lines[k].data())
            return false;
        // The address is compared first, so the unit behind `previous` is read only when the next
        // view begins right after it.
        if (lines[k].data() != previous.data() + previous.size() + 1 || previous.data()[previous.size()] != u'\n')
            return false;
    }
    return true;
}

// The lines joined by "\n".
template <typename Lines>
QString joinLines(const Lines& lines)
{
    qsizetype size = lines.isEmpty() ? 0 : lines.size() - 1;
    for (QStringView line : lines)
        size += line.size();
    QString out;
    out.reserve(size);
    for (qsizetype k = 0; k < lines.size(); ++k) {
        countMdWork(1);
        if (k > 0)
            out += u'\n';
        out += lines[k];
    }
    return out;
}

// Drops each leading copy of `prefix`, so "\[\[x" becomes "x". The prefix must not be empty, since
// cutting nothing off would never end the loop.
QStringView stripLeading(QStringView s, QStringView prefix)
{
    while (startsWithText(s, prefix))
        s = s.mid(prefix.size());
    return s;
}

// A display formula opened by `first` (the text after its "\["s) and continued by the
// lines from `i` up to the first holding "\]". Sets `i` past the closing line and `after`
// to the text behind "\]" on it.
QString collectLatex(QStringView first, const MdLineViews& lines, qsizetype& i, QStringView& after)
{
    // Blank text right beside "\[" or "\]" adds no line, but blank lines in between are kept. If
    // no line holds "\]", the formula takes the remaining lines and `after` stays as the caller
    // passed it.
    MdLineViews parts;
    if (!isBlank(first))
        parts << first;
    while (i < lines.size()) {
        countMdWork(1);
        const qsizetype close = findText(lines[i], u"\\]");
        if (close >= 0) {
            const QStringView before = lines[i].left(close);
            if (!isBlank(before))
                parts << before;
            after = lines[i].mid(close + 2);
            ++i;
            break;
        }
        parts << lines[i];
        ++i;
    }
    return mdTrim(joinLines(parts)).toString();
}

using CellViews = QVarLengthArray<QStringView, 8>;

// The cells of a row between its unescaped pipes outside code spans and inline formulas;
// each cell is a view into the row. One leading and one trailing pipe are dropped.
CellViews splitPipes(QStringView text)
{
    QStringView t = mdTrim(text);
    // "|a|b|" becomes "a|b" and so two cells; with the outer pipes left in, an empty cell would
    // appear at either end. The append after the loop also runs for an empty row, so there is at
    // least one cell.
    if (t.startsWith(u'|'))
        t = t.mid(1);
    if (t.endsWith(u'|'))
        t = t.chopped(1);
    CellViews cells;
    qsizetype cellStart = 0;
    qsizetype i = 0;
    while (i < t.size()) {
        countMdWork(1);
        const QChar c = t[i];
        if (c == u'`') {
            const auto end = codeSpanAt(t, i);
            if (end) {
                i = end->position + end->runLength;
            } else {
                // A backtick run without a partner is skipped whole, so its later backticks are
                // not tried as shorter openers.
                while (i < t.size() && t[i] == u'`')
                    ++i;
            }
        } else if (c == u'\\') {
            // Pipes inside "\(...\)" belong to the formula, so the scan jumps behind its close. An
            // opener without a close is stepped over like any other escape.
            if (i + 1 < t.size() && t[i + 1] == u'(') {
                const qsizetype close = findText(t, u"\\)", i + 2);
                if (close >= 0) {
                    i = close + 2;
                    continue;
                }
            }
            // Stepping over the escaped character keeps "\|" inside its cell; the backslash stays
            // in the view.
            i += i + 1 < t.size() ? 2 : 1;
        } else if (c == u'|') {
            cells.append(t.mid(cellStart, i - cellStart));
            cellStart = ++i;
        } else {
            ++i;
        }
    }
    cells.append(t.mid(cellStart));
    return cells;
}

// The line needs a "|" as well as a "-", so a bare "---" is left to be a break or an underline.
// Each cell must hold a "-" and nothing but "-" and ":" once trimmed: "|:--|--:|" passes,
// "|:--|a|" does not.
bool isTableSeparator(QStringView t)
{
    if (!t.contains(u'-') || !t.contains(u'|'))
        return false;
    const CellViews cells = splitPipes(t);
    if (cells.isEmpty())
        return false;
    for (QStringView cell : cells) {
        countMdWork(1);
        const QStringView c = mdTrim(cell);
        if (c.isEmpty() || !c.contains(u'-'))
            return false;
        for (QChar ch : c) {
            countMdWork(1);
            if (ch != u'-' && ch != u':')
                return false;
        }
    }
    return true;
}

// Only a cell's first and last characters decide: ":--" gives left, "--:" right, ":-:" center and
// "---" none. `table` checks the line with `isTableSeparator` before calling this.
QVarLengthArray<MdAlign, 8> parseAligns(QStringView separator)
{
    QVarLengthArray<MdAlign, 8> aligns;
    for (QStringView cell : splitPipes(separator)) {
        countMdWork(1);
        const QStringView c = mdTrim(cell);
        const bool start = c.startsWith(u':'), end = c.endsWith(u':');
        aligns << (start && end ? MdAlign::center : end ? MdAlign::right : start ? MdAlign::left : MdAlign::none);
    }
    return aligns;
}

// A nested line list at the depth it is parsed at; its lines are views into the text of
// the parse, compared by their characters.
struct NestedKey {
    MdLineViews lines;
    // Part of the key because the depth limit can make the same lines parse differently.
    int depth;
    bool operator==(const NestedKey& other) const
    {
        return depth == other.depth && std::equal(lines.begin(), lines.end(), other.lines.begin(), other.lines.end());
    }
};

// Built from the same parts `operator==` compares, so equal lines at different places in the text
// get the same hash.
size_t qHash(const NestedKey& key, size_t seed = 0)
{
    // The standard hash reads only the characters (Qt's vector hash may read past a view).
    size_t h = seed ^ size_t(key.depth);
    for (QStringView line : key.lines)
        h = h * 31 + std::hash<std::u16string_view>()(std::u16string_view(line.utf16(), size_t(line.size())));
    return h;
}

// The state of one parse. The definitions and the storage are held by reference, so both must
// outlive the parser. A reader that can refuse a line moves the index only when it accepts, which
// lets `parseInto` try the next kind on the same line.
class BlockParser {
public:
    BlockParser(const MarkdownDefinitions& defs, const QString& storage) : _defs(defs), _storage(storage) {}

    MdNodes parse(MdLineViews lines, int depth) { NodeBuffer out; parseInto(out, std::move(lines), depth); return _make.array(out); }

private:
    void parseInto(NodeBuffer& out, MdLineViews lines, int depth);
    // The blocks parseInto tries in turn, each the first ones of its kind at line i: true
    // when one was read (i is then past it). Out of line, off the stack of nesting.
    [[gnu::noinline]] bool leadingLeaf(NodeBuffer& out, const MdLineViews& lines, qsizetype& i, QStringView t);
    [[gnu::noinline]] bool footnotesInto(NodeBuffer& out, const MdLineViews& lines, qsizetype& i, int depth,
                                         const FormulaCloses& closes);
    [[gnu::noinline]] bool middleLeaf(NodeBuffer& out, MdLineViews& lines, qsizetype& i, QStringView t,
                                      const FormulaCloses& closes);
    [[gnu::noinline]] bool trailingLeaf(NodeBuffer& out, const MdLineViews& lines, qsizetype& i, QStringView t);
    // The list at line i; the line after it.
    [[gnu::noinline]] qsizetype listInto(NodeBuffer& out, const MdLineViews& lines, qsizetype i, bool numbered,
                                         int depth, const FormulaCloses& closes);
    MdNodes nested(const MdLineViews& lines, int depth);
    bool startsBlock(QStringView t, qsizetype i, const FormulaCloses& closes) const;
    bool tryComment(const MdLineViews& lines, qsizetype& i);
    [[gnu::noinline]] MdNodePtr quote(const MdLineViews& lines, qsizetype& i, int depth);
    std::optional<MdNodePtr> table(const MdLineViews& lines, qsizetype& i) const;
    MdTableRow row(QStringView line) const;
    ListResult list(const MdLineViews& lines, qsizetype i, bool numbered, int depth, const FormulaCloses& closes);
    std::optional<MdNodePtr> footnotes(const MdLineViews& lines, qsizetype& i, int depth, const FormulaCloses& closes);
    [[gnu::noinline]] MdNodePtr paragraph(const MdLineViews& lines, qsizetype& i, const FormulaCloses& closes) const;
    MdNodes inlines(QString text) const { return parseInline(std::move(text), _defs, 0, _make); }
    MdNodes inlines(QStringView text) const { return inlines(sliceOf(_storage, text)); }
    // The lines joined by "\n", shared with the text when they lie in it unchanged.
    template <typename Lines>
    QString joined(const Lines& lines) const
    {
        if (!lines.isEmpty() && areAdjacent(lines))
            return sliceOf(_storage, QStringView(lines.front().data(), lines.back().data() + lines.back().size()));
        return joinLines(lines);
    }

    const MarkdownDefinitions& _defs;
    const QString& _storage; // the text the lines are views into, if any
    NodeMaker _make;
    QHash<NestedKey, MdNodes> _memo; // the parses of nested line lists
    struct {
        qsizetype at = -1;
        CommentEnd end{-1, {}};
    } _comment;
};

// Parses a line list once per content and depth. `quote` parses an alert's body twice, whole and
// without the marker line; for alerts inside alerts the work would double at each level without
// the memo: 2 parses of the second, 4 of the third.
MdNodes BlockParser::nested(const MdLineViews& lines, int depth)
{
    NestedKey key{lines, depth};
    const auto hit = _memo.constFind(key);
    if (hit != _memo.constEnd())
        return _make.array(hit.value());
    MdNodes nodes = parse(lines, depth);
    _memo.insert(std::move(key), _make.array(nodes));
    return nodes;
}

// Whether `c` may start a line that interrupts a paragraph: a fence, "\\[", a heading, a
// break, a quote, a box, radio or list marker (an ASCII table; the break "⸻" aside).
constexpr std::array<bool, 128> kBlockStarts = [] {
    std::array<bool, 128> t{};
    for (char c : {'`', '~', '\\', '#', '-', '*', '_', '>', '[', '(', '+'})
        t[size_t(c)] = true;
    for (char c = '0'; c <= '9'; ++c)
        t[size_t(c)] = true;
    return t;
}();

// Whether the left-trimmed line `t`, line `i`, interrupts a paragraph; a "\\[" does only
// when it opens a formula.
bool BlockParser::startsBlock(QStringView t, qsizetype i, const FormulaCloses& closes) const
{
    // An empty line gives 0, which is false in the table. The table and the tests below must stay
    // in step: a kind whose first character is missing there would not end a paragraph. Tables,
    // comments and link definitions are not tested, so they do not interrupt one.
    const char16_t c = t.isEmpty() ? 0 : t.front().unicode();
    if (c < 128 ? !kBlockStarts[c] : c != u'\u2E3B')
        return false;
    return fenceOpen(t) || closes.opensAt(t, i) || isHeading(t) || isHr(t) || t.startsWith(u'>')
        || checkboxMarker(t) || radioMarker(t) || unorderedMarker(t) || orderedMarker(t);
}

// Takes a comment without making a node, but only when nothing except blanks follows "-->".
// Otherwise `i` stays put and the later readers get the line, comment text included. An unclosed
// comment has an empty rest and so takes the remaining lines.
bool BlockParser::tryComment(const MdLineViews& lines, qsizetype& i)
{
    const QStringView line = lines[i];
    const qsizetype open = findText(line, u"<!--");
    const bool reuse = _comment.at >= 0 && i > _comment.at && i < _comment.end.next - 1
        && findText(line, u"-->", open + 4) < 0;
    if (!reuse) {
        _comment.at = i;
        _comment.end = MarkdownDefinitions::htmlCommentEnd(lines, i);
    }
    if (!isBlank(_comment.end.rest))
        return false;
    i = _comment.end.next;
    return true;
}

// Takes lines up to the first blank one. The caller has seen ">" on the first line, so the body
// holds at least one line and `body.front()` may be read.
MdNodePtr BlockParser::quote(const MdLineViews& lines, qsizetype& i, int depth)
{
    MdLineViews body;
    for (; i < lines.size() && !isBlank(lines[i]); ++i) {
        countMdWork(1);
        const QStringView t = mdTrimLeft(lines[i]);
        if (t.startsWith(u'>')) {
            // One space belongs to the marker and further ones stay as indent: ">   x" leaves "
            // x".
            QStringView rest = t.mid(1);
            if (rest.startsWith(u' '))
                rest = rest.mid(1);
            body << rest;
        } else {
            // A line without ">" still joins the quote, but "---" under "> a" ends it and is read
            // by the caller as a break, not as an underline of the quoted text.
            if (isHr(lines[i]) || setextUnderlineLevel(lines[i]))
                break;
            body << t;
        }
    }
    // The children come from the whole body, marker line included, even for an alert; the alert
    // holds a second parse without that line.
    MdNodes children = nested(body, depth + 1);
    std::optional<MdAlert> alert;
    // Only a line holding "[!" can be a marker, so no other first line is matched.
    if (const auto type = findText(body.front(), u"[!") >= 0 ? alertTypeFromMarker(body.front().toString()) : std::nullopt)
        alert = MdAlert{*type, nested(body.mid(1), depth + 1)};
    return _make.make<MdBlockQuote>(std::move(children), std::move(alert));
}

MdTableRow BlockParser::row(QStringView line) const
{
    QVarLengthArray<MdTableCell, 8> cells;
    for (QStringView cell : splitPipes(line))
        cells.append(MdTableCell{inlines(mdTrim(cell))});
    return MdTableRow{_make.array(cells)};
}

// Needs a head line with a pipe and a separator right below it; until both fit, `i` does not move
// and the line can be read as something else. Rows run up to a blank line or one without a pipe.
// There may be no rows, and their cell counts are not compared with the head's.
std::optional<MdNodePtr> BlockParser::table(const MdLineViews& lines, qsizetype& i) const
{
    if (i + 1 >= lines.size())
        return std::nullopt;
    // A separator's first cell starts with "|", "-" or ":"; only then is the head searched.
    const QStringView separator = mdTrim(lines[i + 1]);
    if (separator.isEmpty() || (separator.front() != u'|' && separator.front() != u'-' && separator.front() != u':'))
        return std::nullopt;
    const QStringView head = mdTrim(lines[i]);
    if (!head.contains(u'|') || !isTableSeparator(separator))
        return std::nullopt;
    const auto aligns = parseAligns(separator);
    MdTableRow header = row(head);
    QVarLengthArray<MdTableRow, 8> rows;
    qsizetype j = i + 2;
    for (; j < lines.size(); ++j) {
        countMdWork(1);
        const QStringView t = mdTrim(lines[j]);
        if (t.isEmpty() || !t.contains(u'|'))
            break;
        rows.append(row(t));
    }
    i = j;
    return _make.make<MdTable>(_make.array(aligns), std::move(header), _make.array(rows));
}

// Reads items while lines have exactly the first one's indent and a marker of the same kind.
// Deeper lines belong to the item above them; a shallower line ends the list. The caller has
// matched a marker on line `i`, so at least one item is taken and `next` lies beyond `i`.
ListResult BlockParser::list(const MdLineViews& lines, qsizetype i, bool numbered, int depth, const FormulaCloses& closes)
{
    ListResult result{{}, i, 1};
    QVarLengthArray<MdListItem, 8> items;
    const int width = indentWidth(lines[i]);
    bool first = true;
    while (i < lines.size()) {
        countMdWork(1);
        const QStringView line = lines[i];
        if (indentWidth(line) != width)
            break;
        const QStringView t = mdTrimLeft(line);
        QStringView rest;
        std::optional<qint64> number;
        if (numbered) {
            const auto m = orderedMarker(t);
            if (!m)
                break;
            rest = m->rest;
            number = m->number;
        } else {
            const auto m = unorderedMarker(t);
            if (!m)
                break;
            rest = *m;
        }
        // Items "3." and "7." give a start of 3, while each item keeps its own number.
        if (first && number)
            result.start = *number;
        first = false;
        const int markerWidth = int(t.size() - rest.size());
        // Asked before `i` moves on, because the lookup goes by the line the formula starts on.
        const bool opensFormula = closes.opensAt(mdTrimLeft(rest), i);
        ++i;

        NodeBuffer children;
        MdNodes firstLine;
        MdLineViews continuation;
        const QStringView restTrim = mdTrimLeft(rest);
        const QStringView latexRest = stripLeading(restTrim, u"\\[");
        // Only a formula running past the marker's line becomes a block here; one closed on that
        // line falls through to the branches below.
        if (opensFormula && findText(latexRest, u"\\]") < 0) {
            QStringView after;
            children.append(_make.make<MdBlockLatex>(collectLatex(latexRest, lines, i, after)));
            if (!isBlank(after))
                continuation << mdTrimLeft(after);
        } else if (const auto box = checkboxMarker(rest)) {
            children.append(_make.make<MdCheckbox>(box->state, inlines(box->rest)));
        } else if (const auto radio = radioMarker(rest)) {
            children.append(_make.make<MdRadio>(radio->state, inlines(radio->rest)));
        } else {
            firstLine = inlines(rest);
        }
        for (; i < lines.size(); ++i) {
            countMdWork(1);
            // Blank lines are taken before it is known what follows, so "- a", a blank line and "-
            // b" stay one list. Those left at the item's end are dropped after the loop.
            if (isBlank(lines[i]))
                continuation << QStringView();
            else if (indentWidth(lines[i]) > width)
                continuation << stripIndent(lines[i], width + markerWidth);
            else
                break;
        }
        while (!continuation.isEmpty() && isBlank(continuation.back()))
            continuation.removeLast();
        if (continuation.isEmpty() && children.isEmpty()) {
            items.append(MdListItem{std::move(firstLine), number});
            continue;
        }
        children.append(firstLine.begin(), firstLine.size()); // the first line's inlines or its one block
        // The item's blocks are appended to the same buffer, right behind the nodes of its first
        // line.
        if (!continuation.isEmpty())
            parseInto(children, std::move(continuation), depth + 1);
        items.append(MdListItem{_make.array(children), number});
    }
    result.items = _make.array(items);
    result.next = i;
    return result;
}

// Gathers successive definitions, with or without blank lines between them, into one node. `j`
// looks ahead while `i` moves only past a definition that was taken, so blank lines after the last
// one stay with the caller. A label unknown to the collected definitions ends the run; with no
// note read, the line is left to the other readers.
std::optional<MdNodePtr> BlockParser::footnotes(const MdLineViews& lines, qsizetype& i, int depth, const FormulaCloses& closes)
{
    QVarLengthArray<MdFootnote, 4> notes;
    qsizetype j = i;
    while (j < lines.size()) {
        countMdWork(1);
        const auto def = MarkdownDefinitions::footnoteDefinitionAt(lines, j, &closes);
        if (!def)
            break;
        const auto number = _defs.footnote(def->label);
        if (!number)
            break;
        notes.append(MdFootnote{*number, parse(def->lines, depth + 1)});
        i = def->next;
        j = def->next;
        while (j < lines.size() && isBlank(lines[j]))
            ++j;
    }
    if (notes.isEmpty())
        return std::nullopt;
    return _make.make<MdFootnoteDefinitions>(_make.array(notes));
}

// Takes the first line untested, which keeps `parseInto` moving when no other reader accepts a
// line. Further lines join it up to a blank line, an underline or the start of another block.
MdNodePtr BlockParser::paragraph(const MdLineViews& lines, qsizetype& i, const FormulaCloses& closes) const
{
    QVarLengthArray<QStringView, 16> taken{mdTrimLeft(lines[i])};
    int level = 0;
    for (++i; i < lines.size(); ++i) {
        countMdWork(1);
        const QStringView t = mdTrimLeft(lines[i]);
        if (t.isEmpty())
            break;
        if (t.front() == u'=' || t.front() == u'-') {
            // Tested before `startsBlock`, since "---" is also a break. Below text it turns the
            // lines taken so far, however many, into one heading.
            if (const auto underline = setextUnderlineLevel(lines[i])) {
                level = *underline;
                ++i;
                break;
            }
        }
        if (startsBlock(t, i, closes))
            break;
        taken << t;
    }
    MdNodes children = inlines(joined(taken));
    if (level > 0)
        return _make.make<MdHeading>(level, std::move(children));
    return _make.make<MdParagraph>(std::move(children));
}

// The blocks of `lines`. Blocks nest by calls back into here (a quote, a list item, a
// footnote), so this frame and theirs are all the stack one level of nesting takes: the
// blocks that hold no others are read in functions of their own, off that path.
void BlockParser::parseInto(NodeBuffer& out, MdLineViews lines, int depth)
{
    // Decided once per call. When false, quotes, lists and footnotes are not tried and their lines
    // fall through to the remaining readers, at last to `paragraph`, which bounds the recursion.
    const bool canNest = depth < kMaxBlockDepth && !support::stackLow();
    // Lookups go by line number, so this belongs to this list alone; a nested parse builds its
    // own.
    const FormulaCloses closes(lines);
    qsizetype i = 0;
    while (i < lines.size()) {
        countMdWork(1);
        const QStringView line = lines.at(i); // read without detaching a shared list
        if (isBlank(line)) {
            ++i;
            continue;
        }
        const QStringView t = mdTrimLeft(line);
        const QChar first = t.front(); // each try below needs its own first character
        // The order of the tries settles lines that fit several kinds. Breaks come before lists
        // because "* * *" also starts like a bullet, and tables before lists so that a head line
        // starting with "-" can still be one. Each turn must advance `i` or shorten the line
        // there, or the loop would not end.
        if (leadingLeaf(out, lines, i, t))
            continue;
        if (canNest && first == u'[' && footnotesInto(out, lines, i, depth, closes))
            continue;
        if (middleLeaf(out, lines, i, t, closes))
            continue;
        if (canNest && first == u'>') {
            out << quote(lines, i, depth);
            continue;
        }
        if (trailingLeaf(out, lines, i, t))
            continue;
        if (canNest && (first == u'-' || first == u'*' || first == u'+') && unorderedMarker(t)) {
            i = listInto(out, lines, i, false, depth, closes);
            continue;
        }
        if (canNest && isAsciiDigit(first) && orderedMarker(t)) {
            i = listInto(out, lines, i, true, depth, closes);
            continue;
        }
        out << paragraph(lines, i, closes);
    }
}

bool BlockParser::leadingLeaf(NodeBuffer& out, const MdLineViews& lines, qsizetype& i, QStringView t)
{
    const QChar first = t.front();
    if (const auto fence = first == u'`' || first == u'~' ? fenceOpen(t) : std::nullopt) {
        MdLineViews code;
        bool closed = false;
        // An unclosed fence runs to the last line, with `closed` left false. Lines go in
        // untrimmed, so the code keeps its indentation.
        for (++i; i < lines.size(); ++i) {
            countMdWork(1);
            if (fence->closedBy(lines.at(i))) {
                closed = true;
                ++i;
                break;
            }
            code << lines.at(i);
        }
        out << _make.make<MdCodeBlock>(fence->info, joined(code), closed);
        return true;
    }
    if (first == u'<' && startsWithText(t, u"<!--") && tryComment(lines, i))
        return true;
    if (first == u'[') {
        // A definition line makes no node, but only if its label was collected; otherwise the
        // later readers get it. A repeated definition of a known label is dropped too.
        if (const auto def = MarkdownDefinitions::linkDefinitionAt(lines.at(i)); def && _defs.link(def->label)) {
            ++i;
            return true;
        }
    }
    return false;
}

bool BlockParser::footnotesInto(NodeBuffer& out, const MdLineViews& lines, qsizetype& i, int depth,
                                const FormulaCloses& closes)
{
    if (auto notes = footnotes(lines, i, depth, closes)) {
        out << *notes;
        return true;
    }
    return false;
}

bool BlockParser::middleLeaf(NodeBuffer& out, MdLineViews& lines, qsizetype& i, QStringView t,
                             const FormulaCloses& closes)
{
    const QChar first = t.front();
    if (first == u'\\' && closes.opensAt(t, i)) {
        const QStringView rest = stripLeading(t, u"\\[");
        QStringView after;
        QString tex;
        qsizetype closeLine = i;
        if (const qsizetype close = findText(rest, u"\\]"); close >= 0) {
            tex = mdTrim(rest.left(close)).toString();
            after = rest.mid(close + 2);
            ++i;
        } else {
            ++i;
            tex = collectLatex(rest, lines, i, after);
            closeLine = i - 1;
        }
        out << _make.make<MdBlockLatex>(tex);
        // For "\[x\] tail" the formula is "x" and the line becomes " tail". `parseInto` took
        // `lines` by value, so the caller's list is unchanged, and the rest is shorter than the
        // line it replaces, so the loop still ends.
        if (!isBlank(after) && closeLine < lines.size()) {
            lines[closeLine] = after; // the text after "\]" is read as the next line
            i = closeLine;
        }
        return true;
    }
    if (const auto heading = first == u'#' ? isHeading(t) : std::nullopt) {
        out << _make.make<MdHeading>(heading->level, inlines(heading->text));
        ++i;
        return true;
    }
    if ((first == u'-' || first == u'*' || first == u'_' || first == u'\u2E3B') && isHr(t)) {
        out << MdHorizontalRule::instance();
        ++i;
        return true;
    }
    return false;
}

bool BlockParser::trailingLeaf(NodeBuffer& out, const MdLineViews& lines, qsizetype& i, QStringView t)
{
    const QChar first = t.front();
    if (auto tbl = table(lines, i)) {
        out << *tbl;
        return true;
    }
    if (const auto box = first == u'[' ? checkboxMarker(t) : std::nullopt) {
        out << _make.make<MdCheckbox>(box->state, inlines(box->rest));
        ++i;
        return true;
    }
    if (const auto radio = first == u'(' ? radioMarker(t) : std::nullopt) {
        out << _make.make<MdRadio>(radio->state, inlines(radio->rest));
        ++i;
        return true;
    }
    return false;
}

qsizetype BlockParser::listInto(NodeBuffer& out, const MdLineViews& lines, qsizetype i, bool numbered, int depth,
                                const FormulaCloses& closes)
{
    ListResult l = list(lines, i, numbered, depth, closes);
    if (numbered)
        out << _make.make<MdOrderedList>(l.start, std::move(l.items));
    else
        out << _make.make<MdUnorderedList>(std::move(l.items));
    return l.next;
}

} // namespace

MdDocument parseDocument(const QString& text, const MarkdownDefinitions& definitions)
{
    // The views and the parser's slices refer to this string, so it must outlive both.
    QString storage;
    MdLineViews lines = splitLineViews(text, storage);
    return MdDocument{BlockParser(definitions, storage).parse(std::move(lines), 0)};
}

} // namespace rill
