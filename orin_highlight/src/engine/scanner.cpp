/*
 * Splits a text into scoped tokens by running a stack of grammar states over it from left to
 * right. The main loop asks `find` for the next match in the current frame, which leaves its
 * result in `_match`, `_alternative` and `_groupOffset`; these must be used before the next
 * search. The kind of alternative then decides whether text is emitted, `enter` builds a new
 * frame, or frames are popped. Inside an embedded language `embedEnd` bounds the search.
 * Remembered searches keep a rule from reading the same stretch again and again, and `_steps`
 * counts the work done.
 */
#include "orin_highlight/src/engine/scanner.h"

#include "orin_highlight/src/engine/fast_match.h"
#include "orin_highlight/src/engine/regex_util.h"

#include <algorithm>

namespace orin::highlight {
namespace {

bool isLineTerminator(char16_t c) { return c == 10 || c == 13 || c == 0x2028 || c == 0x2029; }

std::vector<int> keysOf(const Captures& c)
{
    std::vector<int> keys;
    for (const auto& [g, _] : c)
        keys.push_back(g);
    return keys;
}

} // namespace

// CR LF counts as one terminator: from 0 in "ab\r\ncd" the result is 4. Without a terminator it is
// the text's length.
int Scanner::afterLine(int from) const
{
    const int length = int(_text.size());
    int q = from;
    while (q < length && !isLineTerminator(_text[q].unicode()))
        ++q;
    if (q < length && _text[q] == u'\r' && q + 1 < length && _text[q + 1] == u'\n')
        ++q;
    return std::min(length, q + 1);
}

ScanMatch::ScanMatch(support::RegexMatch m) : _start(int(m.start())), _end(int(m.end())), _regex(std::move(m)) {}

// Keeps only a pointer to the run, so the groups are valid until the next match with the same
// FastRun; the start and end are copies and stay.
ScanMatch::ScanMatch(int start, int end, const FastRun* fast) : _start(start), _end(end), _fast(fast) {}

// Gives {-1, -1} for a group that took no part or does not exist, which groupText turns into none.
// A group that matched empty text gives an empty string instead.
std::pair<int, int> ScanMatch::group(int g) const
{
    if (g == 0)
        return {_start, _end};
    if (_regex) {
        if (g > _regex->groupCount() || !_regex->matched(g))
            return {-1, -1};
        return {int(_regex->start(g)), int(_regex->end(g))};
    }
    if (!_fast || g > _fast->captureCount())
        return {-1, -1};
    return {_fast->groupStart(g), _fast->groupEnd(g)};
}

std::optional<QString> ScanMatch::groupText(int g, const QString& text) const
{
    const auto [s, e] = group(g);
    if (s < 0)
        return std::nullopt;
    return text.mid(s, e - s);
}

Scanner::Scanner(const QString& text, const LanguageResolver* registry, TokenBuffer& tokens, ScopeTable& scopes)
    : _text(text), _registry(registry), _tokens(tokens), _scopes(scopes)
{
}

int Scanner::scoped(int scope, const Scope& name) { return name ? _scopes.push(scope, *name) : scope; }

// The memo needs one slot per alternative, because tryAt indexes it by the alternative's index.
// Frames keep its address, so memos may be cleared only while no frame exists.
Scanner::StateMemo& Scanner::memoOf(const CompiledState& state)
{
    StateMemo& memo = _memos[&state];
    memo.searches.resize(state.alternatives.size());
    return memo;
}

int Scanner::scan(const CompiledState& root)
{
    // These caches are keyed by addresses of frames and states or hold positions of earlier
    // searches, so nothing in them may carry over from another scan.
    _embedEnds.clear();
    _memos.clear();
    _dynamic.clear();
    const int length = int(_text.size());
    // Owns the frames; `frame` and the parent links are plain pointers into it, so children must
    // be popped before their parents.
    std::vector<std::unique_ptr<Frame>> stack;
    stack.push_back(std::make_unique<Frame>(&root, &memoOf(root), 0, nullptr, 0));
    Frame* frame = stack.back().get();
    int p = 0, zeroAt = -1, zeroCount = 0;
    while (p < length) {
        try {
            // Inside an embedded language the matchers read the text only up to the embedding's
            // end, so a token that would run on (a line comment) stops there as it is matched.
            Frame* owner = frame->embedOwner();
            const ScanMatch end = owner ? embedEnd(owner, p) : ScanMatch();
            bool found = find(*frame, p, end.found() ? end.start() : length);
            Frame* closing = nullptr;
            if (owner) {
                if (end.found()) {
                    // The embedding's end wins if nothing else matched, if a nested frame's match
                    // starts no earlier, or if a match would run across or beyond the end's start.
                    // With the end at 50, a match from 40 to 55 is cut: 40 to 50 gets its scope
                    // and the end is handled next.
                    const int c = end.start();
                    const bool take = !found || (frame != owner && _match.start() >= c)
                        || (_match.start() < c && _match.end() > c) || (_match.start() == c && _match.end() > c);
                    if (take) {
                        if (found && _match.start() < c) {
                            _tokens.emit(_match.start(), frame->scope);
                            int s = frame->scope;
                            if (_alternative->kind == AlternativeKind::token)
                                s = scoped(s, _alternative->token->scope);
                            _tokens.emit(c, s);
                        }
                        _match = end;
                        // The end rule is the first alternative of the owner's state, as embedEnd
                        // also assumes. It was run alone, so its groups need no offset.
                        _alternative = owner->state->alternatives.front().get();
                        _groupOffset = 0;
                        closing = owner;
                        found = true;
                    }
                }
            }
            if (!found)
                break;
            const int d = _match.start(), e = _match.end();
            bool tripped = false;
            // Empty matches can open and close regions at one position without end. They are
            // counted per position, and above the limit the scan steps over one code unit.
            if (d == e) {
                if (d == zeroAt) {
                    ++zeroCount;
                } else {
                    zeroAt = d;
                    zeroCount = 1;
                }
                tripped = zeroCount > kMaxEmptyMatches;
            }
            _tokens.emit(d, frame->scope);
            const AlternativeKind kind = _alternative->kind;
            // An empty token or keyword changes no state and would be found again at once, so it
            // is stepped over without waiting for the limit.
            if (tripped || (d == e && (kind == AlternativeKind::token || kind == AlternativeKind::keyword))) {
                _tokens.emit(std::min(d + 1, length), frame->scope);
                p = d + 1;
                zeroCount = 0;
                continue;
            }
            p = e;
            switch (kind) {
            case AlternativeKind::token:
                emitCaptured(_match, _groupOffset, scoped(frame->scope, _alternative->token->scope),
                             _alternative->token->captures, _alternative->captureOrder);
                break;
            case AlternativeKind::keyword:
                emitKeyword(*_alternative->keywords, _match, frame->scope);
                break;
            case AlternativeKind::region: {
                // At the depth limit the begin text takes the current scope and the region is not
                // entered, so its content is scanned by the current frame.
                if (frame->depth >= kMaxDepth) {
                    _tokens.emit(e, frame->scope);
                    break;
                }
                const RegionRule& region = *_alternative->region;
                // The region's scope lies under both the begin text and the content; the begin
                // scope is added on top for the begin text only.
                const int r = scoped(frame->scope, region.scope);
                emitCaptured(_match, _groupOffset, scoped(r, region.beginScope), region.beginCaptures,
                             _alternative->captureOrder);
                stack.push_back(enter(frame, *_alternative, _match, _groupOffset, r));
                frame = stack.back().get();
                break;
            }
            case AlternativeKind::end: {
                // An embedding's end closes its owner and every frame still open above it. With
                // the owner at depth 1 and nested frames at 2 and 3, all three are popped and the
                // frame at depth 0 goes on.
                Frame* closed = closing ? closing : frame;
                const RegionRule& region = *_alternative->region;
                emitCaptured(_match, _groupOffset, scoped(closed->scope, region.endScope), region.endCaptures,
                             _alternative->captureOrder);
                frame = closed->parent;
                while (stack.back().get() != frame) {
                    // The entry must go before the frame is freed, since a later frame may get the
                    // same address and would inherit the old end.
                    _embedEnds.erase(stack.back().get());
                    stack.pop_back();
                }
                break;
            }
            }
            // A keyword rule can match further than the word that led to it, so the scan must go
            // on from where the tokens really end.
            p = std::max(p, _tokens.lastEnd());
        } catch (const support::RegexLimitError&) {
            // A pattern that passed the engine's match limit: the rest of its line stays in
            // the scope it is in, and the scan goes on from the next line.
            const int from = std::max(p, _tokens.lastEnd());
            // Below the text's end this moves at least one code unit, so a pattern that fails
            // again and again cannot stall the loop. `frame` is still valid, because it is
            // reassigned only after a new frame has been built.
            p = afterLine(from);
            _tokens.emit(p, frame->scope);
            zeroCount = 0;
        }
    }
    _tokens.emit(length, frame->scope);
    return length;
}

// Tests one rule at exactly q, reading the text only up to `limit`. A fast match points into
// `_tries`, so the caller must stop at the first success, before another try overwrites the
// groups.
ScanMatch Scanner::tryAt(const Alternative& a, StateMemo& state, int q, int limit)
{
    if (const FastPattern* f = a.fast()) {
        const int64_t before = _tries.steps();
        const int e = f->matchAt(QStringView(_text).left(limit), q, _tries);
        _steps += _tries.steps() - before;
        return e >= 0 ? ScanMatch(q, e, &_tries) : ScanMatch();
    }
    // The platform engine searches on from q, and the scanner remembers where the rule's
    // next match begins (or that it has none before `limit`): a rule that failed from q
    // is not asked again at every later position of the text it has already searched.
    SearchMemo& memo = state.searches[size_t(a.index)];
    // A search from 10 that found its match at 25 answers 11 to 24 with no match and 25 from the
    // memo; 26 searches again. A changed limit also forces a search, since it can change the
    // result.
    if (memo.limit != limit || q < memo.from || (memo.next >= 0 && q > memo.next)) {
        support::RegexMatch m = a.alone().match(_text, q, limit);
        _steps += 1 + (m.hasMatch() ? m.end() : limit) - q;
        memo.from = q;
        memo.limit = limit;
        memo.next = m.hasMatch() ? int(m.start()) : -1;
        memo.match.reset();
        if (m.hasMatch())
            memo.match = std::move(m);
    }
    if (memo.next != q)
        return ScanMatch();
    // A copy, so the memo can answer for the same position again.
    return ScanMatch(*memo.match);
}

// The leftmost match wins, and at one position the earlier alternative in the list. The result
// goes into the three shared members, which keep their old values when nothing is found.
bool Scanner::find(const Frame& frame, int p, int limit)
{
    const CompiledState& state = *frame.state;
    if (!state.dispatch) {
        if (!state.regex)
            return false;
        support::RegexMatch m = state.regex->match(_text, p, limit);
        _steps += 1 + (m.hasMatch() ? m.end() : limit) - p;
        if (!m.hasMatch())
            return false;
        const Alternative& a = state.matched(m, _text, frame.memo->lastMatched);
        _match = ScanMatch(std::move(m));
        _alternative = &a;
        // In the combined expression a rule's groups follow those of the rules before it, so its
        // group g is read as g + groupIndex.
        _groupOffset = a.groupIndex;
        return true;
    }
    const Dispatch& d = *state.dispatch;
    const int length = int(_text.size());
    const char16_t* s = reinterpret_cast<const char16_t*>(_text.utf16());
    // The start of the text counts as a line start, hence the made-up newline. From p > 0 the unit
    // before p decides, even if an earlier match consumed it.
    char16_t prev = p == 0 ? u'\n' : s[p - 1];
    for (int q = p; q < limit; ++q) {
        const char16_t c = s[q];
        const bool lineStart = isLineTerminator(prev);
        // Only rules listed for this code unit are tried, with separate lists for line starts, so
        // most positions cost few attempts.
        const std::vector<const Alternative*>& list = c <= 127
            ? (lineStart ? d.asciiAtLineStart[c] : d.ascii[c])
            : (lineStart ? d.nonAsciiAtLineStart : d.nonAscii);
        _steps += 1;
        for (const Alternative* a : list) {
            ScanMatch m = tryAt(*a, *frame.memo, q, limit);
            if (m.found()) {
                _match = std::move(m);
                _alternative = a;
                _groupOffset = 0;
                return true;
            }
        }
        prev = c;
    }
    if (limit < length)
        return false; // the embedding's end comes first
    // The loop stops before the text's end, where no code unit is left to choose a list by. Rules
    // that can match there are tried separately.
    for (const Alternative* a : d.atEnd) {
        support::RegexMatch m = a->alone().matchAt(_text, length);
        if (m.hasMatch()) {
            _match = ScanMatch(std::move(m));
            _alternative = a;
            _groupOffset = 0;
            return true;
        }
    }
    return false;
}

const ScanMatch& Scanner::embedEnd(Frame* owner, int p)
{
    auto it = _embedEnds.find(owner);
    // An end found at 180 by a search from 100 serves every p from 100 to 180, and a failed search
    // serves every later p. Without this each token in a long embedding would search for the end
    // anew.
    if (it != _embedEnds.end() && it->second.from <= p
        && (!it->second.match.found() || it->second.match.start() >= p))
        return it->second.match;
    support::RegexMatch m = owner->state->alternatives.front()->alone().match(_text, p);
    _steps += 1 + (m.hasMatch() ? m.end() : _text.size()) - p;
    EmbedEnd entry{p, m.hasMatch() ? ScanMatch(std::move(m)) : ScanMatch()};
    return _embedEnds.insert_or_assign(owner, std::move(entry)).first->second.match;
}

// Builds the frame for a region just begun. If the end pattern quotes begin groups, the state
// depends on the matched text and comes from the dynamic cache; otherwise a state shared by all
// entries is used.
std::unique_ptr<Scanner::Frame> Scanner::enter(Frame* frame, const Alternative& alternative, const ScanMatch& m,
                                               int offset, int scope)
{
    const RegionRule& region = *alternative.region;
    std::optional<QString> end;
    if (region.endRefersToBegin)
        end = substituteBeginRefs(region.end, [&](int g) { return m.groupText(g + offset, _text); });
    GrammarPtr grammar = region.embed;
    if (region.embedGroup) {
        const std::optional<QString> name = m.groupText(*region.embedGroup + offset, _text);
        // A missing, blank or unknown language name leaves the region's own embedded grammar in
        // place.
        if (name && _registry && !name->trimmed().isEmpty())
            if (GrammarPtr named = _registry->resolve(name->trimmed()))
                grammar = named;
    }
    CompiledGrammar& compiled = *frame->state->grammar;
    if (!end) {
        const CompiledState& inner = grammar == region.embed ? alternative.inner() : compiled.stateFor(region, grammar);
        return std::make_unique<Frame>(&inner, &memoOf(inner), scope, frame, frame->depth + 1);
    }
    // The end text comes last, so spaces in it cannot blur the two hexadecimal addresses before
    // it.
    const QString key = QString::number(quintptr(&region), 16) + u' ' + QString::number(quintptr(grammar.get()), 16) +
                        u' ' + *end;
    DynamicPtr dynamic;
    if (const DynamicPtr* kept = _dynamic.find(key)) {
        dynamic = *kept;
    } else {
        dynamic = std::make_shared<DynamicState>();
        dynamic->state = compiled.dynamicState(region, grammar, *end);
        dynamic->memo.searches.resize(dynamic->state->alternatives.size());
        _dynamic.add(key, dynamic, CompiledGrammar::bytesOf(*dynamic->state) + 2 * key.size());
    }
    const CompiledState* state = dynamic->state.get();
    StateMemo* memo = &dynamic->memo;
    // The frame shares ownership, so the state and its memo live as long as the frame even if the
    // cache drops its entry. The two raw pointers refer to the shared object and survive the move.
    return std::make_unique<Frame>(state, memo, scope, frame, frame->depth + 1, std::move(dynamic));
}

// Groups are placed by searching for their text, not by their offsets. For "x = x" with both x
// captured, the first is found at 0 and the second, searched from 1, at 4. Text between captures
// keeps `scope`, and `order` must hold only keys of `captures`.
void Scanner::emitCaptured(const ScanMatch& m, int offset, int scope, const Captures& captures,
                           const std::vector<int>& order)
{
    if (captures.empty()) {
        _tokens.emit(m.end(), scope);
        return;
    }
    int from = m.start();
    for (int g : order) {
        const std::optional<QString> text = m.groupText(g + offset, _text);
        if (!text || text->isEmpty())
            continue;
        // The first occurrence of the group's text after the previous capture, within the match.
        const qsizetype at = QStringView(_text).mid(from, m.end() - from).indexOf(*text);
        if (at < 0)
            continue;
        const int start = from + int(at);
        _tokens.emit(start, scope);
        _tokens.emit(start + int(text->size()), _scopes.push(scope, captures.at(g)));
        from = start + int(text->size());
    }
    _tokens.emit(m.end(), scope);
}

// The word table is asked first, then the rules in order, each anchored at the word's start; an
// empty rule match is passed over. The rules use their own run, so groups of the current match in
// `_tries` are not overwritten.
void Scanner::emitKeyword(const CompiledKeywords& keywords, const ScanMatch& m, int scope)
{
    const int a = m.start(), b = m.end();
    if (const QString* name = keywords.scopeOf(_text, a, b)) {
        _tokens.emit(b, _scopes.push(scope, *name));
        return;
    }
    for (const CompiledKeywords::OtherWord& rule : keywords.rules) {
        ScanMatch r;
        if (rule.fast) {
            const int e = rule.fast->matchAt(_text, a, _keywordTries);
            if (e >= 0)
                r = ScanMatch(a, e, &_keywordTries);
        } else if (support::RegexMatch mm = rule.regex.matchAt(_text, a); mm.hasMatch()) {
            r = ScanMatch(std::move(mm));
        }
        if (r.found() && r.end() != a) {
            emitCaptured(r, 0, scoped(scope, rule.rule->scope), rule.rule->captures, keysOf(rule.rule->captures));
            return;
        }
    }
    _tokens.emit(b, scope);
}

} // namespace orin::highlight
