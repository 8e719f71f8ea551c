// The chemistry-formula converter of \ce: text to chunks, chunks to words at the blanks,
// and each word rewritten as a fixed symbol or by the formula machine.
//
// Chunks are views of the text and words, groups and arrow labels spans of chunks, so a
// nested piece is converted where it lies, never copied and chunked again; only a brace
// group's contents are chunked at its own level. Each bracket is paired with its closer as
// the text is chunked, so no level searches the levels inside it. The work, a unit a chunk,
// counts on the parse's work meter, and what is written goes back as tokens the expander
// counts against its budget.
#include "orin_latex/src/macros/extensions/mhchem/mhchem.h"

#include "orin_latex/src/diagnostics/work_meter.h"

#include "support/ascii.h"
#include "support/es_text.h"
#include "support/regex.h"
#include "support/stack_guard.h"

#include <QtCore/QHash>

#include <span>
#include <tuple>
#include <vector>

namespace orin {
namespace {

// Nested groups, labels and braces convert this deep, and while the stack has room; deeper
// text is written unconverted.
constexpr int kMaxDepth = 128;

// Depth 128 is still converted and 129 is not. The stack test can stop earlier, since the room
// left depends on how deep the caller already was.
bool tooDeep(int depth) { return depth > kMaxDepth || support::stackLow(); }

// The kind decides what a chunk's text holds. Math and brace chunks hold the content without
// delimiters, a command holds its backslash, name and directly following brace groups, and a run
// of blanks is stored as one space.
enum class Kind { character, space, math, brace, command };

struct Chunk {
    Kind kind;
    QStringView text;  // a view of the converted text
    // For a "(" or "[": how many chunks on its matching ")" or "]" stands (0: none).
    qsizetype close = 0;
    // Both tests ask for the character kind first, so a bracket that is the content of a brace or
    // math chunk does not count as a bracket of the formula.
    bool isChar(QStringView c) const { return kind == Kind::character && text == c; }
    bool isChar(char16_t c) const { return kind == Kind::character && text.size() == 1 && text[0] == c; }
};
using Chunks = std::vector<Chunk>;
using ChunkSpan = std::span<const Chunk>;

// The longest member of the state set (s, l, g, aq, sln, cr, am, lc).
constexpr qsizetype kLongestState = 3;

QString convert(QStringView text, int depth);
QString convertChunks(ChunkSpan chunks, int depth);

// The end of the balanced group that starts at the "{" at `start` (the text's end without one).
qsizetype groupEnd(QStringView text, qsizetype start)
{
    int depth = 0;
    for (qsizetype i = start; i < text.size(); ++i) {
        const QChar c = text[i];
        // An escaped character is stepped over, so "\}" closes nothing: in "{a\}b}" the group ends
        // after the last brace.
        if (c == u'\\' && i + 1 < text.size()) {
            ++i;
        } else if (c == u'{') {
            ++depth;
        } else if (c == u'}') {
            if (depth == 1)
                return i + 1;
            --depth;
        }
    }
    return text.size();
}

bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n'; }

// Pairs each "(" and "[" with the closer that balances it, once for all the spans that are
// read of the chunks later: a bracket's group is found at once, however deep it nests.
void matchBrackets(Chunks& chunks)
{
    // Round and square brackets have separate stacks and do not constrain each other: in "(a[b)c]"
    // both pairs are matched although they cross.
    std::vector<size_t> round, square;
    for (size_t i = 0; i < chunks.size(); ++i) {
        for (const auto& [opener, closer, open] :
             {std::tuple{u'(', u')', &round}, std::tuple{u'[', u']', &square}}) {
            if (chunks[i].isChar(opener)) {
                open->push_back(i);
            } else if (chunks[i].isChar(closer) && !open->empty()) {
                // The distance is stored, not the position, so it stays valid in any subspan. In
                // "(OH)2" the opener at 0 gets 3. An opener that is not closed keeps 0, and a
                // closer with nothing open is ignored.
                chunks[open->back()].close = qsizetype(i - open->back());
                open->pop_back();
            }
        }
    }
}

// Splits one nesting level from left to right. Each branch moves i forward by at least one, and a
// brace group's content stays a single chunk until it is converted itself.
Chunks chunksOf(QStringView text)
{
    Chunks chunks;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == u'$') {
            // Math runs to the next dollar sign, or to the end of the text when there is none.
            const qsizetype close = text.indexOf(u'$', i + 1);
            chunks.push_back({Kind::math, close < 0 ? text.mid(i + 1) : text.mid(i + 1, close - i - 1)});
            i = close < 0 ? n : close + 1;
        } else if (c == u'{') {
            const qsizetype end = groupEnd(text, i);
            // Tells a closed group from one that ran to the end of the text: "{ab}" gives ab, and
            // the unclosed "{ab" gives ab as well instead of losing its last letter.
            const qsizetype contentEnd = end - i >= 2 && text[end - 1] == u'}' ? end - 1 : end;
            chunks.push_back({Kind::brace, text.mid(i + 1, contentEnd - i - 1)});
            i = end;
        } else if (c == u'\\') {
            qsizetype j = i + 1;
            while (j < n && support::isAsciiLetter(text[j]))
                ++j;
            // A backslash before a non-letter takes just that one character, as in "\%" or "\,".
            if (j == i + 1 && j < n)
                ++j;
            // Brace groups that follow without a gap belong to the command, so "\frac{a}{b}" is
            // one chunk and its arguments are not taken for groups of the formula.
            while (j < n && text[j] == u'{')
                j = groupEnd(text, j);
            chunks.push_back({Kind::command, text.mid(i, j - i)});
            i = j;
        } else if (isBlank(c)) {
            while (i < n && isBlank(text[i]))
                ++i;
            chunks.push_back({Kind::space, u" "});
        } else {
            // A surrogate pair stays together as one chunk, so a character outside the basic plane
            // is not cut in half when it is written.
            const qsizetype length = c.isHighSurrogate() && i + 1 < n ? 2 : 1;
            chunks.push_back({Kind::character, text.mid(i, length)});
            i += length;
        }
    }
    matchBrackets(chunks);
    WorkMeter::add(int64_t(chunks.size()));
    return chunks;
}

