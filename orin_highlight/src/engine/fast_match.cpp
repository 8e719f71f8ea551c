/*
 * Compiles a subset of regular expression syntax into a graph of linked nodes and matches it,
 * anchored at one position, by backtracking through the links. The parser builds fragments whose
 * loose ends are tied to whatever follows, so a node answers for itself and for the rest of the
 * pattern at once. Syntax outside the subset throws `Unsupported`, which `compile` turns into a
 * null result. The finished graph is not written to while matching: capture slots, registers and
 * the work count live in the caller's `FastRun`, reached through `Text`, so each concurrent match
 * needs a run of its own.
 */
#include "orin_highlight/src/engine/fast_match.h"

#include "orin_highlight/src/engine/first_chars.h"
#include "orin_highlight/src/engine/pattern_cursor.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace orin::highlight {
namespace {

// Thrown from any depth of the parser to give up on a pattern; `FastPattern::compile` catches it
// and answers null.
struct Unsupported {};

// One run: the text, and the run's storage (group slots, registers) and work count.
struct Text {
    const char16_t* s;
    int n;
    int* slots;     // start, end per group; -1 unset
    int* registers; // one per optional fragment and look-behind, saved and restored around use
    // Mutable because the nodes receive the run as a const reference but still have to count their
    // work.
    mutable int64_t steps = 0; // nodes entered and code units read, for the work count
};

bool isLineTerminator(char16_t c) { return c == 10 || c == 13 || c == 0x2028 || c == 0x2029; }
bool isWordChar(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}
// Folds A to Z and nothing else, which is why the parser refuses characters above 127 when case is
// ignored.
char16_t foldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

// ---- character sets ----

struct Part {
    // The pairs need not be sorted, as `has` looks through them in turn.
    std::vector<int> ranges; // inclusive pairs low, high
    bool negated = false;

    // A negated part without ranges holds every code unit, since the loop finds nothing;
    // `CharSet::addSet` relies on this.
    bool has(int c) const
    {
        for (size_t i = 0; i + 1 < ranges.size(); i += 2)
            if (c >= ranges[i] && c <= ranges[i + 1])
                return !negated;
        return negated;
    }
};

// A set of UTF-16 code units: a bitmap answers for 0 to 127, the union of the parts for the rest.
// `inverted` concerns the parts alone, because `invert` flips the bitmap itself.
struct CharSet {
    uint32_t ascii[4] = {0, 0, 0, 0};
    std::vector<Part> parts; // code units above 127
    bool inverted = false;
    // The shorthand sets fill `parts` directly and leave this false, so `\s` in a class stays
    // usable with ignored case while an explicit non-ASCII character or range does not.
    bool wide = false; // a range above 127 came in through addRange

    bool bit(int c) const { return ascii[c >> 5] & (1u << (c & 31)); }
    void setBit(int c) { ascii[c >> 5] |= 1u << (c & 31); }

