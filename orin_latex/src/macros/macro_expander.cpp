/*
 * Feeds a parser with tokens from a lexer and replaces macros on the way. Reads look at the
 * pushback stack first, then at one token read ahead from the lexer; an expansion pops the macro's
 * name, reads its operands and pushes the result back to be scanned again. While a list is
 * expanded on its own, _floor hides the lower stack and the lexer. Changes to the stream must
 * clear _settled, which points into the stack or the read-ahead slot. Expansions, produced tokens
 * and nesting are counted, and passing a limit throws LimitExceeded.
 */
#include "orin_latex/src/macros/macro_expander.h"

#include "orin_latex/src/diagnostics/work_budget.h"

#include "support/stack_guard.h"

namespace orin {

MacroExpander::MacroExpander(Lexer& lexer, MacroTable& table, IsDefined isDefined, Report report, int maxExpand,
                             int maxTokens)
    : maxExpand(maxExpand), maxTokens(maxTokens), _lexer(lexer), _table(table), _isDefined(std::move(isDefined)),
      _report(std::move(report)) {}

// _take and _drop compare the address of the returned reference to learn which store holds the
// token, so callers must pass on that reference and not a copy. With a floor set, a used-up stack
// gives an end token instead of reading the lexer, which keeps a nested expansion from swallowing
// the input after it.
const Token& MacroExpander::_nextRaw() {
    if (_stackLive()) return _pending.constLast();
    if (!_floor) {
        if (_hasAhead) return _ahead;
        Token t = _lexer.next();
        if (!t.isEof()) {
            _ahead = std::move(t);
            _hasAhead = true;
            return _ahead;
        }
        _end = std::move(t);
        return _end;
    }
    _end = Token::eofAt(_lastOffset());
    return _end;
}

Token MacroExpander::_take(const Token& next) {
    _unsettle();
    if (next.isEof()) {
        endReached = true;
        return next;
    }
    if (&next == &_ahead) {
        _hasAhead = false;
        return std::move(_ahead);
    }
    // Neither the end nor the read-ahead slot, so it is the stack top, moved out before removeLast
    // destroys what `next` refers to.
    Token t = std::move(_pending.last());
    _pending.removeLast();
    return t;
}

void MacroExpander::_drop(const Token& next) {
    _unsettle();
    if (&next == &_ahead) {
        _hasAhead = false;
        _ahead = Token();
    } else {
        _pending.removeLast();
    }
}

const Token& MacroExpander::peekRaw() { return _nextRaw(); }

Token MacroExpander::popRaw() { return _take(_nextRaw()); }

void MacroExpander::push(const Token& token) {
    _unsettle();
    _pending.append(token);
}

void MacroExpander::pushAll(const TokenList& tokens) {
    _unsettle();
    // Grown geometrically: reserving the exact size would copy the whole stack on every push.
    const qsizetype needed = _pending.size() + tokens.size();
    if (_pending.capacity() < needed) _pending.reserve(std::max(needed, 2 * _pending.capacity()));
    // Back to front, since the last element is read next: pushing a b c leaves a on top.
    for (qsizetype i = tokens.size() - 1; i >= 0; --i) _pending.append(tokens[i]);
}

void MacroExpander::skipRawSpaces() {
    for (const Token* t = &_nextRaw(); t->isSpace(); t = &_nextRaw()) _drop(*t);
}

// Accepts \name or ~ bare, or \name in braces. A bare token of another sort stays unread, but {x}
// is consumed whole although it gives no name.
std::optional<Token> MacroExpander::readMacroName() {
    skipRawSpaces();
    Token t = peekRaw();
    if (t.isControl() || t.isCharacter(u"~")) {
        popRaw();
        return t;
    }
    if (t.isCharacter(u"{")) {
        popRaw();
        skipRawSpaces();
        Token name = popRaw();
        skipRawSpaces();
        if (peekRaw().isCharacter(u"}")) popRaw();
        if (name.isControl()) return name;
    }
    return std::nullopt;
}

bool MacroExpander::isExpandable(const Token& token) const {
    // The mark wins over the table, which lets the token pushed for a LetMacro pass through
    // unexpanded.
    if (token.noexpand) return false;
    if (!token.isControl() && !token.isCharacter(u"~")) return false;
    return _table.defines(token.text);
}

// Expands at the head until a token without a definition comes up, and leaves that token in the
// stream. The table's change count is stored beside the pointer because a new definition could
// make the same token expandable.
const Token& MacroExpander::_nextExpanded() {
    if (_isSettled()) return *_settled;
    for (;;) {
        const Token& t = _nextRaw();
        if (!isExpandable(t)) {
            _settled = &t;
            _settledChanges = _table.changes();
            return t;
        }
        _expandOnce();
    }
}

Token MacroExpander::pop() { return _take(_nextExpanded()); }

void MacroExpander::skipSpaces() {
    for (const Token* t = &_nextExpanded(); t->isSpace(); t = &_nextExpanded()) _drop(*t);
}

bool MacroExpander::expandOnce() {
    if (!isExpandable(_nextRaw())) return false;
    _expandOnce();
    return true;
}

// Expands a list to the end, cut off from the rest of the input: the floor sits at the present
// stack height, so a macro whose operands run past the list meets an end token. Restore resets the
// floor and endReached on return and on a throw, so running off the list is not taken for the end
// of the real input.
TokenList MacroExpander::expandTokens(const TokenList& tokens) {
    const std::optional<qsizetype> savedFloor = _floor;
    const bool savedEnd = endReached;
    struct Restore {
        MacroExpander& self;
        std::optional<qsizetype> floor;
        bool end;
        ~Restore() {
            self._unsettle();
            self._floor = floor;
            self.endReached = end;
        }
    } restore{*this, savedFloor, savedEnd};

    const qsizetype depth = _pending.size();
    _unsettle();
    _floor = depth;
    // The list is read again, so its tokens count as produced: a body holding another \edef
    // would otherwise be copied once more at every level.
    if (!tokens.isEmpty())
        _produce(tokens.size(), tokens.first());
    pushAll(tokens);
    TokenList result;
    while (_pending.size() > depth) {
        if (isExpandable(_pending.last())) {
            _expandOnce();
        } else {
            _unsettle();
            result.append(_pending.takeLast());
        }
    }
    return result;
}

// The head must already have passed isExpandable. The name is popped first so that operands are
// read from what follows it, and the shared pointer keeps the definition alive if the macro
// redefines its own name while it runs.
void MacroExpander::_expandOnce() {
    const Token t = popRaw();
    const MacroPtr definition = _table[t.text];
    WorkMeter::add(1);
    // With maxExpand at 1000, an input of 250 code units may expand max(1000, 2500) = 2500 times;
    // expansion 2501 throws.
    if (++_expansions > expandLimit()) {
        throw LimitExceeded(DiagnosticCode::maxExpand,
                            QStringLiteral("Too many macro expansions (limit %1); the input may contain an "
                                           "infinite loop")
                                .arg(expandLimit()),
                            t.span);
    }
    // Lowers the depth on each way out, including the throw just below. A token macro returns
    // before its result is read, so depth grows when a function macro expands more while it runs.
    struct Nested {
        int& depth;
        ~Nested() { --depth; }
    } nested{++_expansionDepth};
    if (_expansionDepth > kMaxExpansionDepth || support::stackLow()) {
        throw LimitExceeded(DiagnosticCode::maxNesting,
                            QStringLiteral("Macro expansions nested too deeply (limit %1)").arg(kMaxExpansionDepth),
                            t.span);
    }
    if (auto let = dynamic_cast<const LetMacro*>(definition.get())) {
        _produce(1, t);
        // The token takes the span of the name that was used, so positions point at the call and
        // not at the \let.
        push(let->token.withSpan(t.span).asNoexpand());
    } else if (auto function = dynamic_cast<const FunctionMacro*>(definition.get())) {
        // Adds nothing but still tests both limits before the function runs; the size of its
        // result is known only afterwards.
        _produce(0, t);
        const TokenList result = function->function(*this, t);
        _produce(result.size(), t);
        pushAll(result);
    } else if (auto macro = dynamic_cast<const TokenMacro*>(definition.get())) {
        pushAll(_expandTokenMacro(*macro, t));
    }
}

void MacroExpander::_produce(int64_t n, const Token& token) {
    WorkMeter::add(n);
    _produced += n;
    if (WorkBudget::spent()) {
        throw LimitExceeded(DiagnosticCode::maxWork,
                            QStringLiteral("The formulas around this one used up the work they share"), token.span);
    }
    if (_produced > maxTokens) {
        throw LimitExceeded(DiagnosticCode::maxTokens,
                            QStringLiteral("Macro expansion produced more than %1 tokens; the input may "
                                           "contain a runaway definition")
                                .arg(maxTokens),
                            token.span);
    }
}

// Reads the operands, then fills in the body. `end` moves past the last operand so that the
// replacement's span covers the whole call: \f at 0 to 2 followed by {x} ending at 5 gives 0 to 5.
// The maximum keeps it from moving back when operands carry earlier offsets.
TokenList MacroExpander::_expandTokenMacro(const TokenMacro& macro, const Token& token) {
    QList<TokenList> arguments;
    int64_t end = token.span.end;
    std::optional<int> cutOff;
    auto take = [&](MacroArgument argument) {
        // Zero-based index of the first operand cut short, taken before the append.
        if (argument.incomplete && !cutOff) cutOff = int(arguments.size());
        end = std::max(end, argument.end);
        arguments.append(std::move(argument.tokens));
    };

    if (!macro.delimiters()) {
        int remaining = macro.numArgs();
        // The optional argument is #1 and counts toward numArgs: with numArgs 2, one mandatory
        // argument follows.
        if (macro.optionalDefault() && remaining > 0) {
            if (std::optional<MacroArgument> optional = readOptionalArgument()) {
                take(std::move(*optional));
            } else {
                // The default was not read from the stream, so it changes neither `end` nor
                // cutOff.
                arguments.append(*macro.optionalDefault());
            }
            --remaining;
        }
        for (int i = 0; i < remaining; ++i) take(readArgument());
    } else {
        // Entry 0 is the text before #1 and entry i the text after #i. value() gives an empty list
        // past the last entry, and an empty delimiter means an ordinary argument.
        const QList<TokenList>& delimiters = *macro.delimiters();
        if (!_matchDelimiter(delimiters.value(0))) {
            report(Diagnostic(DiagnosticCode::macroDelimiterMismatch,
                              QStringLiteral("Use of ") + token.text + QStringLiteral(" doesn't match its definition"),
                              token.span, Severity::error));
            return {};
        }
        for (int i = 1; i <= macro.numArgs(); ++i) {
            const TokenList delimiter = delimiters.value(i);
            take(delimiter.isEmpty() ? readArgument() : _readDelimitedArgument(delimiter));
        }
    }
    const TokenList& body = macro.body();
    // Charged before the copy is made, so a runaway replacement throws without being built.
    _produce(_substitutedLength(body, arguments), token);
    return substitute(body, arguments, SourceSpan(token.span.start, end), cutOff);
}

namespace {

int parameterDigit(const Token& token) {
    if (token.kind != TokenKind::character || token.text.size() != 1) return 0;
    const char16_t d = token.text[0].unicode();
    return d >= u'1' && d <= u'9' ? int(d - u'0') : 0;
}

}  // namespace

// Body tokens take the call's span while argument tokens keep their own, so positions inside an
// argument still point at where it was written. A number beyond the arguments vanishes: a#1#3 with
// the one argument x gives ax.
TokenList MacroExpander::substitute(const TokenList& body, const QList<TokenList>& arguments, SourceSpan span,
                                    std::optional<int> cutOffArg) {
    TokenList out;
    out.reserve(body.size());
    const qsizetype n = body.size();
    for (qsizetype i = 0; i < n; ++i) {
        const Token& t = body[i];
        if (t.isCharacter(u"#") && i + 1 < n) {
            const Token& next = body[i + 1];
            if (next.isCharacter(u"#")) {
                out.append(next.withSpan(span));
                ++i;
                continue;
            }
            if (const int number = parameterDigit(next)) {
                if (number <= arguments.size()) out.append(arguments[number - 1]);
                // Nothing after the unfinished argument is emitted: (#1)+(#2) with cutOffArg 0
                // gives the opening parenthesis and the partial #1.
                if (cutOffArg && number == *cutOffArg + 1) return out;
                ++i;
                continue;
            }
        }
        out.append(t.withSpan(span));
    }
    return out;
}

int64_t MacroExpander::_substitutedLength(const TokenList& body, const QList<TokenList>& arguments) {
    int64_t count = 0;
    const qsizetype n = body.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (body[i].isCharacter(u"#") && i + 1 < n) {
            bool ok = false;
            const int number = body[i + 1].text.toInt(&ok);
            if (ok && number >= 1 && number <= arguments.size()) {
                count += arguments[number - 1].size();
                ++i;
                continue;
            }
        }
        ++count;
    }
    return count;
}

