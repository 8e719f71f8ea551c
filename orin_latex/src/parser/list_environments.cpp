// LatexParser: the environments whose bodies are not plain arrays: itemize, enumerate and
// description lists, minipage, the math environment and proofs.
#include "orin_latex/src/macros/macro_commands.h"
#include "orin_latex/src/parser/command_table.h"
#include "orin_latex/src/parser/latex_parser.h"

#include "support/es_text.h"

namespace orin {
namespace {

SourceSpan spanFrom(const Token& token, int64_t end) { return SourceSpan(token.span.start, std::max(token.span.end, end)); }
SourceSpan emptyAt(int64_t offset) { return SourceSpan(offset, offset); }

bool isControl(const Token& t, QStringView name) { return t.isControl() && t.text == name; }

// Bijective base 26: 1 "a", 26 "z", 27 "aa".
QString alpha(int64_t n)
{
    QString out;
    while (n > 0) {
        --n;
        out.prepend(QChar(u'a' + int(n % 26)));
        n /= 26;
    }
    return out;
}

QString listLabel(ListKind kind, int64_t n, int depth)
{
    static const QString bullets[] = {QStringLiteral("\u2022"), QStringLiteral("\u2013"), QStringLiteral("\u2217"),
                                      QStringLiteral("\u00B7")};
    switch (kind) {
    case ListKind::bullet: return bullets[depth % 4];
    case ListKind::description: return QString();
    case ListKind::number: break;
    }
    switch (depth % 4) {
    case 0: return QString::number(n) + u'.';
    case 1: return u'(' + alpha(n) + u')';
    case 2: return romanNumeral(n) + u'.';
    default: return alpha(n).toUpper() + u'.';
    }
}

// A macro group that closes on every way out.
struct Group {
    MacroTable& table;
    explicit Group(MacroTable& t) : table(t) { table.beginGroup(); }
    ~Group() { table.endGroup(); }
};

struct ModeGuard {
    LatexParser& parser;
    Mode saved;
    ModeGuard(LatexParser& p, Mode mode) : parser(p), saved(p.mode) { parser._setMode(mode); }
    ~ModeGuard() { parser._setMode(saved); }
};

std::pair<RowPtr, Token> readRow(LatexParser& p, bool bracket)
{
    LatexParser::Stops stops;
    stops.environment = !bracket;
    stops.bracket = bracket;
    return p._parseRow(stops);
}

// [..] after the current position as a trimmed row, when there is one.
RowPtr bracketed(LatexParser& p)
{
    p.expander().skipRawSpaces();
    const Token open = p._peek();
    if (!open.isCharacter(u"[") || open.noexpand)
        return nullptr;
    p._pop();
    auto [row, stop] = readRow(p, true);
    if (stop.isCharacter(u"]"))
        p._pop();
    return LatexParser::_trimText(row);
}

struct Closed {
    int64_t end = 0;
    bool incomplete = false;
};

// Ends an environment at `stop`: \end with its name checked, or the end of the input.
Closed closeEnvironment(LatexParser& p, const QString& name, const Token& stop)
{
    if (stop.isEof()) {
        p._incomplete(QStringLiteral("\\end{") + name + u'}', stop.span);
        return {p.textLength(), true};
    }
    const Token endToken = p._pop();
    const QString found = support::esTrim(p._rawStringArg());
    Closed closed{p.aborted() ? p.textLength() : p.expander().peekRaw().span.start, false};
    if (p._rawTruncated) {
        closed.incomplete = true;
    } else if (found != name) {
        p._error(QStringLiteral("mismatchedEnvironment"),
                 QStringLiteral("\\begin{") + name + QStringLiteral("} ended by \\end{") + found + u'}', endToken.span);
    }
    return closed;
}

bool isList(const NodePtr& n)
{
    const ArrayNode* array = n->as<ArrayNode>();
    if (!array)
        return false;
    const EnvSpec* spec = environments().find(array->env());
    return spec && spec->listKind;
}

QList<RowPtr> paragraphs(const RowPtr& body)
{
    QList<RowPtr> out;
    NodeList pending;
    auto flush = [&] {
        if (pending.isEmpty())
            return;
        const SourceSpan span(pending.first()->span().start,
                              std::max(pending.first()->span().end, pending.last()->span().end));
        const RowPtr row = LatexParser::_trimText(makeNode<RowNode>(span, pending));
        if (!row->nodes().isEmpty() || out.isEmpty())
            out.append(row);
        pending.clear();
    };
    for (const NodePtr& n : body->nodes()) {
        if (!isList(n)) {
            pending.append(n);
            continue;
        }
        flush();
        if (out.size() == 1 && out.first()->nodes().isEmpty())
            out.clear();
        out.append(makeNode<RowNode>(n->span(), NodeList{n}));
    }
    flush();
    if (out.isEmpty())
        out.append(makeNode<RowNode>(emptyAt(body->span().start), NodeList{}));
    return out;
}

NodePtr textCell(const RowPtr& row) { return makeNode<RowNode>(row->span(), NodeList{makeNode<TextGroupNode>(row->span(), row)}); }

NodePtr listNode(LatexParser& p, const Token& token, const QString& name, const EnvSpec& spec)
{
    ModeGuard text(p, Mode::text);
    const int depth = p._listDepth++;
    struct Lower {
        int& depth;
        ~Lower() { --depth; }
    } lower{p._listDepth};
    const ListKind kind = *spec.listKind;
    Token stop;
    {
        Group before(p.macros);
        stop = readRow(p, false).second;
    }
    QList<ArrayRow> rows;
    int64_t end = token.span.end;
    for (int64_t item = 1; isControl(stop, u"\\item"); ++item) {
        p._pop();
        RowPtr label;
        RowPtr body;
        {
            Group group(p.macros);
            p.expander().skipRawSpaces();
            label = bracketed(p);
            auto [row, bodyStop] = readRow(p, false);
            body = row;
            stop = bodyStop;
        }
        end = stop.span.start;
        if (!label) {
            const SourceSpan at = emptyAt(body->span().start);
            label = makeNode<RowNode>(at, NodeList{makeNode<TextNode>(at, listLabel(kind, item, depth))});
        }
        const QList<RowPtr> parts = paragraphs(body);
        for (qsizetype i = 0; i < parts.size(); ++i) {
            ArrayRow row;
            if (i == 0) {
                NodePtr group = makeNode<TextGroupNode>(label->span(), label);
                if (kind == ListKind::description)
                    group = makeNode<FontNode>(label->span(), QStringLiteral("textbf"), group);
                row.cells.append(makeNode<RowNode>(label->span(), NodeList{group}));
            } else {
                row.cells.append(makeNode<RowNode>(emptyAt(parts[i]->span().start), NodeList{}));
            }
            row.cells.append(textCell(parts[i]));
            rows.append(row);
        }
    }
    const Closed closed = closeEnvironment(p, name, stop);
    ArrayFields f;
    f.env = name;
    f.arrayKind = ArrayKind::array;
    f.rows = std::move(rows);
    f.columns = spec.columns;
    f.incomplete = closed.incomplete;
    return makeNode<ArrayNode>(spanFrom(token, std::max(end, closed.end)), std::move(f));
}

NodePtr minipage(LatexParser& p, const Token& token, const EnvSpec& spec)
{
    bool found = false;
    const std::optional<QString> position = p._positionOption(found);
    p._rawStringArg(true);
    p._rawStringArg(true);
    const Dimension width = p._sizeArg(token).value_or(Dimension(10, LengthUnit::em));
    const SpacerColumn spacer{makeNode<RowNode>(emptyAt(token.span.end), NodeList{})};
    LatexParser::ArrayCall call;
    call.spec = &spec;
    call.columnsGiven = ColumnList{spacer, AlignColumn{QStringLiteral("p"), width, std::nullopt, std::nullopt}, spacer};
    call.position = position;
    return p._arrayNode(token, QStringLiteral("minipage"), ArrayKind::array, call);
}

NodePtr mathEnvironment(LatexParser& p, const Token& token)
{
    std::pair<RowPtr, Token> read;
    {
        Group group(p.macros);
        read = readRow(p, false);
    }
    const auto& [row, stop] = read;
    int64_t end = p.textLength();
    if (stop.isEof()) {
        p._incomplete(QStringLiteral("\\end{math}"), stop.span);
    } else if (isControl(stop, u"\\item")) {
        p._pop();
        p._error(QStringLiteral("misplacedItem"), QStringLiteral("\\item outside a list"), stop.span);
    } else {
        end = closeEnvironment(p, QStringLiteral("math"), stop).end;
    }
    return makeNode<RowNode>(spanFrom(token, end), row->nodes());
}

NodePtr proofNode(LatexParser& p, const Token& token)
{
    ModeGuard text(p, Mode::text);
    const int64_t a = token.span.end;
    p.expander().skipRawSpaces();
    RowPtr title = bracketed(p);
    if (!title)
        title = makeNode<RowNode>(emptyAt(a), NodeList{makeNode<TextNode>(emptyAt(a), QStringLiteral("Proof"))});
    std::pair<RowPtr, Token> read;
    {
        Group group(p.macros);
        read = readRow(p, false);
    }
    const auto& [body, stop] = read;
    Closed closed{a, false};
    if (stop.isEof() || isControl(stop, u"\\end"))
        closed = closeEnvironment(p, QStringLiteral("proof"), stop);
    const RowPtr trimmed = LatexParser::_trimText(body);
    NodeList nodes{makeNode<FontNode>(title->span(), QStringLiteral("textit"), makeNode<TextGroupNode>(title->span(), title)),
                   makeNode<TextNode>(emptyAt(a), QStringLiteral(". "))};
    nodes += trimmed->nodes();
    if (!closed.incomplete)
        nodes.append(makeNode<TextNode>(emptyAt(body->span().end), QStringLiteral("\u2003\u25A1")));
    ArrayRow row;
    row.cells = {textCell(makeNode<RowNode>(body->span(), nodes))};
    ArrayFields f;
    f.env = QStringLiteral("proof");
    f.arrayKind = ArrayKind::gathered;
    f.rows = {row};
    f.columns = alignColumns(u"l");
    f.incomplete = closed.incomplete;
    return makeNode<ArrayNode>(spanFrom(token, closed.end), std::move(f));
}

}  // namespace

NodePtr LatexParser::_environmentReader(const Token& token, const QString& name, const EnvSpec& spec)
{
    if (spec.listKind)
        return listNode(*this, token, name, spec);
    if (name == u"proof")
        return proofNode(*this, token);
    if (name == u"math")
        return mathEnvironment(*this, token);
    if (name == u"minipage")
        return minipage(*this, token, spec);
    return nullptr;
}

}  // namespace orin
