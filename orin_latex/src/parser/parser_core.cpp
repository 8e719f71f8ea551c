// LatexParser: construction, the parse driver, token access, limits and diagnostics.
#include "orin_latex/src/parser/latex_parser.h"

#include "orin_latex/src/macros/builtin_macros.h"
#include "orin_latex/src/macros/extensions/extensions.h"

#include "support/number_text.h"
#include "support/stack_guard.h"

#include <cmath>

namespace orin {

// Returns null when no span was recorded, so a caller can flush at any point without testing
// first. Text and span are reset together, and the next run starts from an empty buffer.
NodePtr detail::TextBuffer::take()
{
    if (!_span)
        return nullptr;
    NodePtr node = makeNode<TextNode>(*_span, _text);
    _text.clear();
    _span.reset();
    return node;
}

// _nodeBudget reads the options member because parseOptions has already been moved from, so
// options has to be initialised first. The expander's callbacks capture this, which ties the
// expander to this parser's address.
LatexParser::LatexParser(const QString& input, ParseOptions parseOptions)
    : options(std::move(parseOptions)), source(input), macros(builtinMacros()), _nodeBudget(options.maxNodes)
{
    macros.setExtensions(extensionMacros(options.extensions, options.physics));
    macros.setFallbacks(_fallbacks());
    macros.defineAll(options.macros);
    // Must come before the lexer is built, since the lexer is told whether to read doubled
    // backslashes as single ones.
    _doubled = _looksDoubled(source.text());
    _eof = eofToken();
    _lexer = std::make_unique<Lexer>(source.text(), /*paragraphs=*/true, /*doubledBackslashes=*/_doubled.has_value());
    _x = std::make_unique<MacroExpander>(
        *_lexer, macros, [this](const QString& name) { return _isDefined(name); },
        [this](const Diagnostic& d) { _report(d); }, options.maxExpand, options.maxTokens);
}

// Runs once per parser. Macros defined by the formula live in a group that closes before the
// result is returned or the formula is read again.
ParseResult LatexParser::parse()
{
    Q_ASSERT(!_parsed);
    _parsed = true;
    macros.beginGroup();
    struct EndGroup {
        MacroTable& table;
        ~EndGroup() { table.endGroup(); }
    };
    RowPtr root;
    {
        EndGroup endGroup{macros};
        if (_doubled) {
            diagnostics.append(Diagnostic(DiagnosticCode::doubledBackslashes,
                                          QStringLiteral("Every backslash is doubled (\\\\frac); read as single "
                                                         "backslashes"),
                                          *_doubled, Severity::warning));
        }
        root = _aligned ? _alignedRoot() : _parseRow(Stops{}).first;
        // _abort has already added the diagnostic. Here the error node is placed after whatever
        // was parsed before the limit, so the partial formula is kept.
        if (_exceeded) {
            NodeList children = root->nodes();
            children.append(makeNode<ErrorNode>(_exceeded->span, _exceeded->code, QString()));
            root = makeNode<RowNode>(root->span(), std::move(children));
            _exceeded.reset();
        }
    }
    // A top-level & set this flag. A fresh parser reads the original input with _aligned set,
    // which stops _misplaced from asking for another pass; this parser's diagnostics and nodes are
    // dropped.
    if (_realign) {
        LatexParser aligned(source.input(), options);
        aligned._aligned = true;
        return aligned.parse();
    }
    return ParseResult(source, root, diagnostics.toList(), pendingTag, tagForm);
}

// Turns a limit into end of input instead of letting the exception through, so the callers' loops
// finish as they would at the real end. The result is a reference; copy the token before popping
// if it is needed later.
const Token& LatexParser::_peek()
{
    if (_aborted)
        return _eof;
    if (_nodeBudget.spent()) {
        _abort(_nodeBudget.error());
        return _eof;
    }
    try {
        return _x->peek();
    } catch (const LimitExceeded& limit) {
        _abort(limit);
        return _eof;
    }
}

Token LatexParser::_pop()
{
    if (_aborted)
        return eofToken();
    if (_nodeBudget.spent()) {
        _abort(_nodeBudget.error());
        return eofToken();
    }
    try {
        return _x->pop();
    } catch (const LimitExceeded& limit) {
        _abort(limit);
        return eofToken();
    }
}

void LatexParser::_skipSpaces()
{
    while (_peek().isSpace())
        _pop();
}

// The count is raised before the checks and stays raised when one throws. With maxNesting 3, going
// from 3 to 4 throws. The second check covers a stack that runs low before that count is reached.
void LatexParser::_enter(const Token& token)
{
    if (++_depth > options.maxNesting) {
        throw LimitExceeded(DiagnosticCode::maxNesting,
                            QStringLiteral("Nesting deeper than %1 levels").arg(options.maxNesting), token.span);
    }
    if (support::stackLow())
        throw LimitExceeded(DiagnosticCode::maxNesting, QStringLiteral("Nesting too deep for the stack"), token.span);
}

// Ends the parse as soon as the budget is full, a step before _peek and _pop would notice that it
// is spent. Only in that earlier case is the token's span handed to the error.
bool LatexParser::_budgetEnds(const Token& token)
{
    if (_aborted || !_nodeBudget.full())
        return false;
    _abort(_nodeBudget.error(_nodeBudget.spent() ? std::nullopt : std::optional<SourceSpan>(token.span)));
    return true;
}

// The callers here test _aborted first, so one limit gives one diagnostic. _exceeded is kept for
// parse(), which turns it into the closing error node.
void LatexParser::_abort(const LimitExceeded& limit)
{
    _aborted = true;
    _exceeded = limit;
    _error(limit.code, limit.message, limit.span);
}

void LatexParser::_error(DiagnosticCode code, const QString& message, SourceSpan span)
{
    diagnostics.append(Diagnostic(code, message, span, Severity::error));
}

NodePtr LatexParser::_errorNode(DiagnosticCode code, const QString& message, const Token& token)
{
    _error(code, message, token.span);
    return makeNode<ErrorNode>(token.span, code, token.text);
}

void LatexParser::_incomplete(const QString& expected, SourceSpan span)
{
    if (options.partialInput)
        return;
    const Diagnostic d(DiagnosticCode::unexpectedEnd, QStringLiteral("Unexpected end of input: expected ") + expected,
                       span, Severity::error);
    // Groups a command wrote around one argument of the user's all wait for its brace and
    // report where it opened; one report says it.
    if (diagnostics.size() > 0 && diagnostics[diagnostics.size() - 1] == d)
        return;
    diagnostics.append(d);
}

void LatexParser::_nonstrict(DiagnosticCode code, const QString& message, SourceSpan span)
{
    if (options.strict == Strict::ignore)
        return;
    diagnostics.append(
        Diagnostic(code, message, span, options.strict == Strict::error ? Severity::error : Severity::warning));
}

// Traced on \\frac{1}{2}: the run at 0 has length 2, the letters end at 6, \frac is looked up, and
// the span is 0 to 6. A single \alpha anywhere has a run of 1 and returns nothing. Even runs other
// than 2 neither prove nor disprove doubling.
std::optional<SourceSpan> LatexParser::_looksDoubled(const QString& text)
{
    // The first odd run of backslashes ends the scan, so most formulas are read only in part.
    std::optional<SourceSpan> found;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        if (text[i] != u'\\') {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && text[j] == u'\\')
            ++j;
        if ((j - i) % 2 == 1)
            return std::nullopt;
        if (!found && j - i == 2) {
            qsizetype k = j;
            while (k < n && ((text[k] >= u'a' && text[k] <= u'z') || (text[k] >= u'A' && text[k] <= u'Z')))
                ++k;
            // At least two letters are required, because a row break directly followed by a
            // variable, as in \\x, looks the same as a doubled one-letter command.
            if (k - j >= 2 && _isDefined(u'\\' + text.mid(j, k - j)))
                found = SourceSpan(i, k);
        }
        i = j;
    }
    return found;
}

std::optional<double> LatexParser::_factor(const QString& text, const Token& token)
{
    constexpr double kLargest = 16383.99999;
    const std::optional<double> value = support::parseFloat(text);
    if (!value)
        return std::nullopt;
    if (*value == 0 || std::fabs(*value) <= kLargest)
        return value;
    _error(DiagnosticCode::dimensionTooLarge,
           QStringLiteral("Number too large for ") + token.text + QStringLiteral(" (the largest is 16383.99999)"),
           token.span);
    // Keeps the sign, so -20000 is reported and becomes -16383.99999. Text that is no number
    // returns nothing and reports nothing here.
    return std::copysign(kLargest, *value);
}

// An empty list gives a zero-length span at offset, so an empty numerator or denominator still has
// a position.
SourceSpan LatexParser::_cover(const NodeList& nodes, int64_t offset)
{
    if (nodes.isEmpty())
        return SourceSpan(offset, offset);
    SourceSpan span = nodes.first()->span();
    for (const NodePtr& n : nodes)
        span = span.cover(n->span());
    return span;
}

}  // namespace orin
