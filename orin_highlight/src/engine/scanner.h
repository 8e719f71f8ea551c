#pragma once
// The scanner: runs a compiled grammar over one text and writes consecutive tokens.
//
// It keeps a stack of frames, one per open region. At every step it finds the leftmost
// match among the innermost state's alternatives, emits the text before it in the
// frame's scope, and acts on the match: a token with its captures, a keyword lookup,
// entering a region (possibly of another language) or leaving it. Inside an embedded
// language the embedding region's end is watched so that the inner language cannot run
// past it. At most 32 zero-length matches at one position, at most 512 nested regions.
// Errors of compilation and matching propagate out of `scan`. A rule run by the platform
// engine is searched once for its next match, which the rule keeps for the scan: scans
// therefore run one at a time (`Highlighter` holds the lock).
#include "orin_highlight/src/engine/compiler.h"
#include "orin_highlight/src/result.h"

#include <unordered_map>

namespace orin::highlight {

class FastPattern;

// Looks up a language by a name written in the text (a code fence's info word).
class LanguageResolver {
public:
    virtual ~LanguageResolver() = default;
    // The grammar named `name` (any letter case), or none.
    virtual GrammarPtr resolve(const QString& name) const = 0;
};

// One match, of the platform engine or of a fast pattern.
class ScanMatch {
public:
    ScanMatch() = default;
    ScanMatch(support::RegexMatch m);
    ScanMatch(int start, int end, FastPattern* fast);

    bool found() const { return _start >= 0; }
    int start() const { return _start; }
    int end() const { return _end; }
    // Offsets of group g (0 is the whole match); -1, -1 when it did not take part.
    std::pair<int, int> group(int g) const;
    std::optional<QString> groupText(int g, const QString& text) const;

private:
    int _start = -1;
    int _end = -1;
    std::optional<support::RegexMatch> _regex;
    FastPattern* _fast = nullptr; // its slots hold the groups until it runs again
};

class Scanner {
public:
    static constexpr int kMaxDepth = 512;
    static constexpr int kMaxEmptyMatches = 32;

    Scanner(const QString& text, const LanguageResolver* registry, TokenBuffer& tokens, ScopeTable& scopes);
    // Scans the whole text from `root`; returns the text's length.
    int scan(CompiledState& root);
    // The matchers' work so far: positions walked, code units searched and fast-pattern
    // steps. A count, not a time, so tests can hold it to a multiple of the text's length.
    int64_t steps() const { return _steps; }

private:
    struct Frame {
        CompiledState* state;
        int scope;
        Frame* parent;
        int depth;
        Frame* embedOwner() { return state->embedded ? this : parent ? parent->embedOwner() : nullptr; }
    };
    struct EmbedEnd {
        int from;
        ScanMatch match;
    };


    bool find(CompiledState& state, int p, int limit);
    const ScanMatch& embedEnd(Frame* owner, int p);
    CompiledState& enter(CompiledState& state, Alternative& alternative, const ScanMatch& m, int offset);
    void emitCaptured(const ScanMatch& m, int offset, int scope, const Captures& captures,
                      const std::vector<int>& order);
    void emitKeyword(const CompiledKeywords& keywords, const ScanMatch& m, int scope);
    int scoped(int scope, const Scope& name);
    ScanMatch tryAt(Alternative& a, int q, int limit);

    const QString& _text;
    const LanguageResolver* _registry;
    TokenBuffer& _tokens;
    ScopeTable& _scopes;
    std::unordered_map<Frame*, EmbedEnd> _embedEnds;
    uint64_t _serial = 0; // tells this scan's search memos from those of earlier scans
    std::vector<Alternative*> _searched; // the rules whose memo this scan wrote
    int64_t _steps = 0;
    ScanMatch _match;
    Alternative* _alternative = nullptr;
    int _groupOffset = 0;
};

} // namespace orin::highlight