// The words of chunks: the runs between blanks outside brackets.
std::vector<ChunkSpan> wordsOf(ChunkSpan chunks)
{
    // Square brackets alone shield their blanks, which keeps an arrow and its label "->[a b]" in
    // one word; a blank between round brackets still ends the word. Runs of blanks produce no
    // empty words.
    std::vector<ChunkSpan> words;
    size_t from = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        const Chunk& c = chunks[i];
        if (c.isChar(u'[')) {
            // Blanks inside brackets split nothing; a bracket open to the end keeps the rest.
            if (c.close == 0 || i + size_t(c.close) >= chunks.size())
                break;
            // Lands on the closer; the loop's own increment then steps past it.
            i += size_t(c.close);
        } else if (c.kind == Kind::space) {
            if (i > from)
                words.push_back(chunks.subspan(from, i - from));
            from = i + 1;
        }
    }
    if (chunks.size() > from)
        words.push_back(chunks.subspan(from));
    return words;
}

// The source text of chunks, as a label or an unconverted group is written.
QString sourceOf(ChunkSpan chunks)
{
    // Puts back the delimiters that chunking removed. The result can differ from the input: a run
    // of blanks comes back as one space, and an unclosed group or formula gains its closer.
    QString s;
    for (const Chunk& c : chunks) {
        const bool math = c.kind == Kind::math, brace = c.kind == Kind::brace;
        if (math || brace)
            s += math ? u'$' : u'{';
        s += c.text;
        if (math || brace)
            s += math ? u'$' : u'}';
    }
    return s;
}

// The match is exact and case-sensitive. A longer state added here also needs a larger
// kLongestState, because the callers stop looking at that length.
bool inStateSet(QStringView s)
{
    for (const char16_t* state : {u"s", u"l", u"g", u"aq", u"sln", u"cr", u"am", u"lc"}) {
        if (s == QStringView(state))
            return true;
    }
    return false;
}

// The first match wins, so a longer arrow must stand before one it begins with: with "<-" ahead of
// "<->", the latter would be read as a left arrow followed by a stray ">".
const std::pair<const char16_t*, const char16_t*> kArrows[] = {
    {u"<=>>", u"\\xrightequilibrium"}, {u"<<=>", u"\\xleftequilibrium"}, {u"<-->", u"\\xrightleftarrows"},
    {u"<=>", u"\\xrightleftharpoons"}, {u"<->", u"\\xleftrightarrow"},  {u"->", u"\\xrightarrow"},
    {u"<-", u"\\xleftarrow"},
};

