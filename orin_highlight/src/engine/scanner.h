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
// engine is searched once for its next match, which the scan remembers.
//
// All that a scan writes (frames, remembered matches, fast-pattern groups) belongs to
// its scanner; the compiled grammar is only read, so scans of many threads share it. The
// states of regions whose end names what their begin matched (here-documents, raw
// strings) are the scanner's too: compiled on entry, kept while a frame uses them and in
// a cache of at most kDynamicStates states and kDynamicBytes bytes, so a text's distinct
// delimiters cost what its bytes cost and nothing outlives the scan.
#include "orin_highlight/src/engine/compiler.h"
#include "orin_highlight/src/engine/fast_match.h"
#include "orin_highlight/src/result.h"
#include "support/lru_byte_cache.h"

#include <memory>
#include <unordered_map>

namespace orin::highlight {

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
    ScanMatch(int start, int end, const FastRun* fast);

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
    const FastRun* _fast = nullptr; // its slots hold the groups until it runs again
};

class Scanner {
public:
    static constexpr int kMaxDepth = 512;
    static constexpr int kMaxEmptyMatches = 32;
    static constexpr int kDynamicStates = 256;
    static constexpr qint64 kDynamicBytes = 8 << 20;

    Scanner(const QString& text, const LanguageResolver* registry, TokenBuffer& tokens, ScopeTable& scopes);
    // Scans the whole text from `root`; returns the text's length. A pattern that passes the
    // regular expression engine's match limit leaves the rest of its line in the scope it is
    // in (unhighlighted), and the scan goes on from the next line.
    int scan(const CompiledState& root);
    // The matchers' work so far: positions walked, code units searched and fast-pattern
    // steps. A count, not a time, so tests can hold it to a multiple of the text's length.
    int64_t steps() const { return _steps; }
    // The states compiled for delimiters this scan keeps in its cache, and their bytes.
    int dynamicStates() const { return _dynamic.size(); }
    qint64 dynamicBytes() const { return _dynamic.bytes(); }

private:
    // The offset past the line holding `from` (its terminator included).
    int afterLine(int from) const;
    // Where the platform engine found an alternative's next match: no match begins in
    // [from, next), none before `limit` when `next` is -1.
    struct SearchMemo {
        int from = -1, limit = -1, next = -1;
        std::optional<support::RegexMatch> match;
    };
    // What the scan remembers of one state.
    struct StateMemo {
        LastMatched lastMatched{};
        std::vector<SearchMemo> searches; // by alternative index
    };
    // A state compiled for one delimiter, with what the scan remembers of it.
    struct DynamicState {
        std::unique_ptr<const CompiledState> state;
        StateMemo memo;
    };
    using DynamicPtr = std::shared_ptr<DynamicState>;
    struct Frame {
        const CompiledState* state;
        StateMemo* memo;
        int scope;
        Frame* parent;
        int depth;
        Frame* owner; // the innermost embedded frame from this one out, kept when pushed
        DynamicPtr dynamic; // holds a delimiter's state while the frame is open

        Frame(const CompiledState* s, StateMemo* m, int sc, Frame* p, int d, DynamicPtr dyn = {})
            : state(s), memo(m), scope(sc), parent(p), depth(d),
              owner(s->embedded ? this : p ? p->owner : nullptr), dynamic(std::move(dyn))
        {
        }
        Frame* embedOwner() const { return owner; }
    };
    struct EmbedEnd {
        int from;
        ScanMatch match;
    };


    StateMemo& memoOf(const CompiledState& state);
    bool find(const Frame& frame, int p, int limit);
    const ScanMatch& embedEnd(Frame* owner, int p);
    // The frame of the region `alternative` begins with `m`.
    std::unique_ptr<Frame> enter(Frame* frame, const Alternative& alternative, const ScanMatch& m, int offset,
                                 int scope);
    void emitCaptured(const ScanMatch& m, int offset, int scope, const Captures& captures,
                      const std::vector<int>& order);
    void emitKeyword(const CompiledKeywords& keywords, const ScanMatch& m, int scope);
    int scoped(int scope, const Scope& name);
    ScanMatch tryAt(const Alternative& a, StateMemo& memo, int q, int limit);

    const QString& _text;
    const LanguageResolver* _registry;
    TokenBuffer& _tokens;
    ScopeTable& _scopes;
    std::unordered_map<Frame*, EmbedEnd> _embedEnds;
    std::unordered_map<const CompiledState*, StateMemo> _memos;
    support::LruByteCache<QString, DynamicPtr> _dynamic{{.maxBytes = kDynamicBytes, .maxEntries = kDynamicStates}};
    FastRun _tries;        // groups of the fast pattern that matched last in `find`
    FastRun _keywordTries; // groups of a keyword rule's other-word pattern
    int64_t _steps = 0;
    ScanMatch _match;
    const Alternative* _alternative = nullptr;
    int _groupOffset = 0;
};

} // namespace orin::highlight
