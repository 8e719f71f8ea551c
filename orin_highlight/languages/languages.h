/*
 * Gives access to the built-in grammars, one accessor per language, with builtIn() gathering them
 * into one list. An accessor returns a reference to a shared pointer, so a caller that keeps the
 * grammar copies the pointer, not the rules. Asking for one language need not build the rest,
 * while the first builtIn() call runs every accessor. A new language needs a declaration here, a
 * definition, and an entry at its alphabetical place in the builtIn() list, because the order of
 * that list is what callers see.
 */
#pragma once
// The built-in grammars, one constant each, made on first use and kept for the run.
#include "orin_highlight/src/grammar/grammar.h"

#include <vector>

namespace orin::highlight::languages {

// All 57, in the registry's order (alphabetical by name).
const std::vector<GrammarPtr>& builtIn();

const GrammarPtr& bash();
const GrammarPtr& batch();
const GrammarPtr& c();
const GrammarPtr& clojure();
const GrammarPtr& cmake();
const GrammarPtr& cpp();
const GrammarPtr& csharp();
const GrammarPtr& css();
const GrammarPtr& dart();
const GrammarPtr& diff();
const GrammarPtr& dockerfile();
const GrammarPtr& elixir();
const GrammarPtr& erlang();
const GrammarPtr& fsharp();
const GrammarPtr& generic();
const GrammarPtr& go();
const GrammarPtr& graphql();
const GrammarPtr& groovy();
const GrammarPtr& haskell();
const GrammarPtr& hcl();
const GrammarPtr& html();
const GrammarPtr& ini();
const GrammarPtr& java();
const GrammarPtr& javascript();
const GrammarPtr& json();
const GrammarPtr& jsx();
const GrammarPtr& julia();
const GrammarPtr& kotlin();
const GrammarPtr& latex();
const GrammarPtr& less();
const GrammarPtr& lua();
const GrammarPtr& makefile();
const GrammarPtr& markdown();
const GrammarPtr& nasm();
const GrammarPtr& nginx();
const GrammarPtr& objectivec();
const GrammarPtr& ocaml();
const GrammarPtr& perl();
const GrammarPtr& php();
const GrammarPtr& plaintext();
const GrammarPtr& powershell();
const GrammarPtr& protobuf();
const GrammarPtr& python();
const GrammarPtr& r();
const GrammarPtr& ruby();
const GrammarPtr& rust();
const GrammarPtr& scala();
const GrammarPtr& scss();
const GrammarPtr& solidity();
const GrammarPtr& sql();
const GrammarPtr& swift();
const GrammarPtr& toml();
const GrammarPtr& tsx();
const GrammarPtr& typescript();
const GrammarPtr& xml();
const GrammarPtr& yaml();
const GrammarPtr& zig();

} // namespace orin::highlight::languages
