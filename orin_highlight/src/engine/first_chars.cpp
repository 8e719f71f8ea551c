/*
 * Parses a pattern by recursive descent and computes the set of code units that can begin a match.
 * Each piece yields two sets: what it may consume first and, if it can match without consuming,
 * what may come next. Control passes from alternation to sequence, term and atom, and back to
 * alternation for a group, all advancing one shared cursor. An unsupported or malformed construct
 * is thrown out of the whole descent and turned into the set of everything.
 */
#include "orin_highlight/src/engine/first_chars.h"

#include "orin_highlight/src/engine/pattern_cursor.h"

#include <algorithm>
#include <bit>
#include <optional>

namespace orin::highlight {
namespace {

struct ReadError {};

// The ASCII bits of these class sets must be exact, because complementAscii derives \D, \S and \W
// from them: an extra bit here would be a missing one there.
FirstChars digits()
{
    FirstChars s;
    s.addRange('0', '9');
    return s;
}

FirstChars word(bool ignoreCase)
{
    FirstChars s = digits();
    s.addRange('A', 'Z');
    s.addRange('a', 'z');
    s.add('_');
    s.nonAscii = ignoreCase;
    return s;
}

FirstChars space()
{
    FirstChars s;
    for (int c : {9, 10, 11, 12, 13, 32})
        s.add(c);
    s.nonAscii = true;
    return s;
}

// What may follow a position where $ holds in multiline mode: LF, CR, U+2028 and U+2029 through
// nonAscii, or the end of the text.
FirstChars lineEnd()
{
    FirstChars s;
    s.add(10);
    s.add(13);
    s.nonAscii = true;
    s.atEnd = true;
    return s;
}

FirstChars copyOf(const FirstChars& s)
{
    FirstChars out;
    out.addAll(s);
    return out;
}

// `skip` limits the unit that follows when the piece consumes nothing: \b gives any unit, $ gives
// only line ends and the text's end.
struct Info {
    FirstChars first;
    std::optional<FirstChars> skip; // none: always consumes
};

// The cursor holds a reference to the pattern, so the string must outlive the reader.
class Reader : public PatternCursor<ReadError> {
public:
    Reader(const QString& pattern, bool ignoreCase) : PatternCursor(pattern), _ignoreCase(ignoreCase) {}
    Info alternation();

private:
    Info sequence();
    Info term();
    Info atom();
    Info escape();
    Info group();
    // The argument is evaluated first, so close(alternation()) reads the group's content and then
    // demands its parenthesis.
    Info close(Info body)
    {
        if (take() != u')')
            throw ReadError{};
        return body;
    }
    FirstChars characterClass();
    FirstChars literal(int c) const;
    std::optional<int> quantifierMin();

