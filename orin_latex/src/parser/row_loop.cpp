// LatexParser: the row loop with its stops, infix fractions, switches and misplaced tokens.
#include "orin_latex/src/parser/latex_parser.h"

#include "orin_latex/src/parser/parser_tables.h"
#include "orin_latex/src/parser/switch_tables.h"

#include <QtCore/QSet>

#include <iterator>

namespace orin {
namespace {

using InfixBuilder = NodePtr (*)(const detail::Infix&, const RowPtr&, const RowPtr&, SourceSpan);

NodePtr fraction(const RowPtr& num, const RowPtr& den, SourceSpan span, bool bar, std::optional<Dimension> thickness,
                 std::optional<QString> left, std::optional<QString> right)
{
    return makeNode<FracNode>(span, num, den, bar, thickness, std::move(left), std::move(right));
}

// No thickness means the default rule, which is drawn. Only an explicit value of 0 removes it, so
// \above with a zero width draws no line, like \atop.
bool ruleDrawn(const std::optional<Dimension>& thickness) { return !thickness || thickness->value != 0; }

// Maps an infix name to the function that builds its fraction. The keys decide what counts as an
// infix command in the row loop, in isInfixCommand() and in rowCommands(). A new entry also has to
// go into infixCommandNames(), which is a separate list because a hash has no fixed order.
const QHash<QString, InfixBuilder>& infixCommands()
{
    static const QHash<QString, InfixBuilder> table = {
        {QStringLiteral("\\over"),
         [](const detail::Infix&, const RowPtr& n, const RowPtr& d, SourceSpan s) {
             return fraction(n, d, s, true, std::nullopt, std::nullopt, std::nullopt);
         }},
        {QStringLiteral("\\atop"),
         [](const detail::Infix&, const RowPtr& n, const RowPtr& d, SourceSpan s) {
             return fraction(n, d, s, false, std::nullopt, std::nullopt, std::nullopt);
         }},
        {QStringLiteral("\\choose"),
         [](const detail::Infix&, const RowPtr& n, const RowPtr& d, SourceSpan s) {
             return fraction(n, d, s, false, std::nullopt, QStringLiteral("("), QStringLiteral(")"));
         }},
        {QStringLiteral("\\brace"),
         [](const detail::Infix&, const RowPtr& n, const RowPtr& d, SourceSpan s) {
             return fraction(n, d, s, false, std::nullopt, QStringLiteral("{"), QStringLiteral("}"));
         }},
        {QStringLiteral("\\brack"),
         [](const detail::Infix&, const RowPtr& n, const RowPtr& d, SourceSpan s) {
             return fraction(n, d, s, false, std::nullopt, QStringLiteral("["), QStringLiteral("]"));
         }},
        {QStringLiteral("\\overwithdelims"),
         [](const detail::Infix& i, const RowPtr& n, const RowPtr& d, SourceSpan s) {
             return fraction(n, d, s, true, std::nullopt, i.left, i.right);
         }},
        {QStringLiteral("\\atopwithdelims"),
         [](const detail::Infix& i, const RowPtr& n, const RowPtr& d, SourceSpan s) {
             return fraction(n, d, s, false, std::nullopt, i.left, i.right);
         }},
        {QStringLiteral("\\abovewithdelims"),
         [](const detail::Infix& i, const RowPtr& n, const RowPtr& d, SourceSpan s) {
             return fraction(n, d, s, ruleDrawn(i.bar), i.bar, i.left, i.right);
         }},
        {QStringLiteral("\\above"),
         [](const detail::Infix& i, const RowPtr& n, const RowPtr& d, SourceSpan s) {
             return fraction(n, d, s, ruleDrawn(i.bar), i.bar, std::nullopt, std::nullopt);
         }},
    };
    return table;
}

}  // namespace

// These names have to be in rowCommands() too, otherwise the row loop treats them as ordinary
// items before it asks this function.
bool isSwitch(const QString& name)
{
    return fontSwitches().contains(name) || styleSwitches().contains(name) || sizeSwitches().contains(name) ||
           name == u"\\color"_lit;
}

// The names the row loop inspects itself (61).
const QSet<QString>& rowCommands()
{
    // A name that _stopsRow or _misplaced tests must be listed here. The row loop parses any other
    // control sequence as an item without calling either of them.
    static const QSet<QString> names = [] {
        QSet<QString> s;
        for (const char16_t* n : {u"\\item", u"\\end", u"\\\\", u"\\cr", u"\\tabularnewline", u"\\newline",
                                  u"\\right", u"\\middle", u"\\endgroup", u"\\)", u"\\]", u"\\par"})
            s.insert(QString::fromUtf16(n));
        for (auto it = infixCommands().cbegin(); it != infixCommands().cend(); ++it)
            s.insert(it.key());
        for (const auto& e : fontSwitches())
            s.insert(e.first);
        for (const auto& e : styleSwitches())
            s.insert(e.first);
        for (const auto& e : sizeSwitches())
            s.insert(e.first);
        s.insert(QStringLiteral("\\color"));
        return s;
    }();
    return names;
}

bool isInfixCommand(const QString& name) { return infixCommands().contains(name); }

// The infix names in their table order.
const QStringList& infixCommandNames()
{
    static const QStringList names = {
        QStringLiteral("\\over"),          QStringLiteral("\\atop"),           QStringLiteral("\\choose"),
        QStringLiteral("\\brace"),         QStringLiteral("\\brack"),          QStringLiteral("\\overwithdelims"),
        QStringLiteral("\\atopwithdelims"), QStringLiteral("\\abovewithdelims"), QStringLiteral("\\above"),
    };
    return names;
}

// Makes stops the current ones in _stops while the row is read. The previous value comes back on
// return and also when a limit is thrown, so an outer row never goes on with an inner row's stops.
std::pair<RowPtr, Token> LatexParser::_parseRow(const Stops& stops, bool braced)
{
    struct Restore {
        LatexParser& parser;
        Stops saved;
        ~Restore() { parser._stops = std::move(saved); }
    } restore{*this, _stops};
    _stops = stops;
    return _parseRowInner(stops, braced);
}

namespace {

// One row's part of the parser's row nodes, from `base` to the end; dropped when the row ends.
struct RowNodes {
    std::vector<NodePtr>& all;
    // An index, not an iterator, because an inner row may make the vector grow and move. all must
    // be declared before base, whose initialiser reads it.
    const size_t base = all.size();
    // Also runs when an exception leaves the row, so its unfinished nodes do not end up in the
    // outer row. After take() there is nothing left to erase.
    ~RowNodes() { all.erase(all.begin() + qsizetype(base), all.end()); }
    void append(NodePtr node) { all.push_back(std::move(node)); }
    qsizetype size() const { return qsizetype(all.size() - base); }
    NodeList take()
    {
        const auto first = all.begin() + qsizetype(base);
        NodeList list(std::make_move_iterator(first), std::make_move_iterator(all.end()));
        all.erase(first, all.end());
        return list;
    }
};

}  // namespace

// Reads items until a stop token and returns the row with that token, which stays unread; the
// caller decides whether to pop it. The order of the tests matters: stops come first, then
// misplaced tokens, infix commands and switches, and whatever is left is parsed as an item.
std::pair<RowPtr, Token> LatexParser::_parseRowInner(const Stops& stops, bool braced)
{
    if (_rowNodes.capacity() == 0)
        _rowNodes.reserve(kRowNodesReserved);
    RowNodes nodes{_rowNodes};
    detail::TextBuffer buffer;
    std::optional<detail::Infix> infix;
    const int64_t start = _peek().span.start;
    // Buffered text has to become a node before anything else is appended or counted, or it would
    // end up behind later nodes.
    auto flush = [&] {
        if (NodePtr text = buffer.take())
            nodes.append(std::move(text));
    };
    // A null result means the item produced nothing to show and is dropped.
    auto parseItem = [&] {
        if (NodePtr n = mode == Mode::math ? _parseAtom() : _parseBase())
            nodes.append(std::move(n));
    };
    for (;;) {
        const Token& next = _peek();
        // Control sequences outside rowCommands() can neither stop the row nor be misplaced, infix
        // or a switch, so one lookup spares them those tests.
        const bool ordinary = next.isControl() && !_parserName(next.text).rowCommand;
        if (!ordinary && _stopsRow(next, stops)) {
            // next is still valid here because neither the flush nor take() reads a token.
            flush();
            NodeList list = nodes.take();
            return _finishRow(list, infix, start, next, braced);
        }
        // Most tokens of math start an item; only the others are copied for the steps below,
        // which read them after they are popped.
        if (mode == Mode::math && (ordinary || _startsMathItem(next))) {
            flush();
            parseItem();
            continue;
        }
        // Copied because next refers to the parser's current token and the steps below pop it.
        const Token token = next;
        if (mode == Mode::text && _textModeStep(token, buffer))
            continue;
        if (ordinary) {
            flush();
            parseItem();
            continue;
        }
        NodePtr misplaced;
        // A token gets here only after _stopsRow refused it, so a closing token is already known
        // not to end this row. A handled token without a node, such as \par in some places, just
        // disappears.
        if (_misplaced(token, stops, misplaced)) {
            if (misplaced) {
                flush();
                nodes.append(std::move(misplaced));
            }
            continue;
        }
        if (token.isSpace()) {
            _pop();
            continue;
        }
        if (token.isControl() && infixCommands().contains(token.text)) {
            flush();
            // The position counts the nodes so far, which is why the flush comes first. With three
            // nodes before \over it is 3, and _finishRow puts nodes 0 to 2 into the numerator.
            _infixStep(infix, nodes.size());
            continue;
        }
        if (token.isControl() && isSwitch(token.text)) {
            flush();
            // A switch applies to the rest of the row, so an inner row reads that rest and its
            // stop ends this row too. An \over behind the switch belongs to the inner row and
            // divides only what follows the switch.
            auto [wrapped, stop] = _switchStep(stops);
            nodes.append(std::move(wrapped));
            NodeList list = nodes.take();
            return _finishRow(list, infix, start, stop, braced);
        }
        flush();
        parseItem();
    }
}

// The span ends where the stop token begins, or at the end of the text for eof. With an infix the
// row holds a single child, the fraction.
std::pair<RowPtr, Token> LatexParser::_finishRow(NodeList& nodes, const std::optional<detail::Infix>& infix,
                                                 int64_t start, const Token& stop, bool braced) const
{
    const int64_t end = stop.isEof() ? textLength() : stop.span.start;
    const SourceSpan span = SourceSpan::between(start, end);
    NodeList children;
    if (!infix) {
        children = _mergeText(nodes);
    } else {
        // The two sides are merged separately so that text on either side of the infix never joins
        // into one node.
        const NodeList numNodes = _mergeText(nodes.mid(0, infix->position));
        const NodeList denNodes = _mergeText(nodes.mid(infix->position));
        // An empty numerator gets a zero-length span at the start of the row, an empty denominator
        // one just after the infix command.
        const RowPtr num = makeNode<RowNode>(_cover(numNodes, span.start), numNodes);
        const RowPtr den = makeNode<RowNode>(_cover(denNodes, infix->token.span.end), denNodes);
        children.append(_infixFraction(*infix, num, den, span));
    }
    return {makeNode<RowNode>(span, std::move(children), braced), stop};
}

NodePtr LatexParser::_infixFraction(const detail::Infix& infix, const RowPtr& numerator, const RowPtr& denominator,
                                    SourceSpan span) const
{
    // The name must be a key of the table, since value() returns a null function pointer for any
    // other. _infixStep is called only for such names.
    return infixCommands().value(infix.token.text)(infix, numerator, denominator, span);
}

// Read raw, so a macro in this place is not expanded. A dot means no delimiter; a token that is no
// delimiter gives the same result and is consumed all the same. At the end of input nothing is
// popped.
std::optional<QString> LatexParser::_withdelimsDelimiter()
{
    _x->skipRawSpaces();
    const Token t = _x->peekRaw();
    if (t.isEof())
        return std::nullopt;
    _x->popRaw();
    const std::optional<QString> d = delimiterText(t.text);
    if (!d || *d == u"."_lit)
        return std::nullopt;
    return d;
}

// Reads the arguments in their written order, both delimiters and then the thickness, as in
// \abovewithdelims ( ) 1pt. If the length cannot be read, bar stays empty and the default rule is
// drawn.
void LatexParser::_infixStep(std::optional<detail::Infix>& infix, qsizetype position)
{
    const Token token = _pop();
    detail::Infix next{token, position, std::nullopt, std::nullopt, std::nullopt};
    if (token.text.endsWith(u"withdelims")) {
        next.left = _withdelimsDelimiter();
        next.right = _withdelimsDelimiter();
    }
    if (token.text == u"\\above"_lit || token.text == u"\\abovewithdelims"_lit) {
        if (const std::optional<TexGlue> glue = _lengthArg(token))
            next.bar = _clampSize(glue->width.toDimension(), &token);
    }
    // Only the first infix of a row counts. In a \over b \over c the second is reported after its
    // arguments are consumed, and b and c both stay in the denominator.
    if (!infix) {
        infix = std::move(next);
        return;
    }
    _error(DiagnosticCode::multipleInfix,
           QStringLiteral("Only one infix operator (") + infix->token.text + QStringLiteral(") per group"), token.span);
}

// Reads the remainder of the row with the same stops and wraps it. Returns the stop token of that
// inner row, which the caller uses as its own.
std::pair<NodePtr, Token> LatexParser::_switchStep(const Stops& stops)
{
    const Token token = _pop();
    const RowWrapper wrap = _beginSwitch(token);
    // The rest of the row nests one level per switch, so a long run of switches ends at
    // the nesting limit instead of deep in the stack.
    std::optional<Token> stop;
    ++_switchDepth;
    struct Restore {
        int& depth;
        ~Restore() { --depth; }
    } restore{_switchDepth};
    NodePtr node = _nestedOrNull(token, [&] {
        auto [rest, end] = _parseRow(stops);
        // Copied out because the nested call returns only a node. If the body does not run to its
        // end, stop stays empty and the current token is returned in its place.
        stop = end;
        return wrap(rest);
    });
    return {std::move(node), stop ? *stop : _peek()};
}

// For a switch standing where an argument is expected: it wraps an empty row placed just behind
// the token, so it affects nothing that follows. The result is marked as braced.
NodePtr LatexParser::_switchArgument()
{
    const Token token = _pop();
    const RowWrapper wrap = _beginSwitch(token);
    const NodePtr node = wrap(makeNode<RowNode>(SourceSpan(token.span.end, token.span.end), NodeList{}));
    return makeNode<RowNode>(node->span(), NodeList{node}, true);
}

// Decides from the token and the stops alone and consumes nothing. Eof ends any row, which is how
// an aborted parse unwinds through nested rows.
bool LatexParser::_stopsRow(const Token& token, const Stops& stops) const
{
    switch (token.kind) {
    case TokenKind::eof:
        return true;
    case TokenKind::space:
    case TokenKind::verb:
        return false;
    case TokenKind::controlWord:
    case TokenKind::controlSymbol: {
        const QString& n = token.text;
        if (n == u"\\item"_lit)
            return stops.environment;
        if (n == u"\\end"_lit)
            return stops.cell || stops.environment || stops.end;
        if (n == u"\\\\"_lit || n == u"\\cr"_lit || n == u"\\tabularnewline"_lit)
            return stops.cell;
        if (n == u"\\right"_lit || n == u"\\middle"_lit)
            return stops.right;
        if (n == u"\\endgroup"_lit)
            return stops.endgroup;
        if (n == u"\\)"_lit || n == u"\\]"_lit)
            return stops.mathShift == n;
        return false;
    }
    case TokenKind::character:
        break;
    }
    // A character marked noexpand is plain content and never closes anything.
    if (token.noexpand)
        return false;
    const QString& c = token.text;
    return (c == u"}"_lit && stops.brace) || (c == u"&"_lit && stops.cell) || (c == u"]"_lit && stops.bracket) ||
           (c == u"$"_lit && stops.mathShift == u"$"_lit) || (stops.until && c == *stops.until);
}

// Leaves out the three characters that need the misplaced test. A ] is accepted because _stopsRow
// has already run, so one that gets here closes nothing.
bool LatexParser::_startsMathItem(const Token& token)
{
    if (token.kind != TokenKind::character)
        return false;
    if (token.noexpand)
        return true;
    const QString& c = token.text;
    return c != u"}"_lit && c != u"&"_lit && c != u"$"_lit;
}

// Returns true when the token has been dealt with; node may still be empty. False leaves the token
// unread for the later steps of the row loop.
bool LatexParser::_misplaced(const Token& token, const Stops& stops, NodePtr& node)
{
    if (token.kind == TokenKind::character) {
        if (token.noexpand)
            return false;
        if (token.text == u"}"_lit) {
            _pop();
            node = _errorNode(DiagnosticCode::extraBrace, QStringLiteral("Unmatched }"), token);
            return true;
        }
        if (token.text == u"&"_lit) {
            // A top-level & ends this parse; the formula is read again as an aligned array.
            if (mode == Mode::math && _structuralDepth() == 0 && !_aligned && stops.isRoot()) {
                _realign = true;
                _aborted = true;
                return true;
            }
            _pop();
            node = _errorNode(DiagnosticCode::misplacedAlignment,
                              QStringLiteral("& is only allowed inside an array or aligned environment"), token);
            return true;
        }
        if (token.text == u"$"_lit && mode == Mode::math) {
            node = _dollarInMath(token);
            return true;
        }
        return false;
    }
    if (!token.isControl())
        return false;
    const QString& n = token.text;
    // A command at the very end that may still be unfinished becomes an incomplete node, without
    // the error that the cases below would report.
    if ((n == u"\\cr"_lit || n == u"\\tabularnewline"_lit || n == u"\\end"_lit || n == u"\\right"_lit || n == u"\\middle"_lit ||
         n == u"\\endgroup"_lit || n == u"\\)"_lit) &&
        _isPartialAtEnd(token)) {
        _pop();
        node = makeNode<IncompleteNode>(token.span, n);
        return true;
    }
    // In math it shows as a line break only in the root row, and in text only inside a vbox.
    // Elsewhere it is consumed without a node.
    if (n == u"\\par"_lit) {
        _pop();
        if (mode == Mode::math) {
            _nonstrict(DiagnosticCode::paragraphInMath,
                       QStringLiteral("An empty line (\\par) ends a paragraph, not allowed in math"), token.span);
            if (_structuralDepth() == 0 && stops.isRoot())
                node = makeNode<LineBreakNode>(token.span);
        } else if (_vboxDepth > 0) {
            node = makeNode<LineBreakNode>(token.span);
        }
        return true;
    }
    auto error = [&](DiagnosticCode code, const QString& message) {
        node = _errorNode(code, message, token);
        return true;
    };
    if (n == u"\\]"_lit) {
        _pop();
        return error(DiagnosticCode::unmatchedBracket, QStringLiteral("\\] without \\["));
    }
    if (n == u"\\\\"_lit || n == u"\\newline"_lit) {
        _pop();
        std::optional<Dimension> gap;
        if (n == u"\\\\"_lit)
            gap = _optionalGap();
        if (mode == Mode::text)
            _x->skipRawSpaces();
        node = makeNode<LineBreakNode>(token.span, gap);
        return true;
    }
    if (n == u"\\cr"_lit || n == u"\\tabularnewline"_lit) {
        _pop();
        return error(DiagnosticCode::misplacedCr, n + QStringLiteral(" is only allowed inside an environment"));
    }
    if (n == u"\\end"_lit) {
        _pop();
        // Reads the name so that its braces and letters do not appear as content after the error.
        const QString name = _rawStringArg();
        return error(DiagnosticCode::unexpectedEnd,
                     QStringLiteral("\\end{") + name + QStringLiteral("} without a matching \\begin"));
    }
    if (n == u"\\right"_lit || n == u"\\middle"_lit) {
        _pop();
        // The delimiter is read and discarded, so a stray \right) gives one error and leaves no
        // loose parenthesis behind.
        _delimiter(token);
        return n == u"\\right"_lit ? error(DiagnosticCode::unmatchedRight, QStringLiteral("\\right without \\left"))
                               : error(DiagnosticCode::unmatchedMiddle, QStringLiteral("\\middle without \\left"));
    }
    if (n == u"\\endgroup"_lit) {
        _pop();
        return error(DiagnosticCode::unmatchedEndgroup, QStringLiteral("\\endgroup without \\begingroup"));
    }
    if (n == u"\\)"_lit) {
        _pop();
        return error(DiagnosticCode::unmatchedParen, QStringLiteral("\\) without \\("));
    }
    // Reached by infix commands and switches, which the row loop handles next, and by \item
    // outside an environment, which is parsed as an item.
    return false;
}

// Reads up to the matching $ and keeps the content, so a formula with needless dollars still
// displays. A pair of opening dollars gives display style.
NodePtr LatexParser::_dollarInMath(const Token& token)
{
    _pop();
    bool isDouble = false;
    if (_x->peekRaw().isCharacter(u"$") && !_aborted) {
        _x->popRaw();
        isDouble = true;
    }
    return _nestedOrNull(token, [&]() -> NodePtr {
        Stops stops;
        stops.mathShift = QStringLiteral("$");
        auto [row, stop] = _parseRow(stops);
        // The closing dollar is popped here because rows leave their stop unread. For $$x$$ the
        // second one is taken too and the span covers all four. If only one closes a double
        // opening, it is accepted and the span ends there.
        if (stop.isCharacter(u"$") && !stop.noexpand) {
            _pop();
            int64_t end = stop.span.end;
            if (isDouble && _x->peekRaw().isCharacter(u"$") && !_aborted) {
                end = _x->popRaw().span.end;
            }
            _nonstrict(DiagnosticCode::mathShiftInMath,
                       isDouble ? QStringLiteral("$$ inside math does nothing here")
                                : QStringLiteral("$ inside math does nothing here"),
                       token.span);
            const SourceSpan span(token.span.start, end);
            RowPtr body = makeNode<RowNode>(span, row->nodes());
            if (isDouble)
                return makeNode<StyleNode>(span, MathStyle::display, body);
            return body;
        }
        // No closing dollar was found. The content is kept in a row that starts at the dollar, and
        // the stop token stays unread for the outer row.
        _error(DiagnosticCode::misplacedDollar, QStringLiteral("$ cannot appear inside math; use \\$ for a dollar sign"),
               token.span);
        return makeNode<RowNode>(token.span.cover(row->span()), row->nodes());
    });
}

}  // namespace orin