    // Splits a range at the ASCII border: 100 to 200 sets bits 100 to 127 and adds a part 128 to
    // 200.
    void addRange(int low, int high)
    {
        for (int c = low; c <= std::min(high, 127); ++c)
            setBit(c);
        if (high > 127) {
            parts.push_back({{std::max(low, 128), high}, false});
            wide = true;
        }
    }
    void add(int c) { addRange(c, c); }
    // Gives each ASCII letter in the set its other case too; the parts are left as they are. It
    // has to run before `invert`, see `charClass`.
    void foldCase()
    {
        for (int c = 'A'; c <= 'Z'; ++c)
            if (bit(c) || bit(c + 32)) {
                setBit(c);
                setBit(c + 32);
            }
    }
    void invert()
    {
        for (uint32_t& w : ascii)
            w = ~w;
        inverted = !inverted;
    }
    // Adds the members of another set. The receiver must not be inverted yet, as the merged parts
    // are read in their plain sense.
    void addSet(const CharSet& other)
    {
        for (int i = 0; i < 4; ++i)
            ascii[i] |= other.ascii[i];
        if (other.inverted) {
            // The complement of several parts cannot be written as one `Part`, so such a set is
            // refused.
            if (other.parts.size() > 1)
                throw Unsupported{};
            Part p;
            if (!other.parts.empty())
                p.ranges = other.parts[0].ranges;
            // With no parts, as in `\D`, the other set holds everything above 127, which an empty
            // negated part expresses. With one part, as in `\S`, turning its negation round gives
            // the complement.
            p.negated = other.parts.empty() ? true : !other.parts[0].negated;
            parts.push_back(std::move(p));
        } else {
            parts.insert(parts.end(), other.parts.begin(), other.parts.end());
        }
        wide = wide || other.wide;
    }
    bool has(int c) const
    {
        if (c <= 127)
            return bit(c);
        bool any = false;
        for (const Part& p : parts)
            if (p.has(c)) {
                any = true;
                break;
            }
        return any != inverted;
    }
    // Errs towards yes: an inverted set counts even if its parts leave little over.
    // `deterministic` needs no more than this.
    bool mayHoldNonAscii() const { return inverted || !parts.empty(); }
};

CharSet digitsSet()
{
    CharSet s;
    s.addRange('0', '9');
    return s;
}
CharSet wordSet()
{
    CharSet s;
    s.addRange('0', '9');
    s.addRange('A', 'Z');
    s.addRange('a', 'z');
    s.add('_');
    return s;
}
CharSet spaceSet()
{
    CharSet s;
    s.addRange(9, 13);
    s.add(32);
    s.parts.push_back({{160, 160, 5760, 5760, 8192, 8202, 8232, 8233, 8239, 8239, 8287, 8287, 12288, 12288,
                        65279, 65279},
                       false});
    return s;
}
CharSet dotSet()
{
    CharSet s;
    s.addRange(0, 127);
    // Takes line feed and carriage return out of the bitmap; the negated part below leaves out the
    // two line terminators above 127.
    s.ascii[0] &= ~((1u << 10) | (1u << 13));
    s.parts.push_back({{8232, 8233}, true});
    return s;
}

// ---- nodes ----

struct Node {
    Node* next = nullptr;
    virtual ~Node() = default;
    virtual int m(const Text& t, int p) const = 0;
    // Hands over to the following node. Without one the fragment ends here and `p` is its result,
    // which is how look-aheads and single repetitions get their end.
    int cont(const Text& t, int p) const
    {
        ++t.steps;
        return next ? next->m(t, p) : p;
    }
};

struct One final : Node {
    CharSet set;
    int m(const Text& t, int p) const override { return p < t.n && set.has(t.s[p]) ? cont(t, p + 1) : -1; }
};

struct Literal final : Node {
    std::u16string literal;
    bool ignoreCase = false;
    int m(const Text& t, int p) const override
    {
        const int len = int(literal.size());
        // Checked before the loop, so the comparison below needs no bounds test of its own.
        if (p + len > t.n)
            return -1;
        t.steps += len;
        for (int i = 0; i < len; ++i) {
            const char16_t a = t.s[p + i], b = literal[size_t(i)];
            if (a != b && !(ignoreCase && foldAscii(a) == foldAscii(b)))
                return -1;
        }
        return cont(t, p + len);
    }
};

// Answers with the first branch after which the rest of the pattern matches too, since the
// branches' tails already lead on to what follows. An empty branch has no node to do that and
// continues from the alternation's own `next`.
struct Alternation final : Node {
    std::vector<Node*> branches; // nullptr: an empty branch
    int m(const Text& t, int p) const override
    {
        for (Node* b : branches) {
            const int r = b ? b->m(t, p) : cont(t, p);
            if (r >= 0)
                return r;
        }
        return -1;
    }
};

// An optional fragment. As in ECMAScript, a pass through the fragment that consumes
// nothing does not count: the fragment's exit refuses to continue at the entry position.
struct Optional final : Node {
    Node* inner = nullptr;
    bool lazy = false;
    int entry = 0; // register of the position the fragment was entered at
    int m(const Text& t, int p) const override
    {
        if (lazy) {
            const int r = cont(t, p);
            return r >= 0 ? r : tryInner(t, p);
        }
        const int r = tryInner(t, p);
        return r >= 0 ? r : cont(t, p);
    }
    // The register must hold the entry position during the whole inner call, because
    // `OptionalExit` reads it from within that call. The earlier value is put back whatever the
    // outcome.
    int tryInner(const Text& t, int p) const
    {
        const int saved = t.registers[entry];
        t.registers[entry] = p;
        const int r = inner->m(t, p);
        t.registers[entry] = saved;
        return r;
    }
};

// Stands behind the fragment of an `Optional`. For `(?:a?)?` before a "b", the inner part consumes
// nothing, this node fails, and the optional then goes on by its skipping path.
struct OptionalExit final : Node {
    Optional* owner = nullptr;
    int m(const Text& t, int p) const override { return p == t.registers[owner->entry] ? -1 : cont(t, p); }
};

// Repeats a single character set, with no call per character. A `max` of -1 means no upper limit.
struct Repeat final : Node {
    CharSet set;
    int min = 0, max = -1;
    bool lazy = false;
    int m(const Text& t, int p) const override
    {
        if (lazy) {
            // Lazy: tries the rest of the pattern as soon as `min` characters are taken, and takes
            // one more after each failure.
            for (int k = 0;; ++k) {
                ++t.steps;
                if (k >= min) {
                    const int r = cont(t, p + k);
                    if (r >= 0)
                        return r;
                }
                if ((max != -1 && k >= max) || p + k >= t.n || !set.has(t.s[p + k]))
                    return -1;
            }
        }
        int count = 0;
        // Greedy: takes as many characters as possible first, then gives them back one at a time.
        // `a{2,3}` on "aaab" counts 3 and tries the rest at offset 3, then at offset 2, and stops
        // there because of `min`.
        while (p + count < t.n && (max == -1 || count < max) && set.has(t.s[p + count]))
            ++count;
        t.steps += count + 1;
        if (count < min)
            return -1;
        // Nothing follows that could fail, so the longest run is the answer.
        if (!next)
            return p + count;
        for (int k = count; k >= min; --k) {
            ++t.steps;
            const int r = next->m(t, p + k);
            if (r >= 0)
                return r;
        }
        return -1;
    }
};

// Repeats a fragment of several nodes. The inner chain ends in a null `next`, so each call answers
// the end of one repetition. Backtracking drops whole repetitions and never looks for another way
// through one, which is correct because the parser admits only fragments that pass
// `deterministic`.
struct GroupRepeat final : Node {
    Node* inner = nullptr; // one repetition, no continuation
    int min = 0, max = -1;
    bool lazy = false;
    int m(const Text& t, int p) const override
    {
        if (lazy) {
            int q = p;
            for (int i = 0;; ++i) {
                if (i >= min) {
                    const int r = cont(t, q);
                    if (r >= 0)
                        return r;
                }
                if (max != -1 && i >= max)
                    return -1;
                const int e = inner->m(t, q);
                // A repetition that consumes nothing stops the loop; without this an unlimited one
                // would not end.
                if (e < 0 || e == q)
                    return -1;
                q = e;
            }
        }
        // `ends[i]` is the position after i repetitions. `(?:ab)*` on "ababc" gives 0, 2, 4, and
        // the rest of the pattern is tried at 4, then 2, then 0.
        std::vector<int> ends{p};
        while (max == -1 || int(ends.size()) - 1 < max) {
            const int e = inner->m(t, ends.back());
            if (e < 0 || e == ends.back())
                break;
            ends.push_back(e);
        }
        if (int(ends.size()) - 1 < min)
            return -1;
        if (!next)
            return ends.back();
        for (int i = int(ends.size()) - 1; i >= min; --i) {
            const int r = next->m(t, ends[size_t(i)]);
            if (r >= 0)
                return r;
        }
        return -1;
    }
};

// Matches after any line terminator, not just at the start of the text. The position between a
// carriage return and a line feed therefore counts as a line start, and for `LineEnd` as a line
// end.
struct LineStart final : Node {
    int m(const Text& t, int p) const override { return p == 0 || isLineTerminator(t.s[p - 1]) ? cont(t, p) : -1; }
};

struct LineEnd final : Node {
    int m(const Text& t, int p) const override { return p == t.n || isLineTerminator(t.s[p]) ? cont(t, p) : -1; }
};

// Stands in for the missing body of an empty look-ahead, which matches everywhere.
struct Empty final : Node {
    int m(const Text& t, int p) const override { return cont(t, p); }
};

// The positions before the first and after the last code unit count as non-word characters.
struct WordBoundary final : Node {
    bool negated = false;
    int m(const Text& t, int p) const override
    {
        const bool before = p >= 1 && isWordChar(t.s[p - 1]);
        const bool after = p < t.n && isWordChar(t.s[p]);
        return ((before != after) != negated) ? cont(t, p) : -1;
    }
};

// The inner chain is not linked to what follows: its end position is dropped and matching goes on
// from `p`.
struct Lookahead final : Node {
    Node* inner = nullptr;
    bool negated = false;
    int m(const Text& t, int p) const override
    {
        const bool found = inner->m(t, p) >= 0;
        return found == negated ? -1 : cont(t, p);
    }
};

// Closes the body of a look-behind and accepts it only if it ends exactly where the look-behind
// stands.
struct EndAt final : Node {
    int target = 0; // register of the position the look-behind stands at
    int m(const Text& t, int p) const override { return p == t.registers[target] ? p : -1; }
};

// Matches the body forwards from each start it could have, nearest first. For `(?<=ab|c)` at
// position 5 the lengths run from 1 to 2, so starts 4 and 3 are tried, and `EndAt` rejects a body
// that does not finish at 5. Starts before the text are not tried.
struct Lookbehind final : Node {
    Node* inner = nullptr;
    EndAt* endAt = nullptr;
    int minLength = 0, maxLength = 0;
    bool negated = false;
    int m(const Text& t, int p) const override
    {
        int& target = t.registers[endAt->target];
        const int saved = target;
        target = p;
        bool found = false;
        for (int k = minLength; k <= maxLength && p - k >= 0 && !found; ++k, ++t.steps)
            found = inner->m(t, p - k) >= 0;
        target = saved;
        return found == negated ? -1 : cont(t, p);
    }
};

// Records a position, then runs the rest of the pattern. If that fails the old value returns, so
// an abandoned path leaves no trace in the slots.
struct CaptureMark final : Node {
    int slot = 0; // 2(g-1) for a start, 2(g-1)+1 for an end
    int m(const Text& t, int p) const override
    {
        int& s = t.slots[slot];
        const int saved = s;
        s = p;
        const int r = cont(t, p);
        if (r < 0)
            s = saved;
        return r;
    }
};

// ---- parser ----

struct Piece {
    Node* node = nullptr;
    std::vector<Node*> tails;
    int minLength = 0;
    int maxLength = 0; // -1: unbounded
};

// Lengths stop growing at a quarter of `INT_MAX` instead of overflowing, and -1 (unbounded)
// absorbs whatever it is combined with.
int addLengths(int a, int b) { return (a == -1 || b == -1) ? -1 : std::min<long long>(INT_MAX / 4, (long long)a + b); }
int mulLengths(int a, int b) { return (a == -1 || b == -1) ? -1 : int(std::min<long long>(INT_MAX / 4, (long long)a * b)); }

struct Quantifier {
    int min = 0, max = 0;
    bool lazy = false;
};

// Plain characters are kept apart from sets so that `sequence` can join neighbours into one
// `Literal`.
struct Atom {
    enum Kind { character, set, piece } kind = character;
    int code = 0;
    CharSet chars;
    Piece frag;
};

// Recursive descent over the pattern, one method per level of the syntax. The nodes go into the
// vector passed in, whose owner thus frees them even when parsing throws half-way.
class Parser : public PatternCursor<Unsupported> {
public:
    Parser(const QString& pattern, bool ignoreCase, bool needsCaptures, std::vector<std::unique_ptr<Node>>& nodes)
        : PatternCursor(pattern), _ignoreCase(ignoreCase), _needsCaptures(needsCaptures), _nodes(nodes)
    {
    }

