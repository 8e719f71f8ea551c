// Handlers that put one thing over another: \APLnot \APLcirc \APLvert, \centerOver and
// \bbox.
#include "orin_latex/src/ast/parse_dimension.h"
#include "orin_latex/src/ast/structure_nodes.h"
#include "orin_latex/src/macros/extensions/extensions.h"
#include "orin_latex/src/parser/command_table.h"
#include "orin_latex/src/parser/latex_parser.h"

#include "support/es_text.h"
#include "support/regex.h"

namespace orin {
namespace {

// Notation shared by the handlers that lay one node over another: the enclosed body is the lower
// piece and the node's symbol argument the one over it.
const QSet<QString> kOverprint{QStringLiteral("overprint")};

NodePtr overprint(LatexParser& p, const Token& t)
{
    const NodePtr body = p._mathArgument(t);
    NodePtr symbol;
    // The symbol is not in the input, so it takes the span of the command. \APLvert has no test of
    // its own: a further name registered for this handler would also get the bar.
    if (t.text == u"\\APLnot"_lit)
        symbol = makeNode<SymbolNode>(t.span, QStringLiteral("\u223C"), AtomType::rel);
    else if (t.text == u"\\APLcirc"_lit)
        symbol = makeNode<SymbolNode>(t.span, QStringLiteral("\u2218"), AtomType::bin);
    else
        symbol = makeNode<SymbolNode>(t.span, QStringLiteral("|"), AtomType::ord);
    return makeNode<EncloseNode>(through(t, body), body, std::nullopt, std::nullopt, kOverprint, std::nullopt,
                                 std::nullopt, symbol, t.text);
}

NodePtr centerOver(LatexParser& p, const Token& t)
{
    const NodePtr first = p._mathArgument(t);
    const NodePtr second = p._mathArgument(t);
    const SourceSpan span = through(t, second);
    const NodePtr enclose = makeNode<EncloseNode>(span, first, std::nullopt, std::nullopt, kOverprint, std::nullopt,
                                                  std::nullopt, second, QStringLiteral("\\centerOver"));
    // A one-child row is opened only to find the atom type; the enclosure keeps the first argument
    // as it was read.
    NodePtr inner = first;
    if (const RowNode* row = first->as<RowNode>(); row && row->nodes().size() == 1)
        inner = row->nodes().first();
    // Keeps the spacing class of the lower symbol: with = as the first argument the result is
    // classed as a relation. An ordinary symbol, or an argument of several nodes, needs no
    // wrapper.
    if (const SymbolNode* s = inner->as<SymbolNode>(); s && s->atom() != AtomType::ord)
        return makeNode<ClassNode>(span, s->atom(), enclose);
    return enclose;
}

// A ! anywhere or a leading - marks a colour expression, such as red!50; other text is taken as a
// plain colour. Both ways consult the same defined colours.
std::optional<LatexColor> colorOf(const QString& text, const DefinedColorLookup& defined)
{
    if (text.contains(u'!') || text.startsWith(u'-'))
        return colorExpression(text, defined);
    return plainColor(text, defined);
}

NodePtr ooalign(LatexParser& p, const Token& t)
{
    // The token is renamed so that _plainArray reads the rows as it does for \oalign; kind and
    // span stay those of the real command.
    const NodePtr array = p._plainArray(Token(t.kind, QStringLiteral("\\oalign"), t.span));
    const ArrayNode* a = array->as<ArrayNode>();
    // A result that is not an array is passed on unchanged, and so is an array without cells
    // further down.
    if (!a)
        return array;
    NodeList cells;
    for (const ArrayRow& row : a->rows()) {
        if (!row.cells.isEmpty())
            cells.append(row.cells.first());
    }
    if (cells.isEmpty())
        return array;
    NodePtr result = cells.first();
    // Folds the first cells from the left, each laid over all those before it: rows a, b, c give a
    // with b over it, then c over that pair.
    for (qsizetype i = 1; i < cells.size(); ++i) {
        result = makeNode<EncloseNode>(a->span(), result, std::nullopt, std::nullopt, kOverprint, std::nullopt,
                                       std::nullopt, cells[i], QStringLiteral("\\ooalign"));
    }
    return result;
}

NodePtr bbox(LatexParser& p, const Token& t)
{
    static const support::Regex border(QStringLiteral("border(?:-color)?\\s*:\\s*([^;]*)"));
    static const support::Regex blanks(QStringLiteral("\\s+"));
    bool framed = false;
    std::optional<LatexColor> frame, background;
    const QString options = p._rawStringArg(true);
    const DefinedColorLookup defined = p._definedColors();
    // Each comma-separated item is sorted by the first test it passes: empty or a dimension,
    // border, other key with a colon, and last a background colour. Of several valid backgrounds
    // the last one stays.
    for (const QString& raw : options.split(u',')) {
        const QString item = support::esTrim(raw);
        if (item.isEmpty() || parseDimension(item))
            continue;
        if (const support::RegexMatch m = border.match(item); m.hasMatch()) {
            // Set even when no colour is found, so a border without one still gives a box, with
            // frame left empty.
            framed = true;
            const QString value = blanks.replaceAll(m.captured(1), QStringLiteral(" "));
            // Each word of the border value is tried as a colour and the last one accepted is
            // kept. The lookup passed here is empty, so the parser's defined colours apply to the
            // background only.
            for (const QString& piece : value.split(u' ')) {
                const QString trimmed = support::esTrim(piece);
                if (trimmed.isEmpty())
                    continue;
                if (const std::optional<LatexColor> c = colorOf(trimmed, {}))
                    frame = c;
            }
            continue;
        }
        if (item.contains(u':'))
            continue;
        if (const std::optional<LatexColor> c = colorOf(item, defined))
            background = c;
    }
    const NodePtr body = p._mathArgument(t);
    // Stays empty without a border item, so a background alone adds no box.
    QSet<QString> notation;
    if (framed)
        notation.insert(QStringLiteral("box"));
    return makeNode<EncloseNode>(through(t, body), body, std::nullopt, std::nullopt, notation, background, frame,
                                 nullptr, QStringLiteral("\\bbox"));
}

}  // namespace

void addOverprintCommands(HandlerMap& h)
{
    for (const char* n : {"\\APLnot", "\\APLcirc", "\\APLvert"})
        h.insert(QString::fromLatin1(n), overprint);
    h.insert(QStringLiteral("\\centerOver"), centerOver);
    h.insert(QStringLiteral("\\bbox"), bbox);
    h.insert(QStringLiteral("\\ooalign"), ooalign);
}

}  // namespace orin