    bool _ignoreCase;
};

// One branch that can match without consuming makes the whole alternation able to: a|b? gives
// first {a, b} and skip any. The empty branch of (a|) does the same, because an empty sequence
// returns skip any.
Info Reader::alternation()
{
    std::vector<Info> branches{sequence()};
    while (!atEnd() && peek() == u'|') {
        ++_pos;
        branches.push_back(sequence());
    }
    Info out;
    bool anySkip = false;
    FirstChars skip;
    for (const Info& b : branches) {
        out.first.addAll(b.first);
        if (b.skip) {
            anySkip = true;
            skip.addAll(*b.skip);
        }
    }
    if (anySkip)
        out.skip = skip;
    return out;
}

Info Reader::sequence()
{
    Info out;
    // What the next unit must satisfy if everything so far consumed nothing. In $\n the $ narrows
    // it to line ends, so \n still adds 10. In ^\s*x the line-start mark passes from ^ through \s*
    // to x.
    std::optional<FirstChars> constraint = FirstChars::any();
    while (!atEnd() && peek() != u'|' && peek() != u')') {
        const Info t = term();
        // After a consuming term nothing later can come first, but the rest is still read to bring
        // the cursor to the | or ) and to meet unsupported syntax.
        if (!constraint)
            continue;
        out.first.addAll(t.first.intersect(*constraint));
        if (!t.skip)
            constraint.reset();
        else
            constraint = constraint->intersect(*t.skip);
    }
    out.skip = constraint;
    return out;
}

// The cursor moves only past a complete quantifier, so the brace in a{x is read next as a literal.
std::optional<int> Reader::quantifierMin()
{
    const char16_t c = peek();
    if (atEnd())
        return std::nullopt;
    if (c == u'*' || c == u'?') {
        ++_pos;
        return 0;
    }
    if (c == u'+') {
        ++_pos;
        return 1;
    }
    if (c != u'{')
        return std::nullopt;
    // \{(\d+)(,\d*)?\}
    qsizetype i = _pos + 1;
    long long min = 0;
    const qsizetype digitsFrom = i;
    while (i < _p.size() && _p[i].isDigit() && _p[i].unicode() < 128) {
        // The cap of 2^30 keeps a long digit string from overflowing; the caller only asks whether
        // the minimum is zero.
        min = std::min<long long>(min * 10 + (_p[i].unicode() - u'0'), 1 << 30);
        ++i;
    }
    if (i == digitsFrom)
        return std::nullopt;
    if (i < _p.size() && _p[i] == u',') {
        ++i;
        while (i < _p.size() && _p[i] >= u'0' && _p[i] <= u'9')
            ++i;
    }
    if (i >= _p.size() || _p[i] != u'}')
        return std::nullopt;
    _pos = i + 1;
    return int(min);
}

Info Reader::term()
{
    Info a = atom();
    const std::optional<int> min = quantifierMin();
    if (min && !atEnd() && peek() == u'?')
        ++_pos;
    if (!min || *min >= 1)
        return a;
    // Zero repetitions put no condition on what follows, so skip becomes any even if the atom had
    // a narrower one.
    return {a.first, FirstChars::any()};
}

Info Reader::atom()
{
    const char16_t c = take();
    switch (c) {
    case u'$':
        return {FirstChars::none(), lineEnd()};
    case u'^': {
        FirstChars s = FirstChars::any();
        s.lineStartOnly = true;
        return {FirstChars::none(), s};
    }
    case u'.': {
        FirstChars s;
        s.addRange(0, 127);
        // Clears LF and CR, which the dot does not match without dotAll. U+2028 and U+2029 do not
        // match either, but nonAscii must stay set for the other units above 127.
        s.ascii[0] &= ~((1u << 10) | (1u << 13));
        s.nonAscii = true;
        return {s, std::nullopt};
    }
    case u'[':
        --_pos;
        return {characterClass(), std::nullopt};
    case u'(':
        --_pos;
        return group();
    case u'\\':
        return escape();
    default:
        return {literal(c), std::nullopt};
    }
}

FirstChars Reader::literal(int c) const
{
    FirstChars s;
    s.add(c);
    if (_ignoreCase) {
        if (c >= 'A' && c <= 'Z')
            s.add(c + 32);
        else if (c >= 'a' && c <= 'z')
            s.add(c - 32);
        // One flag covers all units above 127, so ignoring case admits them all as possible case
        // partners.
        s.nonAscii = true;
    }
    return s;
}

Info Reader::escape()
{
    const char16_t c = take();
    if (c >= u'1' && c <= u'9') {
        while (!atEnd() && peek() >= u'0' && peek() <= u'9')
            ++_pos;
        // A back-reference may repeat any text or none, so it can both consume any unit and be
        // passed over.
        return {FirstChars::any(), FirstChars::any()};
    }
    switch (c) {
    case u'b': case u'B': return {FirstChars::none(), FirstChars::any()};
    case u'd': return {digits(), std::nullopt};
    case u'D': return {digits().complementAscii(), std::nullopt};
    case u's': return {space(), std::nullopt};
    case u'S': return {space().complementAscii(), std::nullopt};
    case u'w': return {word(_ignoreCase), std::nullopt};
    case u'W': return {word(_ignoreCase).complementAscii(), std::nullopt};
    case u'P': case u'p': case u'k': throw ReadError{};
    default: return {literal(escapedCode(c)), std::nullopt};
    }
}

FirstChars Reader::characterClass()
{
    ++_pos; // [
    bool negated = false;
    if (!atEnd() && peek() == u'^') {
        negated = true;
        ++_pos;
    }
    struct ClassAtom {
        std::optional<FirstChars> set;
        int code = 0;
    };
    auto classAtom = [this]() -> ClassAtom {
        const char16_t c = take();
        if (c != u'\\')
            return {std::nullopt, c};
        const char16_t e = take();
        switch (e) {
        case u'd': return {digits()};
        case u's': return {space()};
        case u'w': return {word(_ignoreCase)};
        case u'D': return {digits().complementAscii()};
        case u'S': return {space().complementAscii()};
        case u'W': return {word(_ignoreCase).complementAscii()};
        case u'b': return {std::nullopt, 8};
        case u'P': case u'p': throw ReadError{};
        default: return {std::nullopt, escapedCode(e)};
        }
    };
    FirstChars s;
    while (true) {
        if (atEnd())
            throw ReadError{};
        if (peek() == u']') {
            ++_pos;
            break;
        }
        const ClassAtom first = classAtom();
        // A hyphen makes a range only after a single character and not just before the bracket: in
        // [a-] and [\d-x] it is a literal.
        const bool range = !first.set && _pos + 1 < _p.size() && peek() == u'-' && _p[_pos + 1] != u']';
        if (!range) {
            s.addAll(first.set ? *first.set : literal(first.code));
            continue;
        }
        ++_pos; // -
        const ClassAtom second = classAtom();
        if (second.set) {
            s.addAll(literal(first.code));
            s.addAll(literal('-'));
            s.addAll(*second.set);
            continue;
        }
        s.addRange(first.code, second.code);
        // Adds the other case of each ASCII member, so [a-c] also takes A to C. Negation comes
        // afterwards and then excludes both cases.
        if (_ignoreCase)
            for (int c = first.code; c <= std::min(second.code, 127); ++c)
                s.addAll(literal(c));
    }
    if (_ignoreCase)
        s.nonAscii = true;
    return negated ? s.complementAscii() : s;
}

Info Reader::group()
{
    ++_pos; // (
    if (lookingAt("?:")) {
        _pos += 2;
        return close(alternation());
    }
    if (lookingAt("?=")) {
        _pos += 2;
        const Info body = close(alternation());
        // What the look-ahead needs first is what must come next: (?=a|$) lets only a, a line end
        // or the text's end follow.
        FirstChars skip = copyOf(body.first);
        if (body.skip)
            skip.addAll(*body.skip);
        return {FirstChars::none(), skip};
    }
    if (lookingAt("?!") || lookingAt("?<=") || lookingAt("?<!")) {
        _pos += lookingAt("?!") ? 2 : 3;
        // The body is read only to get past it; it does not narrow the next unit.
        close(alternation());
        return {FirstChars::none(), FirstChars::any()};
    }
    // Tested after the look-behinds, which begin with the same two characters.
    if (lookingAt("?<")) {
        const qsizetype end = _p.indexOf(u'>', _pos);
        if (end < 0)
            throw ReadError{};
        _pos = end + 1;
        return close(alternation());
    }
    if (!atEnd() && peek() == u'?')
        throw ReadError{};
    return close(alternation());
}

} // namespace

FirstChars FirstChars::any()
{
    FirstChars s;
    for (uint32_t& w : s.ascii)
        w = 0xFFFFFFFFu;
    s.nonAscii = true;
    s.atEnd = true;
    return s;
}

bool FirstChars::isEmpty() const
{
    return !ascii[0] && !ascii[1] && !ascii[2] && !ascii[3] && !nonAscii && !atEnd;
}

int FirstChars::asciiCount() const
{
    int n = 0;
    for (uint32_t w : ascii)
        n += std::popcount(w);
    return n;
}

bool FirstChars::admits(const QString& text, qsizetype p) const
{
    if (p >= text.size())
        return atEnd;
    return has(text[p].unicode());
}

void FirstChars::add(int c)
{
    if (c > 127)
        nonAscii = true;
    else
        ascii[c >> 5] |= 1u << (c & 31);
}

void FirstChars::addRange(int low, int high)
{
    for (int c = low; c <= std::min(high, 127); ++c)
        ascii[c >> 5] |= 1u << (c & 31);
    if (high > 127)
        nonAscii = true;
}

// The line-start mark survives a union only if both sides carry it: ^a|b may start mid-line, ^a|^b
// may not. An empty side has no say, or the fresh set a union starts from would clear the mark.
void FirstChars::addAll(const FirstChars& other)
{
    if (isEmpty())
        lineStartOnly = other.lineStartOnly;
    else if (!other.isEmpty())
        lineStartOnly = lineStartOnly && other.lineStartOnly;
    for (int i = 0; i < 4; ++i)
        ascii[i] |= other.ascii[i];
    nonAscii = nonAscii || other.nonAscii;
    atEnd = atEnd || other.atEnd;
}

FirstChars FirstChars::intersect(const FirstChars& other) const
{
    FirstChars s;
    for (int i = 0; i < 4; ++i)
        s.ascii[i] = ascii[i] & other.ascii[i];
    s.nonAscii = nonAscii && other.nonAscii;
    s.atEnd = atEnd && other.atEnd;
    s.lineStartOnly = lineStartOnly || other.lineStartOnly;
    return s;
}

// nonAscii is set whatever the source had, since the flag cannot say which units above 127 are in
// it. atEnd stays off because a negated class must consume a unit.
FirstChars FirstChars::complementAscii() const
{
    FirstChars s;
    for (int i = 0; i < 4; ++i)
        s.ascii[i] = ~ascii[i];
    s.nonAscii = true;
    return s;
}

FirstChars firstCharsOf(const QString& pattern, bool ignoreCase)
{
    try {
        Reader reader(pattern, ignoreCase);
        const Info info = reader.alternation();
        // A stray ) stops the top-level alternation early, so leftover text means the pattern was
        // not understood.
        if (!reader.atEnd())
            return FirstChars::any();
        FirstChars out = copyOf(info.first);
        // An empty match begins before whatever skip allows: x*$ gives x, the line ends and the
        // text's end.
        if (info.skip)
            out.addAll(*info.skip);
        return out;
    } catch (const ReadError&) {
        return FirstChars::any();
    }
}

} // namespace orin::highlight
