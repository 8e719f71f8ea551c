// LatexParser: \begin and the environment table's dispatch, the plain TeX alignments, the
// aligned root of a formula with a top-level &, and the cell commands of arrays (\vline,
// \cellcolor \rowcolor, \multicolumn, \multirow, \hdotsfor) with the rules and \noalign
// written where no row starts.
#include "orin_latex/src/parser/command_table.h"
#include "orin_latex/src/parser/latex_parser.h"

#include "support/es_text.h"
#include "support/number_text.h"

#include <cmath>

namespace orin {
namespace {

// Turns \begin and the plain TeX alignments into array nodes, and the commands written inside
// cells into nodes that a row can hold. _begin looks the name up in environments(), offers it to
// _environmentReader and otherwise goes through _arrayNode, while _plainArray brings its own
// EnvSpec rows instead of the table. Handlers read their arguments from the parser's stream in
// source order, and _rawTruncated describes a raw read just made, so it is tested or copied before
// the next one. _limitSpans works on finished rows and cuts the column counts that \multicolumn
// and \hdotsfor took as written.
constexpr double kMaxFactor = 16383.99999;

// A count read as a 64-bit integer, saturated into an int.
int saturated(int64_t n) { return int(std::clamp<int64_t>(n, INT_MIN, INT_MAX)); }

// Gives the offset where the next unread token starts, used to end a span after raw arguments,
// which leave no node to take an end from. An aborted parse has nothing more to peek, so the end
// of the text stands in.
int64_t nextRawStart(LatexParser& p)
{
    return p.aborted() ? p.textLength() : p.expander().peekRaw().span.start;
}

// Reads the environment as an ordinary array, then drops that layer when it holds nothing but one
// other array. For subequations around a single align, the outer body is one cell with one array
// in it, so the result is the align array with subequations as its container. Other content, such
// as a formula beside the inner array or a second cell, returns the outer array as it was read.
NodePtr wrapperArray(LatexParser& p, const Token& token, const QString& name, const EnvSpec& spec)
{
    const std::shared_ptr<const ArrayNode> outer = p._arrayNode(token, name, spec.kind, {&spec, spec.style});
    NodeList cells;
    for (const ArrayRow& row : outer->rows())
        cells += row.cells;
    if (cells.size() != 1 || !cells.first()->as<RowNode>())
        return outer;
    NodeList children;
    // Blanks around the inner environment can leave space nodes in the cell; they must not count
    // as a second child, or the layer would stay.
    for (const NodePtr& n : cells.first()->as<RowNode>()->nodes()) {
        if (!n->as<SpaceNode>())
            children.append(n);
    }
    const ArrayNode* inner = children.size() == 1 ? children.first()->as<ArrayNode>() : nullptr;
    if (!inner)
        return outer;
    // Nodes are shared and const, so the inner array's fields are copied and a new node is made
    // from them.
    ArrayFields f = inner->fields();
    // The outer layer disappears, so its own incompleteness has to be carried over or it would be
    // lost.
    f.incomplete = inner->incomplete() || outer->incomplete();
    f.container = name;
    f.pos.reset();
    f.colsep.reset();
    f.jot.reset();
    // The outer span is used so that the node covers the wrapper's source and not just the inner
    // environment.
    return makeNode<ArrayNode>(outer->span(), std::move(f));
}

// The left-hand side is an argument after \begin{name}, so it has to be read before _arrayNode
// starts on the rows. Its nodes are spliced into one row in front of the array instead of being
// nested as a row within a row.
NodePtr numberedCases(LatexParser& p, const Token& token, const QString& name, const EnvSpec& spec)
{
    const NodePtr lhs = p._mathArgument(token);
    const std::shared_ptr<const ArrayNode> array = p._arrayNode(token, name, spec.kind, {&spec, spec.style});
    NodeList children;
    if (const RowNode* row = lhs->as<RowNode>())
        children = row->nodes();
    else
        children.append(lhs);
    children.append(array);
    return makeNode<RowNode>(SourceSpan(token.span.start, std::max(token.span.end, array->span().end)), children);
}

// \eqalignno and \leqalignno: the third cell of a row is its number, a starred tag (at the
// left for \leqalignno); cells after it are dropped, and the alignment keeps no column list.
NodePtr numberedAlignment(const std::shared_ptr<const ArrayNode>& array, bool left)
{
    // Just these four fields and the rows are carried over; the columns stay at their default,
    // because the number column no longer exists as a cell.
    ArrayFields f;
    f.env = array->env();
    f.arrayKind = array->arrayKind();
    f.trailingLines = array->trailingLines();
    f.incomplete = array->incomplete();
    // Each row is copied, since the source array is const. A row of a, b and (1) keeps the cells a
    // and b and gets (1) as its tag; a row with fewer than three cells passes through unchanged.
    for (ArrayRow row : array->rows()) {
        if (row.cells.size() >= 3) {
            // The pointer is held by value, so the node outlives the resize that removes its cell.
            const NodePtr number = row.cells[2];
            const SourceSpan span = number->span();
            row.cells.resize(2);
            row.tag = makeNode<TagNode>(span, makeNode<RowNode>(span, NodeList{number}, true), true, left);
            // The explicit tag takes the place of an automatic number, so the row must not ask for
            // one as well.
            row.numbered = false;
        }
        f.rows.append(std::move(row));
    }
    return makeNode<ArrayNode>(array->span(), std::move(f));
}

NodePtr begin(LatexParser& p, const Token& token) { return p._begin(token); }
NodePtr plainArray(LatexParser& p, const Token& token) { return p._plainArray(token); }

// Shared by \hline, \hdashline and \cline. Of these \cline alone has an argument, which is read
// and thrown away so that its column range is not set as part of the formula.
NodePtr misplacedRule(LatexParser& p, const Token& t)
{
    if (t.text == u"\\cline"_lit)
        p._rawStringArg();
    return p._errorNode(DiagnosticCode::misplacedRule,
                        t.text + QStringLiteral(" is only allowed at the start of an array row"), t);
}

// Consumes the group before reporting, so that its material does not spill into the current cell.
NodePtr misplacedNoalign(LatexParser& p, const Token& t)
{
    p._rawGroupTokens();
    return p._errorNode(DiagnosticCode::misplacedNoalign,
                        QStringLiteral("\\noalign is only allowed between the rows of an alignment"), t);
}

NodePtr vline(LatexParser&, const Token& t)
{
    return makeNode<RuleNode>(t.span, Dimension(0.4, LengthUnit::pt), Dimension(1.2, LengthUnit::em),
                              Dimension(-0.36, LengthUnit::em));
}

// Serves both colour commands; the last field of the node is true for \rowcolor and false for
// \cellcolor. A colour that can't be read gives an error node carrying the command's name.
NodePtr cellcolor(LatexParser& p, const Token& t)
{
    const std::optional<LatexColor> color = p._colorArg(t);
    if (!color)
        return makeNode<ErrorNode>(t.span, DiagnosticCode::invalidColor, t.text);
    return makeNode<CellColorNode>(t.span, *color, t.text == u"\\rowcolor"_lit);
}

// A count that is missing, not a number or below 1 is reported and read as 1, but the column
// specification and body are still consumed, so the rest of the row is parsed from the right
// place. The count may exceed the array here; _limitSpans cuts it once the rows are known.
NodePtr multicolumn(LatexParser& p, const Token& t)
{
    const QString countText = support::esTrim(p._rawStringArg());
    // Copied now because the reads that follow may set the flag again. When the input stopped
    // inside the count, the error about the count is left out.
    const bool cut = p._rawTruncated;
    const ColumnList columns = p._columnSpec();
    const NodePtr body = p._mathArgument(t);
    const std::optional<int64_t> count = support::parseInt64(countText);
    if (!cut && (!count || *count < 1))
        p._error(DiagnosticCode::invalidMulticolumn, QStringLiteral("\\multicolumn needs a column count"), t.span);
    return makeNode<MultiColumnNode>(through(t, body), count && *count >= 1 ? saturated(*count) : 1, columns, body);
}

// Both * and = are valid width arguments of \multirow that name no length, so they give no
// dimension and must not reach _dimensionOf.
std::optional<Dimension> optionalDimension(LatexParser& p, const QString& text, const Token& t)
{
    if (text == u"*"_lit || text == u"="_lit)
        return std::nullopt;
    return p._dimensionOf(text, t);
}

// The arguments come in the order [position]{rows}[struts]{width}[shift]{text}, and each read
// advances the stream, so the statements can't be reordered. Unlike in \multicolumn, a zero or
// negative count is kept as written; text that is no number gives 1.
NodePtr multirow(LatexParser& p, const Token& t)
{
    const QString vpos = support::esTrim(p._rawStringArg(true));
    const std::optional<int64_t> count = support::parseInt64(support::esTrim(p._rawStringArg()));
    // The strut argument is consumed but not used; without this read it would be taken for the
    // width.
    p._rawStringArg(true);
    const std::optional<Dimension> width = optionalDimension(p, support::esTrim(p._rawStringArg()), t);
    const QString moveText = support::esTrim(p._rawStringArg(true));
    const std::optional<Dimension> move = moveText.isEmpty() ? std::nullopt : p._dimensionOf(moveText, t);
    const NodePtr body = p._textBody(t);
    // A position other than t or b is dropped without a diagnostic and leaves the field absent.
    const OptText pos = vpos == u"t"_lit || vpos == u"b"_lit ? OptText(vpos) : std::nullopt;
    return makeNode<MultiRowNode>(through(t, body), count ? saturated(*count) : 1, body, pos, width, move);
}

NodePtr hdotsfor(LatexParser& p, const Token& t)
{
    // The factor scales the spacing of the dots. An absent option, text that is no number and an
    // infinite value all leave it at 1.
    double factor = 1;
    const QString factorText = support::esTrim(p._rawStringArg(true));
    if (!factorText.isEmpty()) {
        bool ok = false;
        const double v = factorText.toDouble(&ok);
        if (ok && std::isfinite(v))
            factor = v;
    }
    // The limit applies to the magnitude and the sign survives: 20000 is reported and becomes
    // 16383.99999, -20000 becomes -16383.99999.
    if (std::fabs(factor) > kMaxFactor) {
        p._error(DiagnosticCode::dimensionTooLarge,
                 QStringLiteral("Number too large for \\hdotsfor (the largest is 16383.99999)"), t.span);
        factor = std::copysign(kMaxFactor, factor);
    }
    const std::optional<int64_t> count = support::parseInt64(support::esTrim(p._rawStringArg()));
    if (!p._rawTruncated && (!count || *count < 1))
        p._error(DiagnosticCode::invalidMulticolumn, QStringLiteral("\\hdotsfor needs a column count"), t.span);
    // The arguments were raw text, so the span is stretched to the next unread token.
    const SourceSpan span(t.span.start, std::max(t.span.end, nextRawStart(p)));
    // The dots are a space node marked with the command's name; _limitSpans relies on that mark to
    // name \hdotsfor rather than \multicolumn in its message.
    const NodePtr dots =
        makeNode<SpaceNode>(span, Dimension(factor, LengthUnit::em), SpaceKind::fixed, QStringLiteral("\\hdotsfor"));
    return makeNode<MultiColumnNode>(span, count && *count >= 1 ? saturated(*count) : 1, alignColumns(u"c"), dots);
}

}  // namespace

NodePtr LatexParser::_begin(const Token& token)
{
    const QString name = support::esTrim(_rawStringArg());
    const bool cut = _rawTruncated;
    const EnvSpec* spec = environments().find(name);
    if (!spec) {
        // The input ended while the name was being typed, so the name gives an incomplete node up
        // to the end of the text instead of an unknown environment error.
        if (cut)
            return makeNode<IncompleteNode>(SourceSpan(token.span.start, textLength()), QStringLiteral("\\begin{") + name);
        _error(DiagnosticCode::unknownEnvironment, QStringLiteral("Unknown environment '") + name + u'\'',
               SourceSpan(token.span.start, std::max(token.span.end, nextRawStart(*this))));
        // The body of an unknown environment is still read, as gathered rows, so its content is
        // kept after the error.
        return _arrayNode(token, name, ArrayKind::gathered, {});
    }
    // Readers for lists, proofs and the like go first; null means that the environment is to be
    // read as an array.
    if (NodePtr special = _environmentReader(token, name, *spec))
        return special;
    if (name == u"subequations"_lit || name == u"medsize"_lit || name == u"fleqn"_lit || name == u"ceqn"_lit)
        return wrapperArray(*this, token, name, *spec);
    if (name == u"numcases"_lit || name == u"subnumcases"_lit)
        return numberedCases(*this, token, name, *spec);
    return _arrayNode(token, name, spec->kind, {spec, spec->style});
}

NodePtr LatexParser::_plainArray(const Token& token)
{
    _skipSpaces();
    // Copied rather than bound to a reference, because a peeked token is valid just until the
    // stream changes and _pop follows. The failing branches return before the pop, so the
    // unexpected token stays for the caller's row.
    const Token open = _peek();
    if (!open.isCharacter(u"{") || open.noexpand) {
        if (open.isEof()) {
            _incomplete(QStringLiteral("the argument of ") + token.text, open.span);
            return makeNode<IncompleteNode>(SourceSpan(open.span.start, open.span.start));
        }
        return _errorNode(DiagnosticCode::missingArgument, token.text + QStringLiteral(" needs {\u2026}"), token);
    }
    _pop();
    // The rows are static because ArrayCall holds a plain pointer to its spec. In \cases the right
    // delimiter stays absent and textColumns names index 1, the second column, whose cells are
    // text.
    static const EnvSpec rows[] = {
        [] {
            EnvSpec s;
            s.kind = ArrayKind::matrix;
            s.left = QStringLiteral("(");
            s.right = QStringLiteral(")");
            return s;
        }(),
        [] {
            EnvSpec s;
            s.kind = ArrayKind::cases;
            s.columns = alignColumns(u"ll");
            s.left = QStringLiteral("{");
            s.textColumns = {1};
            return s;
        }(),
        [] {
            EnvSpec s;
            s.kind = ArrayKind::gathered;
            s.columns = alignColumns(u"c");
            return s;
        }(),
        [] {
            EnvSpec s;
            s.kind = ArrayKind::aligned;
            return s;
        }(),
        [] {
            EnvSpec s;
            s.kind = ArrayKind::array;
            s.textCells = true;
            return s;
        }(),
        [] {
            EnvSpec s;
            s.kind = ArrayKind::matrix;
            return s;
        }(),
    };
    const QString& n = token.text;
    // Selection is by command name, and the last row is the fallback: \matrix and \bordermatrix
    // both get the matrix without delimiters.
    const EnvSpec& spec = n == u"\\pmatrix"_lit                                   ? rows[0]
                          : n == u"\\cases"_lit                                   ? rows[1]
                          : n == u"\\displaylines"_lit                            ? rows[2]
                          : n == u"\\eqalignno"_lit || n == u"\\leqalignno"_lit       ? rows[3]
                          : n == u"\\oalign"_lit                                  ? rows[4]
                                                                              : rows[5];
    // The opening brace is already consumed, so the array is told to end at the matching "}"
    // instead of an \end.
    ArrayCall call{&spec, std::nullopt, std::nullopt, std::nullopt, true, false};
    if (n == u"\\oalign"_lit) {
        // Empty spacers stand on both sides of the single left-aligned column, as @{}l@{} would
        // put them.
        const SpacerColumn spacer{makeNode<RowNode>(SourceSpan(token.span.end, token.span.end), NodeList{})};
        call.columnsGiven = ColumnList{spacer, alignColumns(u"l").first(), spacer};
        call.position = QStringLiteral("t");
    }
    const std::shared_ptr<const ArrayNode> array = _arrayNode(token, n, spec.kind, call);
    if (n == u"\\eqalignno"_lit || n == u"\\leqalignno"_lit)
        return numberedAlignment(array, n == u"\\leqalignno"_lit);
    return array;
}

// Lays out a whole formula with a top-level & as aligned. No \begin was written, so an empty token
// at offset 0 stands for it, and untilEnd is set because no \end{aligned} follows. The array is
// read under _nestedOrNull, so a limit passed inside becomes an error node in the returned row.
RowPtr LatexParser::_alignedRoot()
{
    const SourceSpan whole(0, textLength());
    diagnostics.append(Diagnostic(DiagnosticCode::implicitAlignment,
                                  QStringLiteral("& outside an environment: the formula is laid out as "
                                                 "\\begin{aligned}\u2026\\end{aligned}"),
                                  whole, Severity::warning));
    const Token open = Token::controlWord(QStringLiteral("\\begin"), SourceSpan(0, 0));
    const EnvSpec* spec = environments().find(u"aligned");
    const NodePtr node = _nestedOrNull(open, [&]() -> NodePtr {
        return _arrayNode(open, QStringLiteral("aligned"), ArrayKind::aligned,
                          {spec, std::nullopt, std::nullopt, std::nullopt, false, true});
    });
    return makeNode<RowNode>(whole, NodeList{node});
}

// Keeps column spans within the array and rewrites cells in place. The limit is the declared
// column count, or 10 without one, raised to the cell count of the longest row. With 3 declared
// columns and the row a & \multicolumn{5}{c}{x}, a uses 1, so 2 are left: the 5 is reported and
// cut to 2.
void LatexParser::_limitSpans(QList<ArrayRow>& rows, int declaredColumns)
{
    int limit = declaredColumns > 0 ? declaredColumns : 10;
    for (const ArrayRow& row : rows)
        limit = std::max(limit, int(row.cells.size()));
    for (ArrayRow& row : rows) {
        int used = 0;
        for (NodePtr& cell : row.cells) {
            const RowNode* asRowCell = cell->as<RowNode>();
            // The span node may sit alone inside a row node, so a row of one node is looked
            // through. The copy also keeps that node alive while the cell is replaced below.
            const NodePtr inner = asRowCell && asRowCell->nodes().size() == 1 ? asRowCell->nodes().first() : cell;
            const MultiColumnNode* multi = inner->as<MultiColumnNode>();
            if (!multi) {
                ++used;
                continue;
            }
            // At least 1, so a span that starts beyond the limit is still a valid node of one
            // column.
            const int left = std::max(1, limit - used);
            if (multi->count() <= left) {
                used += multi->count();
                continue;
            }
            const SpaceNode* dots = multi->body()->as<SpaceNode>();
            const QString command =
                dots && dots->cmd() == u"\\hdotsfor"_lit ? QStringLiteral("\\hdotsfor") : QStringLiteral("\\multicolumn");
            _error(DiagnosticCode::multicolumnTooWide,
                   command + QStringLiteral(" spans %1 columns; the array has %2 left").arg(multi->count()).arg(left),
                   multi->span());
            const NodePtr cut = makeNode<MultiColumnNode>(multi->span(), left, multi->columns(), multi->body());
            // A cell that was a row is rebuilt as one, with its braced and incomplete marks
            // preserved.
            if (asRowCell && inner != cell)
                cell = makeNode<RowNode>(cell->span(), NodeList{cut}, asRowCell->braced(), asRowCell->incomplete());
            else
                cell = cut;
            used += left;
        }
    }
}

// Several names share a handler that tells them apart by the token's text, so a name added to the
// plainArray list without a case in _plainArray is read as a plain matrix.
void addEnvironmentCommands(HandlerMap& h)
{
    h.insert(QStringLiteral("\\begin"), begin);
    for (const char16_t* n : {u"\\matrix", u"\\pmatrix", u"\\bordermatrix", u"\\cases", u"\\displaylines",
                              u"\\eqalignno", u"\\leqalignno", u"\\oalign"})
        h.insert(QString::fromUtf16(n), plainArray);
    for (const char16_t* n : {u"\\hline", u"\\hdashline", u"\\cline"})
        h.insert(QString::fromUtf16(n), misplacedRule);
    h.insert(QStringLiteral("\\noalign"), misplacedNoalign);
    h.insert(QStringLiteral("\\vline"), vline);
    h.insert(QStringLiteral("\\cellcolor"), cellcolor);
    h.insert(QStringLiteral("\\rowcolor"), cellcolor);
    h.insert(QStringLiteral("\\multicolumn"), multicolumn);
    h.insert(QStringLiteral("\\multirow"), multirow);
    h.insert(QStringLiteral("\\hdotsfor"), hdotsfor);
}

}  // namespace orin
