// Handlers of boxes: the text commands (\text \textbf ... \mbox \hbox, with \hbox to and
// spread), the vertical boxes \vbox \vtop, the display island \[ and the math island \(,
// \begingroup, \moveleft \moveright, \raise \lower, \raisebox and \vcenter.
#include "orin_latex/src/ast/structure_nodes.h"
#include "orin_latex/src/macros/tex_scanner.h"
#include "orin_latex/src/parser/command_table.h"
#include "orin_latex/src/parser/latex_parser.h"

#include "support/es_text.h"

namespace orin {
namespace {

// Stands in wherever a size argument can't be read, and gives the struts of \raisebox their zero
// width.
const Dimension kZero(0, LengthUnit::pt);

// Maps a command to the font name stored in its FontNode. \text, \mbox, \hbox, \intertext and
// \shortintertext have no entry, which is how text() knows to return their body without a font
// node.
const QHash<QString, QString>& textFonts()
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("\\textrm"), QStringLiteral("textrm")},
        {QStringLiteral("\\textsf"), QStringLiteral("textsf")},
        {QStringLiteral("\\texttt"), QStringLiteral("texttt")},
        {QStringLiteral("\\textnormal"), QStringLiteral("textnormal")},
        {QStringLiteral("\\textbf"), QStringLiteral("textbf")},
        {QStringLiteral("\\textmd"), QStringLiteral("textmd")},
        {QStringLiteral("\\textit"), QStringLiteral("textit")},
        {QStringLiteral("\\textsl"), QStringLiteral("textsl")},
        {QStringLiteral("\\textup"), QStringLiteral("textup")},
        {QStringLiteral("\\textsc"), QStringLiteral("textsc")},
        {QStringLiteral("\\emph"), QStringLiteral("emph")},
    };
    return table;
}

// `to <size>` or `spread <size>` after a box command.
struct BoxSize {
    Dimension size;
    // True for `spread`, false for `to`. hboxTo() fixes the column width only for `to`.
    bool spread = false;
};

// Reads the optional size after a box command. An empty result means that no keyword was read or
// that parsing has been aborted; leading spaces are consumed either way.
std::optional<BoxSize> boxSize(LatexParser& p, const Token& t)
{
    if (p.aborted())
        return std::nullopt;
    p.expander().skipRawSpaces();
    const Token next = p.expander().peekRaw();
    // Both keywords start with one of these letters, so for any other token the scanner is never
    // started and the token stays where it is.
    if (!next.isCharacter(u"t") && !next.isCharacter(u"s"))
        return std::nullopt;
    TexScanner scanner(p.expander());
    bool spread = false;
    try {
        spread = scanner.keyword(u"spread");
        if (!spread && !scanner.keyword(u"to"))
            return std::nullopt;
    } catch (const LimitExceeded& limit) {
        // The limit becomes the parser's own abort state here instead of escaping through the
        // handler as an exception.
        p._abort(limit);
        return std::nullopt;
    }
    // A keyword followed by an unreadable size still counts as a size, of 0pt. The caller
    // therefore sees that the keyword was consumed.
    return BoxSize{p._sizeArg(t).value_or(kZero), spread};
}

// \hbox to <size>{...}: a one-cell array whose column has the box's width.
NodePtr hboxTo(LatexParser& p, const Token& t)
{
    // A null return tells text() that no size was given and that the body is still unread. Once a
    // size is found, the body is read here and text() must not read it again.
    const std::optional<BoxSize> size = boxSize(p, t);
    if (!size)
        return nullptr;
    const NodePtr body = p._textBody(t, QStringLiteral("\\hbox"));
    // The size after `spread` has been consumed but isn't applied: the body keeps its natural
    // width.
    if (size->spread)
        return body;
    // The cell must hold a text group, so a body that isn't one already is turned into a row and
    // wrapped.
    const NodePtr cell = body->as<TextGroupNode>() ? body : makeNode<TextGroupNode>(body->span(), asRow(body));
    ArrayRow row;
    row.cells = {makeNode<RowNode>(cell->span(), NodeList{cell})};
    ArrayFields f;
    f.env = QStringLiteral("\\hbox");
    f.arrayKind = ArrayKind::multline;
    f.rows = {row};
    // For `\hbox to 3cm{ab}` this gives one row with one cell, in a single left-aligned column 3cm
    // wide.
    f.columns = {AlignColumn{QStringLiteral("l"), size->size, std::nullopt, std::nullopt}};
    f.pos = QStringLiteral("t");
    return makeNode<ArrayNode>(through(t, body), std::move(f));
}