    Piece alternation();
    int groupCount() const { return _groups; }
    int registerCount() const { return _registers; }

private:
    // The vector owns the node. The raw pointer stays valid as the vector grows, since only the
    // owning pointers move.
    template <class T>
    T* make()
    {
        auto n = std::make_unique<T>();
        T* raw = n.get();
        _nodes.push_back(std::move(n));
        return raw;
    }
    Piece sequence();
    Piece literalPiece(const std::u16string& text);
    Piece term(bool& isChar, int& code);
    Atom atom();
    Piece assertion(Node* n);
    std::optional<Quantifier> quantifier();
    bool bracedQuantifier(Quantifier& q, int& length) const;
    Atom escape();
    CharSet charClass();
    Atom classAtom();
    Piece group();
    bool deterministic(const Piece& piece) const;
    CharSet singleSet(int code) const;

    bool _ignoreCase;
    bool _needsCaptures;
    std::vector<std::unique_ptr<Node>>& _nodes;
    int _lookaroundDepth = 0;
    int _groups = 0;
    int _registers = 0;
};

Piece single(Node* n, int minLength, int maxLength) { return {n, {n}, minLength, maxLength}; }

// Overwrites any earlier link, so a fragment has to be tied to its final successor last.
void pointTails(const Piece& piece, Node* next)
{
    for (Node* t : piece.tails)
        t->next = next;
}

// Parses up to a closing parenthesis or the end of the pattern, which it leaves for the caller to
// check.
Piece Parser::alternation()
{
    std::vector<Piece> seqs{sequence()};
    while (has() && peek() == u'|') {
        ++_pos;
        seqs.push_back(sequence());
    }
    if (seqs.size() == 1)
        return seqs[0];
    auto* alt = make<Alternation>();
    // The minimum starts high and is lowered by each branch; an unbounded branch makes the whole
    // unbounded.
    Piece out{alt, {}, INT_MAX, 0};
    bool anyEmpty = false;
    for (const Piece& s : seqs) {
        alt->branches.push_back(s.node);
        anyEmpty = anyEmpty || !s.node;
        out.minLength = std::min(out.minLength, s.minLength);
        out.maxLength = (out.maxLength == -1 || s.maxLength == -1) ? -1 : std::max(out.maxLength, s.maxLength);
        out.tails.insert(out.tails.end(), s.tails.begin(), s.tails.end());
    }
    // An empty branch continues through the alternation's own `next`, so the alternation must be
    // among the tails.
    if (anyEmpty)
        out.tails.push_back(alt);
    return out;
}

Piece Parser::literalPiece(const std::u16string& text)
{
    auto* lit = make<Literal>();
    lit->literal = text;
    lit->ignoreCase = _ignoreCase;
    return single(lit, int(text.size()), int(text.size()));
}

// Joins runs of unquantified characters and links the pieces in order. `ab+c` becomes the literal
// "a", a repeat of b and the literal "c", because `term` reports a character as plain only when no
// quantifier follows it.
Piece Parser::sequence()
{
    std::vector<Piece> pieces;
    std::u16string pending;
    auto flush = [&] {
        if (!pending.empty())
            pieces.push_back(literalPiece(pending));
        pending.clear();
    };
    while (has() && peek() != u'|' && peek() != u')') {
        bool isChar = false;
        int code = 0;
        Piece p = term(isChar, code);
        if (isChar) {
            pending.push_back(char16_t(code));
            continue;
        }
        flush();
        pieces.push_back(std::move(p));
    }
    flush();
    // Empty groups have no node to link to or from, so they go before the chain is tied together.
    std::erase_if(pieces, [](const Piece& p) { return !p.node; });
    if (pieces.empty())
        return {};
    Piece out{pieces.front().node, pieces.back().tails, 0, 0};
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i + 1 < pieces.size())
            pointTails(pieces[i], pieces[i + 1].node);
        out.minLength = addLengths(out.minLength, pieces[i].minLength);
        out.maxLength = addLengths(out.maxLength, pieces[i].maxLength);
    }
    return out;
}

