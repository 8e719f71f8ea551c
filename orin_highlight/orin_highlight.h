#pragma once
// The highlighter's public entry: a text and a built-in language become tokens with scopes.
//
//   const orin::highlight::LanguageRegistry languages;           // the 57 built-in grammars
//   const orin::highlight::GrammarPtr grammar = languages.lookup(u"python"_s);
//   orin::highlight::HighlightResult r = orin::highlight::Highlighter(&languages).highlight(text, *grammar);
//   r.forEachSegment(line, [](int start, int end, int scopeId) { ... });   // r.scopeTable() names the ids
//
// An unknown language gives no grammar. Highlighting throws on a broken grammar or a
// pattern the engine rejects (highlighter.h); a caller that shows code catches and shows it
// plain. Registries and highlighters are shared by any number of threads.
#include "orin_highlight/src/highlighter.h"
#include "orin_highlight/src/registry.h"
