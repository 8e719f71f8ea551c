// LatexParser: characters, symbol commands, named operators, combining accents, braces,
// delimiters and registers used by name.
#include "orin_latex/src/parser/latex_parser.h"

#include "orin_latex/src/macros/math_char.h"
#include "orin_latex/src/macros/register_assignments.h"
#include "orin_latex/src/parser/parser_tables.h"
#include "orin_latex/src/source/nfc.h"

#include "support/es_text.h"

namespace orin {
namespace {

// Combining mark to the accent character of an AccentNode.
const QHash<char32_t, QString>& combiningAccents()
{
    // A mark that isn't listed here stops the backward scan in _combiningAccent() and stays part
    // of the base.
    static const QHash<char32_t, QString> table = {
        {0x0300, QStringLiteral("`")},      {0x0301, QStringLiteral("\u00B4")}, {0x0302, QStringLiteral("^")},
        {0x0303, QStringLiteral("~")},      {0x0304, QStringLiteral("\u02C9")}, {0x0306, QStringLiteral("\u02D8")},
        {0x0307, QStringLiteral("\u02D9")}, {0x0308, QStringLiteral("\u00A8")}, {0x030A, QStringLiteral("\u02DA")},
        {0x030B, QStringLiteral("\u02DD")}, {0x030C, QStringLiteral("\u02C7")}, {0x20D7, QStringLiteral("\u20D7")},
    };
    return table;
}

// QString holds UTF-16, in which a code point above U+FFFF takes two units, so a single QChar
// wouldn't do.
QString codePointText(char32_t c)
{
    QString s;
    support::appendCodePoint(s, c);
    return s;
}

}  // namespace

// Consumes the token and builds its node. A null result means that the token was pushed back for
// the caller to read as a script.
NodePtr LatexParser::_character(const Token& token)
{
    _pop();
    const QString& text = token.text;
    // Comes before the special cases, so a noexpand `#` or `^` is an ordinary symbol and neither
    // an error nor a script.
    if (token.noexpand)
        return makeNode<SymbolNode>(token.span, text, atomForCharacter(text));
    if (text == u"#"_lit) {
        return _errorNode(DiagnosticCode::parameterOutsideMacro,
                          QStringLiteral("# is only allowed inside a macro definition; use \\# for the sign"), token);
    }
    // A script sign or, in math, a prime where a base would be: scripts with no base.
    if (text == u"^"_lit || text == u"_"_lit || (text == u"'"_lit && mode == Mode::math)) {
        _x->push(token);
        return nullptr;
    }
    // More than one UTF-16 unit means a base with combining marks or a character outside the BMP.
    // The latter has no marks to strip, gets null from _combiningAccent() and goes on below.
    if (text.size() > 1) {
        if (NodePtr accented = _combiningAccent(token))
            return accented;
    }
    // The Latin Extended Additional block holds precomposed letters. U+1E0B splits into d and
    // U+0307 and becomes d with a dot accent; U+1EA1 splits into a and U+0323, which has no accent
    // here, so it stays a single symbol.
    if (text.size() == 1 && text[0].unicode() >= 0x1E00 && text[0].unicode() <= 0x1EFF) {
        const QList<char32_t> parts = canonicalDecomposition(text[0].unicode());
        if (parts.size() > 1) {
            QString decomposed;
            for (char32_t c : parts)
                support::appendCodePoint(decomposed, c);
            // The rebuilt token keeps the original span, so the accent nodes still point at the
            // one source character.
            if (NodePtr accented = _combiningAccent(Token(token.kind, decomposed, token.span)))
                return accented;
        }
    }
    // The script characters are all outside ASCII.
    if (text.size() == 1 && text[0].unicode() >= 0x80 &&
        (superscriptChars().contains(text[0]) || subscriptChars().contains(text[0]))) {
        _x->push(token);
        return nullptr;
    }
    // A hyphen is shown as the minus sign and an asterisk as the centred operator. The atom type
    // below is still looked up by the character as typed.
    const QString shown = text == u"-"_lit ? QStringLiteral("\u2212") : text == u"*"_lit ? QStringLiteral("\u2217") : text;
    const AtomType atom = atomForCharacter(text);
    if (atom == AtomType::op) {
        NodePtr symbol = makeNode<SymbolNode>(token.span, shown, AtomType::op);
        return makeNode<OpNode>(token.span, symbol, true, limitsByDefaultChars().contains(shown));
    }
    return makeNode<SymbolNode>(token.span, shown, atom);
}

NodePtr LatexParser::_symbolNode(const Token& token, const SymbolInfo& info) const
{
    // The node keeps the command name next to the glyph. Operators are wrapped further, and
    // membership of the name in bigOperators() decides whether their scripts become limits by
    // default.
    NodePtr symbol = makeNode<SymbolNode>(token.span, info.text, info.atom, token.text, info.variant);
    if (info.atom != AtomType::op)
        return symbol;
    return makeNode<OpNode>(token.span, symbol, true, bigOperators().contains(token.text), LimitsMode::auto_,
                            token.text);
}

NodePtr LatexParser::_namedOperator(const Token& token, const QString& name, bool limitsByDefault) const
{
    NodeList letters;
    // Each letter gets the span of the whole command, since it has no source position of its own:
    // for \sin, the letters s, i and n all point at the same token.
    for (QChar c : name)
        letters.append(makeNode<SymbolNode>(token.span, QString(c), AtomType::ord));
    NodePtr row = makeNode<RowNode>(token.span, std::move(letters));
    return makeNode<OpNode>(token.span, row, false, limitsByDefault, LimitsMode::auto_, token.text);
}

NodePtr LatexParser::_combiningAccent(const Token& token) const
{
    const std::vector<support::CodePoint> cps = support::codePoints(token.text);
    const size_t n = cps.size();
    size_t b = n;
    // Walks back from the end over known marks but leaves at least one code point as the base, so
    // a lone mark yields null. For e, U+0302, U+0301 it stops at b = 1 with n = 3.
    while (b > 1 && combiningAccents().contains(cps[b - 1].value))
        --b;
    if (b == n)
        return nullptr;
    QString baseText;
    for (size_t i = 0; i < b; ++i)
        support::appendCodePoint(baseText, cps[i].value);
    NodePtr node = makeNode<SymbolNode>(token.span, baseText, atomForCharacter(baseText));
    // Marks are applied in text order and the first ends up innermost: in that example the
    // circumflex sits on the e and the acute on both.
    for (size_t i = b; i < n; ++i)
        node = makeNode<AccentNode>(token.span, node, combiningAccents().value(cps[i].value));
    return node;
}

NodePtr LatexParser::_brace(const Token& token, const QString& glyph, bool over)
{
    // The bracket commands take two optional arguments before the body. They are read and dropped,
    // so that _mathArgument() starts at the body.
    if (token.text == u"\\overbracket"_lit || token.text == u"\\underbracket"_lit) {
        _rawStringArg(true);
        _rawStringArg(true);
    }
    NodePtr body = _mathArgument(token);
    return makeNode<BraceNode>(token.span.cover(body->span()), body, glyph, over);
}

QString LatexParser::_delimiter(const Token& token)
{
    _x->skipRawSpaces();
    const Token raw = _x->peekRaw();
    // An unfinished command at the end of the input is taken raw, before _skipSpaces() and _pop()
    // see it, and gives the null delimiter `.` without an error.
    if (raw.kind == TokenKind::controlWord && !delimiterText(raw.text) && _isPartialAtEnd(raw)) {
        _x->popRaw();
        return QStringLiteral(".");
    }
    _skipSpaces();
    const Token t = _pop();
    if (t.isEof()) {
        _incomplete(QStringLiteral("a delimiter after ") + token.text, t.span);
        return QStringLiteral(".");
    }
    std::optional<QString> d = delimiterText(t.text);
    // `\[` and `\]` are accepted as plain brackets with a nonstrict diagnostic. This happens only
    // after the normal lookup has failed.
    if (!d && t.isControl() && (t.text == u"\\["_lit || t.text == u"\\]"_lit)) {
        d = t.text == u"\\["_lit ? QStringLiteral("[") : QStringLiteral("]");
        _nonstrict(DiagnosticCode::escapedBracket, t.text + QStringLiteral(" is not a delimiter; read as ") + *d,
                   t.span);
    }
    if (d) {
        // Set only when a delimiter was actually read; the paths that fall back to `.` leave the
        // earlier value.
        _delimiterEnd = t.span.end;
        return *d;
    }
    if (t.isControl() && _isPartialAtEnd(t))
        return QStringLiteral(".");
    _error(DiagnosticCode::invalidDelimiter,
           QStringLiteral("Invalid delimiter '") + t.text + QStringLiteral("' after ") + token.text, t.span);
    // The rejected token goes back to the input, so it is parsed as content after the null
    // delimiter and isn't lost.
    _x->push(t);
    return QStringLiteral(".");
}

NodePtr LatexParser::_register(const Token& token, const RegisterRef& ref)
{
    // A missing initial value, or one that isn't an integer, counts as 0.
    auto initialInt = [&ref]() -> int64_t {
        if (ref.initial && std::holds_alternative<int64_t>(*ref.initial))
            return std::get<int64_t>(*ref.initial);
        return 0;
    };
    switch (ref.kind) {
    case RegisterKind::chardef: {
        const int64_t code = initialInt();
        // U+10FFFF is the last Unicode code point; a code beyond it, or a negative one, produces
        // no node.
        if (code < 0 || code > 0x10FFFF)
            return nullptr;
        const QString text = codePointText(char32_t(code));
        if (mode == Mode::text)
            return makeNode<TextNode>(token.span, text);
        return makeNode<SymbolNode>(token.span, text, atomForCharacter(text));
    }
    case RegisterKind::mathchardef:
        // The tokens are pushed back instead of being turned into a node here, so the main parse
        // handles them like typed input.
        _x->pushAll(mathCharTokens(initialInt(), token.span));
        return nullptr;
    default:
        try {
            // A register of another kind that turns up as a command is the start of an assignment.
            // This reads the rest of it and yields no node.
            assignRegister(*_x, ref);
        } catch (const LimitExceeded& limit) {
            _abort(limit);
        }
        return nullptr;
    }
}

}  // namespace orin