CharSet Parser::singleSet(int code) const
{
    CharSet s;
    s.add(code);
    if (_ignoreCase)
        s.foldCase();
    return s;
}

// Parses an atom with its quantifier. For a plain character it sets `isChar` and `code` and
// answers an empty piece, which the caller must not mistake for an empty group.
Piece Parser::term(bool& isChar, int& code)
{
    Atom a = atom();
    const std::optional<Quantifier> q = quantifier();
    if (!q) {
        if (a.kind == Atom::character) {
            isChar = true;
            code = a.code;
            return {};
        }
        if (a.kind == Atom::set) {
            auto* one = make<One>();
            one->set = std::move(a.chars);
            return single(one, 1, 1);
        }
        return a.frag;
    }
    if (a.kind != Atom::piece) {
        auto* rep = make<Repeat>();
        rep->set = a.kind == Atom::character ? singleSet(a.code) : std::move(a.chars);
        rep->min = q->min;
        rep->max = q->max;
        rep->lazy = q->lazy;
        return single(rep, q->min, q->max);
    }
    Piece& inner = a.frag;
    if (!inner.node)
        throw Unsupported{};
    // An optional fragment may contain anything, because its tails run on into the rest of the
    // pattern and backtracking inside it still works.
    if (q->min == 0 && q->max == 1) {
        auto* opt = make<Optional>();
        opt->entry = _registers++;
        auto* exit = make<OptionalExit>();
        exit->owner = opt;
        opt->inner = inner.node;
        opt->lazy = q->lazy;
        pointTails(inner, exit);
        // Both ways out are tails: the exit after the fragment, and the optional itself when the
        // fragment is skipped.
        return {opt, {exit, opt}, 0, inner.maxLength};
    }
    // Other repetitions run the fragment in isolation, so it must have at most one possible end
    // from any start.
    if (!deterministic(inner))
        throw Unsupported{};
    pointTails(inner, nullptr);
    auto* rep = make<GroupRepeat>();
    rep->inner = inner.node;
    rep->min = q->min;
    rep->max = q->max;
    rep->lazy = q->lazy;
    return single(rep, mulLengths(q->min, inner.minLength), mulLengths(q->max, inner.maxLength));
}

