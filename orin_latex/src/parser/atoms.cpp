// LatexParser: one base, one atom with its scripts and primes, script arguments and groups.
#include "orin_latex/src/parser/latex_parser.h"

#include "orin_latex/src/parser/parser_tables.h"

namespace orin {
namespace {

// Builds one atom of a formula or text: a base is read first, then scripts, primes and limits
// commands are gathered in a loop until a token that is none of these. The loop holds one
// subscript and one superscript; when a script no longer fits, what has been read is wrapped as a
// braced row and becomes the new base. Script arguments and braced groups lead back into the
// general row parser, so atoms nest. Unicode script characters are recognised by which table holds
// them, and the table's address then tells a superscript run from a subscript run.
const QHash<QChar, QChar>* scriptTableOf(const Token& token)
{
    // The script characters are all outside ASCII.
    if (token.kind != TokenKind::character || token.noexpand || token.text.size() != 1 || token.text[0].unicode() < 0x80)
        return nullptr;
    if (superscriptChars().contains(token.text[0]))
        return &superscriptChars();
    if (subscriptChars().contains(token.text[0]))
        return &subscriptChars();
    return nullptr;
}

// The one-unit test of Token::isCharacter, for a character that was not marked \noexpand.
bool isCharacter(const Token& token, const char16_t (&text)[2])
{
    return !token.noexpand && token.isCharacter(text);
}

}  // namespace

// Dispatches on the kind of the next token. Null means there is no base: the node budget is used
// up, or a space or the end of the input was consumed.
NodePtr LatexParser::_parseBase()
{
    const Token token = _peek();
    if (_budgetEnds(token))
        return nullptr;
    switch (token.kind) {
    case TokenKind::verb:
        _pop();
        return _verb(token);
    case TokenKind::controlWord:
    case TokenKind::controlSymbol:
        return _command(token);
    case TokenKind::space:
    case TokenKind::eof:
        _pop();
        return nullptr;
    case TokenKind::character:
        break;
    }
    // Has to come before the tests for { and $: a character marked \noexpand opens neither a group
    // nor a formula.
    if (token.noexpand)
        return _character(token);
    if (token.text == u"{"_lit)
        return _group();
    // Only in text mode does $ open a formula; in math mode it goes on to _character.
    if (token.text == u"$"_lit && mode == Mode::text) {
        _pop();
        return _mathIsland(token);
    }
    return _character(token);
}

// Returns the bare base when no script follows, which may be null, and otherwise a ScriptsNode
// over the base, whose scripts may come in either order.
NodePtr LatexParser::_parseAtom()
{
    NodePtr base = _parseBase();
    // Without a base the span starts at the token that now comes next.
    const int64_t start = base ? base->span().start : _peek().span.start;
    int64_t end = base ? base->span().end : start;
    const Strict strict = options.strict;
    NodePtr sub, sup;
    // {base_sub^sup} as a braced row: the base of a double script or a late prime.
    auto wrapped = [&]() -> NodePtr {
        const SourceSpan span(start, end);
        return makeNode<RowNode>(span, NodeList{makeNode<ScriptsNode>(span, base, sub, sup)}, true);
    };
    for (;;) {
        // Most atoms end at the first token read here: it is copied only when taken.
        const Token& next = _peek();
        // Spaces do not end an atom, so "x ^2" reads like "x^2"; they are consumed even if no
        // script follows.
        if (next.isSpace()) {
            _pop();
            continue;
        }
        if (next.isControl() &&
            (next.text == u"\\limits"_lit || next.text == u"\\nolimits"_lit || next.text == u"\\displaylimits"_lit)) {
            const Token token = _pop();
            const LimitsMode limits = token.text == u"\\limits"_lit     ? LimitsMode::limits
                                      : token.text == u"\\nolimits"_lit ? LimitsMode::noLimits
                                                                    : LimitsMode::displayLimits;
            // The base stays apart from its scripts until the end, so \limits may also follow a
            // script. Once the base has been wrapped it is no longer an operator and the error
            // below applies.
            if (const OpNode* op = base ? base->as<OpNode>() : nullptr) {
                base = op->withLimits(limits, base->span().cover(token.span));
            } else {
                _error(DiagnosticCode::limitsWithoutOperator,
                       token.text + QStringLiteral(" must follow a large operator"), token.span);
            }
            end = token.span.end;
            continue;
        }
        if (isCharacter(next, u"^") || isCharacter(next, u"_")) {
            // From here on next must not be used: it refers to the parser's lookahead, which _pop
            // changes.
            const Token token = _pop();
            const bool isSup = token.text == u"^"_lit;
            NodePtr script = _scriptArg(token);
            // For "x^a^b" the base becomes {x^a} and b its superscript. Both slots are cleared,
            // because the wrapped row already holds them.
            if ((isSup && sup) || (!isSup && sub)) {
                if (isSup)
                    _error(DiagnosticCode::doubleSuperscript, QStringLiteral("Double superscript"), token.span);
                else
                    _error(DiagnosticCode::doubleSubscript, QStringLiteral("Double subscript"), token.span);
                base = wrapped();
                sub = sup = nullptr;
            }
            // Keeps the end from falling before the ^ or _ itself.
            end = std::max(token.span.end, script->span().end);
            (isSup ? sup : sub) = std::move(script);
            continue;
        }
        if (isCharacter(next, u"'")) {
            // Copied because the loop below moves the lookahead that next refers to.
            const Token token = next;
            NodeList primes;
            SourceSpan pspan = token.span;
            for (Token q = _peek(); isCharacter(q, u"'"); q = _peek()) {
                _pop();
                primes.append(makeNode<SymbolNode>(q.span, QStringLiteral("\u2032"), AtomType::ord, QStringLiteral("'")));
                pspan = pspan.cover(q.span);
            }
            const Token next = _peek();
            // A ^ directly after primes joins them in one superscript, so "x'^2" is a row of the
            // prime and 2 and no double superscript.
            if (isCharacter(next, u"^")) {
                _pop();
                NodePtr script = _scriptArg(next);
                pspan = pspan.cover(script->span());
                primes.append(std::move(script));
            }
            RowPtr row = makeNode<RowNode>(pspan, std::move(primes));
            // "x^2'" is read as {x^2}' and reported according to the strict option; the tree is
            // the same for each setting.
            if (sup) {
                if (strict != Strict::ignore) {
                    diagnostics.append(Diagnostic(DiagnosticCode::primeAfterSuperscript,
                                                  QStringLiteral("A prime after a superscript: read as {\u2026}'"),
                                                  token.span,
                                                  strict == Strict::error ? Severity::error : Severity::warning));
                }
                base = wrapped();
                // The wrapped base already holds the old subscript; sup needs no clearing since it
                // is set just below.
                sub = nullptr;
            }
            end = pspan.end;
            sup = std::move(row);
            continue;
        }
        if (const QHash<QChar, QChar>* table = scriptTableOf(next)) {
            NodeList run;
            SourceSpan rspan = next.span;
            // The run ends when the table changes: in "x²₃" this turn takes ² as superscript and
            // the next takes ₃ as subscript.
            for (Token c = _peek(); scriptTableOf(c) == table; c = _peek()) {
                _pop();
                const QString text(table->value(c.text[0]));
                run.append(makeNode<SymbolNode>(c.span, text, atomForCharacter(text)));
                rspan = rspan.cover(c.span);
            }
            RowPtr row = makeNode<RowNode>(rspan, std::move(run));
            NodePtr& slot = table == &superscriptChars() ? sup : sub;
            // An occupied slot is extended instead of counting as a double script, so "x^2³" has
            // one superscript with 2 and 3.
            slot = slot ? NodePtr(_joinRows(slot, row)) : NodePtr(row);
            end = rspan.end;
            continue;
        }
        break;
    }
    if (!sub && !sup)
        return base;
    return makeNode<ScriptsNode>(SourceSpan(start, end), base, sub, sup);
}

// _parseAtom reads the span of the result without a null test, so each path here must give a node.
NodePtr LatexParser::_scriptArg(const Token& token)
{
    const bool isSup = token.text == u"^"_lit;
    _skipSpaces();
    const Token next = _peek();
    // The placeholder has an empty span just after the ^ or _.
    if (next.isEof()) {
        _incomplete(isSup ? QStringLiteral("a superscript") : QStringLiteral("a subscript"), next.span);
        return makeNode<IncompleteNode>(SourceSpan(token.span.end, token.span.end));
    }
    // The stopping token is not consumed: in "{x^}" the brace must still close its group.
    if (_stopsArgument(next)) {
        return _errorNode(DiagnosticCode::missingScript,
                          QStringLiteral("Expected a ") + (isSup ? QStringLiteral("superscript") : QStringLiteral("subscript")) +
                              QStringLiteral(" after ") + token.text,
                          token);
    }
    return _mathArgument(token);
}

// Tells whether a token cannot start an argument because it closes or separates something outside
// it, or is itself a script mark. A character marked \noexpand does not stop one.
bool LatexParser::_stopsArgument(const Token& token)
{
    if (token.kind == TokenKind::character) {
        if (token.noexpand)
            return false;
        const QString& c = token.text;
        return c == u"}"_lit || c == u"&"_lit || c == u"^"_lit || c == u"_"_lit;
    }
    if (!token.isControl())
        return false;
    const QString& n = token.text;
    return n == u"\\\\"_lit || n == u"\\cr"_lit || n == u"\\end"_lit || n == u"\\right"_lit || n == u"\\middle"_lit || n == u"\\endgroup"_lit;
}

// Reads a braced group as a braced row, in a macro group of its own. An unclosed group keeps the
// content read so far and is reported.
NodePtr LatexParser::_group()
{
    const Token open = _pop();
    return _nestedOrNull(open, [&]() -> NodePtr {
        macros.beginGroup();
        // Ends the macro group on each way out of the block, and so before the closing brace is
        // taken.
        struct EndGroup {
            MacroTable& table;
            ~EndGroup() { table.endGroup(); }
        };
        std::pair<RowPtr, Token> read;
        {
            EndGroup endGroup{macros};
            Stops stops;
            stops.brace = true;
            // Inside an environment's body an \end closes the environment, not the group.
            stops.end = _stops.cell || _stops.environment || _stops.end;
            read = _parseRow(stops, true);
        }
        const auto& [row, stop] = read;
        // The \end is left unread so that the enclosing environment can close with it.
        if (stop.isControl() && stop.text == u"\\end"_lit) {
            const SourceSpan span = SourceSpan::between(open.span.start, stop.span.start);
            _error(DiagnosticCode::missingBrace, QStringLiteral("Missing } before \\end"), span);
            return makeNode<RowNode>(span, row->nodes(), true, true);
        }
        if (stop.isEof()) {
            // From the brace left open to the end, so the error shows where the group began.
            _incomplete(QStringLiteral("}"), open.span.cover(stop.span));
            return makeNode<RowNode>(SourceSpan(open.span.start, textLength()), row->nodes(), true, true);
        }
        const Token close = _pop();
        return makeNode<RowNode>(open.span.cover(close.span), row->nodes(), true);
    });
}

// Joins a script already in place with a later run into one unbraced row. Unbraced rows are
// flattened and braced ones stay one item: "x'²" gives the prime and 2 side by side, while
// "x^{ab}²" gives the group {ab} and then 2.
RowPtr LatexParser::_joinRows(const NodePtr& script, const RowPtr& row)
{
    NodeList items;
    const RowNode* s = script->as<RowNode>();
    if (s && !s->braced())
        items += s->nodes();
    else
        items.append(script);
    if (!row->braced())
        items += row->nodes();
    else
        items.append(row);
    return makeNode<RowNode>(script->span().cover(row->span()), std::move(items));
}

}  // namespace orin
