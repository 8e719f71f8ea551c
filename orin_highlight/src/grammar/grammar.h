#pragma once
// Grammars and their rules: immutable, process-lifetime records shared by pointer.
//
// A `Grammar` holds ordered top-level rules and a repository of named rule lists.
// Rules are one of four ordinary kinds or a macro (`BlockRule`) that stands for the
// list of rules its `expand` returns. A rule list may contain, at any depth, a region
// whose own rules lead back to itself (nested comments and brackets): such a cycle is
// closed by an unowned pointer (`unowned`), so that dropping a grammar frees it all.
// The model has no failure paths; the compiler reports bad includes and patterns.
// Grammars are shared by all threads: what is made on first use is made once.
#include "orin_highlight/src/grammar/made_once.h"

#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orin::highlight {

class Rule;
struct Grammar;
class CompiledGrammar;
using RulePtr = std::shared_ptr<const Rule>;
using Rules = std::vector<RulePtr>;
using RulesPtr = std::shared_ptr<const Rules>;
using GrammarPtr = std::shared_ptr<const Grammar>;
using Scope = std::optional<QString>;
using Captures = std::map<int, QString>; // capture group number -> scope name

enum class RuleKind { token, include, keyword, region, block };

class Rule {
public:
    explicit Rule(RuleKind kind) : kind(kind) {}
    virtual ~Rule() = default;
    Rule(const Rule&) = delete;
    Rule& operator=(const Rule&) = delete;

    const RuleKind kind;
};

struct TokenFields {
    QString pattern;
    Scope scope;
    Captures captures;
};

// One match is one token with `scope`; the listed groups get their scope on top.
class TokenRule final : public Rule, public TokenFields {
public:
    explicit TokenRule(TokenFields f) : Rule(RuleKind::token), TokenFields(std::move(f)) {}
};

// Stands for the repository list `name`; "$self" is the grammar's top-level rules.
class IncludeRule final : public Rule {
public:
    explicit IncludeRule(QString name) : Rule(RuleKind::include), name(std::move(name)) {}
    const QString name;
};

struct KeywordFields {
    std::map<QString, QStringList> keywords; // scope name -> words
    QString word;                            // pattern of a candidate word
    Rules rules;                             // token rules tried on a word that is no keyword
};

class KeywordRule final : public Rule, public KeywordFields {
public:
    explicit KeywordRule(KeywordFields f) : Rule(RuleKind::keyword), KeywordFields(std::move(f)) {}
};

struct RegionFields {
    QString begin;
    QString end;
    Scope scope;      // the whole region
    Scope beginScope; // only the begin match
    Scope endScope;   // only the end match
    Captures beginCaptures;
    Captures endCaptures;
    RulesPtr rules;                 // rules inside the region (none: no rules)
    GrammarPtr embed;               // its top-level rules take the place of `rules`
    std::optional<int> embedGroup;  // begin group whose trimmed text names a grammar to embed
    bool endRefersToBegin = false;  // \1..\9 in `end` stand for the begin groups' texts
};

// Text from a `begin` match to the next `end` match.
class RegionRule final : public Rule, public RegionFields {
public:
    explicit RegionRule(RegionFields f) : Rule(RuleKind::region), RegionFields(std::move(f)) {}
};

// A macro: stands for the rules that `build` makes. `expand` builds them once (from
// whichever thread expands first) and keeps them in the macro for as long as it lives.
class BlockRule : public Rule {
public:
    BlockRule() : Rule(RuleKind::block) {}
    const Rules& expand() const;

protected:
    virtual Rules build() const = 0;

private:
    MadeOnce<Rules> _expansion;
};

struct Grammar {
    QString name;
    QStringList aliases;
    QStringList extensions; // without the dot
    QStringList fileNames;
    RulesPtr rules;
    std::map<QString, RulesPtr> repository;
    bool caseInsensitive = false;

    // "Grammar(name)", for messages.
    QString toString() const { return QStringLiteral("Grammar(") + name + u')'; }

    // Made by the compiler on first use; lives and dies with the grammar.
    MadeOnce<std::shared_ptr<CompiledGrammar>> compiled;
};

// Builders for grammar constants.
RulePtr token(const QString& pattern, Scope scope = std::nullopt, Captures captures = {});
RulePtr include(const QString& name);
RulePtr keywords(KeywordFields fields);
RulePtr region(RegionFields fields);
RulesPtr list(Rules rules);

// A pointer that refers to `p` without owning it; closes a cycle of rules.
template <class T>
std::shared_ptr<T> unowned(const std::shared_ptr<T>& p)
{
    return std::shared_ptr<T>(std::shared_ptr<void>(), p.get());
}

} // namespace orin::highlight