// Reads a braced count at the current position without moving it, and reports its length. `{3}`
// gives 3 and 3, `{2,}` gives 2 and -1, and `{,5}` is no quantifier. On false, `q` may be half
// filled and must be ignored.
bool Parser::bracedQuantifier(Quantifier& q, int& length) const
{
    // \{(\d+)(,(\d*))?\}
    qsizetype i = _pos;
    auto number = [&](int& out) {
        const qsizetype from = i;
        long long v = 0;
        while (i < _p.size() && _p[i] >= u'0' && _p[i] <= u'9') {
            // The limit below is tested after each digit, so the sum cannot overflow however many
            // digits there are.
            v = v * 10 + (_p[i].unicode() - u'0');
            if (v > INT_MAX / 4)
                throw Unsupported{};
            ++i;
        }
        out = int(v);
        return i > from;
    };
    if (i >= _p.size() || _p[i] != u'{')
        return false;
    ++i;
    if (!number(q.min))
        return false;
    q.max = q.min;
    if (i < _p.size() && _p[i] == u',') {
        ++i;
        if (!number(q.max))
            q.max = -1;
    }
    if (i >= _p.size() || _p[i] != u'}')
        return false;
    length = int(i + 1 - _pos);
    return true;
}

std::optional<Quantifier> Parser::quantifier()
{
    if (!has())
        return std::nullopt;
    Quantifier q;
    const char16_t c = peek();
    if (c == u'*')
        q = {0, -1};
    else if (c == u'+')
        q = {1, -1};
    else if (c == u'?')
        q = {0, 1};
    int length = 1;
    if (c == u'{') {
        // A brace that forms no quantifier is not consumed; `atom` then reads it as an ordinary
        // character.
        if (!bracedQuantifier(q, length))
            return std::nullopt;
        if (q.max != -1 && q.max < q.min)
            throw Unsupported{}; // the engine rejects the pattern
    } else if (c != u'*' && c != u'+' && c != u'?') {
        return std::nullopt;
    }
    _pos += length;
    if (has() && peek() == u'?') {
        q.lazy = true;
        ++_pos;
    }
    return q;
}

