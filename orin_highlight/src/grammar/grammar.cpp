/*
 * Each builder wraps its arguments in a heap-allocated rule or rule list behind a pointer to
 * const, so it can be shared but not changed; a macro's list is instead made by `build` on the
 * first `expand`.
 */
#include "orin_highlight/src/grammar/grammar.h"

namespace orin::highlight {

const Rules& BlockRule::expand() const
{
    return _expansion.get([this] { return build(); });
}

RulePtr token(const QString& pattern, Scope scope, Captures captures)
{
    return std::make_shared<TokenRule>(TokenFields{pattern, std::move(scope), std::move(captures)});
}

RulePtr include(const QString& name) { return std::make_shared<IncludeRule>(name); }

RulePtr keywords(KeywordFields fields) { return std::make_shared<KeywordRule>(std::move(fields)); }

RulePtr region(RegionFields fields) { return std::make_shared<RegionRule>(std::move(fields)); }

RulesPtr list(Rules rules) { return std::make_shared<const Rules>(std::move(rules)); }

} // namespace orin::highlight
