#pragma once

#include "orin_latex/src/macros/tex_scanner.h"

namespace orin {

// Reads a value for the register and stores it, then releases the \afterassignment tokens.
void assignRegister(MacroExpander& expander, const RegisterRef& ref, bool global = false);
// Pushes back the pending \afterassignment tokens, once.
void afterAssignment(MacroExpander& expander);
// The \afterassignment primitive: stores the next raw token as the pending hook.
TokenList afterAssignmentPrimitive(MacroExpander& expander, const Token& command);

bool isRegisterCommand(const MacroTable& table, const QString& commandName);
// The command after \global, when isRegisterCommand holds for it.
TokenList globalRegisterCommand(MacroExpander& expander, const Token& command);
// \advance, \multiply and \divide.
TokenList registerArithmetic(MacroExpander& expander, const Token& command, bool global = false);

bool quantityOverflows(const TexValue& value);
// A dimension (a glue's width) too large put at \maxdimen with its sign, as TeX stores it.
TexValue atMaxDimen(const TexValue& value);
// The message for a dimension of 16384pt or more.
QString dimensionTooLargeMessage();
// True when the input ends here or with a command name that may still be typed.
bool scanCutOff(MacroExpander& expander);

Token scanEnd(SourceSpan span);
QString tokensText(const TokenList& tokens);

// Runs `scan` over `tokens` (then an end marker); reports anything but spaces left over.
template <typename Scan>
auto scanTokens(MacroExpander& expander, const TokenList& tokens, SourceSpan span, Scan scan) {
    expander.push(scanEnd(span));
    expander.pushAll(tokens);
    TexScanner scanner(expander);
    auto result = scan(scanner);
    bool leftovers = false;
    for (;;) {
        const Token t = expander.popRaw();
        if (t.isEof()) break;
        if (t.isControl() && t.text == u"\\@endscan") break;
        if (!t.isSpace()) leftovers = true;
    }
    if (leftovers) {
        expander.report(Diagnostic(DiagnosticCode::invalidSize,
                                   QStringLiteral("Invalid value '") + tokensText(tokens).trimmed() + QLatin1Char('\''),
                                   span, Severity::error));
    }
    return result;
}

}  // namespace orin