// Maps the argument of \bond to TeX. The digits 1, 2 and 3 are other spellings of "-", "=" and
// "#". The values are braced so that TeX treats them as ordinary symbols, without the spacing of
// an operator or relation.
const QHash<QString, QString>& bonds()
{
    static const QHash<QString, QString> table = [] {
        const QString tilde = QStringLiteral(
            "{\\vphantom{-}\\raisebox{0.13em}{$\\mkern2mu\\tiny\\text{-}\\mkern1mu\\text{-}\\mkern1mu\\text{-}\\mkern2mu$}}");
        const QString tildeDouble = QStringLiteral("{\\mathrlap{\\raisebox{.4ex}{$") + tilde +
                                    QStringLiteral("$}}\\mathrlap{-}\\raisebox{-.4ex}{$-$}}");
        return QHash<QString, QString>{
            {QStringLiteral("-"), QStringLiteral("{-}")},
            {QStringLiteral("1"), QStringLiteral("{-}")},
            {QStringLiteral("="), QStringLiteral("{=}")},
            {QStringLiteral("2"), QStringLiteral("{=}")},
            {QStringLiteral("#"), QStringLiteral("{\\equiv}")},
            {QStringLiteral("3"), QStringLiteral("{\\equiv}")},
            {QStringLiteral("~"), tilde},
            {QStringLiteral("~-"), QStringLiteral("{\\mathrlap{\\raisebox{.2ex}{$") + tilde +
                                       QStringLiteral("$}}\\raisebox{-.2ex}{$-$}}")},
            {QStringLiteral("~--"), tildeDouble},
            {QStringLiteral("~="), tildeDouble},
            {QStringLiteral("-~-"), QStringLiteral("{\\mathrlap{\\raisebox{.4ex}{$-$}}\\mathrlap{") + tilde +
                                        QStringLiteral("}\\raisebox{-.4ex}{$-$}}")},
            {QStringLiteral("..."), QStringLiteral("{{\\cdot}{\\cdot}{\\cdot}}")},
            {QStringLiteral("...."), QStringLiteral("{{\\cdot}{\\cdot}{\\cdot}{\\cdot}}")},
            {QStringLiteral("->"), QStringLiteral("{\\rightarrow}")},
            {QStringLiteral("<-"), QStringLiteral("{\\leftarrow}")},
        };
    }();
    return table;
}

// These tests accept ASCII characters of a single code unit, so a surrogate pair or an accented
// letter fails all three.
bool isDigitText(QStringView s) { return s.size() == 1 && s[0] >= u'0' && s[0] <= u'9'; }
bool isLowerText(QStringView s) { return s.size() == 1 && s[0] >= u'a' && s[0] <= u'z'; }
bool isUpperText(QStringView s) { return s.size() == 1 && s[0] >= u'A' && s[0] <= u'Z'; }

// The converter state for one word, group or label.
class Formula {
public:
    // The span is not copied: the chunks and the text they view must outlive the converter.
    Formula(ChunkSpan chunks, int depth) : _chunks(chunks), _depth(depth) {}

    // A converter is good for one run, since the index and the output are not reset. Letters are
    // held back until something else is written, hence the last flush: "H2O" gives \mathrm{H}_{2}
    // from the steps and \mathrm{O} from that flush.
    QString convert()
    {
        coefficient();
        while (_index < count())
            step();
        flush();
        return _out;
    }

private:
    qsizetype count() const { return qsizetype(_chunks.size()); }
    const Chunk* at(qsizetype i) const { return i < count() ? &_chunks[i] : nullptr; }
    // False past the end as well, so the loops that collect runs need no bounds check of their
    // own.
    bool charAt(qsizetype i, bool (*test)(QStringView)) const
    {
        const Chunk* c = at(i);
        return c && c->kind == Kind::character && test(c->text);
    }