// Wraps a node that consumes nothing, refusing one that is followed directly by `*`, `+` or `?`.
Piece Parser::assertion(Node* n)
{
    if (has() && (peek() == u'*' || peek() == u'+' || peek() == u'?'))
        throw Unsupported{};
    return single(n, 0, 0);
}

Atom Parser::atom()
{
    const char16_t c = take();
    Atom a;
    switch (c) {
    case u'$':
        a.kind = Atom::piece;
        a.frag = assertion(make<LineEnd>());
        return a;
    case u'^':
        a.kind = Atom::piece;
        a.frag = assertion(make<LineStart>());
        return a;
    case u'(':
        // `group` and `charClass` expect to stand at their opening bracket, so the character just
        // taken is given back.
        --_pos;
        a.kind = Atom::piece;
        a.frag = group();
        return a;
    case u'.':
        a.kind = Atom::set;
        a.chars = dotSet();
        return a;
    case u'[':
        --_pos;
        a.kind = Atom::set;
        a.chars = charClass();
        return a;
    case u'\\':
        return escape();
    case u'*': case u'+': case u'?':
        throw Unsupported{};
    case u'{': {
        // A "{" that would be a quantifier here has nothing to repeat: the engine rejects it.
        --_pos;
        Quantifier q;
        int length = 0;
        if (bracedQuantifier(q, length))
            throw Unsupported{};
        ++_pos;
        break;
    }
    default:
        break;
    }
    if (c > 127 && _ignoreCase)
        throw Unsupported{};
    a.code = c;
    return a;
}

Atom Parser::escape()
{
    if (atEnd())
        throw Unsupported{};
    const char16_t c = take();
    Atom a;
    a.kind = Atom::set;
    switch (c) {
    // Back-references and property classes are outside the subset.
    case u'1': case u'2': case u'3': case u'4': case u'5': case u'6': case u'7': case u'8': case u'9':
    case u'P': case u'p': case u'k':
        throw Unsupported{};
    case u'b': case u'B': {
        auto* wb = make<WordBoundary>();
        wb->negated = c == u'B';
        a.kind = Atom::piece;
        a.frag = assertion(wb);
        return a;
    }
    case u'd': a.chars = digitsSet(); return a;
    case u's': a.chars = spaceSet(); return a;
    case u'w': a.chars = wordSet(); return a;
    case u'D': a.chars = digitsSet(); a.chars.invert(); return a;
    case u'S': a.chars = spaceSet(); a.chars.invert(); return a;
    case u'W': a.chars = wordSet(); a.chars.invert(); return a;
    default:
        break;
    }
    a.kind = Atom::character;
    a.code = escapedCode(c);
    if (a.code > 127 && _ignoreCase)
        throw Unsupported{};
    return a;
}

// Reads one member of a character class. Other rules hold than outside it: `\b` is the backspace
// character, and characters such as `.` or `$` stand for themselves.
Atom Parser::classAtom()
{
    Atom a;
    const char16_t c = take();
    if (c != u'\\') {
        a.code = c;
        return a;
    }
    const char16_t e = take();
    a.kind = Atom::set;
    switch (e) {
    case u'1': case u'2': case u'3': case u'4': case u'5': case u'6': case u'7': case u'8': case u'9':
    case u'P': case u'p': case u'k':
        throw Unsupported{};
    case u'd': a.chars = digitsSet(); return a;
    case u's': a.chars = spaceSet(); return a;
    case u'w': a.chars = wordSet(); return a;
    case u'D': a.chars = digitsSet(); a.chars.invert(); return a;
    case u'S': a.chars = spaceSet(); a.chars.invert(); return a;
    case u'W': a.chars = wordSet(); a.chars.invert(); return a;
    case u'b':
        a.kind = Atom::character;
        a.code = 8;
        return a;
    default:
        a.kind = Atom::character;
        a.code = escapedCode(e);
        return a;
    }
}