NodePtr text(LatexParser& p, const Token& t)
{
    // The size has to be tried before the body, because it stands between the command and its
    // brace.
    if (t.text == u"\\hbox"_lit) {
        if (NodePtr fixed = hboxTo(p, t))
            return fixed;
    }
    NodePtr body;
    {
        // Puts the ligature flag back on each way out of the block, including an exception from
        // _textBody. Other commands inside \texttt save and restore the value false, so ligatures
        // stay off throughout the nested text.
        struct Restore {
            bool& flag;
            bool saved;
            ~Restore() { flag = saved; }
        } restore{p._ligatures, p._ligatures};
        if (t.text == u"\\texttt"_lit)
            p._ligatures = false;
        body = p._textBody(t, t.text);
    }
    if (const auto font = textFonts().constFind(t.text); font != textFonts().constEnd())
        return makeNode<FontNode>(through(t, body), *font, body);
    // Inside a \vbox or \vtop, the row of a plain \hbox is tagged with the command name.
    // isBoxNode() looks for that tag, and without it boxLines() would run neighbouring boxes
    // together on one line.
    if (t.text == u"\\hbox"_lit && p._vboxDepth >= 1 && body->as<RowNode>())
        return makeNode<TextGroupNode>(body->span(), asRow(body), QStringLiteral("\\hbox"));
    return body;
}

// Recognizes the boxes that boxLines() puts on their own line: groups tagged by text() and arrays
// built by vbox(), whose env is the command name.
bool isBoxNode(const NodePtr& n)
{
    if (const TextGroupNode* group = n->as<TextGroupNode>())
        return group->cmd() == u"\\hbox"_lit;
    if (const ArrayNode* array = n->as<ArrayNode>())
        return array->env() == u"\\vbox"_lit || array->env() == u"\\vtop"_lit;
    return false;
}

bool isBlankLine(const NodeList& line)
{
    // all_of is true for an empty list, so a line without nodes is blank too. boxLines() relies on
    // this to drop the empty lines it opens.
    return std::all_of(line.cbegin(), line.cend(), [](const NodePtr& n) {
        if (n->as<SpaceNode>())
            return true;
        const TextNode* text = n->as<TextNode>();
        return text && support::esTrim(text->text()).isEmpty();
    });
}

// The box's nodes split at line breaks, with each inner box on a line of its own.
QList<NodeList> boxLines(const NodeList& nodes)
{
    // There is at least one line at all times, so last() is valid. The nodes a, box, b become [a]
    // [box] [b]: the box closes the line holding a, takes the next one and opens another for b.
    QList<NodeList> lines(1);
    for (const NodePtr& n : nodes) {
        if (n->as<LineBreakNode>()) {
            lines.append(NodeList());
        } else if (isBoxNode(n)) {
            // After a line break or another box the last line is already empty, and the box can
            // use it directly.
            if (!lines.last().isEmpty())
                lines.append(NodeList());
            lines.last().append(n);
            lines.append(NodeList());
        } else {
            lines.last().append(n);
        }
    }
    // Removes the leftovers of the splitting as well as lines of pure space. What remains has at
    // least one node, as boxRow() requires.
    lines.removeIf(isBlankLine);
    return lines;
}

ArrayRow boxRow(const NodeList& line)
{
    // The line must not be empty, since first() and last() are read without a check.
    const SourceSpan span = line.first()->span().cover(line.last()->span());
    NodePtr content = line.first();
    // A line that is just one text group is used as it is. Anything else is gathered into a row,
    // trimmed at its ends and wrapped in a group.
    if (line.size() != 1 || !content->as<TextGroupNode>())
        content = makeNode<TextGroupNode>(span, LatexParser::_trimText(makeNode<RowNode>(span, line)));
    ArrayRow row;
    row.cells = {makeNode<RowNode>(span, NodeList{content})};
    return row;
}