    // Collects neighbouring elements in one \mathrm, so "NaCl" is written as \mathrm{NaCl}. With
    // no letters pending it leaves _superscriptLast alone, which the digit and script branches
    // rely on when they read the flag after flushing.
    void flush()
    {
        if (_letters.isEmpty())
            return;
        _out += QStringLiteral("\\mathrm{") + _letters + u'}';
        _letters.clear();
        _superscriptLast = false;
    }
    // The base argument says whether a following digit, charge or prime may attach to this text:
    // true for groups, math and commands, false for bonds, operators and plain numbers.
    void emit(const QString& text, bool base = true)
    {
        flush();
        _out += text;
        _base = base;
        _superscriptLast = false;
    }
    void charge(QStringView sign)
    {
        // With nothing to attach to, the sign is written on the line; otherwise it is raised, so
        // "Na+" gives \mathrm{Na}^{+}.
        if (!_base) {
            emit(sign.toString(), false);
            return;
        }
        flush();
        _out += QStringLiteral("^{") + sign.toString() + u'}';
        _superscriptLast = true;
        _onEmptyBase = false;
    }

    // The leading characters as far as a coefficient pattern can look: a "(" first, then
    // characters of [0-9a-z+-.,/], then one more.
    QString plainPrefix() const
    {
        QString s;
        for (const Chunk& c : _chunks) {
            if (c.kind != Kind::character)
                break;
            // The character is added before it is tested, so the one that ends the run is
            // included; parenthesisedAmount needs that to see the closing ")".
            s += c.text;
            const QChar ch = c.text[0];
            const bool inClass = c.text.size() == 1 && ((ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'z') ||
                                                        QStringView(u"+-.,/").contains(ch));
            if (!inClass && !(s.size() == 1 && ch == u'('))
                break;
        }
        return s;
    }

    // The first form that fits wins. Each one writes its output and moves _index on success, and
    // leaves both untouched on failure, so the next can try from the start.
    void coefficient()
    {
        if (!parenthesisedAmount() && !letterFraction() && !number())
            return;
        // The thin space separates the amount from what it counts, "2H2O" giving
        // 2\,\mathrm{H}_{2}\mathrm{O}; a number that stands alone gets none.
        if (_index < count())
            _out += QStringLiteral("\\,");
    }

    bool parenthesisedAmount()
    {
        static const support::Regex pattern(QStringLiteral("^\\(([0-9a-z+\\-.,/]+)\\)"));
        static const support::Regex digit(QStringLiteral("[0-9]"));
        const support::RegexMatch m = pattern.match(plainPrefix());
        if (!m.hasMatch())
            return false;
        const QString content = m.captured(1);
        // A state such as "(aq)" and a bracket without a digit are left to group(). "(2n)" passes
        // and becomes (2\mathrm{n}).
        if (inStateSet(content) || !digit.test(content))
            return false;
        QString written;
        for (const QChar c : content) {
            if (c == u'-')
                written += QStringLiteral("\\text{-}");
            else if (c >= u'a' && c <= u'z')
                written += QStringLiteral("\\mathrm{") + c + u'}';
            else
                written += c;
        }
        emit(u'(' + written + u')', false);
        // The match length serves as a chunk count. That holds because the pattern accepts
        // single-unit characters alone, each of which is one chunk.
        _index = m.length(0);
        return true;
    }

    bool letterFraction()
    {
        static const support::Regex pattern(QStringLiteral("^([0-9]+|[a-z])/([0-9]+|[a-z])(?![a-z0-9])"));
        static const support::Regex lower(QStringLiteral("[a-z]"));
        const support::RegexMatch m = pattern.match(plainPrefix());
        // A fraction without a letter is left to number(). "n/2" becomes \frac{\mathrm{n}}{2},
        // while "1/ab" does not match because another letter follows the denominator.
        if (!m.hasMatch() || !lower.test(m.captured(0)))
            return false;
        auto part = [](const QString& p) {
            return lower.test(p) ? QStringLiteral("\\mathrm{") + p + u'}' : p;
        };
        emit(QStringLiteral("\\frac{") + part(m.captured(1)) + QStringLiteral("}{") + part(m.captured(2)) + u'}', false);
        _index = m.length(0);
        return true;
    }

    bool number()
    {
        QString taken;
        qsizetype i = 0;
        for (;; ++i) {
            const Chunk* c = at(i);
            if (!c || c->kind != Kind::character)
                break;
            // A dot or slash counts as part of the number when a digit follows, so "0.5" is taken
            // whole while "2.H" stops after the 2 and leaves the dot for character(). A slash also
            // needs something before it.
            const bool digitNext = charAt(i + 1, isDigitText);
            if (isDigitText(c->text) || (c->text == u"." && digitNext) ||
                (!taken.isEmpty() && c->text == u"/" && digitNext))
                taken += c->text;
            else
                break;
        }
        if (taken.isEmpty())
            return false;
        // Splits at the first slash, so "1/2" gives \frac{1}{2}; a number without one is written
        // as it stands.
        const qsizetype slash = taken.indexOf(u'/');
        emit(slash < 0 ? taken
                       : QStringLiteral("\\frac{") + taken.left(slash) + QStringLiteral("}{") + taken.mid(slash + 1) + u'}',
             false);
        _index = i;
        return true;
    }

