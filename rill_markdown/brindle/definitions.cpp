/*
 * Collects the link and footnote definitions of a text and answers lookups by label. One pass over
 * the lines skips fences, display formulas and comments, so bracketed text inside them defines
 * nothing; the first definition of a label wins. The results sit in constant data shared between
 * copies, keyed by normalised label. The block parser uses the same static matchers, so both
 * passes recognise a definition by the same rules. A recording view also notes the keys asked for,
 * in the form `changedKeys` reports them, so the two sets can be compared.
 */
#include "rill_markdown/brindle/definitions.h"

#include "rill_markdown/brindle/entities.h"
#include "rill_markdown/brindle/scanner.h"
#include "support/regex.h"

namespace rill {

namespace {

// Position of the "]" closing a label that opens at `open`, or -1 (a "[" inside ends it).
qsizetype labelEnd(QStringView t, qsizetype open)
{
    for (qsizetype i = open + 1; i < t.size(); ++i) {
        countMdWork(1);
        // An escaped bracket neither closes nor spoils the label: in "[a\]b]:" the end is at 5,
        // not 3.
        if (t[i] == u'\\')
            ++i;
        else if (t[i] == u'[')
            return -1;
        else if (t[i] == u']')
            return i;
    }
    return -1;
}

// The quotes or parentheses must enclose the whole of `t`, with no unescaped closer inside, so "a"
// b" in double quotes is refused. The result still holds its escapes; the caller decodes it.
std::optional<QString> title(QStringView t)
{
    if (t.size() < 2)
        return std::nullopt;
    const QChar open = t.front();
    const QChar close = open == u'(' ? QChar(u')') : open;
    if ((open != u'"' && open != u'\'' && open != u'(') || t.back() != close)
        return std::nullopt;
    const QStringView inner = t.mid(1, t.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        countMdWork(1);
        if (inner[i] == u'\\')
            ++i;
        else if (inner[i] == close || (open == u'(' && inner[i] == u'('))
            return std::nullopt;
    }
    return inner.toString();
}

QString decode(const QString& s) { return decodeEntities(MarkdownDefinitions::unescapeBackslashes(s)); }

// The views point into the strings of `lines`, which must outlive them.
MdLineViews viewsOf(const QStringList& lines)
{
    MdLineViews views;
    views.reserve(lines.size());
    for (const QString& line : lines)
        views << line;
    return views;
}

// ASCII without whitespace other than single spaces: nothing for the collapsing pattern.
bool isPlainAsciiLabel(QStringView t)
{
    QChar previous;
    for (QChar c : t) {
        countMdWork(1);
        const char16_t u = c.unicode();
        if (u >= 0x80 || (u < 0x20) || u == 0x7f || (u == u' ' && previous == u' '))
            return false;
        previous = c;
    }
    return true;
}

// U+0085 is left out here, so it counts as an ordinary character within a label.
bool isPatternWhitespace(QChar c) { return isTrimWhitespace(c.unicode()) && c != QChar(0x85); }

// Whether a link label is longer than any definition's can be (999), each run of
// whitespace counting as one: no definition matches it, so it is neither normalised nor
// recorded. Only a label of more than 999 units is counted.
bool exceedsLabelLimit(QStringView label)
{
    constexpr qsizetype kLimit = 999;
    if (label.size() <= kLimit)
        return false;
    qsizetype count = 0;
    bool inRun = false;
    for (QChar c : mdTrim(label)) {
        countMdWork(1);
        const bool space = isPatternWhitespace(c);
        // Only the first character of a whitespace run counts: "a", 1000 spaces and "b" are 1002
        // units but count as 3, within the limit.
        if (!space || !inRun)
            ++count;
        inRun = space;
        if (count > kLimit)
            return true;
    }
    return false;
}

// Whether a line of `text` holds a "]:" and starts with "[" after at most three indent
// characters, as every definition's first line does; a text without one has none. Each
// line is tested once, and the text is walked back over only once.
bool mayHoldDefinition(QStringView text)
{
    qsizetype lineStart = 0, walked = 0, tested = -1;
    for (qsizetype at = firstOf<u']'>(text, 0); at + 1 < text.size(); at = firstOf<u']'>(text, at + 1)) {
        countMdWork(1);
        if (text[at + 1] != u':')
            continue;
        // Walks back from "]:" to its line's start, stopping at the last place already searched;
        // with no line break in between, `lineStart` still holds. In "ab\n[x]: u" the "]" is at 5,
        // the break at 2, and the line starts at 3.
        for (qsizetype i = at; i > walked; --i) {
            countMdWork(1);
            if (text[i - 1] == u'\n' || text[i - 1] == u'\r') {
                lineStart = i;
                break;
            }
        }
        walked = at;
        if (lineStart == tested)
            continue;
        tested = lineStart;
        if (startsAfterIndent(text.sliced(lineStart, at - lineStart)))
            return true;
    }
    return false;
}

} // namespace

// One empty object serves each set without definitions, so lookups need no null test and two such
// sets compare equal by pointer.
const std::shared_ptr<const MarkdownDefinitions::Data>& MarkdownDefinitions::emptyData()
{
    static const std::shared_ptr<const Data> data = std::make_shared<const Data>();
    return data;
}

MarkdownDefinitions::MarkdownDefinitions() : _data(emptyData()) {}

MarkdownDefinitions MarkdownDefinitions::collect(const QString& text)
{
    if (!mayHoldDefinition(text))
        return MarkdownDefinitions();
    QString storage;
    return collectLines(splitLineViews(text, storage));
}

MarkdownDefinitions MarkdownDefinitions::collectLines(const QStringList& lines)
{
    return collectLines(viewsOf(lines));
}

// One pass over the lines, each classified by its first character after the indent: only
// a fence, a display formula, a comment or a "[" at most three columns in is looked at further.
MarkdownDefinitions MarkdownDefinitions::collectLines(const MdLineViews& input)
{
    std::shared_ptr<Data> data; // made at the first definition
    MdLineViews lines = input; // a closing "\]" line may be rewritten to its rest
    // Whether a definition may start on this line: at the beginning, after a blank line, after a
    // comment with nothing behind it, or right after another definition. Paragraph text, a fence
    // or a formula clears it, so "[a]: /u" directly below text is not collected.
    bool mayStart = true;
    const FormulaCloses closes(lines);
    qsizetype i = 0;
    while (i < lines.size()) {
        countMdWork(1);
        const QStringView line = lines.at(i); // read without detaching the shared copy
        qsizetype k = 0;
        while (k < line.size() && isIndentChar(line[k]))
            ++k;
        if (k == line.size()) {
            mayStart = true;
            ++i;
            continue;
        }
        const QChar c = line[k];
        const QStringView from = line.mid(k);
        if (c == u'`' || c == u'~') {
            if (const auto fence = fenceOpen(from)) {
                qsizetype j = i + 1;
                while (j < lines.size() && !fence->closedBy(lines.at(j)))
                    ++j;
                // With no closing fence `j` is the line count, so this ends the pass.
                i = j + 1;
                mayStart = false;
                continue;
            }
        }
        if (c == u'\\' && closes.opensAt(from, i)) {
            QStringView rest = from;
            while (startsWithText(rest, u"\\["))
                rest = rest.mid(2);
            qsizetype j = i;
            qsizetype close = findText(rest, u"\\]");
            QStringView after;
            if (close >= 0) {
                after = rest.mid(close + 2);
            } else {
                j = i + 1;
                while (j < lines.size() && (close = findText(lines.at(j), u"\\]")) < 0)
                    ++j;
                if (j < lines.size())
                    after = lines.at(j).mid(close + 2);
            }
            mayStart = false;
            // For "\[a\] b" the line becomes " b" and is read again at the same index. `parseInto`
            // rewrites lines in the same way, so both passes see the same rest. The line gets
            // shorter each time, so the loop still ends.
            if (j < lines.size() && !isBlank(after)) {
                lines[j] = after; // the text after "\]" is read as a line of its own
                i = j;
            } else {
                i = j + 1;
            }
            continue;
        }
        if (c == u'<' && startsWithText(from, u"<!--")) {
            const CommentEnd end = htmlCommentEnd(lines, i);
            i = end.next;
            mayStart = isBlank(end.rest);
            continue;
        }
        if (mayStart && c == u'[' && k <= 3) {
            if (const auto fn = footnoteDefinitionAt(lines, i, &closes)) {
                if (!data)
                    data = std::make_shared<Data>();
                const QString key = normalizeLabel(fn->label);
                // A repeated label keeps its first number. Numbers run from 1 in order of first
                // definition, which leaves 0 free to mean "absent" in `changedKeys`.
                if (!data->footnotes.contains(key)) {
                    data->footnotes.insert(key, int(data->footnotes.size()) + 1);
                    data->footnoteOrder << key;
                }
                // Jumps over the note's whole content, so definitions inside it are not collected
                // by this pass.
                i = fn->next;
                continue;
            }
            if (const auto ld = linkDefinitionAt(line)) {
                if (!data)
                    data = std::make_shared<Data>();
                const QString key = normalizeLabel(ld->label);
                if (!data->links.contains(key)) {
                    data->links.insert(key, ld->definition);
                    data->linkOrder << key;
                }
                ++i;
                continue;
            }
        }
        mayStart = false;
        ++i;
    }
    if (!data)
        return MarkdownDefinitions();
    return MarkdownDefinitions(std::move(data));
}

std::optional<MdLinkDefinition> MarkdownDefinitions::link(const QString& label) const
{
    // While keys are recorded, even an empty set goes on to the lookup: a label that is missing
    // now must be noted, since a definition added later would change the result. An overlong label
    // can match nothing and is not noted.
    if ((!_recordedKeys && _data->links.isEmpty()) || exceedsLabelLimit(label))
        return std::nullopt;
    const QString key = normalizeLabel(label);
    if (_recordedKeys)
        _recordedKeys->insert(QStringLiteral("l:") + key);
    const auto it = _data->links.constFind(key);
    if (it == _data->links.constEnd())
        return std::nullopt;
    return it.value();
}

std::optional<int> MarkdownDefinitions::footnote(const QString& label) const
{
    if (!_recordedKeys && _data->footnotes.isEmpty())
        return std::nullopt;
    const QString key = normalizeLabel(label);
    if (_recordedKeys)
        _recordedKeys->insert(QStringLiteral("f:") + key);
    const auto it = _data->footnotes.constFind(key);
    if (it == _data->footnotes.constEnd())
        return std::nullopt;
    return it.value();
}

// The view shares the data and writes to `keys` even from its const lookups. It does not own the
// set, which must outlive it.
MarkdownDefinitions MarkdownDefinitions::recording(QSet<QString>* keys) const
{
    MarkdownDefinitions view(_data);
    view._recordedKeys = keys;
    return view;
}

QStringList MarkdownDefinitions::changedKeys(const MarkdownDefinitions& previous) const
{
    QStringList out;
    // Walks this set's labels, then the previous one's, and `seen` keeps a label in both from
    // being reported twice. With links a and b now, b and c before, and b unchanged, the result is
    // "l:a" and "l:c".
    auto walk = [&](const QStringList& mine, const QStringList& theirs, auto differs, const QString& prefix) {
        QSet<QString> seen;
        for (const QStringList* order : {&mine, &theirs}) {
            countMdWork(1);
            for (const QString& label : *order) {
                countMdWork(1);
                if (seen.contains(label))
                    continue;
                seen.insert(label);
                if (differs(label))
                    out << prefix + label;
            }
        }
    };
    walk(_data->linkOrder, previous._data->linkOrder, [&](const QString& l) {
        const auto a = _data->links.constFind(l), b = previous._data->links.constFind(l);
        const bool hasA = a != _data->links.constEnd(), hasB = b != previous._data->links.constEnd();
        return hasA != hasB || (hasA && !(a.value() == b.value()));
    }, QStringLiteral("l:"));
    // Only numbers are compared, not the notes' text. A new note y ahead of x moves x from 1 to 2,
    // so both "f:y" and "f:x" are reported.
    walk(_data->footnoteOrder, previous._data->footnoteOrder, [&](const QString& l) {
        return _data->footnotes.value(l, 0) != previous._data->footnotes.value(l, 0);
    }, QStringLiteral("f:"));
    return out;
}

bool MarkdownDefinitions::operator==(const MarkdownDefinitions& other) const
{
    return _data == other._data || (_data->links == other._data->links && _data->footnotes == other._data->footnotes);
}

// Labels match after trimming, collapsing whitespace runs to one space and lowercasing: " Foo\t
// Bar " becomes "foo bar". The first pattern finds out whether anything needs collapsing, so the
// replacement runs only then. Storing and looking up must both go through here.
QString MarkdownDefinitions::normalizeLabel(const QString& label)
{
    static const support::Regex toCollapse(QStringLiteral("\\s\\s|[^\\S ]"));
    static const support::Regex run(QStringLiteral("\\s+"));
    const QStringView trimmed = mdTrim(label);
    QString t = trimmed.size() == label.size() ? label : trimmed.toString();
    if (!isPlainAsciiLabel(t) && toCollapse.test(t))
        t = run.replaceAll(t, QStringLiteral(" "));
    return t.toLower();
}

// A definition is a single line such as "[a]: /u", optionally with a title. Labels starting with
// "^" are left to footnotes. The target is parsed strictly, so stray text behind it refuses the
// line, as does an empty address.
std::optional<LinkDefinitionMatch> MarkdownDefinitions::linkDefinitionAt(QStringView line)
{
    if (!startsAfterIndent(line))
        return std::nullopt;
    const QStringView t = mdTrim(line);
    if (t.size() < 4 || t[0] != u'[')
        return std::nullopt;
    const qsizetype close = labelEnd(t, 0);
    if (close < 0 || close + 1 >= t.size() || t[close + 1] != u':')
        return std::nullopt;
    const QStringView label = t.mid(1, close - 1);
    if (isBlank(label) || label.startsWith(u'^') || label.size() > 999)
        return std::nullopt;
    const auto target = parseLinkTarget(t.mid(close + 2), true);
    if (!target || target->url.isEmpty())
        return std::nullopt;
    return LinkDefinitionMatch{{target->url, target->title}, label.toString()};
}

std::optional<FootnoteDefinitionMatch> MarkdownDefinitions::footnoteDefinitionAt(const MdLineViews& lines, qsizetype i,
                                                                                  const FormulaCloses* closes)
{
    const QStringView line = lines[i];
    if (!startsAfterIndent(line))
        return std::nullopt;
    const QStringView t = mdTrimLeft(line);
    if (!startsWithText(t, u"[^"))
        return std::nullopt;
    const qsizetype close = t.indexOf(u']');
    // The first "]" closes the label, escaped or not. In "[^]:" it is at 2, so requiring 3 refuses
    // an empty label.
    if (close < 3 || close + 1 >= t.size() || t[close + 1] != u':')
        return std::nullopt;
    const QStringView label = t.mid(2, close - 2);
    for (QChar c : label) {
        countMdWork(1);
        if (c == u'[' || isPatternWhitespace(c))
            return std::nullopt;
    }
    QStringView first = t.mid(close + 2);
    if (first.startsWith(u' ') || first.startsWith(u'\t'))
        first = first.mid(1);
    MdLineViews content{first};
    const FormulaCloses own(lines);
    // `closes` must have been built for these same `lines`, since it is asked by line number
    // below.
    const FormulaCloses& formulas = closes ? *closes : own;
    qsizetype j = i + 1;
    while (j < lines.size()) {
        countMdWork(1);
        const QStringView l = lines[j];
        if (!isBlank(l)) {
            // A line indented by 4 or more belongs to the note. One with less still continues it,
            // unless it looks like a definition or starts a block that interrupts a paragraph.
            if (indentWidth(l) < 4 && (startsDefinition(l) || interruptsParagraph(mdTrimLeft(l), j, formulas)))
                break;
            content << stripIndent(l, 4);
            ++j;
            continue;
        }
        qsizetype m = j;
        while (m < lines.size() && isBlank(lines[m]))
            ++m;
        // Blank lines join the note only if a line indented by at least 4 follows them. Otherwise
        // `j` stays at the first blank line, which becomes the line to go on from.
        if (m == lines.size() || indentWidth(lines[m]) < 4)
            break;
        for (; j < m; ++j)
            content << QStringView();
    }
    while (!content.isEmpty() && isBlank(content.back()))
        content.removeLast();
    return FootnoteDefinitionMatch{label.toString(), content, j};
}

// Tests only for the "[label]:" shape, not for a valid target, so a following "[^b]:" also ends
// the note before it.
bool MarkdownDefinitions::startsDefinition(QStringView line)
{
    if (!startsAfterIndent(line))
        return false;
    const QStringView t = mdTrimLeft(line);
    if (!t.startsWith(u'['))
        return false;
    const qsizetype close = labelEnd(t, 0);
    return close >= 0 && close + 1 < t.size() && t[close + 1] == u':';
}

bool MarkdownDefinitions::interruptsParagraph(QStringView t, qsizetype i, const FormulaCloses& closes)
{
    return fenceOpen(t) || closes.opensAt(t, i) || isHeading(t) || isHr(t) || t.startsWith(u'>')
        || unorderedMarker(t) || orderedMarker(t);
}

CommentEnd MarkdownDefinitions::htmlCommentEnd(const MdLineViews& lines, qsizetype i)
{
    const qsizetype open = findText(lines[i], u"<!--");
    // The search starts behind the opener, so the dashes of "<!-->" cannot serve as its close.
    // Later lines are searched from 0.
    qsizetype from = open < 0 ? 0 : open + 4;
    for (qsizetype j = i; j < lines.size(); ++j) {
        countMdWork(1);
        const qsizetype hit = findText(lines[j], u"-->", from);
        if (hit >= 0)
            return CommentEnd{j + 1, lines[j].mid(hit + 3)};
        from = 0;
    }
    // An unclosed comment reaches to the end of the lines, with an empty rest.
    return CommentEnd{lines.size(), QStringView()};
}

// Splits "/u "T"" into the address "/u" and the title "T"; an address in angle brackets may
// contain spaces. What does not fit is refused when `strict`; otherwise the whole trimmed text
// becomes the address, so "a b" gives "a b" without a title.
std::optional<LinkTarget> MarkdownDefinitions::parseLinkTarget(QStringView text, bool strict)
{
    const QStringView t = mdTrim(text);
    QStringView url;
    QStringView rest;
    if (t.startsWith(u'<')) {
        const qsizetype gt = t.indexOf(u'>');
        if (gt < 0 || t.mid(1, gt - 1).contains(u'<')) {
            if (strict)
                return std::nullopt;
            return LinkTarget{decode(t.toString()), std::nullopt};
        }
        url = t.mid(1, gt - 1);
        rest = t.mid(gt + 1);
    } else {
        qsizetype ws = 0;
        while (ws < t.size() && !isUnicodeWhitespace(t[ws].unicode()))
            ++ws;
        url = t.left(ws);
        rest = t.mid(ws);
    }
    if (isBlank(rest))
        return LinkTarget{decode(url.toString()), std::nullopt};
    // A title must be set off by whitespace: in "<a>"t"" it touches the bracket and is not taken
    // as one.
    if (isUnicodeWhitespace(rest[0].unicode())) {
        if (const auto found = title(mdTrim(rest)))
            return LinkTarget{decode(url.toString()), decode(*found)};
    }
    if (strict)
        return std::nullopt;
    return LinkTarget{decode(t.toString()), std::nullopt};
}

QString MarkdownDefinitions::unescapeBackslashes(const QString& text)
{
    if (!text.contains(u'\\'))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        countMdWork(1);
        // A backslash goes only before ASCII punctuation, so "\a" keeps it. The escaped character
        // is skipped, so the second of two backslashes cannot escape what follows.
        if (text[i] == u'\\' && i + 1 < text.size() && isAsciiPunctuation(text[i + 1].unicode())) {
            out += text[i + 1];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace rill
