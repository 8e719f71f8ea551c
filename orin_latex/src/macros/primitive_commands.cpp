// TeX primitives of name construction, token printing and case change: \csname
// \endcsname, \string \detokenize \unexpanded \number \romannumeral, \uppercase \lowercase
// \MakeUppercase \MakeLowercase, and the hooks \afterassignment \aftergroup \ignorespaces.
#include "orin_latex/src/macros/macro_commands.h"
#include "orin_latex/src/macros/register_assignments.h"
#include "orin_latex/src/macros/tex_scanner.h"

namespace orin {
namespace {

// A name without a definition is first made equal to \relax, so the returned control word is never
// undefined. The definition is local: set saves the earlier state, and endGroup restores it.
TokenList csname(MacroExpander& x, const Token& command) {
    const std::optional<QString> name = csnameText(x);
    if (!name) return {};
    if (!isDefinedName(x, *name))
        x.table().set(*name, std::make_shared<const LetMacro>(Token::controlWord(QStringLiteral("\\relax"), command.span)));
    return {Token::controlWord(*name, command.span)};
}

TokenList endcsname(MacroExpander& x, const Token& command) {
    reportError(x, DiagnosticCode::extraEndcsname, QStringLiteral("Extra \\endcsname"), command.span);
    return {};
}

// The next token is taken raw, so a macro yields its name and not its expansion. At the end of the
// input there is nothing to convert and the result is empty.
TokenList string(MacroExpander& x, const Token&) {
    const Token t = x.popRaw();
    if (t.isEof()) return {};
    return stringTokens(t.isSpace() ? QStringLiteral(" ") : t.text, t.span);
}

TokenList detokenize(MacroExpander& x, const Token& command) {
    return stringTokens(tokensText(x.readArgument().tokens), command.span);
}

// Outside an \edef the argument is returned unchanged and expands later as usual. Inside one, its
// expandable tokens are marked noexpand so that they survive the expansion under way.
TokenList unexpanded(MacroExpander& x, const Token&) {
    TokenList tokens = x.readArgument().tokens;
    if (!x.inEdef) return tokens;
    for (Token& t : tokens) {
        if (x.isExpandable(t)) t = t.asNoexpand();
    }
    return tokens;
}

// A missing number counts as 0, so \number then prints 0.
int64_t scannedInt(MacroExpander& x) {
    TexScanner scanner(x);
    return scanner.scanInt().value_or(0);
}

// Only the text of character tokens changes. Control words keep their names, since another case
// would name another command, and characters marked noexpand are left alone.
TokenList changeCase(MacroExpander& x, bool upper) {
    TokenList tokens = x.readArgument().tokens;
    for (Token& t : tokens) {
        if (t.kind == TokenKind::character && !t.noexpand)
            t = Token::character(upper ? t.text.toUpper() : t.text.toLower(), t.span);
    }
    return tokens;
}

}  // namespace

void addPrimitiveCommands(MacroHandlers& h) {
    auto add = [&h](const char16_t* name, FunctionMacro::Function f) {
        h.insert(QString::fromUtf16(name), functionMacro(std::move(f)));
    };
    add(u"\\csname", csname);
    add(u"\\endcsname", endcsname);
    add(u"\\string", string);
    add(u"\\detokenize", detokenize);
    add(u"\\unexpanded", unexpanded);
    add(u"\\number", [](MacroExpander& x, const Token& t) { return stringTokens(QString::number(scannedInt(x)), t.span); });
    add(u"\\romannumeral",
        [](MacroExpander& x, const Token& t) { return stringTokens(romanNumeral(scannedInt(x)), t.span); });
    for (const char16_t* n : {u"\\uppercase", u"\\MakeUppercase"})
        add(n, [](MacroExpander& x, const Token&) { return changeCase(x, true); });
    for (const char16_t* n : {u"\\lowercase", u"\\MakeLowercase"})
        add(n, [](MacroExpander& x, const Token&) { return changeCase(x, false); });
    add(u"\\afterassignment", afterAssignmentPrimitive);
    add(u"\\aftergroup", [](MacroExpander& x, const Token&) {
        x.popRaw();
        return TokenList();
    });
    add(u"\\ignorespaces", [](MacroExpander& x, const Token&) {
        x.skipSpaces();
        return TokenList();
    });
}

}  // namespace orin