    // Each branch must move _index forward, or the loop in convert() would not end.
    void step()
    {
        const Chunk& c = _chunks[_index];
        switch (c.kind) {
        // Blanks reach this point from inside square brackets, where wordsOf does not split, and
        // leave nothing in the output.
        case Kind::space:
            ++_index;
            return;
        // The dollar signs are dropped because the output is itself in math mode.
        case Kind::math:
            ++_index;
            emit(c.text.toString());
            return;
        case Kind::brace:
            ++_index;
            // An empty group is kept as an empty base for scripts. Content with a space is taken
            // as prose and set as \text, not converted; anything else is converted one level
            // deeper.
            if (c.text.isEmpty())
                emit(QStringLiteral("{}"));
            else if (c.text.contains(u' '))
                emit(QStringLiteral("\\text{") + c.text.toString() + u'}');
            else
                emit(u'{' + orin::convert(c.text, _depth + 1) + u'}');
            return;
        case Kind::command:
            ++_index;
            command(c.text);
            return;
        case Kind::character:
            character(c.text);
            return;
        }
    }

    void command(QStringView text)
    {
        static const support::Regex bond(QStringLiteral("^\\\\bond\\{(.*)\\}$"));
        const support::RegexMatch m =
            text.startsWith(u"\\bond{") ? bond.match(text.toString()) : support::RegexMatch();
        if (m.hasMatch() || text == u"\\bond") {
            // A bare \bond and an unknown key both fall back to the single bond. The result is no
            // base, so a digit after a bond is written on the line.
            const QString key = m.hasMatch() ? support::esTrim(m.captured(1)) : QStringLiteral("-");
            emit(bonds().value(key, bonds().value(QStringLiteral("-"))), false);
            return;
        }
        emit(fraction(text));
    }

    // \frac{a}{b} with both parts converted; any other command unchanged.
    QString fraction(QStringView text) const
    {
        if (!text.startsWith(u"\\frac{"))
            return text.toString();
        const QList<QStringView> groups = braceGroupViews(text.mid(5));
        // Converts the two parts when there are exactly two groups; with any other count the
        // command is written as it came.
        if (groups.size() != 2)
            return text.toString();
        return QStringLiteral("\\frac{") + orin::convert(groups[0], _depth + 1) + QStringLiteral("}{") +
               orin::convert(groups[1], _depth + 1) + u'}';
    }

    void character(QStringView ch)
    {
        // Arrows are tried first because they begin with "<" or "-", and "->" would otherwise be
        // taken for a minus.
        if (const std::pair<const char16_t*, const char16_t*>* arrow = arrowAt(_index)) {
            arrowStep(*arrow);
            return;
        }
        if (isUpperText(ch) || isLowerText(ch)) {
            _letters += ch;
            ++_index;
            if (isUpperText(ch)) {
                // A capital takes its lower-case letters along, so "Cl" is read in one step.
                for (; charAt(_index, isLowerText); ++_index)
                    _letters += _chunks[_index].text;
            }
            _base = true;
            return;
        }
        if (isDigitText(ch)) {
            QString digits;
            for (; charAt(_index, isDigitText); ++_index)
                digits += _chunks[_index].text;
            // Digits after an operator, bond or other non-base are an amount: in "CuSO4.5H2O" the
            // 4 becomes a subscript, but the 5 after the dot stays on the line.
            if (!_base) {
                emit(digits, false);
                return;
            }
            // Flushing comes before the flag is read, because pending letters written after a
            // superscript clear it. For "Na+2" the flag is still set and the digits get an empty
            // base, \mathrm{Na}^{+}{}_{2}, which puts them after the charge instead of beneath it.
            flush();
            _out += (_superscriptLast ? QStringLiteral("{}_{") : QStringLiteral("_{")) + digits + u'}';
            _superscriptLast = false;
            return;
        }
        if (ch == u"(" || ch == u"[") {
            group(ch);
            return;
        }
        if (ch == u"^" || ch == u"_") {
            script(ch);
            return;
        }
        // The sign is passed before it is handled, so minus() finds its right neighbour at _index
        // and the prime loop starts at the next character.
        ++_index;
        if (ch == u"+") {
            charge(ch);
        } else if (ch == u"-") {
            minus();
        } else if (ch == u"=") {
            emit(QStringLiteral("{=}"), false);
        } else if (ch == u"#") {
            emit(QStringLiteral("{\\equiv}"), false);
        } else if (ch == u"~") {
            emit(QStringLiteral("{\\sim}"), false);
        } else if (ch == u"*" || ch == u"\u00B7" || ch == u".") {
            emit(QStringLiteral("\\cdot "), false);
        } else if (ch == u"'" && _base) {
            QStringList primes{QStringLiteral("\\prime")};
            // A run of primes is gathered into one superscript, "A''" giving ^{\prime \prime},
            // because TeX rejects two superscripts on the same base.
            for (; at(_index) && at(_index)->isChar(u"'"); ++_index)
                primes << QStringLiteral("\\prime");
            flush();
            _out += QStringLiteral("^{") + primes.join(u' ') + u'}';
            _superscriptLast = true;
            _onEmptyBase = false;
        } else {
            // A bare percent sign would start a TeX comment and swallow the rest, so it is
            // escaped.
            emit(ch == u"%" ? QStringLiteral("\\%") : ch.toString(), false);
        }
    }

