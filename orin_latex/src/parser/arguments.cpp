// LatexParser: the argument readers (math, optional, raw, colour, length, size, \verb) and
// parseDimension.
#include "orin_latex/src/parser/latex_parser.h"

#include "orin_latex/src/ast/parse_dimension.h"
#include "orin_latex/src/macros/extensions/extensions.h"
#include "orin_latex/src/macros/register_assignments.h"
#include "orin_latex/src/macros/tex_scanner.h"

#include "support/es_text.h"
#include "support/number_text.h"

#include <QtCore/QTextBoundaryFinder>

#include <cmath>

namespace orin {
namespace {

// Turns what follows a command into nodes, strings, colours or sizes. Node readers work through
// _peek and _pop, while the string, colour and length readers take raw tokens from _x. Lengths go
// through _lengthArg, with _scanLength for harder groups, and sizes end in _clampSize. The raw
// readers share _rawTruncated: _rawStringArg and _rawGroupTokens reset it on entry, so it
// describes only the latest read and must be checked before the next. The constant is \maxdimen,
// 16383.99999pt, at 10pt to the em.
constexpr double kMaxEm = 1638.399999;

}  // namespace

// Callers dereference the result at once, so failures also yield a node: an IncompleteNode at end
// of input, an ErrorNode at a token that stops arguments. Both have zero width.
NodePtr LatexParser::_mathArgument(const Token& token)
{
    _skipSpaces();
    const Token t = _peek();
    if (t.isEof()) {
        _incomplete(QStringLiteral("an argument for ") + token.text, t.span);
        return makeNode<IncompleteNode>(SourceSpan(t.span.start, t.span.start));
    }
    // The stopping token is reported but not consumed, so the enclosing construct can still act on
    // it.
    if (_stopsArgument(t)) {
        _error(DiagnosticCode::missingArgument, QStringLiteral("Expected an argument for ") + token.text, t.span);
        return makeNode<ErrorNode>(SourceSpan(t.span.start, t.span.start), DiagnosticCode::missingArgument);
    }
    if (t.isCharacter(u"{") && !t.noexpand)
        return _group();
    if (mode == Mode::text) {
        detail::TextBuffer buffer;
        if (_textModeStep(t, buffer)) {
            const NodePtr node = buffer.take();
            // A step can succeed and leave the buffer empty; an empty row then stands in for the
            // missing text.
            if (!node)
                return makeNode<RowNode>(t.span, NodeList{});
            return makeNode<TextNode>(node->span(), _finishText(node->as<TextNode>()->text()));
        }
    }
    if (t.isControl() && isSwitch(t.text))
        return _switchArgument();
    if (NodePtr base = _parseBase())
        return base;
    return makeNode<RowNode>(SourceSpan(t.span.start, t.span.start), NodeList{});
}

// Null means there was no bracket, whereas [] gives an empty row, and callers may treat the two
// differently. Leading spaces are consumed either way.
RowPtr LatexParser::_optionalArgument()
{
    _skipSpaces();
    const Token open = _peek();
    if (!open.isCharacter(u"[") || open.noexpand)
        return nullptr;
    _pop();
    RowPtr result;
    // The lambda also stores its row in result, because _nestedOrNull hands back only a NodePtr.
    const NodePtr node = _nestedOrNull(open, [&]() -> NodePtr {
        Stops stops;
        stops.bracket = true;
        auto [row, stop] = _parseRow(stops);
        if (stop.isEof()) {
            _incomplete(QStringLiteral("]"), stop.span);
            result = makeNode<RowNode>(SourceSpan(open.span.start, textLength()), row->nodes(), false, true);
        } else {
            const Token close = _pop();
            result = makeNode<RowNode>(open.span.cover(close.span), row->nodes());
        }
        return result;
    });
    // A node other than the lambda's own row is wrapped, so callers still receive a RowPtr.
    if (node != result)
        return makeNode<RowNode>(node->span(), NodeList{node});
    return result;
}

NodePtr LatexParser::_argumentIn(Mode argumentMode, const Token& token)
{
    const Mode saved = mode;
    // The destructor puts the old mode back on every exit, including an exception thrown while the
    // argument is parsed.
    struct Restore {
        LatexParser& parser;
        Mode mode;
        ~Restore() { parser._setMode(mode); }
    } restore{*this, saved};
    _setMode(argumentMode);
    return _mathArgument(token);
}

// Returns the text inside the delimiters, keeping inner braces: {a{b}c} gives a{b}c. With optional
// set only a bracket is accepted, and a ] inside braces does not close it, so [a{]}b] gives a{]}b.
QString LatexParser::_rawStringArg(bool optional)
{
    _rawTruncated = false;
    _x->skipRawSpaces();
    const Token t = _x->peekRaw();
    const bool opensBrace = !optional && t.isCharacter(u"{");
    const bool opensBracket = optional && t.isCharacter(u"[");
    if (opensBrace || opensBracket) {
        _x->popRaw();
        const QChar closer = opensBrace ? u'}' : u']';
        QString text;
        int depth = 0;
        for (;;) {
            const Token r = _x->popRaw();
            if (r.isEof()) {
                // The text read so far is still returned; the flag lets callers avoid a second
                // report about the same early end.
                _rawTruncated = true;
                _incomplete(QString(closer), r.span);
                return text;
            }
            if (r.isCharacter(u"{")) {
                ++depth;
            } else if (r.isCharacter(u"}")) {
                if (depth == 0 && closer == u'}')
                    return text;
                --depth;
            } else if (r.isCharacter(u"]") && depth == 0 && closer == u']') {
                return text;
            }
            text += r.isSpace() ? QStringLiteral(" ") : r.text;
        }
    }
    // No bracket gives the same empty string as [], and nothing beyond leading spaces is consumed.
    if (optional)
        return QString();
    if (t.isEof()) {
        _rawTruncated = true;
        _x->popRaw();
        _incomplete(QStringLiteral("an argument"), t.span);
        return QString();
    }
    // These tokens close or divide an enclosing construct, so they are left unread instead of
    // being taken as a one-token argument.
    if (t.isCharacter(u"}") || t.isCharacter(u"&") ||
        (t.isControl() && (t.text == u"\\\\"_lit || t.text == u"\\end"_lit || t.text == u"\\right"_lit || t.text == u"\\cr"_lit))) {
        _error(DiagnosticCode::missingArgument, QStringLiteral("Expected an argument"), t.span);
        return QString();
    }
    _x->popRaw();
    return t.text;
}

// Keeps tokens instead of text so that _scanLength can push them back with their flags intact.
// Unlike _rawStringArg it reports nothing at end of input, so the caller has to look at
// _rawTruncated. Without an opening delimiter the next single token is the result.
TokenList LatexParser::_rawGroupTokens(bool optional)
{
    _rawTruncated = false;
    _x->skipRawSpaces();
    const Token t = _x->peekRaw();
    auto plain = [](const Token& r, QStringView c) { return r.isCharacter(c) && !r.noexpand; };
    const bool opensBrace = plain(t, u"{");
    const bool opensBracket = optional && plain(t, u"[");
    if (!opensBrace && !opensBracket) {
        if (t.isEof()) {
            _rawTruncated = true;
            _x->popRaw();
            return {};
        }
        return {_x->popRaw()};
    }
    _x->popRaw();
    TokenList tokens;
    int depth = 0;
    for (;;) {
        const Token r = _x->popRaw();
        if (r.isEof()) {
            _rawTruncated = true;
            return tokens;
        }
        if (plain(r, u"{")) {
            ++depth;
        } else if (plain(r, u"}")) {
            if (depth == 0 && opensBrace)
                return tokens;
            --depth;
        } else if (plain(r, u"]") && depth == 0 && opensBracket) {
            return tokens;
        }
        tokens.append(r);
    }
}

DefinedColorLookup LatexParser::_definedColors() const
{
    // The lookup captures this, so it must not outlive the parser; it consults macros when called,
    // not when created.
    return [this](const QString& name) { return definedColor(macros, name); };
}

std::optional<LatexColor> LatexParser::_colorArg(const Token& token, const QString& model)
{
    // A bracketed model is read first and wins over the caller's model, which applies only when
    // the bracket is absent or empty.
    QString m = _rawStringArg(true);
    if (m.isEmpty())
        m = model;
    const QString spec = _rawStringArg();
    const DefinedColorLookup defined = _definedColors();
    const std::optional<LatexColor> color = m.isEmpty() ? parseColor(spec, defined) : parseModelColor(m, spec, defined);
    // A truncated specification has already been reported by _rawStringArg, so no invalid-colour
    // error is added.
    if (color || _rawTruncated)
        return color;
    _error(DiagnosticCode::invalidColor, QStringLiteral("Invalid colour '") + spec + u'\'', token.span);
    return std::nullopt;
}

// Has three routes: a missing optional bracket returns nullopt silently, an unbraced length is
// scanned in place, and a delimited one is collected first. The glue flag matters only to the
// unbraced route, since _scanLength accepts glue regardless.
std::optional<TexGlue> LatexParser::_lengthArg(const Token& token, bool box, bool glue, bool optional)
{
    _x->skipRawSpaces();
    const Token t = _x->peekRaw();
    const bool bracket = t.isCharacter(u"[") && !t.noexpand;
    if (optional && !bracket)
        return std::nullopt;
    if (!optional && !(t.isCharacter(u"{") && !t.noexpand)) {
        std::optional<QString> firstMessage;
        // Only the scanner's first message is kept, so one bad length produces one diagnostic.
        TexScanner scanner(*_x, box, [&](DiagnosticCode, const QString& message, SourceSpan) {
            if (!firstMessage)
                firstMessage = message;
        });
        std::optional<TexGlue> result;
        try {
            if (glue) {
                result = scanner.scanGlue();
            } else if (const std::optional<TexLength> length = scanner.scanDimen()) {
                result = TexGlue{*length};
            }
        } catch (const LimitExceeded& limit) {
            _abort(limit);
            return std::nullopt;
        }
        if (scanner.incomplete)
            return result;
        if (firstMessage) {
            _error(DiagnosticCode::invalidSize, *firstMessage + QStringLiteral(" for ") + token.text, token.span);
        }
        return result;
    }
    const TokenList tokens = _rawGroupTokens(optional);
    const bool truncated = _rawTruncated;
    const bool hasControl = std::any_of(tokens.cbegin(), tokens.cend(), [](const Token& r) { return r.isControl(); });
    if (!hasControl) {
        const QString text = _tokenText(tokens);
        // A plain number with a unit is settled here without running the scanner.
        if (const std::optional<Dimension> d = parseDimension(text))
            return TexGlue{TexLength::of(d->unit, d->value)};
        const QString lower = text.toLower();
        // Text without control sequences goes on to the scanner only if it contains one of these
        // words: 1pt plus 2fil passes, while abc is rejected here.
        if (!lower.contains(u"plus") && !lower.contains(u"minus") && !lower.contains(u"fil") &&
            !lower.contains(u"true")) {
            if (!truncated) {
                _error(DiagnosticCode::invalidSize,
                       QStringLiteral("Invalid size '") + text + QStringLiteral("' for ") + token.text, token.span);
            }
            return std::nullopt;
        }
    }
    if (truncated)
        return std::nullopt;
    return _scanLength(token, tokens, box);
}

std::optional<TexGlue> LatexParser::_scanLength(const Token& token, const TokenList& tokens, bool box)
{
    const SourceSpan errorSpan(token.span.end, token.span.end);
    // The end marker is pushed before the tokens so that it is read after them, which keeps the
    // scanner from running on into the source behind the argument.
    _x->push(scanEnd(errorSpan));
    _x->pushAll(tokens);
    std::optional<QString> firstMessage;
    TexScanner scanner(*_x, box, [&](DiagnosticCode, const QString& message, SourceSpan) {
        if (!firstMessage)
            firstMessage = message;
    });
    std::optional<TexGlue> result;
    try {
        result = scanner.scanGlue();
    } catch (const LimitExceeded& limit) {
        _abort(limit);
        return std::nullopt;
    }
    bool leftover = false;
    // Drains the input up to the marker, which counts only with noexpand set. Anything but spaces
    // found on the way is an error: in 1pt plus 2pt x the x is left over, yet the scanned glue is
    // still returned.
    for (;;) {
        const Token r = _x->popRaw();
        if (r.isEof() || (r.isControl() && r.text == u"\\@endscan"_lit && r.noexpand))
            break;
        if (!r.isSpace())
            leftover = true;
    }
    if (!result || firstMessage || leftover) {
        _error(DiagnosticCode::invalidSize,
               QStringLiteral("Invalid size '") + support::esTrim(_tokenText(tokens)) + QStringLiteral("' for ") +
                   token.text,
               errorSpan);
    }
    return result;
}

std::optional<Dimension> LatexParser::_sizeArg(const Token& token, bool optional)
{
    const std::optional<TexGlue> glue = _lengthArg(token, false, false, optional);
    if (!glue)
        return std::nullopt;
    // Only the natural width survives, so 1pt plus 2pt becomes 1pt.
    return _clampSize(glue->width.toDimension(), &token);
}

// Reads the tail of a form such as \\*[2pt]. The star is consumed even when no bracket follows.
// Spaces are not skipped before the test, so a [ after a space is not taken as a gap.
std::optional<Dimension> LatexParser::_optionalGap()
{
    Token t = _x->peekRaw();
    if (t.isCharacter(u"*")) {
        _x->popRaw();
        t = _x->peekRaw();
    }
    if (t.isCharacter(u"[") && !t.noexpand)
        return _sizeArg(t, true);
    return std::nullopt;
}

std::optional<Dimension> LatexParser::_dimensionOf(const QString& text, const Token& token)
{
    const std::optional<Dimension> d = parseDimension(text);
    // Unlike _sizeArg, unparsable text is not reported here, so the caller must handle nullopt.
    if (!d)
        return std::nullopt;
    return _clampSize(*d, &token);
}

// Converts to em only for the comparison and returns the value in its own unit. With maxSize at 1,
// 36mu measures 2em and comes back as 18mu. Without a token the clamping is silent, as _lengthSet
// relies on.
Dimension LatexParser::_clampSize(const Dimension& dimension, const Token* token)
{
    double unitsPerEm;
    switch (dimension.unit) {
    case LengthUnit::em: unitsPerEm = 1; break;
    case LengthUnit::ex: unitsPerEm = 2.320185614849188; break;
    case LengthUnit::mu: unitsPerEm = 18; break;
    default: unitsPerEm = 10 / unitPoints(dimension.unit); break;
    }
    const double size = dimension.value / unitsPerEm;
    const double limit = std::min(options.maxSize, kMaxEm);
    // NaN is passed through unchanged; without this test it would fail the comparison and turn
    // into a finite limit.
    if (std::isnan(size) || std::fabs(size) <= limit)
        return dimension;
    if (token) {
        // Exceeding the TeX maximum is an error, while exceeding only the configured maxSize is a
        // warning.
        if (std::fabs(size) > kMaxEm) {
            _error(DiagnosticCode::dimensionTooLarge,
                   QStringLiteral("Dimension too large for ") + token->text +
                       QStringLiteral(" (the largest is \\maxdimen, 16383.99999pt)"),
                   token->span);
        } else {
            diagnostics.append(Diagnostic(DiagnosticCode::dimensionTooLarge,
                                          QStringLiteral("Size for ") + token->text +
                                              QStringLiteral(" larger than maxSize (") +
                                              support::fixedPointText(options.maxSize, true) + QStringLiteral("em); clamped"),
                                          token->span, Severity::warning));
        }
    }
    // copysign keeps a negative size negative after clamping.
    return Dimension(std::copysign(limit, size) * unitsPerEm, dimension.unit);
}

// The token already holds the delimiters and content. For \verb|a b| the rest has five characters,
// the delimiter is 1 and end is 4, which leaves a b.
NodePtr LatexParser::_verb(const Token& token)
{
    if (token.incomplete)
        _incomplete(QStringLiteral("the closing delimiter of \\verb"), token.span);
    const bool starred = token.text.startsWith(u"\\verb*");
    const QString rest = token.text.mid(starred ? 6 : 5);
    if (rest.isEmpty())
        return makeNode<VerbNode>(token.span, QString(), starred);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, rest);
    // Measured as a whole grapheme, so a delimiter made of several code units is removed in full;
    // the minimum of 1 covers a finder that reports no boundary.
    const qsizetype delimiter = std::max<qsizetype>(1, finder.toNextBoundary());
    // An incomplete token has no closing delimiter to cut off.
    const qsizetype end = rest.size() - (token.incomplete ? 0 : delimiter);
    const QString content = delimiter < end ? rest.mid(delimiter, end - delimiter) : QString();
    return makeNode<VerbNode>(token.span, content, starred);
}

// Returns nullopt for an unknown or unchanged register, so the caller can tell an explicit setting
// from a default.
std::optional<Dimension> LatexParser::_lengthSet(const QString& registerName)
{
    if (!macros.hasState())
        return std::nullopt;
    const std::optional<RegisterRef> ref = registerOf(macros, registerName);
    if (!ref || !registerChanged(macros, *ref))
        return std::nullopt;
    return _clampSize(asGlue(registerValue(macros, *ref)).width.toDimension());
}

QString LatexParser::_tokenText(const TokenList& tokens)
{
    QString text;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        text += t.isSpace() ? QStringLiteral(" ") : t.text;
        // A control word followed by a letter needs a space, or the two would read as one longer
        // name: \quad and a become \quad a.
        if (t.kind == TokenKind::controlWord && i + 1 < tokens.size() && !tokens[i + 1].text.isEmpty()) {
            const char16_t next = tokens[i + 1].text[0].unicode();
            if ((next >= u'a' && next <= u'z') || (next >= u'A' && next <= u'Z'))
                text += u' ';
        }
    }
    return text;
}

}  // namespace orin
