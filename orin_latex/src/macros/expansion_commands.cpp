// Commands that look at or rearrange what follows them: \noexpand \expandafter, the
// choices \@ifstar \@ifnextchar \TextOrMath, and \xspace \dots \char.
#include "orin_latex/src/macros/macro_commands.h"
#include "orin_latex/src/symbols/math_symbols.h"

#include "support/es_text.h"

namespace orin {
namespace {

// Marks the next token only if it would expand. In an \edef body, released takes the mark off
// names again once expansion is done.
TokenList noexpand(MacroExpander& x, const Token&) {
    const Token t = x.popRaw();
    if (t.isEof()) return {};
    return {x.isExpandable(t) ? t.asNoexpand() : t};
}

// Lifts the first token away, expands what follows one step, and puts the token back in front:
// \expandafter\a\b leaves \a followed by the first expansion of \b.
TokenList expandafter(MacroExpander& x, const Token&) {
    const Token held = x.popRaw();
    x.expandOnce();
    if (!held.isEof()) x.push(held);
    return {};
}

TokenList ifstar(MacroExpander& x, const Token&) {
    // Both branches come before the possible star, so they are read first. A star is used up; any
    // other token stays in the input.
    const MacroArgument starred = x.readArgument();
    const MacroArgument plain = x.readArgument();
    x.skipRawSpaces();
    if (x.peekRaw().isCharacter(u"*")) {
        x.popRaw();
        return starred.tokens;
    }
    return plain.tokens;
}

TokenList ifnextchar(MacroExpander& x, const Token&) {
    const MacroArgument test = x.readArgument();
    const MacroArgument match = x.readArgument();
    const MacroArgument other = x.readArgument();
    x.skipRawSpaces();
    const Token next = x.peekRaw();
    // The next token is compared but not taken. A test of no tokens or several never matches, and
    // the size check also keeps first() from being called on an empty list.
    const bool same = test.tokens.size() == 1 && !next.isEof() && next.kind == test.tokens.first().kind &&
                      next.text == test.tokens.first().text;
    return same ? match.tokens : other.tokens;
}

TokenList textOrMath(MacroExpander& x, const Token&) {
    const MacroArgument text = x.readArgument();
    const MacroArgument math = x.readArgument();
    return x.mode == Mode::text ? text.tokens : math.tokens;
}

TokenList xspace(MacroExpander& x, const Token& command) {
    if (x.mode == Mode::math) return {};
    const Token next = x.peekRaw();
    static const QString stops = QStringLiteral(",.'/?;:!~-){}$\"");
    if (next.isEof() || next.isSpace()) return {};
    // contains searches for a substring, which an empty text would match, hence the size test.
    if (next.kind == TokenKind::character && next.text.size() == 1 && stops.contains(next.text)) return {};
    if (next.isControl() && (next.text == u"\\ "_lit || next.text == u"\\/"_lit || next.text == u"\\\\"_lit ||
                             next.text == u"\\space"_lit || next.text == u"\\footnote"_lit))
        return {};
    return {Token(TokenKind::space, QStringLiteral(" "), command.span)};
}

// Chooses the dots by looking at the next token without taking it. In math, bin and rel neighbours
// give \cdots, as do op commands and the named integrals; everything else, the end of input
// included, gives \ldots.
TokenList dots(MacroExpander& x, const Token& command) {
    auto tokens = [&command](const char* name) { return TokenList{Token::controlWord(QLatin1String(name), command.span)}; };
    if (x.mode == Mode::text) return tokens("\\textellipsis");
    x.skipRawSpaces();
    const Token next = x.peekRaw();
    auto binaryLike = [](AtomType atom) {
        return atom == AtomType::bin || atom == AtomType::rel || atom == AtomType::op;
    };
    if (next.isControl()) {
        if (next.text == u"\\int"_lit || next.text == u"\\iint"_lit || next.text == u"\\iiint"_lit || next.text == u"\\oint"_lit)
            return tokens("\\cdots");
        if (const SymbolInfo* info = mathSymbols().find(next.text); info && binaryLike(info->atom))
            return tokens("\\cdots");
    } else if (next.kind == TokenKind::character) {
        const AtomType atom = atomForCharacter(next.text);
        if (atom == AtomType::bin || atom == AtomType::rel) return tokens("\\cdots");
    }
    return tokens("\\ldots");
}

// Returns -1 for a token that is no digit in this radix: 8 fails in octal, and a is 10 in
// hexadecimal but -1 in decimal.
int digitValue(const Token& t, int radix) {
    if (t.kind != TokenKind::character || t.text.size() != 1) return -1;
    const char16_t c = t.text[0].unicode();
    int v = -1;
    if (c >= u'0' && c <= u'9') v = c - u'0';
    else if (c >= u'a' && c <= u'f') v = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F') v = c - u'A' + 10;
    return v >= 0 && v < radix ? v : -1;
}

TokenList charOf(char32_t code, const Token& command) {
    QString text;
    support::appendCodePoint(text, code);
    // The mark stops a character that can name a macro from expanding, as with \char126, which
    // gives a tilde.
    return {Token::character(text, command.span).asNoexpand()};
}

// Reads a decimal, octal ('), hexadecimal (") or character (`) code. \char"41 and \char'101 both
// reach 65, the letter A.
TokenList charCommand(MacroExpander& x, const Token& command) {
    x.skipRawSpaces();
    Token t = x.popRaw();
    int radix = 10;
    if (t.isCharacter(u"'")) {
        radix = 8;
        t = x.popRaw();
    } else if (t.isCharacter(u"\"")) {
        radix = 16;
        t = x.popRaw();
    } else if (t.isCharacter(u"`")) {
        const Token u = x.popRaw();
        if (u.isEof()) return {};
        // A control sequence of one character stands for that character: after the backtick, \%
        // has two code points and gives the percent sign.
        const bool escaped = u.isControl() && support::codePoints(u.text).size() == 2;
        const QString from = escaped ? u.text.mid(1) : u.text;
        if (from.isEmpty()) return {};
        return charOf(support::codePointAt(from, 0).value, command);
    }
    QString digits;
    if (digitValue(t, radix) >= 0) {
        digits = t.text;
        while (digitValue(x.peekRaw(), radix) >= 0) digits += x.popRaw().text;
        // One space after the digits ends the number and belongs to it, so it is not printed.
        if (x.peekRaw().isSpace()) x.popRaw();
    } else if (!t.isEof()) {
        x.push(t);
    }
    bool ok = false;
    const qulonglong code = digits.isEmpty() ? 0 : digits.toULongLong(&ok, radix);
    // No digits, or a number too large for toULongLong, leave ok false. At the end of input that
    // is passed over quietly, elsewhere it is an error; a code above 0x10FFFF is an error in both
    // places.
    if (!ok && x.peekRaw().isEof()) return {};
    if (ok && code <= 0x10FFFF) return charOf(char32_t(code), command);
    reportError(x, DiagnosticCode::invalidChar, QStringLiteral("\\char needs a character code"), command.span);
    return {};
}

}  // namespace

void addExpansionCommands(MacroHandlers& h) {
    h.insert(QStringLiteral("\\noexpand"), functionMacro(noexpand));
    h.insert(QStringLiteral("\\expandafter"), functionMacro(expandafter));
    h.insert(QStringLiteral("\\@ifstar"), functionMacro(ifstar));
    h.insert(QStringLiteral("\\@ifnextchar"), functionMacro(ifnextchar));
    h.insert(QStringLiteral("\\TextOrMath"), functionMacro(textOrMath));
    h.insert(QStringLiteral("\\xspace"), functionMacro(xspace));
    h.insert(QStringLiteral("\\dots"), functionMacro(dots));
    h.insert(QStringLiteral("\\char"), functionMacro(charCommand));
}

}  // namespace orin
