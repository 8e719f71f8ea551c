/*
 * Reads, assigns and computes TeX registers. A command token is first resolved to a register by
 * readRegister, then value or registerArithmetic scans an operand that suits the register's kind,
 * and the result is checked against TeX's limits before setRegister stores it. Reading the
 * register before the operand is essential, as both come from the same input stream. Tokens saved
 * by \afterassignment wait in the expander and are pushed back once an assignment has been dealt
 * with.
 */
#include "orin_latex/src/macros/register_assignments.h"

#include "orin_latex/src/macros/macro_commands.h"

#include <cmath>

namespace orin {
namespace {

// Arithmetic may yield another kind of value than the register holds, so the result is converted
// before it is stored. Integers and the other kinds pass unchanged.
TexValue toKind(RegisterKind kind, const TexValue& v) {
    switch (kind) {
    case RegisterKind::skip:
    case RegisterKind::muskip: return asGlue(v);
    case RegisterKind::dimen: return asLength(v);
    default: return v;
    }
}

}  // namespace

// The token must be the next one in the input, peeked at but not yet popped. It is popped only
// when it names a register; otherwise it stays for the caller to read in another way.
std::optional<RegisterRef> TexScanner::readRegister(const Token& t) {
    if (!t.isControl()) return std::nullopt;
    if (isNumberedRegisterCommand(t.text)) {
        expander.pop();
        // The register number stays 0 when none follows or when _enter refuses.
        int64_t n = 0;
        if (_enter(t)) {
            n = scanInt().value_or(0);
            _leave();
        }
        return numberedRegister(t.text, n);
    }
    std::optional<RegisterRef> ref = registerOf(expander.table(), t.text);
    if (ref) expander.pop();
    return ref;
}

// Skips one optional equals sign with the spaces around it, then scans what the kind calls for.
// Character definitions are read as integers. An empty result means that no value was found.
std::optional<TexValue> TexScanner::value(const RegisterRef& ref) {
    expander.skipSpaces();
    if (expander.peek().isCharacter(u"=")) {
        expander.pop();
        expander.skipSpaces();
    }
    switch (ref.kind) {
    case RegisterKind::count:
    case RegisterKind::chardef:
    case RegisterKind::mathchardef:
        if (auto v = scanInt()) return TexValue(*v);
        return std::nullopt;
    case RegisterKind::dimen:
        if (auto v = scanDimen()) return TexValue(*v);
        return std::nullopt;
    case RegisterKind::skip:
    case RegisterKind::muskip:
        if (auto v = scanGlue(ref.kind == RegisterKind::muskip)) return TexValue(*v);
        return std::nullopt;
    case RegisterKind::toks: {
        const Token t = expander.peek();
        // A register after a token register gives its value directly. If the control word names
        // none, readRegister has left it in place, so readArgument can still take it as the start
        // of the argument.
        if (t.isControl()) {
            if (std::optional<RegisterRef> source = readRegister(t))
                return registerValue(expander.table(), *source);
        }
        return TexValue(expander.readArgument().tokens);
    }
    }
    return std::nullopt;
}

void afterAssignment(MacroExpander& expander) {
    if (!expander.afterAssignmentTokens || expander.afterAssignmentTokens->isEmpty()) return;
    // The tokens are moved out and the slot is cleared before they are pushed, so they are
    // delivered once and not again after the next assignment.
    const TokenList tokens = std::move(*expander.afterAssignmentTokens);
    expander.afterAssignmentTokens.reset();
    expander.pushAll(tokens);
}

// Keeps one token, read without expansion. A second \afterassignment before any assignment
// replaces the first one's token.
TokenList afterAssignmentPrimitive(MacroExpander& expander, const Token&) {
    const Token t = expander.popRaw();
    if (!t.isEof()) expander.afterAssignmentTokens = TokenList{t};
    return {};
}

void assignRegister(MacroExpander& expander, const RegisterRef& ref, bool global) {
    // These kinds are not assignable as registers, so the function leaves before scanning and the
    // saved \afterassignment token stays pending.
    if (ref.kind == RegisterKind::chardef || ref.kind == RegisterKind::mathchardef) return;
    TexScanner scanner(expander);
    // The start is noted before scanning consumes the value, so that an overflow error can span
    // the value up to the next token or the end of the source.
    const int64_t from = expander.peekRaw().span.start;
    if (std::optional<TexValue> v = scanner.value(ref)) {
        // An integer beyond TeX's range is refused and the register keeps what it held; a
        // dimension too large is stored as \maxdimen.
        if (!quantityOverflows(*v)) {
            setRegister(expander.table(), ref, *v, global);
        } else {
            const Token next = expander.peekRaw();
            const SourceSpan span = SourceSpan::between(
                from, next.isEof() ? int64_t(expander.lexer().source().size()) : next.span.start);
            if (std::holds_alternative<int64_t>(*v)) {
                reportError(expander, DiagnosticCode::arithmeticOverflow, QStringLiteral("Arithmetic overflow"), span);
            } else {
                reportError(expander, DiagnosticCode::dimensionTooLarge, dimensionTooLargeMessage(), span);
                setRegister(expander.table(), ref, atMaxDimen(*v), global);
            }
        }
    }
    // Runs even when no value was found or it was refused, so a saved token is not held back by a
    // failed assignment.
    afterAssignment(expander);
}

bool isRegisterCommand(const MacroTable& table, const QString& name) {
    return name == u"\\advance"_lit || name == u"\\multiply"_lit || name == u"\\divide"_lit ||
           isNumberedRegisterCommand(name) || registerOf(table, name).has_value();
}

TokenList globalRegisterCommand(MacroExpander& expander, const Token& command) {
    if (command.text == u"\\advance"_lit || command.text == u"\\multiply"_lit || command.text == u"\\divide"_lit)
        return registerArithmetic(expander, command, true);
    // readRegister expects the command unread, so it is put back first. When it turns out to name
    // no register, it is taken off again below.
    expander.push(command);
    TexScanner scanner(expander);
    if (std::optional<RegisterRef> ref = scanner.readRegister(command)) {
        assignRegister(expander, *ref, true);
    } else {
        expander.popRaw();
    }
    return {};
}

// Integers may reach 2147483647 in either direction. Lengths must stay below 16384pt in absolute
// value, and for glue only the width is tested, not stretch or shrink. Token lists never overflow.
bool quantityOverflows(const TexValue& value) {
    if (const int64_t* i = std::get_if<int64_t>(&value)) return *i > 2147483647 || *i < -2147483647;
    if (const TexLength* l = std::get_if<TexLength>(&value)) return std::fabs(l->pointValue()) >= 16384;
    if (const TexGlue* g = std::get_if<TexGlue>(&value)) return std::fabs(g->width.pointValue()) >= 16384;
    return false;
}

QString dimensionTooLargeMessage() { return QStringLiteral("Dimension too large (the largest is \\maxdimen, 16383.99999pt)"); }

// Keeps the sign and replaces the size, about 16383.99998pt. A length given purely in mu stays in
// mu, at 18/10 of that number; a mixed one becomes points. Glue keeps its stretch and shrink.
TexValue atMaxDimen(const TexValue& value) {
    constexpr double kMaxDimen = 1073741823.0 / 65536;  // 2^30 - 1 sp
    const auto clamped = [&](const TexLength& l) {
        const double sign = l.pointValue() < 0 ? -1 : 1;
        TexLength out;
        if (l.mu != 0 && l.pt == 0 && l.em == 0 && l.ex == 0) out.mu = sign * kMaxDimen * 18 / 10;
        else out.pt = sign * kMaxDimen;
        return out;
    };
    if (const TexLength* l = std::get_if<TexLength>(&value)) return clamped(*l);
    if (const TexGlue* g = std::get_if<TexGlue>(&value)) {
        TexGlue out = *g;
        out.width = clamped(g->width);
        return out;
    }
    return value;
}

// Tells whether the input stops before a register is named, as in source still being typed. For
// \advance\cou at the very end this is true if \cou names no register, and registerArithmetic then
// stops without an error. A complete \count there gives false.
bool scanCutOff(MacroExpander& expander) {
    const Token t = expander.peekRaw();
    if (t.isEof()) return true;
    if (t.kind != TokenKind::controlWord || t.span.end < expander.lexer().source().size()) return false;
    if (registerOf(expander.table(), t.text)) return false;
    static const QStringList known = {"\\count", "\\dimen", "\\skip", "\\muskip", "\\toks",
                                      "\\numexpr", "\\dimexpr", "\\glueexpr", "\\muexpr"};
    return !known.contains(t.text);
}

TokenList registerArithmetic(MacroExpander& expander, const Token& command, bool global) {
    TexScanner scanner(expander);
    expander.skipRawSpaces();
    // Tested on the raw token, before skipSpaces and peek work on the input.
    if (scanCutOff(expander)) return {};
    expander.skipSpaces();
    const Token t = expander.peek();
    const std::optional<RegisterRef> ref = scanner.readRegister(t);
    if (!ref) {
        reportError(expander, DiagnosticCode::invalidRegister,
                    QStringLiteral("You can't use ") + t.text + QStringLiteral(" after ") + command.text, t.span);
        return {};
    }
    // The result is ignored because the word is optional.
    scanner.keyword(u"by");
    const TexValue current = registerValue(expander.table(), *ref);
    std::optional<TexValue> result;
    if (command.text == u"\\advance"_lit) {
        std::optional<TexValue> operand;
        switch (ref->kind) {
        case RegisterKind::dimen:
            if (auto v = scanner.scanDimen()) operand = *v;
            break;
        case RegisterKind::skip:
        case RegisterKind::muskip:
            if (auto v = scanner.scanGlue(ref->kind == RegisterKind::muskip)) operand = *v;
            break;
        default:
            if (auto v = scanner.scanInt()) operand = *v;
            break;
        }
        if (operand) result = TexScanner::_add(current, *operand, 1);
    } else if (command.text == u"\\multiply"_lit) {
        if (auto n = scanner.scanInt()) result = TexScanner::_mul(current, double(*n));
    } else if (auto n = scanner.scanInt()) {
        if (*n == 0) {
            reportError(expander, DiagnosticCode::arithmeticOverflow, QStringLiteral("Arithmetic overflow"),
                        command.span);
        } else if (const int64_t* i = std::get_if<int64_t>(&current)) {
            result = TexValue(*i / *n);  // truncates toward zero
        } else {
            // Lengths and glue are divided by scaling with the reciprocal: 10pt by 4 is 10pt times
            // 0.25, or 2.5pt.
            result = TexScanner::_mul(current, 1.0 / double(*n));
        }
    }
    // Unlike assignRegister, this refuses lengths too instead of storing the maximum. Doubling a
    // count of 2000000000 gives 4000000000, which is beyond the limit, so the old value stays.
    if (result && quantityOverflows(*result)) {
        reportError(expander, DiagnosticCode::arithmeticOverflow, QStringLiteral("Arithmetic overflow"),
                    command.span);
        result.reset();
    }
    if (result) setRegister(expander.table(), *ref, toKind(ref->kind, *result), global);
    afterAssignment(expander);
    return {};
}

// The noexpand flag keeps this marker from being expanded as a macro.
Token scanEnd(SourceSpan span) {
    return Token(TokenKind::controlWord, QStringLiteral("\\@endscan"), span, /*noexpand=*/true);
}

// A space follows each control word so that its name does not run into the next letter: \alpha and
// b give "\alpha b", not "\alphab".
QString tokensText(const TokenList& tokens) {
    QString s;
    for (const Token& t : tokens) {
        if (t.isSpace()) {
            s += u' ';
        } else {
            s += t.text;
            if (t.kind == TokenKind::controlWord) s += u' ';
        }
    }
    return s;
}

}  // namespace orin