    // The minus at _index - 1: a bond between an element and what binds to it, else a charge.
    void minus()
    {
        const Chunk* next = at(_index);
        bool bond = false;
        // In "CH3-CH3" a capital follows, so the minus is a bond; in "Cl-" nothing follows and it
        // is a charge. "Cl-(aq)" is a charge too, because the bracket holds a state and not a
        // bound group.
        if (_base && next) {
            bond = next->kind == Kind::command || next->kind == Kind::math || next->isChar(u"[") ||
                   (next->kind == Kind::character && isUpperText(next->text)) ||
                   (next->isChar(u"(") && !stateAhead(_index));
        }
        if (bond)
            emit(QStringLiteral("{-}"), false);
        else
            charge(QStringLiteral("-"));
    }

    // The chunks after the "(" at `open` are characters up to a ")" and spell a state (it
    // looks no further than the longest state).
    bool stateAhead(qsizetype open) const
    {
        QString text;
        for (qsizetype i = open + 1; const Chunk* c = at(i); ++i) {
            // Gives up after a few characters, so a long bracket after a minus is not scanned to
            // its end.
            if (c->kind != Kind::character || text.size() > kLongestState)
                return false;
            if (c->text == u")")
                return inStateSet(text);
            text += c->text;
        }
        return false;
    }

    // Returns the table entry whose characters stand one per chunk from i on, or null. A prefix
    // cut off by the end of the span does not match.
    const std::pair<const char16_t*, const char16_t*>* arrowAt(qsizetype i) const
    {
        for (const auto& arrow : kArrows) {
            const QStringView key(arrow.first);
            bool matches = true;
            for (qsizetype k = 0; k < key.size() && matches; ++k) {
                const Chunk* c = at(i + k);
                matches = c && c->kind == Kind::character && c->text == key.mid(k, 1);
            }
            if (matches)
                return &arrow;
        }
        return nullptr;
    }

    // The chunks from the opener at _index to its matching closer; _index moves past it.
    // Without a closer in this span the group runs to the span's end.
    ChunkSpan bracketed(bool& closed)
    {
        const qsizetype from = _index + 1, close = _index + _chunks[_index].close;
        // A stored distance of 0 means no closer, and a closer beyond this span counts as missing
        // too, since a blank may have ended the word inside the bracket.
        closed = close > _index && close < count();
        _index = closed ? close + 1 : count();
        return _chunks.subspan(size_t(std::min(from, count())), size_t((closed ? close : count()) - std::min(from, count())));
    }