NodePtr vbox(LatexParser& p, const Token& t)
{
    // The size is read only to get past it, so that the opening brace comes next; its value is
    // dropped.
    boxSize(p, t);
    p._skipSpaces();
    const Token open = p._peek();
    // A brace marked noexpand doesn't open a group. At the end of input the result is an empty
    // incomplete node, while any other token gives an error node and isn't consumed.
    if (!open.isCharacter(u"{") || open.noexpand) {
        if (open.isEof()) {
            p._incomplete(QStringLiteral("{"), open.span);
            return makeNode<IncompleteNode>(SourceSpan(open.span.start, open.span.start));
        }
        return p._errorNode(DiagnosticCode::missingArgument, t.text + QStringLiteral(" needs {\u2026}"), t);
    }
    p._pop();
    std::pair<RowPtr, Token> read;
    {
        // Undoes the group, the depth and the mode, even if parsing throws. It runs before the
        // closing brace is popped, so whatever follows the box is read in the outer mode and with
        // the outer macros.
        struct Restore {
            LatexParser& parser;
            Mode mode;
            ~Restore()
            {
                parser.macros.endGroup();
                --parser._vboxDepth;
                parser._setMode(mode);
            }
        } restore{p, p.mode};
        p._setMode(Mode::text);
        // Counts nested vertical boxes; text() tags \hbox bodies while this is at least 1.
        ++p._vboxDepth;
        p.macros.beginGroup();
        LatexParser::Stops stops;
        stops.brace = true;
        read = p._parseRow(stops);
    }
    const auto& [body, stop] = read;
    const bool incomplete = stop.isEof();
    // Without a closing brace the box extends to the end of the text; otherwise its end is moved
    // to that of the brace.
    int64_t end = p.textLength();
    if (incomplete)
        p._incomplete(QStringLiteral("}"), stop.span);
    else
        end = p._pop().span.end;
    ArrayFields f;
    f.env = t.text;
    f.arrayKind = ArrayKind::array;
    for (const NodeList& line : boxLines(body->nodes()))
        f.rows.append(boxRow(line));
    // The same empty spacer goes on both sides of the column, the layout that `@{}l@{}` describes
    // in a column specification.
    const SpacerColumn spacer{makeNode<RowNode>(SourceSpan(t.span.end, t.span.end), NodeList{})};
    f.columns = {spacer, AlignColumn{QStringLiteral("l"), std::nullopt, std::nullopt, std::nullopt}, spacer};
    f.incomplete = incomplete;
    f.pos = t.text == u"\\vtop"_lit ? QStringLiteral("t") : QStringLiteral("b");
    return makeNode<ArrayNode>(SourceSpan(t.span.start, end), std::move(f));
}

NodePtr displayIsland(LatexParser& p, const Token& t)
{
    p._nonstrict(DiagnosticCode::displayMathInMath,
                 QStringLiteral("\\[\u2026\\] inside a formula: read as display-style math"), t.span);
    // Saved before the switch to math: it is needed for the restore and again at the end to choose
    // the form of the result.
    const Mode outer = p.mode;
    std::pair<RowPtr, Token> read;
    {
        struct Restore {
            LatexParser& parser;
            Mode mode;
            ~Restore() { parser._setMode(mode); }
        } restore{p, outer};
        p._setMode(Mode::math);
        LatexParser::Stops stops;
        stops.mathShift = QStringLiteral("\\]");
        read = p._parseRow(stops);
    }
    const auto& [row, stop] = read;
    int64_t end = p.textLength();
    if (stop.isEof())
        p._incomplete(QStringLiteral("\\]"), stop.span);
    else
        end = p._pop().span.end;
    const SourceSpan span(t.span.start, end);
    const NodePtr style = makeNode<StyleNode>(span, MathStyle::display, makeNode<RowNode>(span, row->nodes()));
    // Inside math the style node can stand directly in the formula. In any other mode it is handed
    // back inside a row.
    if (outer == Mode::math)
        return style;
    return makeNode<RowNode>(span, NodeList{style});
}

NodePtr mathIsland(LatexParser& p, const Token& t) { return p._mathIsland(t); }

NodePtr begingroup(LatexParser& p, const Token& t)
{
    std::pair<RowPtr, Token> read;
    {
        // Closes the macro group on each exit, so definitions made between \begingroup and
        // \endgroup end with it. The mode is left alone, unlike in vbox().
        struct EndGroup {
            MacroTable& table;
            ~EndGroup() { table.endGroup(); }
        } endGroup{p.macros};
        p.macros.beginGroup();
        LatexParser::Stops stops;
        stops.endgroup = true;
        read = p._parseRow(stops);
    }
    const auto& [row, stop] = read;
    if (stop.isEof()) {
        p._incomplete(QStringLiteral("\\endgroup"), stop.span);
        return makeNode<RowNode>(SourceSpan(t.span.start, p.textLength()), row->nodes(), false, true);
    }
    const Token close = p._pop();
    return makeNode<RowNode>(t.span.cover(close.span), row->nodes());
}

