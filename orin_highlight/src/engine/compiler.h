#pragma once
// The grammar compiler: turns a grammar's rules, on demand, into compiled states.
//
// A state is the ordered list of alternatives the scanner matches in one context (a
// region's end first, then the flattened rules), their combined expression, an optional
// first-character dispatch and a cache of which alternative matched last. A compiled
// grammar hangs off its `Grammar` and lives as long as it; states, keyword tables and
// per-alternative expressions are compiled on first use and kept. A compilation that
// throws stores nothing, so the next call throws again.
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
QString alternativeKindName(AlternativeKind kind);

uint32_t fnv1a(QStringView text, bool foldAscii);

struct CompiledKeywords {
    struct OtherWord {
        const TokenRule* rule;
        support::Regex regex;
        std::shared_ptr<FastPattern> fast;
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
    int groupIndex = 0;           // group wrapping this alternative in the combined expression
    std::vector<int> captureOrder; // its capture group numbers, ascending
    const TokenRule* token = nullptr;
    const RegionRule* region = nullptr;
    const CompiledKeywords* keywords = nullptr;
    CompiledState* innerState = nullptr; // a region begin's inner state, after its first use
    // Where the platform engine found this alternative's next match in the scan numbered
    // `scan` (scans run one at a time): no match begins in [from, next), none before `limit`
    // when `next` is -1. Kept here so the scanner's lookup costs nothing.
    struct SearchMemo {
        uint64_t scan = 0;
        int from = -1, limit = -1, next = -1;
        std::optional<support::RegexMatch> match;
    };
    SearchMemo search;

    bool needsCaptures() const;
    const support::Regex& alone();
    FastPattern* fast();

private:
    std::optional<support::Regex> _alone;
    bool _fastTried = false;
    std::shared_ptr<FastPattern> _fast;
};

// Alternatives that can begin with each code unit, for an anchored walk over the text.
struct Dispatch {
    std::array<std::vector<Alternative*>, 128> ascii;
    std::array<std::vector<Alternative*>, 128> asciiAtLineStart;
    std::vector<Alternative*> nonAscii;
    std::vector<Alternative*> nonAsciiAtLineStart;
    std::vector<Alternative*> atEnd;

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
    std::array<int16_t, 129> lastMatched{};

    // The alternative whose wrapping group took part in `m` (a match of `regex`).
    Alternative& matched(const support::RegexMatch& m, QStringView text);
};

class CompiledGrammar {
public:
    // The compiled form of `grammar`, made on first use and kept in the grammar.
    static CompiledGrammar& of(const Grammar& grammar);

    explicit CompiledGrammar(const Grammar& grammar) : grammar(grammar) {}
    const Grammar& grammar;

    CompiledState& root();
    // The inner state of `region`, or the root rules of `embedded` ending at the region's end.
    CompiledState& stateFor(const RegionRule& region, const GrammarPtr& embedded, const std::optional<QString>& end);
    CompiledState& inner(Alternative& alternative);
    support::Regex regExp(const QString& pattern) const;
    // Validates `pattern` and answers its number of groups.
    int countGroupsChecked(const QString& pattern) const;

private:
    std::unique_ptr<CompiledState> compileState(const Rules& rules, const RegionRule* region,
                                                const std::optional<QString>& end, bool embedded);
    void flatten(const Rules& rules, std::vector<QString>& active, std::vector<const Rule*>& out) const;
    const CompiledKeywords& keywordsFor(const KeywordRule& rule);

    using StateKey = std::pair<const RegionRule*, std::optional<QString>>;
    struct EmbedKey {
        const RegionRule* region;
        const Grammar* grammar;
        std::optional<QString> end;
        bool operator<(const EmbedKey& o) const
        {
            return std::tie(region, grammar, end) < std::tie(o.region, o.grammar, o.end);
        }
    };
    struct EmbedEntry {
        GrammarPtr grammar; // kept alive as long as the state refers to it
        std::unique_ptr<CompiledState> state;
    };
    std::unique_ptr<CompiledState> _root;
    std::map<StateKey, std::unique_ptr<CompiledState>> _regionStates;
    std::map<EmbedKey, EmbedEntry> _embedStates;
    std::map<const KeywordRule*, std::unique_ptr<CompiledKeywords>> _keywordCache;
};

} // namespace orin::highlight
