/*
 * Runs one scan from the grammar's root state, filling a fresh scope table and token buffer that
 * the result then takes over.
 */
#include "orin_highlight/src/highlighter.h"

namespace orin::highlight {

HighlightResult Highlighter::highlight(const QString& text, const Grammar& grammar) const
{
    const CompiledState& root = CompiledGrammar::of(grammar).root();
    auto scopes = std::make_shared<ScopeTable>();
    TokenBuffer tokens(text.size());
    Scanner(text, _registry, tokens, *scopes).scan(root);
    return HighlightResult(text, std::move(scopes), std::move(tokens));
}

} // namespace orin::highlight
