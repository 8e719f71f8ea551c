// LatexParser: equation numbering state and its commands (\tag \eqno \leqno \notag
// \nonumber \label \ref \eqref \newtagform \renewtagform \usetagform), the equation tags
// the parser computes once the user controls the counter, and the numbered registers
// (\count0=5 and its kin).
#include "orin_latex/src/macros/register_assignments.h"
#include "orin_latex/src/macros/tex_scanner.h"
#include "orin_latex/src/parser/command_table.h"
#include "orin_latex/src/parser/latex_parser.h"

#include "support/es_text.h"

namespace orin {
namespace {

// The star is looked for with a raw peek straight after the command and popped only when it
// matches, so the argument that follows is read the same way with or without it. The tag goes to
// _setTag instead of into the row, hence the null result.
NodePtr tag(LatexParser& p, const Token& t)
{
    bool starred = false;
    if (!p.aborted() && p.expander().peekRaw().isCharacter(u"*")) {
        p.expander().popRaw();
        starred = true;
    }
    const NodePtr body = p._textArgument(t);
    p._setTag(makeNode<TagNode>(through(t, body), asRow(body), starred, false));
    return nullptr;
}

// A control word that ends what \eqno takes: the row's end, or another tag of the row
// (which is then reported as a second tag rather than read into this one).
bool endsTagMaterial(const Token& r)
{
    static const QSet<QString> words = {QStringLiteral("\\\\"), QStringLiteral("\\cr"), QStringLiteral("\\end"),
                                        QStringLiteral("\\eqno"), QStringLiteral("\\leqno"), QStringLiteral("\\tag")};
    return r.isControl() && words.contains(r.text);
}

// Copies raw tokens up to the end of the tag, wraps them as {$...$}, pushes them back and reads
// them with _textArgument, so the material takes the same path as the argument of \tag. For \eqno
// (1) the pushed tokens are {$(1)$}.
NodePtr eqno(LatexParser& p, const Token& t)
{
    MacroExpander& x = p.expander();
    TokenList collected;
    int depth = 0;
    while (!p.aborted()) {
        const Token r = x.peekRaw();
        if (r.isEof())
            break;
        // A token marked noexpand is plain material: it neither opens or closes a group nor ends
        // the tag.
        const bool counts = !r.noexpand;
        // The ending token is only peeked at, so the enclosing group, cell or row still finds it.
        // Inside braces these tokens do not end the tag: in \eqno {a&b} the & is read at depth 1
        // and collected.
        if (counts && depth == 0 && (r.isCharacter(u"}") || r.isCharacter(u"&") || endsTagMaterial(r)))
            break;
        x.popRaw();
        if (counts && r.isCharacter(u"{"))
            ++depth;
        else if (counts && r.isCharacter(u"}"))
            --depth;
        collected.append(r);
    }
    // With nothing collected the span falls back to the command itself. The closing $ and } carry
    // this span because they have no source text of their own.
    const SourceSpan last = collected.isEmpty() ? t.span : t.span.cover(collected.last().span);
    TokenList wrapped{Token::character(QStringLiteral("{"), t.span), Token::character(QStringLiteral("$"), t.span)};
    wrapped += collected;
    wrapped += TokenList{Token::character(QStringLiteral("$"), last), Token::character(QStringLiteral("}"), last)};
    x.pushAll(wrapped);
    const NodePtr body = p._textArgument(t);
    // Both commands make a starred tag; the last argument is true for \leqno alone.
    p._setTag(makeNode<TagNode>(last, asRow(body), true, t.text == u"\\leqno"_lit));
    return nullptr;
}

NodePtr notag(LatexParser& p, const Token&)
{
    p.noNumber = true;
    return nullptr;
}

// The first \label wins: a later one is reported and its name dropped, but its argument has been
// read by then and does not leak into the formula.
NodePtr label(LatexParser& p, const Token& t)
{
    const QString name = support::esTrim(p._rawStringArg());
    if (p.pendingLabel)
        p._error(DiagnosticCode::multipleLabel, QStringLiteral("Multiple \\label"), t.span);
    else
        p.pendingLabel = name;
    return nullptr;
}

// Stores the trimmed name without looking it up, so a reference to an unknown label is no error
// here. The flag tells \eqref from \ref.
NodePtr ref(LatexParser& p, const Token& t)
{
    const QString name = support::esTrim(p._rawStringArg());
    return makeNode<RefNode>(t.span, name, t.text == u"\\eqref"_lit);
}

NodePtr newtagform(LatexParser& p, const Token& t)
{
    const QString name = support::esTrim(p._rawStringArg());
    const QString font = support::esTrim(p._rawStringArg(true));
    const NodePtr left = p._textArgument(t);
    const NodePtr right = p._textArgument(t);
    // insert replaces a form of the same name, which is why \newtagform and \renewtagform can
    // share this handler. Neither checks whether the name exists.
    p.tagForms.insert(name, TagForm{asRow(left), asRow(right), TagForm::keptFormat(font)});
    return nullptr;
}

NodePtr usetagform(LatexParser& p, const Token& t)
{
    const QString name = support::esTrim(p._rawStringArg());
    // Must be read right after the name, before another argument read can change it. A name cut
    // short is not reported as unknown.
    const bool cut = p._rawTruncated;
    // Resetting first makes both "default" and an unknown name end with no form selected.
    // "default" returns before the lookup, so a form defined under that name is never chosen.
    p.tagForm.reset();
    if (name == u"default"_lit)
        return nullptr;
    if (const auto it = p.tagForms.constFind(name); it != p.tagForms.constEnd())
        p.tagForm = *it;
    else if (!cut)
        p._error(DiagnosticCode::unknownTagForm, QStringLiteral("Unknown tag form '") + name + u'\'', t.span);
    return nullptr;
}

NodePtr assignNumberedRegister(LatexParser& p, const Token& t)
{
    if (p.aborted())
        return nullptr;
    try {
        TexScanner scanner(p.expander());
        // For \count0=5 the scanner takes the 0 and leaves =5 to assignRegister. When no number
        // can be read, register 0 is used.
        const int64_t n = scanner.scanInt().value_or(0);
        assignRegister(p.expander(), numberedRegister(t.text, n));
    } catch (const LimitExceeded& limit) {
        p._abort(limit);
    }
    return nullptr;
}

}  // namespace

// Shared end point of \tag, \eqno and \leqno. The first tag is kept, and a later one is reported
// at its own span and dropped.
void LatexParser::_setTag(const std::shared_ptr<const TagNode>& tag)
{
    if (pendingTag)
        _error(DiagnosticCode::multipleTag, QStringLiteral("Multiple \\tag"), tag->span());
    else
        pendingTag = tag;
}

// True when the eqUser state is set or the user has defined \theequation; either one is enough.
bool LatexParser::_countsEquations() const
{
    if (macros.hasState()) {
        if (const bool* user = macros.stateAs<bool>(QStringLiteral("eqUser")); user && *user)
            return true;
    }
    return macros.hasUserDefinition(QStringLiteral("\\theequation"));
}

std::shared_ptr<const TagNode> LatexParser::_nextEquationTag(int64_t offset)
{
    const SourceSpan at(offset, offset);
    const RegisterRef counter = *registerOf(macros, QStringLiteral("\\c@equation"));
    const int64_t value = asInt(registerValue(macros, counter)) + 1;
    // The new value is stored before \theequation is expanded, so a definition that reads the
    // counter sees this equation's number: a counter at 4 becomes 5 and the tag shows 5.
    setRegister(macros, counter, value, true);
    // The plain number is the fallback text, used when the parse was already aborted or when
    // expanding \theequation hits a limit.
    QString text = QString::number(value);
    if (!_aborted) {
        try {
            text = support::esTrim(_tokenText(_x->expandTokens({Token::controlWord(QStringLiteral("\\theequation"), at)})));
        } catch (const LimitExceeded& limit) {
            _abort(limit);
            text = QString::number(value);
        }
    }
    const RowPtr body = makeNode<RowNode>(at, NodeList{makeNode<TextNode>(at, text)});
    return makeNode<TagNode>(at, body);
}

void addNumberingCommands(HandlerMap& h)
{
    h.insert(QStringLiteral("\\tag"), tag);
    h.insert(QStringLiteral("\\eqno"), eqno);
    h.insert(QStringLiteral("\\leqno"), eqno);
    h.insert(QStringLiteral("\\notag"), notag);
    h.insert(QStringLiteral("\\nonumber"), notag);
    h.insert(QStringLiteral("\\label"), label);
    h.insert(QStringLiteral("\\ref"), ref);
    h.insert(QStringLiteral("\\eqref"), ref);
    h.insert(QStringLiteral("\\newtagform"), newtagform);
    h.insert(QStringLiteral("\\renewtagform"), newtagform);
    h.insert(QStringLiteral("\\usetagform"), usetagform);
    for (const char16_t* n : {u"\\count", u"\\dimen", u"\\skip", u"\\muskip", u"\\toks"})
        h.insert(QString::fromUtf16(n), assignNumberedRegister);
}

}  // namespace orin