MacroArgument MacroExpander::readArgument() {
    skipRawSpaces();
    const Token t = popRaw();
    if (t.isEof()) return {{}, t.span.end, true};
    if (t.isCharacter(u"{")) {
        MacroArgument a = _readBalanced();
        a.brace = t.span;
        return a;
    }
    // This brace closes a group around the macro, so it goes back for that group's reader: in {\f}
    // the argument is empty, yet not incomplete.
    if (t.isCharacter(u"}")) {
        push(t);
        return {{}, t.span.start, false};
    }
    return {{t}, t.span.end, false};
}

MacroArgument MacroExpander::_readBalanced() {
    return _readUntil([](const Token& t, int depth) { return depth == 0 && t.isCharacter(u"}"); });
}

std::optional<MacroArgument> MacroExpander::readOptionalArgument() {
    skipRawSpaces();
    if (!peekRaw().isCharacter(u"[")) return std::nullopt;
    popRaw();
    // A ] inside braces does not close: [{]}] gives {]} with its braces kept.
    return _readUntil([](const Token& t, int depth) { return depth == 0 && t.isCharacter(u"]"); });
}

// The caller has taken the opening token, and `closes` is asked before the depth changes: in
// {a{b}c} the inner } is met at depth 1 and kept, the outer one at depth 0.
MacroArgument MacroExpander::_readUntil(bool (*closes)(const Token& token, int depth)) {
    int depth = 0;
    TokenList tokens;
    for (;;) {
        const Token t = peekRaw();
        if (t.isEof()) {
            // Set by hand, because the end is only peeked here and it is _take that would mark it.
            endReached = true;
            return {tokens, t.span.end, true};
        }
        popRaw();
        if (closes(t, depth)) return {tokens, t.span.end, false};
        if (t.isCharacter(u"{")) {
            ++depth;
        } else if (t.isCharacter(u"}")) {
            --depth;
        }
        tokens.append(t);
    }
}

