#pragma once
// The highlighter's entry: a source text and a grammar become a `HighlightResult`.
//
// Errors leave `highlight` as exceptions: `GrammarException` (unknown include, include
// cycle, invalid pattern), `PatternError` (a combined expression the engine rejects) and
// `StateError`. Callers that show code catch them all and show it plain. A pattern that
// passes the regular expression engine's match limit is no error: its line stays plain.
//
// Any number of threads may highlight at once, with the same grammars or others: the
// compiled grammars are shared and only read, and each call keeps its own run state.
#include "orin_highlight/src/engine/scanner.h"
#include "orin_highlight/src/result.h"

namespace orin::highlight {

class Highlighter {
public:
    // `registry` resolves languages named by a region's begin group; may be null.
    explicit Highlighter(const LanguageResolver* registry = nullptr) : _registry(registry) {}

    HighlightResult highlight(const QString& text, const Grammar& grammar) const;

private:
    const LanguageResolver* _registry;
};

} // namespace orin::highlight