    void group(QStringView opener)
    {
        const bool round = opener == u"(";
        bool closed = false;
        const ChunkSpan inner = bracketed(closed);
        // The length is checked first, so the source text is built for short groups alone. "(aq)"
        // becomes (\mathrm{aq}) and is no base, unlike an ordinary group.
        const bool allChars = qsizetype(inner.size()) <= kLongestState &&
            std::all_of(inner.begin(), inner.end(), [](const Chunk& c) { return c.kind == Kind::character; });
        if (round && allChars && inStateSet(sourceOf(inner))) {
            emit(QStringLiteral("(\\mathrm{") + sourceOf(inner) + QStringLiteral("})"), false);
            return;
        }
        // The inner span is converted by a fresh converter on the same chunks, so a group may
        // begin with its own coefficient. "(OH)2" gives (\mathrm{OH})_{2}.
        const QString content = tooDeep(_depth + 1) ? sourceOf(inner) : Formula(inner, _depth + 1).convert();
        // A group that ran to the end of the span gets no closer. The space after \rbrack ends the
        // command name, so a following letter cannot join it.
        const QString close = !closed ? QString() : round ? QStringLiteral(")") : QStringLiteral("\\rbrack ");
        emit((round ? QStringLiteral("(") : QStringLiteral("\\lbrack ")) + content + close);
    }

    void arrowStep(const std::pair<const char16_t*, const char16_t*>& arrow)
    {
        _index += QStringView(arrow.first).size();
        QStringList labels;
        // At most two labels are read; a third bracket is converted as an ordinary group.
        while (labels.size() < 2 && at(_index) && at(_index)->isChar(u"[")) {
            bool closed = false;
            labels << convertChunks(bracketed(closed), _depth + 1);
        }
        QString out = QString::fromUtf16(arrow.second);
        // The first label goes above the arrow and the second below, as TeX's optional argument:
        // "->[a][b]" gives \xrightarrow[\mathrm{b}]{\mathrm{a}}. Without labels the braces stay
        // and are empty.
        if (labels.size() == 2)
            out += u'[' + labels[1] + u']';
        emit(out + u'{' + labels.value(0) + u'}', false);
    }

    QString scriptArgument(QStringView sign)
    {
        const Chunk* c = at(_index);
        if (!c)
            return {};
        // A braced, math or command argument is taken whole and returned without conversion to
        // formula text.
        if (c->kind == Kind::brace || c->kind == Kind::math || c->kind == Kind::command) {
            ++_index;
            return c->text.toString();
        }
        QString s;
        auto takeRun = [&](bool (*test)(QStringView)) {
            for (; charAt(_index, test); ++_index)
                s += _chunks[_index].text;
        };
        // A minus belongs to a subscript when a digit follows, as in "_-1"; the Unicode minus sign
        // is written as a plain hyphen.
        if (sign == u"_" && (c->isChar(u"-") || c->isChar(u"\u2212")) && charAt(_index + 1, isDigitText)) {
            s += QStringLiteral("-");
            ++_index;
        }
        // The order of the runs spells out a charge: dots, then digits, then Roman numerals if
        // nothing was found yet, then signs. "Fe^3+" therefore yields "3+", and "Fe^III" yields
        // "III".
        if (sign == u"^")
            takeRun([](QStringView t) { return t == u"."; });
        if (!s.startsWith(u'.'))
            takeRun(isDigitText);
        if (s.isEmpty())
            takeRun([](QStringView t) { return t == u"I" || t == u"V" || t == u"X"; });
        if (sign == u"^")
            takeRun([](QStringView t) { return t == u"+" || t == u"-"; });
        // Any other single character is the argument, as the n of "_n", so a script takes
        // something whenever chunks are left.
        if (s.isEmpty() && at(_index))
            s = _chunks[_index++].text.toString();
        return s;
    }

