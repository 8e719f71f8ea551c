// Handlers of commands that would attach outside resources or markup: \href, \url,
// \includegraphics and the attribute commands (\htmlClass \htmlId \htmlStyle \htmlData
// \class \cssId \style). Each reads its arguments in full and asks the trust gate, which
// refuses every command: the visible content is shown without the link, image or
// attribute, and nothing is read or fetched.
#include "orin_latex/src/parser/command_table.h"
#include "orin_latex/src/parser/latex_parser.h"

#include "support/es_text.h"

namespace orin {
namespace {

// The URL argument with TeX's escaped special characters unescaped.
QString urlArg(LatexParser& p)
{
    static const QString escapable = QStringLiteral("#$%&~_^{}\\");
    const QString raw = p._rawStringArg();
    QString url;
    url.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == u'\\' && i + 1 < raw.size() && escapable.contains(raw[i + 1]))
            ++i;
        url += raw[i];
    }
    return url;
}

// Grants no trust, whatever the options say: records the refusal and answers no. A future
// trust option must allow nothing beyond http, https and mailto URLs.
bool trusted(LatexParser& p, const Token& t)
{
    p._report(Diagnostic(DiagnosticCode::untrusted,
                         t.text + QStringLiteral(" is not trusted; its content is shown without it"), t.span,
                         Severity::warning));
    return false;
}

NodePtr href(LatexParser& p, const Token& t)
{
    urlArg(p);
    const NodePtr body = p._mathArgument(t);
    trusted(p, t);
    return body;
}

NodePtr url(LatexParser& p, const Token& t)
{
    const QString address = urlArg(p);
    NodePtr node = makeNode<FontNode>(t.span, QStringLiteral("texttt"), makeNode<TextNode>(t.span, address));
    if (p.mode == Mode::math)
        node = makeNode<TextGroupNode>(t.span, makeNode<RowNode>(t.span, NodeList{node}));
    trusted(p, t);
    return node;
}

NodePtr html(LatexParser& p, const Token& t)
{
    p._rawStringArg();
    const NodePtr body = p._mathArgument(t);
    trusted(p, t);
    return body;
}

NodePtr includegraphics(LatexParser& p, const Token& t)
{
    p._rawStringArg(true);
    urlArg(p);
    trusted(p, t);
    const int64_t next = p.aborted() ? p.textLength() : p.expander().peekRaw().span.start;
    const SourceSpan span(t.span.start, std::max(t.span.end, next));
    const QString raw = support::esTrimEnd(p.source.text().mid(span.start, span.end - span.start));
    return makeNode<ErrorNode>(span, DiagnosticCode::untrusted, raw);
}

}  // namespace

void addLinkCommands(HandlerMap& h)
{
    h.insert(QStringLiteral("\\href"), href);
    h.insert(QStringLiteral("\\url"), url);
    for (const char16_t* n :
         {u"\\htmlClass", u"\\htmlId", u"\\htmlStyle", u"\\htmlData", u"\\class", u"\\cssId", u"\\style"})
        h.insert(QString::fromUtf16(n), html);
    h.insert(QStringLiteral("\\includegraphics"), includegraphics);
}

}  // namespace orin
