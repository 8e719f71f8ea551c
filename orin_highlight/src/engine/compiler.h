#pragma once
// The grammar compiler: turns a grammar's rules, on demand, into compiled states.
//
// A state is the ordered list of alternatives the scanner matches in one context (a
// region's end first, then the flattened rules), their combined expression and an
// optional first-character dispatch. A compiled grammar hangs off its `Grammar` and lives
// as long as it; states, keyword tables and per-alternative expressions are compiled on
// first use and kept. A region whose end names what its begin matched (a here-document's
// word, a raw string's delimiter) has a state per text matched: such a state is compiled
// for its caller, who keeps it as long as it needs it (the scan, in a byte-limited cache),
// so the text's delimiters never pile up in the grammar. A compilation that throws stores
// nothing, so the next call throws again.
//
// Any number of threads use one compiled grammar at once: what is compiled is never
// changed afterwards, compiling happens under `madeOnceLock`, and whatever a scan writes
// lives in the scanner.
//
// Errors: `GrammarException` for an unknown include, an include cycle or a pattern the
// engine rejects; `PatternError` for a combined expression the engine rejects although
// each part passed alone; `StateError` for broken invariants.
#include "orin_highlight/src/engine/first_chars.h"
#include "orin_highlight/src/grammar/grammar.h"
#include "support/regex.h"

#include <QByteArray>
#include <array>
#include <map>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

namespace orin::highlight {

class FastPattern;

class GrammarException : public std::exception {
public:
    GrammarException(QString grammar, QString message);
    const QString grammar;
    const QString message;
    // "GrammarException(grammar): message"
    QString toString() const;
    const char* what() const noexcept override { return _what.constData(); }

private:
    QByteArray _what;
};

class PatternError : public std::runtime_error {
public:
    explicit PatternError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

class StateError : public std::logic_error {
public:
    explicit StateError(const QString& message) : std::logic_error(message.toStdString()) {}
};

enum class AlternativeKind { end, token, region, keyword };
// "AlternativeKind.end" and so on.

uint32_t fnv1a(QStringView text, bool foldAscii);

struct CompiledKeywords {
    struct OtherWord {
        const TokenRule* rule;
        support::Regex regex;
        std::shared_ptr<const FastPattern> fast;
    };
    std::unordered_map<QString, QString> byWord; // word (lower-cased with ci) -> scope name
    std::unordered_map<uint32_t, std::vector<std::pair<QString, QString>>> buckets;
    std::vector<OtherWord> rules; // tried on a word that is no keyword
    bool caseInsensitive = false;

    // The scope of the word text[start, end), or null.
    const QString* scopeOf(QStringView text, int start, int end) const;
};

class CompiledGrammar;
struct CompiledState;

class Alternative {
public:
    CompiledGrammar* grammar = nullptr;
    AlternativeKind kind = AlternativeKind::token;
    QString pattern;
    int index = 0;                 // its place in the state's list
    int groupIndex = 0;            // group wrapping this alternative in the combined expression
    std::vector<int> captureOrder; // its capture group numbers, ascending
    const TokenRule* token = nullptr;
    const RegionRule* region = nullptr;
    const CompiledKeywords* keywords = nullptr;

    bool needsCaptures() const;
    // Its own expression, its fast pattern (none outside the subset) and, for a region
    // begin, the region's inner state: each compiled on first use.
    const support::Regex& alone() const;
    const FastPattern* fast() const;
    const CompiledState& inner() const;

private:
    MadeOnce<support::Regex> _alone;
    MadeOnce<std::unique_ptr<const FastPattern>> _fast;
    MadeOnce<const CompiledState*> _inner;
};

// Which alternative of a state matched last, by the first code unit of the match (128
// for any other): tried first after a combined-expression match. Kept by the scan.
using LastMatched = std::array<int16_t, 129>;

// Alternatives that can begin with each code unit, for an anchored walk over the text.
struct Dispatch {
    std::array<std::vector<const Alternative*>, 128> ascii;
    std::array<std::vector<const Alternative*>, 128> asciiAtLineStart;
    std::vector<const Alternative*> nonAscii;
    std::vector<const Alternative*> nonAsciiAtLineStart;
    std::vector<const Alternative*> atEnd;

    // None when the state is to be searched with its combined expression.
    static std::optional<Dispatch> build(const std::vector<std::unique_ptr<Alternative>>& alternatives,
                                         bool caseInsensitive);
};

struct CompiledState {
    bool embedded = false; // the root state of a grammar embedded into a region
    CompiledGrammar* grammar = nullptr;
    std::optional<support::Regex> regex; // none without alternatives
    std::vector<std::unique_ptr<Alternative>> alternatives;
    std::optional<Dispatch> dispatch;

    // The alternative whose wrapping group took part in `m` (a match of `regex`).
    const Alternative& matched(const support::RegexMatch& m, QStringView text, LastMatched& last) const;
};

class CompiledGrammar {
public:
    // The compiled form of `grammar`, made on first use and kept in the grammar.
    static CompiledGrammar& of(const Grammar& grammar);

    explicit CompiledGrammar(const Grammar& grammar) : grammar(grammar) {}
    const Grammar& grammar;

    const CompiledState& root();
    // The inner state of `region`, or the root rules of `embedded` ending at the region's end.
    const CompiledState& stateFor(const RegionRule& region, const GrammarPtr& embedded);
    // The same, ending at `end` instead of the region's end; compiled anew at each call.
    std::unique_ptr<const CompiledState> dynamicState(const RegionRule& region, const GrammarPtr& embedded,
                                                      const QString& end);
    // About the bytes a compiled state holds (its alternatives, expressions and dispatch).
    static qint64 bytesOf(const CompiledState& state);
    support::Regex regExp(const QString& pattern) const;
    // Validates `pattern` and answers its number of groups.
    int countGroupsChecked(const QString& pattern) const;

private:
    // These three run under `madeOnceLock`, as do all uses of the maps below.
    std::unique_ptr<CompiledState> compileState(const Rules& rules, const RegionRule* region,
                                                const std::optional<QString>& end, bool embedded);
    void flatten(const Rules& rules, std::vector<QString>& active, std::vector<const Rule*>& out) const;
    const CompiledKeywords& keywordsFor(const KeywordRule& rule);

    using StateKey = const RegionRule*;
    struct EmbedKey {
        const RegionRule* region;
        const Grammar* grammar;
        bool operator<(const EmbedKey& o) const { return std::tie(region, grammar) < std::tie(o.region, o.grammar); }
    };
    struct EmbedEntry {
        GrammarPtr grammar; // kept alive as long as the state refers to it
        std::unique_ptr<CompiledState> state;
    };
    MadeOnce<std::unique_ptr<CompiledState>> _root;
    std::map<StateKey, std::unique_ptr<CompiledState>> _regionStates;
    std::map<EmbedKey, EmbedEntry> _embedStates;
    std::map<const KeywordRule*, std::unique_ptr<CompiledKeywords>> _keywordCache;
};

} // namespace orin::highlight