// Tries the delimiter before each token outside braces, so the first such match wins: with the
// delimiter . the input a{.}b.c gives a{.}b and leaves c.
MacroArgument MacroExpander::_readDelimitedArgument(const TokenList& delimiter) {
    int depth = 0;
    TokenList tokens;
    for (;;) {
        if (depth == 0 && _matchDelimiter(delimiter)) {
            // An argument that is a single group loses its braces: {ab}. gives ab, while {a}{b}.
            // keeps all four.
            if (tokens.size() > 1 && tokens.first().text == u"{"_lit && tokens.last().text == u"}"_lit &&
                _isOneGroup(tokens)) {
                const int64_t end = tokens.last().span.end;
                return {tokens.mid(1, tokens.size() - 2), end, false};
            }
            const int64_t end = tokens.isEmpty() ? _lastOffset() : tokens.last().span.end;
            return {tokens, end, false};
        }
        const Token t = peekRaw();
        if (t.isEof()) {
            endReached = true;
            return {tokens, t.span.end, true};
        }
        popRaw();
        if (t.isCharacter(u"{")) {
            ++depth;
        } else if (t.isCharacter(u"}")) {
            --depth;
        }
        tokens.append(t);
    }
}

// On a mismatch the tokens already taken go back in order, so the caller can go on from the same
// place: for delimiter ab and input ac, the a is taken and pushed back. Spans are not compared,
// since the same text comes from different positions.
bool MacroExpander::_matchDelimiter(const TokenList& delimiter) {
    if (delimiter.isEmpty()) return true;
    TokenList removed;
    for (const Token& expected : delimiter) {
        const Token t = peekRaw();
        if (t.isEof() || t.kind != expected.kind || t.text != expected.text) {
            pushAll(removed);
            return false;
        }
        removed.append(popRaw());
    }
    return true;
}

// Expects braces at both ends and tells whether they pair with each other. In {a}{b} the first
// group closes at index 2, before the last index 5, so the answer is false.
bool MacroExpander::_isOneGroup(const TokenList& tokens) {
    int depth = 0;
    const qsizetype n = tokens.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (tokens[i].isCharacter(u"{")) {
            ++depth;
        } else if (tokens[i].isCharacter(u"}")) {
            if (depth == 1 && i != n - 1) return false;
            --depth;
        }
    }
    return true;
}

}  // namespace orin
