#pragma once
// The argument reading shared by the package commands: commands declared by an argument
// signature in the manner of xparse ("s o m", "O{0}", "d()", "t\big"), the values
// read for them, and the replacement built from TeX texts, arguments and token lists.
//
// Reading is raw (no expansion). An argument cut off by the end of input ends the reading:
// later mandatory items are empty and cut off, later optional ones absent, and the output
// stops after the cut-off argument, so a formula being typed expands to what was typed.
#include "orin_latex/src/macros/macro_expander.h"

#include <QtCore/QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace orin {

// The values read for one command, one per signature item: a flag (s, t), an argument,
// or none (an absent optional item).
class PackageArgs {
public:
    using Value = std::variant<std::monostate, bool, MacroArgument>;

    PackageArgs(QList<Value> values, Token command) : _values(std::move(values)), _command(std::move(command)) {}

    // True only for an item that read as true.
    bool flag(int i) const;
    // The argument of an item that always yields one (m, O{..}).
    const MacroArgument& operator[](int i) const;
    // The argument of an optional item, or null when it was absent.
    const MacroArgument* optional(int i) const;
    qsizetype size() const { return _values.size(); }
    // The command token the values were read for.
    const Token& command() const { return _command; }

private:
    QList<Value> _values;
    Token _command;
};

// One piece of a command's replacement: TeX source, an argument (its tokens) or tokens.
using OutPiece = std::variant<QString, MacroArgument, TokenList>;
using OutPieces = QList<OutPiece>;

using ArgHandler = std::function<OutPieces(MacroExpander& x, const PackageArgs& args)>;

// A function macro that reads its arguments by `spec` and returns the handler's pieces.
MacroPtr xparseCommand(const QString& spec, ArgHandler handler);
// A command that reads its arguments by `spec` and produces nothing.
MacroPtr ignoreCommand(const QString& spec);
// A token macro of `numArgs` undelimited arguments over a TeX body.
MacroPtr textMacro(const QString& body, int numArgs = 0);

// The tokens of the pieces: texts lexed and given the span from the command's start to
// max(end, command end); arguments and token lists as they are. Stops after a cut-off
// argument, whose open braces it places (placeOpenBraces).
TokenList outTokens(const Token& command, int64_t end, const OutPieces& pieces);

// The braces of a cut-off argument still open where the input ended, outermost first: its
// own brace, then each brace inside it that was never closed. Empty for an argument that
// was no braced group.
QList<SourceSpan> openBraces(const MacroArgument& cutOff);
// Gives the braces still open in `out`, a replacement that ends in a cut-off argument, the
// places of the braces the user left open (`open`, outermost first), innermost with
// innermost; the rest, written by the command around the argument, wait for the argument's
// own brace. So each brace left open is reported where it was typed. With `reopen` (the
// command rewrote the argument as text, closing its groups) open braces are first added
// after the innermost one of `out` until it has as many as `open`.
void placeOpenBraces(TokenList& out, const QList<SourceSpan>& open, bool reopen = false);

// The plain tokens of a fixed TeX text, cached (2048 texts, emptied when full; texts over
// 1,000 characters are not kept).
TokenList lexedText(const QString& text);
// How many texts the cache holds now.
qsizetype lexedCacheSize();

// A delimited argument whose opening delimiter was consumed: up to `close` at brace
// depth 0, nested pairs counted when the delimiters differ.
MacroArgument readUntil(MacroExpander& x, QChar open, QChar close);
// Consumes a directly following "*" (no spaces skipped).
bool readStar(MacroExpander& x);
// Skips raw spaces and tells whether the next raw token is the character `ch`.
bool nextIs(MacroExpander& x, QStringView ch);

// The source text of tokens; a control word before an ASCII letter gets a separating blank.
QString sourceText(const TokenList& tokens);
// The trimmed source text of an argument.
QString argumentText(const MacroArgument& argument);
// Nothing for an absent argument, else open, the argument, close.
OutPieces optionalGroup(const MacroArgument* argument, const QString& open, const QString& close);
// Pieces at top-level commas, each trimmed; always at least one.
QStringList splitCommas(const QString& text);

// Expands the next token while it is a macro, but for the built-in primitives (\char,
// \csname, ...), which stay as written. For looking at what a command expands to.
void expandPackageHead(MacroExpander& x);

}  // namespace orin