NodePtr move(LatexParser& p, const Token& t)
{
    // The body is set between two opposite spaces. `\moveleft 2pt` gives -2pt, the body, then
    // +2pt, so the body shifts while the material after it keeps its place.
    Dimension d = p._sizeArg(t).value_or(kZero);
    if (t.text == u"\\moveleft"_lit)
        d = -d;
    const NodePtr body = p._mathArgument(t);
    const QString cmd = QStringLiteral("\\hspace");
    return makeNode<RowNode>(through(t, body),
                             NodeList{makeNode<SpaceNode>(t.span, d, SpaceKind::fixed, cmd), body,
                                      makeNode<SpaceNode>(t.span, -d, SpaceKind::fixed, cmd)});
}

NodePtr raise(LatexParser& p, const Token& t)
{
    Dimension shift = p._sizeArg(t).value_or(kZero);
    // A positive shift means up: `\lower 3pt` becomes a raise by -3pt.
    if (t.text == u"\\lower"_lit)
        shift = -shift;
    const NodePtr body = p._mathArgument(t);
    return makeNode<RaiseNode>(through(t, body), body, shift);
}

NodePtr raisebox(LatexParser& p, const Token& t)
{
    const std::optional<TexGlue> glue = p._lengthArg(t, true);
    const TexLength length = glue ? glue->width : TexLength();
    // The parts of the length that depend on the box itself are cleared before the conversion to a
    // plain dimension and go to RaiseNode separately. The clamp thus applies to the fixed part
    // alone.
    TexLength plain = length;
    plain.boxHeight = plain.boxDepth = plain.boxWidth = 0;
    const Dimension shift = p._clampSize(plain.toDimension(), &t);
    const std::optional<Dimension> height = p._sizeArg(t, true);
    std::optional<Dimension> depth;
    // The optional arguments come as height, then depth, so a depth is looked for only when a
    // height was found.
    if (height)
        depth = p._sizeArg(t, true);
    const NodePtr body = p._textBody(t);
    const SourceSpan span = through(t, body);
    const NodePtr raised =
        makeNode<RaiseNode>(span, body, shift, length.boxHeight, length.boxDepth, length.boxWidth);
    if (!height)
        return raised;
    // With explicit sizes the raised box is smashed, and zero-width rules supply the height and
    // depth in its place. The depth is smashed only if one was given.
    NodeList nodes{makeNode<SmashNode>(span, raised, true, depth.has_value()),
                   makeNode<RuleNode>(t.span, kZero, *height)};
    // A depth of 4pt gives a rule 4pt high shifted by -4pt, which reaches from 4pt below the
    // baseline up to it.
    if (depth)
        nodes.append(makeNode<RuleNode>(t.span, kZero, *depth, -*depth));
    return makeNode<RowNode>(span, std::move(nodes));
}

NodePtr vcenter(LatexParser& p, const Token& t)
{
    const NodePtr body = p._mathArgument(t);
    return makeNode<VCenterNode>(through(t, body), body);
}

}  // namespace

void addBoxCommands(HandlerMap& h)
{
    // One handler serves several names and tells them apart by the token's text. A name registered
    // here also has to appear in commandOrder(), or commandTable() leaves it out.
    for (const char16_t* n : {u"\\text", u"\\textrm", u"\\textsf", u"\\texttt", u"\\textnormal", u"\\textbf",
                              u"\\textmd", u"\\textit", u"\\textsl", u"\\textup", u"\\textsc", u"\\emph", u"\\mbox",
                              u"\\intertext", u"\\shortintertext", u"\\hbox"})
        h.insert(QString::fromUtf16(n), text);
    h.insert(QStringLiteral("\\vbox"), vbox);
    h.insert(QStringLiteral("\\vtop"), vbox);
    h.insert(QStringLiteral("\\["), displayIsland);
    h.insert(QStringLiteral("\\("), mathIsland);
    h.insert(QStringLiteral("\\begingroup"), begingroup);
    h.insert(QStringLiteral("\\moveleft"), move);
    h.insert(QStringLiteral("\\moveright"), move);
    h.insert(QStringLiteral("\\raise"), raise);
    h.insert(QStringLiteral("\\lower"), raise);
    h.insert(QStringLiteral("\\raisebox"), raisebox);
    h.insert(QStringLiteral("\\vcenter"), vcenter);
}

}  // namespace orin