// Collects the members up to the closing bracket. `[]` yields a set that matches nothing and `[^]`
// one that matches any code unit.
CharSet Parser::charClass()
{
    ++_pos; // [
    bool negated = false;
    if (has() && peek() == u'^') {
        negated = true;
        ++_pos;
    }
    CharSet set;
    while (true) {
        if (atEnd())
            throw Unsupported{};
        if (peek() == u']') {
            ++_pos;
            break;
        }
        Atom first = classAtom();
        if (first.kind == Atom::set) {
            set.addSet(first.chars);
            continue;
        }
        // A hyphen just before the closing bracket is an ordinary member, as in `[a-]`.
        if (has(1) && peek() == u'-' && peek(1) != u']') {
            ++_pos;
            Atom second = classAtom();
            // A shorthand cannot end a range, so `[a-\d]` holds "a", the hyphen and the digits.
            if (second.kind == Atom::set) {
                set.add(first.code);
                set.add('-');
                set.addSet(second.chars);
            } else {
                if (second.code < first.code)
                    throw Unsupported{};
                set.addRange(first.code, second.code);
            }
            continue;
        }
        set.add(first.code);
    }
    // Folding comes before the inversion. With ignored case `[^a]` must exclude both "a" and "A";
    // folding afterwards would find "A" in the set and bring "a" back.
    if (_ignoreCase) {
        if (set.wide)
            throw Unsupported{};
        set.foldCase();
    }
    if (negated)
        set.invert();
    return set;
}

Piece Parser::group()
{
    ++_pos; // (
    bool captures = true;
    if (lookingAt("?=") || lookingAt("?!")) {
        const bool negated = peek(1) == u'!';
        _pos += 2;
        ++_lookaroundDepth;
        Piece body = alternation();
        --_lookaroundDepth;
        if (take() != u')')
            throw Unsupported{};
        // The body ends here, so a successful inner match answers its end instead of running into
        // the pattern behind the look-ahead.
        pointTails(body, nullptr);
        auto* la = make<Lookahead>();
        la->inner = body.node ? body.node : make<Empty>();
        la->negated = negated;
        return assertion(la);
    }
    // Tested before the named group below, whose `?<` would match these openings as well.
    if (lookingAt("?<=") || lookingAt("?<!")) {
        const bool negated = peek(2) == u'!';
        _pos += 3;
        ++_lookaroundDepth;
        Piece body = alternation();
        --_lookaroundDepth;
        if (take() != u')')
            throw Unsupported{};
        // The look-behind tries every length up to the maximum, so it needs a finite one.
        if (body.maxLength == -1)
            throw Unsupported{};
        auto* endAt = make<EndAt>();
        endAt->target = _registers++;
        pointTails(body, endAt);
        auto* lb = make<Lookbehind>();
        // An empty body reduces to the end check, which succeeds at length 0.
        lb->inner = body.node ? body.node : endAt;
        lb->endAt = endAt;
        lb->minLength = body.minLength;
        lb->maxLength = body.maxLength;
        lb->negated = negated;
        return assertion(lb);
    }
    if (lookingAt("?:")) {
        _pos += 2;
        captures = false;
    } else if (lookingAt("?<")) {
        const qsizetype close = _p.indexOf(u'>', _pos);
        if (close < 0)
            throw Unsupported{};
        _pos = close + 1;
    } else if (has() && peek() == u'?') {
        throw Unsupported{};
    }
    // Numbered before the body is parsed, so groups count by their opening parenthesis: in
    // `(a(b))` the outer one is 1 and the inner one 2. Named groups take part in the same count.
    const int groupNumber = captures ? ++_groups : 0;
    Piece body = alternation();
    if (take() != u')')
        throw Unsupported{};
    // Without captures the group leaves no node behind, which also lets `deterministic` accept a
    // repeated one such as `(ab)*`.
    if (!captures || !_needsCaptures)
        return body;
    if (_lookaroundDepth > 0)
        throw Unsupported{};
    auto* start = make<CaptureMark>();
    auto* end = make<CaptureMark>();
    // Group 2 writes its start to slot 2 and its end to slot 3.
    start->slot = 2 * (groupNumber - 1);
    end->slot = 2 * (groupNumber - 1) + 1;
    start->next = body.node ? body.node : end;
    pointTails(body, end);
    return {start, {end}, body.minLength, body.maxLength};
}

