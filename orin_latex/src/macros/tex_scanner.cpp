/*
 * Reads integers, dimensions, glue and e-TeX expressions from a MacroExpander's tokens. The scan
 * methods share one path: _sign takes the leading signs, _internal tries a register or expression,
 * and otherwise a literal number is read, with _unit after it for dimensions and glue. Expressions
 * descend from _exprSum through _exprTerm to _exprFactor, which calls the scan methods again for
 * operands, while _enter and _leave bound the depth. Tokens are mostly peeked before they are
 * popped, so one that does not fit stays for the caller. Errors pass through _report, which sets
 * `incomplete` instead when the input stops short.
 */
#include "orin_latex/src/macros/tex_scanner.h"

#include "orin_latex/src/macros/register_assignments.h"

#include "support/es_text.h"
#include "support/stack_guard.h"

#include <cmath>

namespace orin {
namespace {

// TeX's largest integer, 2^31 - 1; longer literals stop growing here.
constexpr int64_t kIntCap = 2147483647;

// Tests only that the token is one plain character; letters and points pass too, so callers still
// check its value before popping it.
bool isDigitToken(const Token& t) {
    return t.kind == TokenKind::character && !t.noexpand && t.text.size() == 1;
}

// Integer results stay within ±kIntegerBound, so negation and sums never overflow.
int64_t clampInteger(__int128 v) {
    if (v > kIntegerBound) return kIntegerBound;
    if (v < -kIntegerBound) return -kIntegerBound;
    return int64_t(v);
}

// Whether the token is the keyword letter `c` in either case; an ASCII unit is folded in
// place, any other text through its lower case.
bool readsAsLetter(const Token& t, QChar c) {
    if (t.kind != TokenKind::character || t.noexpand) return false;
    if (t.text.size() == 1 && t.text[0].unicode() < 0x80) {
        const char16_t u = t.text[0].unicode();
        return (u >= u'A' && u <= u'Z' ? char16_t(u + (u'a' - u'A')) : u) == c.unicode();
    }
    return t.text.toLower() == QString(c);
}

// n / d rounded to the nearest integer, halves away from zero.
__int128 roundedQuotient(__int128 n, __int128 d) {
    // C++ division truncates toward zero, so a remainder of half or more moves the quotient one
    // step outward: 7/2 gives 4 and -7/2 gives -4. The direction comes from the operands because q
    // may be 0, as in -1/2, which gives -1. The divisor must not be zero.
    const __int128 q = n / d, rem = n % d;
    const __int128 absRem = rem < 0 ? -rem : rem, absD = d < 0 ? -d : d;
    return absRem * 2 >= absD ? q + (((n < 0) != (d < 0)) ? -1 : 1) : q;
}

// A length of points alone in whole scaled points (halves away from zero), as e-TeX keeps
// an expression's result; a length in font or box units is left as it is.
TexLength wholeScaledPoints(TexLength l) {
    if (l.em != 0 || l.ex != 0 || l.mu != 0 || l.boxHeight != 0 || l.boxDepth != 0 || l.boxWidth != 0) return l;
    // For example 0.3pt is 19660.8sp, which becomes 19661sp, about 0.300003pt.
    const double sp = std::round(l.pt * 65536);
    if (!std::isfinite(sp) || sp == l.pt * 65536) return l;
    const double pt = sp / 65536;
    // A form written in sp must follow the rounded value, or toDimension would return the old one.
    // Other units keep their written form.
    if (l.dimension && l.dimension->unit == LengthUnit::sp) l.dimension = Dimension(sp, LengthUnit::sp);
    l.pt = pt;
    return l;
}

constexpr DiagnosticCode kMissingNumber = DiagnosticCode::missingNumber;
const QString kMissingNumberMessage = QStringLiteral("Missing number, treated as zero");

}  // namespace

TexScanner::TexScanner(MacroExpander& expander, bool box, OnError onError)
    : onError(std::move(onError)), expander(expander), box(box) {}

// Counts one level of nesting and refuses when the limit is reached or the stack runs low. Only a
// true result may be matched by _leave. The message is given once per scanner, though later
// refusals still return false.
bool TexScanner::_enter(const Token& at) {
    if (_depth >= kMaxNesting || support::stackLow()) {
        if (!_nestingReported) {
            _nestingReported = true;
            _report(DiagnosticCode::maxNesting,
                    QStringLiteral("Quantity nested too deeply (limit %1)").arg(kMaxNesting), at.span);
        }
        return false;
    }
    ++_depth;
    return true;
}

void TexScanner::_optionalSpace() {
    // Takes a single space, the one that TeX lets end a number or unit; any further space stays in
    // the input.
    if (expander.peek().isSpace()) expander.pop();
}

// Consumes a whole run of signs and the spaces around them; each minus flips the result, so "- +
// -" gives 1.
int TexScanner::_sign() {
    int sign = 1;
    expander.skipSpaces();
    for (;;) {
        const Token t = expander.peek();
        if (t.isCharacter(u"+")) {
            expander.pop();
        } else if (t.isCharacter(u"-")) {
            expander.pop();
            sign = -sign;
        } else {
            return sign;
        }
        expander.skipSpaces();
    }
}

// Matches the whole word or nothing: letters already taken are pushed back on a mismatch, which
// lets _unit try one unit after another. Spaces skipped in front are not restored.
bool TexScanner::keyword(QStringView word) {
    expander.skipSpaces();
    TokenList matched;
    for (QChar c : word) {
        const Token t = expander.peek();
        // Input that ends partway through a word, such as "pl" for plus, may still be completed,
        // so _report will treat the scan as incomplete.
        if (t.isEof() && !matched.isEmpty()) endedInKeyword = true;
        if (readsAsLetter(t, c)) {
            matched.append(expander.pop());
        } else {
            expander.pushAll(matched);
            return false;
        }
    }
    return true;
}

// A comma counts as a decimal point, and a second point or comma ends the number: "1,5.2" reads
// 1.5 and leaves ".2". A lone point is 0, as in TeX. An empty result means nothing was consumed.
std::optional<double> TexScanner::_decimal() {
    QString text;
    for (;;) {
        const Token t = expander.peek();
        if (!isDigitToken(t)) break;
        const QChar c = t.text[0];
        if (c >= u'0' && c <= u'9') {
            text += c;
        } else if (c == u'.' || c == u',') {
            if (text.contains(u'.')) break;
            text += u'.';
        } else {
            break;
        }
        expander.pop();
    }
    if (text.isEmpty()) return std::nullopt;
    if (text == u"."_lit) return 0.0;
    if (text.endsWith(u'.')) text += u'0';
    return text.toDouble();
}

std::optional<int64_t> TexScanner::scanInt() {
    const int s = _sign();
    const Token t = expander.peek();
    if (t.kind != TokenKind::character || t.noexpand) {
        // Any kind of quantity is coerced to an integer, so "-" before a register holding 1pt
        // gives -65536.
        if (std::optional<TexValue> v = _internal(t)) return s * asInt(*v);
    } else if (t.text == u"`"_lit) {
        expander.pop();
        // The character is taken raw, so a command name after the backquote is not expanded. Both
        // `A and `\A give 65.
        const Token c = expander.popRaw();
        if (c.isEof()) return std::nullopt;
        const QString text = c.isControl() ? c.text.mid(1) : c.text;
        _optionalSpace();
        // A control token with nothing after its backslash stands for the backslash itself, code
        // 92.
        int64_t code = 92;
        if (!text.isEmpty()) code = support::codePointAt(text, 0).value;
        return s * code;
    } else {
        // An apostrophe introduces octal and a double quote hexadecimal, so '17 is 15 and "1F is
        // 31. Hexadecimal digits must be upper case; a lower-case letter ends the number.
        int radix = 10;
        if (t.text == u"'"_lit) {
            radix = 8;
            expander.pop();
        } else if (t.text == u"\""_lit) {
            radix = 16;
            expander.pop();
        }
        int64_t value = 0;
        bool any = false;
        for (;;) {
            const Token d = expander.peek();
            if (!isDigitToken(d)) break;
            const char16_t c = d.text[0].unicode();
            int digit = -1;
            if (c >= u'0' && c <= u'9') digit = c - u'0';
            else if (radix == 16 && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
            if (digit < 0 || digit >= radix) break;
            expander.pop();
            any = true;
            // Capping at every digit keeps the next multiplication well inside int64, while the
            // remaining digits are still consumed as part of the number.
            value = std::min<int64_t>(value * radix + digit, kIntCap);
        }
        if (any) {
            _optionalSpace();
            return s * value;
        }
    }
    _report(kMissingNumber, kMissingNumberMessage, t.span);
    return std::nullopt;
}

// Quoted and backquoted constants are whole numbers and go to scanInt, which reports its own
// failures; everything else may have a fraction. The token is only peeked, so scanInt sees it
// again.
std::optional<double> TexScanner::_numberOrReport(const Token& t) {
    if (t.isCharacter(u"'") || t.isCharacter(u"\"") || t.isCharacter(u"`")) {
        if (std::optional<int64_t> n = scanInt()) return double(*n);
        return std::nullopt;
    }
    std::optional<double> n = _decimal();
    if (!n) _report(kMissingNumber, kMissingNumberMessage, t.span);
    return n;
}

std::optional<TexLength> TexScanner::scanDimen() {
    const int s = _sign();
    const Token t = expander.peek();
    const std::optional<TexValue> v = _internal(t);
    if (!v) {
        const std::optional<double> n = _numberOrReport(t);
        if (!n) return std::nullopt;
        return _unit(t, false, s * *n);
    }
    // An integer is merely a factor and still needs a unit: a count of 3 followed by "pt" is 3pt.
    // A length or glue is complete already and takes only the sign.
    if (const int64_t* i = std::get_if<int64_t>(&*v)) return _unit(t, false, double(s * *i));
    return asLength(*v).scale(s);
}

TexLength TexScanner::_unit(const Token& t, bool mu, double x) {
    expander.skipSpaces();
    const Token next = expander.peek();
    // A register or expression may stand as the unit, so 2\textwidth is twice that width. An
    // integer here counts as scaled points.
    if (std::optional<TexValue> v = _internal(next)) return asLength(*v).scale(x);
    if (!mu) {
        // The word "true" is accepted and has no effect on the size.
        keyword(u"true");
        static constexpr std::pair<QStringView, LengthUnit> units[] = {
            {u"pt", LengthUnit::pt}, {u"pc", LengthUnit::pc}, {u"in", LengthUnit::inch}, {u"bp", LengthUnit::bp},
            {u"cm", LengthUnit::cm}, {u"mm", LengthUnit::mm}, {u"dd", LengthUnit::dd}, {u"cc", LengthUnit::cc},
            {u"nd", LengthUnit::nd}, {u"nc", LengthUnit::nc}, {u"sp", LengthUnit::sp}, {u"em", LengthUnit::em},
            {u"ex", LengthUnit::ex}, {u"px", LengthUnit::px}};
        for (const auto& [word, unit] : units) {
            if (keyword(word)) {
                _optionalSpace();
                return TexLength::of(unit, x);
            }
        }
    }
    // Tried in both modes: it is the only literal unit for mu glue, and an ordinary dimension
    // accepts it after the others fail.
    if (keyword(u"mu")) {
        _optionalSpace();
        TexLength l;
        l.mu = x;
        return l;
    }
    // An unknown unit is left unread and the number is kept, in mu or pt as the message says. At
    // end of input there is no useful position, so the span of the number's first token is used.
    const Token at = expander.peek();
    _report(DiagnosticCode::invalidSize,
            mu ? QStringLiteral("Illegal unit of measure (mu inserted)")
               : QStringLiteral("Illegal unit of measure (pt inserted)"),
            at.isEof() ? t.span : at.span);
    TexLength l;
    if (mu) l.mu = x;
    else l.pt = x;
    return l;
}

std::optional<TexGlue> TexScanner::scanGlue(bool mu) {
    const int s = _sign();
    const Token t = expander.peek();
    const std::optional<TexValue> v = _internal(t);
    TexGlue glue;
    // A glue quantity is complete, so a "plus" after it is not read here; a length or number used
    // as the width may still be followed by stretch and shrink.
    if (v && std::holds_alternative<TexGlue>(*v)) return std::get<TexGlue>(*v).scale(s);
    if (!v) {
        const std::optional<double> n = _numberOrReport(t);
        if (!n) return std::nullopt;
        glue.width = _unit(t, mu, s * *n);
    } else if (const int64_t* i = std::get_if<int64_t>(&*v)) {
        glue.width = _unit(t, mu, double(s * *i));
    } else {
        glue.width = asLength(*v).scale(s);
    }
    // Each part is optional, but plus must come before minus, as in TeX.
    if (keyword(u"plus")) std::tie(glue.stretch, glue.stretchOrder) = _stretch(mu);
    if (keyword(u"minus")) std::tie(glue.shrink, glue.shrinkOrder) = _stretch(mu);
    return glue;
}

// Reads the amount after plus or minus and returns it with its order. The fil units are recognised
// only here, so they cannot serve as a width.
std::pair<double, int> TexScanner::_stretch(bool mu) {
    const int s = _sign();
    const Token t = expander.peek();
    const std::optional<TexValue> v = _internal(t);
    if (v && !std::holds_alternative<int64_t>(*v)) {
        const TexLength l = asLength(*v).scale(s);
        return {mu ? l.mu : l.pointValue(), 0};
    }
    // A missing number counts as 1 without an error, so "plus fil" means 1fil.
    const double n = v ? double(std::get<int64_t>(*v)) : _decimal().value_or(1.0);
    if (keyword(u"fil")) {
        int order = 1;
        // At most two more l's are taken, which limits the order to 3.
        for (int i = 0; i < 2 && keyword(u"l"); ++i) ++order;
        _optionalSpace();
        return {s * n, order};
    }
    const TexLength l = _unit(t, mu, s * n);
    // Finite stretch is stored as a bare number: its mu part for mu glue, otherwise points, with
    // 1em counted as 10.
    return {mu ? l.mu : l.pointValue(), 0};
}

// Yields the value of a register, expression or box measure that starts at the peeked token. An
// empty result tells the caller to try a literal or a unit instead.
std::optional<TexValue> TexScanner::_internal(const Token& t) {
    if (!t.isControl()) return std::nullopt;
    const QString& name = t.text;
    if (isNumberedRegisterCommand(name)) return registerValue(expander.table(), *readRegister(t));
    std::optional<ExprKind> kind;
    if (name == u"\\numexpr"_lit) kind = ExprKind::number;
    else if (name == u"\\dimexpr"_lit) kind = ExprKind::dimen;
    else if (name == u"\\glueexpr"_lit) kind = ExprKind::glue;
    else if (name == u"\\muexpr"_lit) kind = ExprKind::mu;
    if (kind) {
        expander.pop();
        // When nesting is refused the command has already been popped, and its operands stay in
        // the input.
        if (!_enter(t)) return _zero(*kind);
        const TexValue r = _inRange(_expression(*kind), *kind, t.span);
        _leave();
        // Rounding comes after the range check and applies to the finished expression, so
        // intermediate steps keep their fractions.
        if (*kind == ExprKind::dimen) return wholeScaledPoints(asLength(r));
        return r;
    }
    // Box names yield a coefficient of 1 on the matching part, to be resolved later; 0.5\height
    // thus becomes a boxHeight of 0.5 once _unit scales it.
    if (box) {
        TexLength l;
        if (name == u"\\height"_lit) l.boxHeight = 1;
        else if (name == u"\\depth"_lit) l.boxDepth = 1;
        else if (name == u"\\width"_lit) l.boxWidth = 1;
        else if (name == u"\\totalheight"_lit) l.boxHeight = l.boxDepth = 1;
        // Still zero means no box name matched, and the token goes on to the register lookup.
        if (!l.isZero()) {
            expander.pop();
            return l;
        }
    }
    if (const std::optional<RegisterRef> ref = readRegister(t)) return registerValue(expander.table(), *ref);
    return std::nullopt;
}

// The zero must have the kind's own type, because _add and _mul choose their arithmetic by the
// type they find. Glue and mu share TexGlue.
TexValue TexScanner::_zero(ExprKind kind) {
    switch (kind) {
    case ExprKind::number: return int64_t(0);
    case ExprKind::dimen: return TexLength();
    default: return TexGlue();
    }
}

// An oversized dimension or glue is reported and held at the maximum with its sign, whereas an
// oversized integer is reported and becomes 0.
TexValue TexScanner::_inRange(const TexValue& value, ExprKind kind, SourceSpan span) {
    if (!quantityOverflows(value)) return value;
    if (kind != ExprKind::number) {
        _report(DiagnosticCode::dimensionTooLarge, dimensionTooLargeMessage(), span);
        return atMaxDimen(value);
    }
    _report(DiagnosticCode::arithmeticOverflow, QStringLiteral("Arithmetic overflow"), span);
    return _zero(kind);
}

TexValue TexScanner::_expression(ExprKind kind) {
    TexValue r = _exprSum(kind);
    expander.skipSpaces();
    const Token t = expander.peek();
    // One \relax ends the expression and is swallowed with it. Parentheses call _exprSum directly,
    // so a \relax inside them is not consumed at that level.
    if (t.kind == TokenKind::controlWord && t.text == u"\\relax"_lit) expander.pop();
    return r;
}

// Folds terms from the left, so 10-3-2 is 5. The first token that is not a sign is left for the
// caller.
TexValue TexScanner::_exprSum(ExprKind kind) {
    TexValue r = _exprTerm(kind);
    for (;;) {
        expander.skipSpaces();
        const Token t = expander.peek();
        int sign = 0;
        if (t.isCharacter(u"+")) sign = 1;
        else if (t.isCharacter(u"-")) sign = -1;
        if (sign == 0) return r;
        expander.pop();
        r = _add(r, _exprTerm(kind), sign);
    }
}

TexValue TexScanner::_exprTerm(ExprKind kind) {
    TexValue r = _exprFactor(kind);
    for (;;) {
        expander.skipSpaces();
        const Token t = expander.peek();
        const bool times = t.isCharacter(u"*");
        if (!times && !t.isCharacter(u"/")) return r;
        expander.pop();
        // The right-hand factor is read as an integer whatever the expression's kind: a dimension
        // can be multiplied or divided by numbers only.
        const int64_t f = asInt(_exprFactor(ExprKind::number));
        const int64_t* i = std::get_if<int64_t>(&r);
        if (times && i) {
            // a*b/c of integers divides the exact product, as e-TeX scales.
            const __int128 product = __int128(*i) * f;
            // The product is held back until the next token is known, since clamping first would
            // spoil a following division. 2147483647*2147483647 is about 4.6e18, above
            // kIntegerBound, yet dividing it by 2147483647 still returns the exact 2147483647.
            expander.skipSpaces();
            const Token next = expander.peek();
            if (!next.isCharacter(u"/")) {
                r = clampInteger(product);
                continue;
            }
            expander.pop();
            const int64_t d = asInt(_exprFactor(ExprKind::number));
            // Division by zero is reported and skipped, leaving the product as the running value.
            if (d == 0) {
                _report(DiagnosticCode::arithmeticOverflow, QStringLiteral("Arithmetic overflow"), next.span);
                r = clampInteger(product);
            } else {
                r = clampInteger(roundedQuotient(product, d));
            }
        } else if (times) {
            r = _mul(r, double(f));
        } else if (f == 0) {
            _report(DiagnosticCode::arithmeticOverflow, QStringLiteral("Arithmetic overflow"), t.span);
        } else if (i) {
            r = clampInteger(roundedQuotient(*i, f));
        } else {
            r = _mul(r, 1.0 / double(f));
        }
    }
}

// Reads a parenthesised sum, a negated factor or a plain operand. The minus is taken here because
// scanInt and the other scan methods cannot read a parenthesis after a sign; this way -(2+3) gives
// -5.
TexValue TexScanner::_exprFactor(ExprKind kind) {
    expander.skipSpaces();
    const Token t = expander.peek();
    if (t.isCharacter(u"(") || t.isCharacter(u"-")) {
        // Entered before the pop, so a refused factor leaves its token unread and counts as zero.
        if (!_enter(t)) return _zero(kind);
        expander.pop();
        TexValue r;
        if (t.isCharacter(u"(")) {
            r = _inRange(_exprSum(kind), kind, t.span);
            expander.skipSpaces();
            // A missing closing parenthesis is tolerated, and whatever stands there is left in the
            // input.
            if (expander.peek().isCharacter(u")")) expander.pop();
        } else {
            r = _mul(_exprFactor(kind), -1);
        }
        _leave();
        return r;
    }
    switch (kind) {
    // An operand that cannot be read counts as zero; the scan method has already dealt with the
    // error.
    case ExprKind::number: return scanInt().value_or(0);
    case ExprKind::dimen: return scanDimen().value_or(TexLength());
    case ExprKind::glue: return scanGlue(false).value_or(TexGlue());
    case ExprKind::mu: return scanGlue(true).value_or(TexGlue());
    }
    return int64_t(0);
}

// Two integers add in 128 bits and are clamped. If either side is glue the other is turned into
// glue as well, so no stretch is lost; anything else adds as lengths.
TexValue TexScanner::_add(const TexValue& a, const TexValue& b, int sign) {
    const int64_t* ia = std::get_if<int64_t>(&a);
    const int64_t* ib = std::get_if<int64_t>(&b);
    if (ia && ib) return clampInteger(__int128(*ia) + __int128(sign) * *ib);
    if (const TexGlue* g = std::get_if<TexGlue>(&a)) return *g + asGlue(b).scale(sign);
    if (const TexGlue* g = std::get_if<TexGlue>(&b)) return asGlue(a) + g->scale(sign);
    return asLength(a) + asLength(b).scale(sign);
}

TexValue TexScanner::_mul(const TexValue& v, double factor) {
    if (const int64_t* i = std::get_if<int64_t>(&v)) {
        // A whole factor multiplies exactly; the bound keeps the product inside 128 bits.
        if (factor == std::trunc(factor) && std::fabs(factor) <= double(kIntegerBound))
            return clampInteger(__int128(*i) * __int128(int64_t(factor)));
        // A fractional factor goes through double, rounding halves away from zero and saturating
        // at the bound.
        return roundToInt64(double(*i) * factor);
    }
    if (const TexGlue* g = std::get_if<TexGlue>(&v)) return g->scale(factor);
    return asLength(v).scale(factor);
}

void TexScanner::_report(DiagnosticCode code, const QString& message, SourceSpan span) {
    // Looks at the raw token, so deciding whether to report does not expand anything. At the end
    // of the input, or before a command name that touches it, the text may still be being typed:
    // the scan is marked incomplete and the message dropped.
    const Token next = expander.peekRaw();
    if (endedInKeyword || next.isEof() ||
        (next.isControl() && next.span.end >= expander.lexer().source().size())) {
        incomplete = true;
        return;
    }
    // A handler given to the constructor receives the error in place of the expander, not in
    // addition to it.
    if (onError) {
        onError(code, message, span);
    } else {
        expander.report(Diagnostic(code, message, span, Severity::error));
    }
}

}  // namespace orin
