// LatexParser: the environments whose bodies are not plain arrays: itemize, enumerate and
// description lists, minipage, the math environment, proofs and empheq.
#include "orin_latex/src/macros/macro_commands.h"
#include "orin_latex/src/parser/command_table.h"
#include "orin_latex/src/parser/latex_parser.h"

#include "support/es_text.h"
#include "support/regex.h"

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
        p._error(DiagnosticCode::mismatchedEnvironment,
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
        p._error(DiagnosticCode::misplacedItem, QStringLiteral("\\item outside a list"), stop.span);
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

// Lexed text pushed back in braces (empty spans at `at`), so that the next reader takes it
// as one argument.
void pushBraced(LatexParser& p, const QString& text, int64_t at)
{
    TokenList tokens{Token::character(QStringLiteral("{"), emptyAt(at))};
    for (const Token& t : tokenize(text))
        tokens.append(t.withSpan(emptyAt(at)));
    tokens.append(Token::character(QStringLiteral("}"), emptyAt(at)));
    p.expander().pushAll(tokens);
}

QHash<QString, QString> empheqOptions(const QString& text)
{
    QHash<QString, QString> options;
    QStringList pieces{QString()};
    int depth = 0;
    for (QChar c : text) {
        if (c == u'{')
            ++depth;
        else if (c == u'}')
            --depth;
        if (c == u',' && depth == 0)
            pieces.append(QString());
        else
            pieces.last() += c;
    }
    for (const QString& piece : pieces) {
        const qsizetype eq = piece.indexOf(u'=', 1);
        if (eq < 1)
            continue;
        QString value = support::esTrim(piece.mid(eq + 1));
        if (value.startsWith(u'{') && value.endsWith(u'}') && value.size() >= 2)
            value = value.mid(1, value.size() - 2);
        options.insert(support::esTrim(piece.left(eq)), value);
    }
    return options;
}

struct Side {
    std::optional<QString> delimiter;
    QString material;
};

Side empheqSide(const QString& value)
{
    static const support::Regex pattern(
        QStringLiteral("\\\\empheq(?:big)?([lr])(brace|brack|paren|vert|Vert|angle|floor|ceil)"));
    static const QHash<QString, std::pair<QString, QString>> delimiters = {
        {QStringLiteral("brace"), {QStringLiteral("{"), QStringLiteral("}")}},
        {QStringLiteral("brack"), {QStringLiteral("["), QStringLiteral("]")}},
        {QStringLiteral("paren"), {QStringLiteral("("), QStringLiteral(")")}},
        {QStringLiteral("vert"), {QStringLiteral("\u2223"), QStringLiteral("\u2223")}},
        {QStringLiteral("Vert"), {QStringLiteral("\u2225"), QStringLiteral("\u2225")}},
        {QStringLiteral("angle"), {QStringLiteral("\u27E8"), QStringLiteral("\u27E9")}},
        {QStringLiteral("floor"), {QStringLiteral("\u230A"), QStringLiteral("\u230B")}},
        {QStringLiteral("ceil"), {QStringLiteral("\u2308"), QStringLiteral("\u2309")}},
    };
    Side side;
    if (const support::RegexMatch m = pattern.match(value); m.hasMatch()) {
        const auto& pair = delimiters.value(m.captured(2));
        side.delimiter = m.captured(1) == u"l"_lit ? pair.first : pair.second;
    }
    side.material = support::esTrim(pattern.replaceAll(value, QString()));
    return side;
}

std::optional<LatexColor> slotColor(const QString& text)
{
    const QString t = support::esTrim(text);
    if (t.contains(u'!') || t.startsWith(u'-'))
        return colorExpression(t);
    return plainColor(t);
}

NodePtr framed(const NodePtr& node, const QString& box, SourceSpan span)
{
    static const support::Regex group(QStringLiteral("\\{([^{}]*)\\}"));
    QList<std::optional<LatexColor>> slots;
    for (const support::RegexMatch& m : group.matchAll(box))
        slots.append(slotColor(m.captured(1)));
    const bool fcolor = box.contains(QStringLiteral("\\fcolorbox"));
    const bool color = box.contains(QStringLiteral("\\colorbox"));
    std::optional<LatexColor> bg, border;
    if (fcolor) {
        bg = slots.size() >= 2 ? slots[1] : std::nullopt;
        border = slots.isEmpty() ? std::nullopt : slots[0];
    } else if (color && !slots.isEmpty()) {
        bg = slots[0];
    }
    QSet<QString> notation;
    if (!color || fcolor)
        notation.insert(box.contains(QStringLiteral("\\ovalbox")) ? QStringLiteral("roundedbox") : QStringLiteral("box"));
    return makeNode<EncloseNode>(span, node, std::nullopt, std::nullopt, notation, bg, border);
}

NodePtr empheqNode(LatexParser& p, const Token& token)
{
    const QString optionsText = p._rawStringArg(true);
    QString name = support::esTrim(p._rawStringArg());
    const bool cut = p._rawTruncated;
    if (const qsizetype eq = name.indexOf(u'=', 1); eq > 0) {
        pushBraced(p, name.mid(eq + 1), token.span.start);
        name = support::esTrim(name.left(eq));
    }
    const EnvSpec* spec = environments().find(name);
    if (!spec || spec->listKind || name == u"empheq"_lit) {
        if (!cut) {
            p._error(DiagnosticCode::unknownEnvironment,
                     QStringLiteral("Unknown environment '") + name + QStringLiteral("' in empheq"), token.span);
        }
        return p._arrayNode(token, QStringLiteral("empheq"), ArrayKind::gathered, {});
    }
    const std::shared_ptr<const ArrayNode> inner =
        p._arrayNode(token, QStringLiteral("empheq"), spec->kind, {spec, spec->style});
    const QHash<QString, QString> options = empheqOptions(optionsText);
    const Side left = empheqSide(options.value(QStringLiteral("left")));
    const Side right = empheqSide(options.value(QStringLiteral("right")));
    const OptText leftDelimiter = left.delimiter ? left.delimiter : inner->left();
    const OptText rightDelimiter = right.delimiter ? right.delimiter : inner->right();
    const QString innerBox = options.value(QStringLiteral("innerbox"));
    QString outerBox = options.value(QStringLiteral("box"));
    if (outerBox.isEmpty())
        outerBox = options.value(QStringLiteral("outerbox"));
    if (outerBox.isEmpty())
        outerBox = options.value(QStringLiteral("marginbox"));

    ArrayFields f = inner->fields();
    f.env = spec->envName.value_or(name);
    f.container.reset();
    f.pos.reset();
    f.colsep.reset();
    f.jot.reset();
    NodePtr result;
    if (innerBox.isEmpty()) {
        f.left = leftDelimiter;
        f.right = rightDelimiter;
        result = makeNode<ArrayNode>(inner->span(), std::move(f));
    } else {
        f.left.reset();
        f.right.reset();
        result = framed(makeNode<ArrayNode>(inner->span(), std::move(f)), innerBox, inner->span());
        if (leftDelimiter || rightDelimiter) {
            result = makeNode<LeftRightNode>(inner->span(), leftDelimiter.value_or(QStringLiteral(".")),
                                             rightDelimiter.value_or(QStringLiteral(".")),
                                             makeNode<RowNode>(inner->span(), NodeList{result}));
        }
    }
    auto material = [&](const QString& text) -> NodePtr {
        if (text.isEmpty())
            return nullptr;
        pushBraced(p, text, token.span.start);
        const NodePtr read = p._mathArgument(token);
        if (const RowNode* row = read->as<RowNode>())
            return makeNode<RowNode>(row->span(), row->nodes());
        return read;
    };
    const NodePtr before = material(left.material);
    const NodePtr after = material(right.material);
    if (before || after) {
        NodeList nodes;
        if (before)
            nodes.append(before);
        nodes.append(result);
        if (after)
            nodes.append(after);
        result = makeNode<RowNode>(inner->span(), nodes);
    }
    if (!outerBox.isEmpty())
        result = framed(result, outerBox, inner->span());
    return result;
}

}  // namespace

NodePtr LatexParser::_environmentReader(const Token& token, const QString& name, const EnvSpec& spec)
{
    if (spec.listKind)
        return listNode(*this, token, name, spec);
    if (name == u"proof"_lit)
        return proofNode(*this, token);
    if (name == u"math"_lit)
        return mathEnvironment(*this, token);
    if (name == u"minipage"_lit)
        return minipage(*this, token, spec);
    if (name == u"empheq"_lit)
        return empheqNode(*this, token);
    if (name == u"prooftree"_lit)
        return _proofTreeNode(token);
    if (name == u"tikzcd"_lit)
        return _tikzcdNode(token);
    return nullptr;
}

}  // namespace orin
