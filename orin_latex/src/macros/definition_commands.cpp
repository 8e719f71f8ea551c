// Definition commands: \def \gdef \edef \xdef, \global, \let \futurelet, \newcommand
// \renewcommand \providecommand \DeclareRobustCommand, and \show \message \errmessage,
// which only consume their operands.
#include "orin_latex/src/macros/macro_commands.h"
#include "orin_latex/src/macros/register_assignments.h"

#include "support/number_text.h"

namespace orin {
namespace {

// How newcommand treats a name that may already be defined. mustBeNew and mustExist only warn and
// still store the new definition, ifMissing keeps the old one, and always skips the check.
enum class Redefine { mustBeNew, mustExist, ifMissing, always };

// A tilde arrives as a character token but can carry a macro, so it counts as a name beside
// control sequences.
bool isName(const Token& t) { return t.isControl() || t.isCharacter(u"~"); }

// The name after a definition command; reports and puts back anything else.
std::optional<Token> definedName(MacroExpander& x, const Token& command) {
    const Token name = x.popRaw();
    if (name.isEof()) return std::nullopt;
    if (!isName(name)) {
        reportError(x, DiagnosticCode::invalidDefinition,
                    QStringLiteral("Expected a control sequence after ") + command.text, name.span);
        x.push(name);
        return std::nullopt;
    }
    return name;
}

// Tokens that name macros get their noexpand mark off, so they expand when used.
TokenList released(TokenList tokens) {
    for (Token& t : tokens) {
        if (t.noexpand && isName(t)) t.noexpand = false;
    }
    return tokens;
}

// Expands a body for \edef and \xdef. The inEdef flag returns to its earlier value, not to false,
// so a nested use does not end the outer one's state early.
TokenList expandedBody(MacroExpander& x, const TokenList& body) {
    struct Restore {
        MacroExpander& x;
        bool saved;
        ~Restore() { x.inEdef = saved; }
    } restore{x, x.inEdef};
    x.inEdef = true;
    return released(x.expandTokens(body));
}

// Reads the name, the parameter text and the braced body, then stores a TokenMacro. Input that
// ends within the parameter text leaves the table untouched.
void def(MacroExpander& x, const Token& command, bool global, bool expand) {
    const std::optional<Token> name = definedName(x, command);
    if (!name) return;
    // Entry 0 holds the tokens before #1 and entry i those after #i, so there are count + 1
    // entries. \def\a#1.#2{...} gives an empty list, a full stop, an empty list, and count 2.
    QList<TokenList> delimiters{TokenList()};
    int count = 0;
    std::optional<Token> hashBrace;
    for (;;) {
        const Token t = x.popRaw();
        if (t.isEof()) return;
        if (t.isCharacter(u"{")) break;
        if (!t.isCharacter(u"#")) {
            delimiters.last().append(t);
            continue;
        }
        const Token marker = x.popRaw();
        if (marker.isEof()) return;
        // #{ ends the parameter text: the brace becomes the last delimiter and is also added to
        // the end of the body, so a use of the macro gives back the brace it matched. \def\a#1#{b}
        // gets the body b{.
        if (marker.isCharacter(u"{")) {
            delimiters.last().append(marker);
            hashBrace = marker;
            break;
        }
        // Numbers must run upwards from 1 without gaps: with count 0, a #2 fails against the
        // expected 1. The body then stays in the input.
        if (marker.text != QString::number(count + 1)) {
            reportError(x, DiagnosticCode::invalidDefinition,
                        QStringLiteral("Parameters of ") + name->text + QStringLiteral(" must be numbered 1, 2, \u2026"),
                        marker.span);
            return;
        }
        delimiters.append(TokenList());
        ++count;
    }
    // The loop has already taken the opening brace, so one is put back for readArgument to find a
    // whole braced group.
    x.push(Token::character(QStringLiteral("{"), command.span));
    TokenList body = x.readArgument().tokens;
    if (hashBrace) body.append(*hashBrace);
    if (expand) body = expandedBody(x, body);
    // Parameters such as #1#2 leave nothing but empty lists; the macro then gets no delimiters and
    // reads ordinary arguments.
    const bool delimited = std::any_of(delimiters.cbegin(), delimiters.cend(),
                                       [](const TokenList& d) { return !d.isEmpty(); });
    x.table().set(name->text,
                  std::make_shared<const TokenMacro>(body, count, std::nullopt,
                                                     delimited ? std::optional(delimiters) : std::nullopt),
                  global);
    afterAssignment(x);
}

// Gives name the meaning target has now. Macros are tried first, then registers; an undefined
// control sequence or a marked token becomes a LetMacro, and other tokens become a character
// meaning.
void letTo(MacroExpander& x, const Token& name, const Token& target, bool global) {
    if (target.isEof()) return;
    MacroPtr definition;
    if (isName(target)) definition = x.table()[target.text];
    if (!definition && target.isControl()) {
        if (const std::optional<RegisterRef> ref = registerOf(x.table(), target.text)) {
            bindRegister(x.table(), name.text, *ref);
            return;
        }
    }
    if (!definition) {
        if (target.isControl() || target.noexpand)
            definition = std::make_shared<const LetMacro>(target);
        else
            definition = TokenMacro::letCharacter(target);
    }
    x.table().set(name.text, definition, global);
    afterAssignment(x);
}

void let(MacroExpander& x, const Token& command, bool global) {
    const std::optional<Token> name = definedName(x, command);
    if (!name) return;
    Token target = x.popRaw();
    // At most one space, one equals sign and one more space are skipped before the target. In
    // \let\a== the first sign is the separator and the second becomes the meaning of \a.
    if (target.isSpace()) target = x.popRaw();
    if (target.isCharacter(u"=")) {
        target = x.popRaw();
        if (target.isSpace()) target = x.popRaw();
    }
    letTo(x, *name, target, global);
}

TokenList futurelet(MacroExpander& x, const Token&) {
    const Token name = x.popRaw();
    const Token given = x.popRaw();
    // The target is only looked at and stays in the input, while the token before it is returned
    // to run first. After \futurelet\a\b c, \a means c and \b runs with c still ahead of it.
    const Token target = x.peekRaw();
    letTo(x, name, target, false);
    if (given.isEof()) return {};
    return {given};
}

TokenList global(MacroExpander& x, const Token&) {
    for (;;) {
        x.skipRawSpaces();
        const Token t = x.popRaw();
        if (t.isEof()) return {};
        // A control word that reaches the end of the source has no operand after it, so it is
        // dropped without an error.
        if (t.kind == TokenKind::controlWord && t.span.end >= x.lexer().source().size()) return {};
        const QString& n = t.text;
        if (n == u"\\def"_lit || n == u"\\gdef"_lit) {
            def(x, t, true, false);
        } else if (n == u"\\edef"_lit || n == u"\\xdef"_lit) {
            def(x, t, true, true);
        } else if (n == u"\\let"_lit) {
            let(x, t, true);
        } else if (n == u"\\global"_lit || n == u"\\long"_lit || n == u"\\outer"_lit || n == u"\\protected"_lit) {
            continue;
        } else if (n == u"\\futurelet"_lit) {
            return futurelet(x, t);
        } else if (t.isControl() && isRegisterCommand(x.table(), n)) {
            return globalRegisterCommand(x, t);
        } else {
            // The error is for tokens that do not expand and for macros with a token body; other
            // expandable commands pass quietly. Either way the token goes back to the input.
            if (!x.isExpandable(t) || dynamic_cast<const TokenMacro*>(x.table()[n].get())) {
                reportError(x, DiagnosticCode::invalidGlobal,
                            QStringLiteral("\\global must be followed by \\def, \\edef or \\let"), t.span);
            }
            x.push(t);
        }
        return {};
    }
}

void newcommand(MacroExpander& x, const Token& command, Redefine mode) {
    if (x.peekRaw().isCharacter(u"*")) x.popRaw();
    const std::optional<Token> name = x.readMacroName();
    if (!name) {
        if (!x.peekRaw().isEof()) {
            reportError(x, DiagnosticCode::invalidDefinition,
                        command.text + QStringLiteral("'s first argument must be a macro name"), command.span);
        }
        return;
    }
    int count = 0;
    if (const std::optional<MacroArgument> countArg = x.readOptionalArgument(); countArg && !countArg->incomplete) {
        const QString text = joinedText(countArg->tokens);
        const std::optional<int64_t> n = support::parseInt64(text);
        // The length test turns down spellings such as 03, whose value alone would be in range.
        // After an error count stays 0 and the definition still goes ahead.
        if (n && *n >= 0 && *n <= 9 && text.size() == 1) {
            count = int(*n);
        } else {
            reportError(x, DiagnosticCode::invalidDefinition, QStringLiteral("Invalid number of arguments: ") + text,
                        name->span);
        }
    }
    const std::optional<MacroArgument> optionalDefault = x.readOptionalArgument();
    const TokenList body = x.readArgument().tokens;
    // Checked after all operands are read, so that \providecommand with a known name still uses up
    // its body instead of leaving it in the input.
    const bool defined = x.isDefined(name->text);
    const QString cmd = command.text + u'{' + name->text + u'}';
    if (mode == Redefine::mustBeNew && defined) {
        reportWarning(x, DiagnosticCode::redefinition,
                      cmd + QStringLiteral(" redefines an existing command; use \\renewcommand"), name->span);
    } else if (mode == Redefine::mustExist && !defined) {
        reportWarning(x, DiagnosticCode::redefinition,
                      cmd + QStringLiteral(" defines a new command; use \\newcommand"), name->span);
    } else if (mode == Redefine::ifMissing && defined) {
        return;
    }
    std::optional<TokenList> firstDefault;
    // A default belongs to the first parameter, so with a count of 0 it is read and dropped.
    if (optionalDefault && count != 0) firstDefault = optionalDefault->tokens;
    x.table().set(name->text, std::make_shared<const TokenMacro>(body, count, firstDefault));
}

void add(MacroHandlers& h, const char16_t* name, FunctionMacro::Function f) {
    h.insert(QString::fromUtf16(name), functionMacro(std::move(f)));
}

}  // namespace

// The handlers work through the macro table and return no tokens, apart from \global and
// \futurelet, which can hand tokens back.
void addDefinitionCommands(MacroHandlers& h) {
    add(h, u"\\def", [](MacroExpander& x, const Token& t) {
        def(x, t, false, false);
        return TokenList();
    });
    add(h, u"\\gdef", [](MacroExpander& x, const Token& t) {
        def(x, t, true, false);
        return TokenList();
    });
    add(h, u"\\edef", [](MacroExpander& x, const Token& t) {
        def(x, t, false, true);
        return TokenList();
    });
    add(h, u"\\xdef", [](MacroExpander& x, const Token& t) {
        def(x, t, true, true);
        return TokenList();
    });
    add(h, u"\\global", global);
    add(h, u"\\let", [](MacroExpander& x, const Token& t) {
        let(x, t, false);
        return TokenList();
    });
    add(h, u"\\futurelet", futurelet);
    const std::pair<const char16_t*, Redefine> family[] = {
        {u"\\newcommand", Redefine::mustBeNew},
        {u"\\renewcommand", Redefine::mustExist},
        {u"\\providecommand", Redefine::ifMissing},
        {u"\\DeclareRobustCommand", Redefine::always},
    };
    for (const auto& [name, mode] : family) {
        // Before C++20 a lambda cannot capture a structured binding, so the mode is copied to an
        // ordinary variable first.
        const Redefine m = mode;
        add(h, name, [m](MacroExpander& x, const Token& t) {
        newcommand(x, t, m);
        return TokenList();
    });
    }
    add(h, u"\\show", [](MacroExpander& x, const Token&) {
        x.skipRawSpaces();
        if (!x.peekRaw().isEof()) x.popRaw();
        return TokenList();
    });
    for (const char16_t* n : {u"\\message", u"\\errmessage"})
        add(h, n, [](MacroExpander& x, const Token&) {
        // Read and dropped, so the message text does not end up in the output.
        x.readArgument();
        return TokenList();
    });
}

}  // namespace orin