// Tells whether one pass through the piece can end in at most one place. Every branch must be a
// plain chain of sets and literals, and no two may begin with the same character: `(?:ab|cd)`
// passes, `(?:a|ab)` does not. `GroupRepeat` depends on this, so a new node type must not be
// admitted here unless it has a single possible end.
bool Parser::deterministic(const Piece& piece) const
{
    std::vector<Node*> branches;
    if (auto* alt = dynamic_cast<Alternation*>(piece.node))
        branches = alt->branches;
    else
        branches = {piece.node};
    std::vector<CharSet> firsts;
    for (Node* b : branches) {
        if (!b)
            return false;
        // Stops at a tail of the piece, whose `next` no longer belongs to it.
        for (Node* n = b;; n = n->next) {
            if (!n || (!dynamic_cast<One*>(n) && !dynamic_cast<Literal*>(n)))
                return false;
            if (std::find(piece.tails.begin(), piece.tails.end(), n) != piece.tails.end())
                break;
        }
        CharSet first;
        if (auto* one = dynamic_cast<One*>(b))
            first = one->set;
        else
            first.add(static_cast<Literal*>(b)->literal[0]);
        if (_ignoreCase)
            first.foldCase();
        firsts.push_back(std::move(first));
    }
    for (size_t i = 0; i < firsts.size(); ++i)
        for (size_t j = i + 1; j < firsts.size(); ++j) {
            bool shared = false;
            for (int w = 0; w < 4; ++w)
                shared = shared || (firsts[i].ascii[w] & firsts[j].ascii[w]);
            // Characters above 127 are not compared one by one: two branches that may both begin
            // with one are taken to overlap.
            if (shared || (firsts[i].mayHoldNonAscii() && firsts[j].mayHoldNonAscii()))
                return false;
        }
    return true;
}

} // namespace

struct FastPattern::Impl {
    std::vector<std::unique_ptr<Node>> nodes;
    Node* node = nullptr;
    int captureCount = 0;  // recorded groups
    int registerCount = 0;
    FirstChars first; // a try where no match can begin fails at once
};

// Answers null for an empty pattern, for text left over such as a stray closing parenthesis, and
// for syntax outside the subset. With `needsCaptures` false no groups are recorded, and more
// patterns are accepted.
std::unique_ptr<FastPattern> FastPattern::compile(const QString& pattern, bool ignoreCase, bool needsCaptures)
{
    auto impl = std::make_unique<Impl>();
    try {
        Parser parser(pattern, ignoreCase, needsCaptures, impl->nodes);
        Piece piece = parser.alternation();
        if (!parser.atEnd() || !piece.node)
            return nullptr;
        pointTails(piece, nullptr);
        impl->node = piece.node;
        impl->captureCount = needsCaptures ? parser.groupCount() : 0;
        impl->registerCount = parser.registerCount();
        impl->first = firstCharsOf(pattern, ignoreCase);
    } catch (const Unsupported&) {
        return nullptr;
    }
    return std::unique_ptr<FastPattern>(new FastPattern(std::move(impl)));
}

FastPattern::FastPattern(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}
FastPattern::~FastPattern() = default;

// Answers the end of a match beginning exactly at `at`, or -1; it does not search further on. The
// run's storage is sized anew for this pattern, so one run can serve many patterns in turn.
int FastPattern::matchAt(QStringView text, int at, FastRun& run) const
{
    // Cleared before the early return, so a refused try does not leave the groups of an earlier
    // match behind.
    run._slots.assign(size_t(2 * _impl->captureCount), -1);
    const FirstChars& first = _impl->first;
    if (at >= text.size() ? !first.atEnd : !first.has(text[at].unicode()))
        return -1;
    run._registers.assign(size_t(_impl->registerCount), -1);
    const Text t{reinterpret_cast<const char16_t*>(text.utf16()), int(text.size()), run._slots.data(),
                 run._registers.data()};
    const int end = _impl->node->m(t, at);
    // One is added for the try itself; a try refused by its first character adds nothing.
    run._steps += t.steps + 1;
    return end;
}

int FastPattern::captureCount() const { return _impl->captureCount; }

// `g` counts from 1 and must not exceed the pattern's `captureCount`, since the slots are indexed
// unchecked. A group that took no part in the match answers -1, as it does in `groupEnd`.
int FastRun::groupStart(int g) const
{
    const int s = _slots[size_t(2 * (g - 1))];
    const int e = _slots[size_t(2 * (g - 1) + 1)];
    return s >= 0 && e >= 0 ? s : -1;
}

int FastRun::groupEnd(int g) const
{
    const int s = _slots[size_t(2 * (g - 1))];
    const int e = _slots[size_t(2 * (g - 1) + 1)];
    return s >= 0 && e >= 0 ? e : -1;
}

} // namespace orin::highlight