    void script(QStringView sign)
    {
        ++_index;
        QString arg = scriptArgument(sign);
        static const support::Regex roman(QStringLiteral("^[IVX]+$"));
        static const support::Regex dots(QStringLiteral("^\\.+$"));
        static const support::Regex math(QStringLiteral("\\$([^$]*)\\$"));
        if (roman.test(arg)) {
            arg = QStringLiteral("\\mathrm{") + arg + u'}';
        } else if (sign == u"^" && arg == u"x") {
            arg = QStringLiteral("\\times");
        } else if (sign == u"^" && dots.test(arg)) {
            // One bullet for each dot, so "^.." becomes \bullet \bullet.
            arg = QStringList(arg.size(), QStringLiteral("\\bullet")).join(u' ');
        }
        // Apostrophes are left alone when the argument contains math, since TeX reads them as
        // primes there itself.
        if (!arg.contains(u'$'))
            arg.replace(u'\'', QStringLiteral("\\prime "));
        arg = math.replaceAll(arg, QStringLiteral("$1"));
        // Must come before the tests below: letters still pending are the base of this script, and
        // writing them clears _superscriptLast.
        flush();
        // A subscript after a charge gets an empty base, as digits there do (not one after
        // a leading superscript, as in ^{227}_{90}Th).
        const bool afterCharge = sign == u"_" && _superscriptLast && !_onEmptyBase;
        // "^{227}_{90}Th" gets one empty base for both scripts, {}^{227}_{90}\mathrm{Th}, so the
        // numbers stack. In "A^+_2" the superscript sits on a real base, and the subscript gets a
        // new one: \mathrm{A}^{+}{}_{2}.
        _onEmptyBase = !_base || afterCharge;
        if (_onEmptyBase)
            _out += QStringLiteral("{}");
        _out += sign;
        _out += u'{' + arg + u'}';
        _base = true;
        _superscriptLast = sign == u"^";
    }

    const ChunkSpan _chunks;
    const int _depth;
    QString _out;
    // Letters read but not yet in _out. They must be flushed before anything else is appended, or
    // the output order is wrong.
    QString _letters;
    qsizetype _index = 0;
    // Whether something stands to the left that can carry a script; false at the start of a span.
    bool _base = false;
    // Set while the output ends in a superscript, so that a subscript after it can be kept from
    // sliding under it.
    bool _superscriptLast = false;
    // The last script went on an empty base "{}".
    bool _onEmptyBase = false;
};

QString wordText(ChunkSpan word, int depth)
{
    // The longest fixed words, "(v)", "(^)" and "...", have three chunks, so longer words skip the
    // comparison.
    const bool plain = word.size() <= 3 &&
                       std::all_of(word.begin(), word.end(), [](const Chunk& c) { return c.kind == Kind::character; });
    if (plain) {
        const QString text = sourceOf(word);
        // These signs stand between blanks and go out bare, so TeX spaces them as operators; an
        // "=" inside a word becomes {=} instead.
        if (text == u"+" || text == u"-" || text == u"=" || text == u"&")
            return text;
        if (text == u"v" || text == u"(v)")
            return QStringLiteral("\\downarrow");
        if (text == u"^" || text == u"(^)")
            return QStringLiteral("\\uparrow");
        if (text == u"...")
            return QStringLiteral("\\ldots");
    }
    return Formula(word, depth).convert();
}

QString convertChunks(ChunkSpan chunks, int depth)
{
    // Arrow labels arrive here without passing through convert(), so the depth has to be tested
    // again.
    if (tooDeep(depth))
        return sourceOf(chunks);
    QString out;
    for (const ChunkSpan word : wordsOf(chunks)) {
        const QString w = wordText(word, depth);
        // A word can convert to nothing, as "$$" does; skipping it avoids a doubled blank.
        if (w.isEmpty())
            continue;
        if (!out.isEmpty())
            out += u' ';
        out += w;
    }
    return out;
}

QString convert(QStringView text, int depth)
{
    if (tooDeep(depth))
        return text.toString();
    // The spans used below point into this local vector, which works because the finished string
    // holds no views of it.
    const Chunks chunks = chunksOf(text);
    return convertChunks(chunks, depth);
}

}  // namespace

QString ceToTex(const QString& text) { return convert(text, 0); }

// Returns copies, for callers that keep the groups longer than the text.
QStringList braceGroups(const QString& text)
{
    QStringList groups;
    for (const QStringView group : braceGroupViews(text))
        groups << group.toString();
    return groups;
}

// Collects the contents of the outermost groups: "{a{b}}{c}" gives "a{b}" and "c". Text between
// groups, a stray "}" and an unclosed group add nothing. The views point into the caller's text,
// which must outlive them.
QList<QStringView> braceGroupViews(QStringView text)
{
    QList<QStringView> groups;
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // An escaped brace neither opens nor closes a group, the same rule as in groupEnd, so both
        // agree on where an argument ends.
        if (c == u'\\' && i + 1 < text.size()) {
            ++i;
        } else if (c == u'{') {
            if (depth++ == 0)
                start = i + 1;
        } else if (c == u'}' && depth > 0) {
            if (depth-- == 1)
                groups << text.mid(start, i - start);
        }
    }
    return groups;
}

}  // namespace orin
