#pragma once
// Shared pieces of the macro-level commands (definitions, conditionals, expansion control,
// registers and counters, TeX primitives) and the families that fill the built-in tables.
//
// A function macro gets the expander and its own token (already removed), reads its
// operands with the expander's raw readers, and returns the tokens read next in its place.
// Bad input goes to the expander's report callback; nothing but LimitExceeded is thrown;
// input that ends inside the operands is not reported.
#include "orin_latex/src/macros/macro_expander.h"
#include "orin_latex/src/symbols/ordered_table.h"

#include <optional>

namespace orin {

using MacroEntries = OrderedTable<MacroPtr>;
using MacroHandlers = QHash<QString, MacroPtr>;

// Tokens of a text from a fresh lexer, each carrying `span`.
TokenList lexAt(const QString& text, SourceSpan span);
// One token per code point; markup characters are marked noexpand, 32 is a space.
TokenList stringTokens(const QString& text, SourceSpan span);
// Lower-case Roman digits; empty below 1, capped at 100000.
QString romanNumeral(int64_t n);
// Defined as a macro, a parser command or a register.
bool isDefinedName(MacroExpander& expander, const QString& name);
// The control-sequence text collected up to \endcsname (with its backslash), or none when
// the input ends first.
std::optional<QString> csnameText(MacroExpander& expander);
// The tokens of a counter value in a style: "arabic", "roman", "Roman", "alph", "Alph" or
// "fnsymbol" (commands in math, symbols in text).
TokenList formatCounter(int64_t n, const QString& style, SourceSpan span, bool inMath);
// The texts of the tokens joined (a space as " ") and trimmed.
QString joinedText(const TokenList& tokens);
void reportError(MacroExpander& expander, DiagnosticCode code, const QString& message, SourceSpan span);
void reportWarning(MacroExpander& expander, DiagnosticCode code, const QString& message, SourceSpan span);
// A function macro over a plain function.
MacroPtr functionMacro(FunctionMacro::Function function);

// \def and its kin, \global, \let, \futurelet, the \newcommand family, \show, \message.
void addDefinitionCommands(MacroHandlers& handlers);
// \noexpand \expandafter \@ifstar \@ifnextchar \TextOrMath \xspace \dots \char.
void addExpansionCommands(MacroHandlers& handlers);
// Paired delimiters, operator names, bra-ket sets, boxes of a width, font selection,
// column types (state "coltype:" + name, a TokenMacro), \openup and \providecolor.
void addUtilityMacros(MacroHandlers& handlers);
// The conditionals, \unless, \newif, \else \or \fi and the plain loop.
void addConditionals(MacroHandlers& handlers);
// Registers, lengths, counters, \the and the code tables.
void addCounterCommands(MacroHandlers& handlers);
// \csname \string \detokenize \unexpanded \number \romannumeral, case change, prefixes,
// assignment hooks and \mathpalette.
void addPrimitiveCommands(MacroHandlers& handlers);

// The TeX primitives in their order (105 names).
const MacroEntries& texMacros();
// The document-command definitions (\NewDocumentCommand ...), in their order.
const MacroEntries& xparseMacros();

}  // namespace orin
