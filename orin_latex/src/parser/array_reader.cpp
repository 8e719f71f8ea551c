// LatexParser: the one reader of every array-like construct: environment arguments, rows
// of cells (each in its own macro group, in math or text mode as its column says), the
// rules before each row, row ends, and the finished ArrayNode.
#include "orin_latex/src/parser/command_table.h"
#include "orin_latex/src/parser/latex_parser.h"

#include "support/es_text.h"
#include "support/number_text.h"
#include "support/regex.h"

#include <cmath>

namespace orin {
namespace {

// Turns array-like input into an ArrayNode in passes: arguments first, then rows in a loop, then
// clean-up of the last rows. For each row the rules are taken, cells are parsed up to a token that
// does not separate cells, and _arrayRowEnd consumes that token and says whether another row
// follows. ArrayRead carries columns, position and end offset between these steps, while
// pendingTag, pendingLabel and noNumber on the parser carry numbering from cell content to the row
// end. Several steps read raw tokens and push them back, altered or not, so the order of raw reads
// and parsed reads matters.
constexpr double kMaxStretch = 1365.3333325;

struct RowEnd {
    bool last = false;
    bool incomplete = false;
    std::optional<Dimension> gap;
};

bool isAlign(const ColumnSpec& c) { return std::holds_alternative<AlignColumn>(c); }

// The position in the result is compared with a cell's index, so entries that are not align
// columns must not be counted.
QList<AlignColumn> alignsOf(const ColumnList& columns)
{
    QList<AlignColumn> out;
    for (const ColumnSpec& c : columns) {
        if (const AlignColumn* a = std::get_if<AlignColumn>(&c))
            out.append(*a);
    }
    return out;
}

// Builds one rule entry; a weight of 0 is used for entries that only add space, such as
// \addlinespace with 0.25 above.
HLine rule(LineStyle style, double weight, double above = 0, double below = 0, OptText command = std::nullopt)
{
    HLine h;
    h.style = style;
    h.weight = weight;
    h.spaceAbove = above;
    h.spaceBelow = below;
    h.command = std::move(command);
    return h;
}

}  // namespace

// Reads [t], [b] or [c] from raw tokens. Several outcomes give nullopt, so the caller needs found
// to know whether an option was taken: it is true for [c] and for input that ends inside the
// brackets, false when there was no valid option.
std::optional<QString> LatexParser::_positionOption(bool& found)
{
    found = false;
    if (_aborted)
        return std::nullopt;
    _x->skipRawSpaces();
    if (!_x->peekRaw().isCharacter(u"["))
        return std::nullopt;
    // Keeps each token taken, spaces included, so that a failed match can be put back exactly in
    // order.
    TokenList read{_x->popRaw()};
    auto next = [&]() {
        for (;;) {
            const Token t = _x->popRaw();
            if (!t.isEof())
                read.append(t);
            if (!t.isSpace())
                return t;
        }
    };
    const Token letter = next();
    const Token close = letter.isEof() ? letter : next();
    // The input ended inside the option. It counts as found, so _arrayArguments does not look for
    // a second one, and the tokens read are not put back.
    if (letter.isEof() || close.isEof()) {
        found = true;
        return std::nullopt;
    }
    const bool valid = letter.kind == TokenKind::character &&
                       (letter.text == u"t"_lit || letter.text == u"b"_lit || letter.text == u"c"_lit) && close.isCharacter(u"]");
    // For [tb] the letter is t but the next token is b, not the bracket, so the whole text goes
    // back and is read as whatever comes next.
    if (!valid) {
        _x->pushAll(read);
        return std::nullopt;
    }
    found = true;
    // Centred is reported as no position, the same value as when the option is absent; only found
    // differs.
    if (letter.text == u"c"_lit)
        return std::nullopt;
    return letter.text;
}

// True for a row without nodes, or one whose single node is a text group of blank text and
// ordinary spaces. An empty group passes too, since all_of holds for no children. _arrayFinalRules
// uses this to recognise the row left over after a final row break.
bool LatexParser::_isEmptyCell(const NodePtr& cell)
{
    const RowNode* row = cell->as<RowNode>();
    if (!row)
        return false;
    if (row->nodes().isEmpty())
        return true;
    if (row->nodes().size() != 1)
        return false;
    const TextGroupNode* group = row->nodes().first()->as<TextGroupNode>();
    if (!group)
        return false;
    const NodeList& children = group->body()->nodes();
    return std::all_of(children.cbegin(), children.cend(), [](const NodePtr& n) {
        // A fill space counts as content, so a cell that holds one is not empty.
        if (const SpaceNode* space = n->as<SpaceNode>())
            return !_isFill(*space);
        const TextNode* text = n->as<TextNode>();
        return text && support::esTrim(text->text()).isEmpty();
    });
}

// Takes the factor from the current \arraystretch macro. The result is nullopt when there is no
// token macro of that name or its body is not a finite number.
std::optional<double> LatexParser::_arrayStretch(const Token& open)
{
    // A text of its own, not a literal, so the table's cache can keep it.
    static const QString arraystretch = QString::fromUtf16(u"\\arraystretch");
    const auto* macro = dynamic_cast<const TokenMacro*>(macros[arraystretch].get());
    if (!macro)
        return std::nullopt;
    bool ok = false;
    const double value = support::esTrim(_tokenText(macro->body())).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    // The limit applies to the size, not the sign, so negative factors within it pass through.
    if (value == 0 || std::fabs(value) <= kMaxStretch)
        return value;
    _error(DiagnosticCode::dimensionTooLarge,
           QStringLiteral("\\arraystretch too large (the rows would pass \\maxdimen)"), open.span);
    // The sign survives the cut: 2000 becomes 1365.3333325 and -2000 becomes -1365.3333325, each
    // with the error above.
    return std::copysign(kMaxStretch, value);
}

// Scans ahead over raw tokens to where the current cell ends, then pushes back the content
// followed by the code. The ending token is only peeked at, so it stays in the stream behind them.
// If the input ends first, the tokens go back unchanged and the code is not inserted.
void LatexParser::_insertBeforeCellEnd(const QString& code)
{
    TokenList read;
    int braces = 0;
    int environments = 0;
    Token end;
    for (;;) {
        const Token t = _x->peekRaw();
        if (t.isEof()) {
            _x->pushAll(read);
            return;
        }
        // Taken before the token changes the depth, so a closing brace at depth 0 is seen as the
        // end of the cell and not counted.
        const bool top = braces == 0;
        if (top && t.isCharacter(u"}"))
            break;
        // Separators inside braces or a nested environment belong to that content. In "{x & y} &
        // z" the first & is passed over because braces is 1, and the second ends the cell.
        if (top && environments == 0 &&
            (t.isCharacter(u"&") || (t.isControl() && (t.text == u"\\end"_lit || t.text == u"\\\\"_lit || t.text == u"\\cr"_lit ||
                                                       t.text == u"\\tabularnewline"_lit))))
            break;
        _x->popRaw();
        if (t.isCharacter(u"{"))
            ++braces;
        else if (t.isCharacter(u"}"))
            --braces;
        else if (top && t.isControl() && t.text == u"\\begin"_lit)
            ++environments;
        else if (top && t.isControl() && t.text == u"\\end"_lit)
            --environments;
        read.append(t);
    }
    end = _x->peekRaw();
    // Trailing spaces are dropped so that the code follows the content directly.
    while (!read.isEmpty() && read.last().isSpace())
        read.removeLast();
    // Nothing stands before \end, as after a final row break. Adding code here would give that
    // blank cell content, and _arrayFinalRules would keep it as a row.
    if (read.isEmpty() && end.isControl() && end.text == u"\\end"_lit)
        return;
    TokenList inserted = tokenize(code);
    // The code was not written at this place, so its tokens get an empty span at the cell's end.
    for (Token& t : inserted)
        t = t.withSpan(SourceSpan(end.span.start, end.span.start));
    _x->pushAll(read + inserted);
}

// Collects rules until a token that is not one of its commands, which is left for the cell reader.
// A command with a bad column range is reported and skipped, and reading goes on.
QList<HLine> LatexParser::_hlines()
{
    // At most nine digits are accepted, so the largest value, 999999999, still fits an int.
    static const support::Regex range(QStringLiteral("^([0-9]{1,9})\\s*-\\s*([0-9]{1,9})$"));
    QList<HLine> rules;
    for (;;) {
        _skipSpaces();
        const Token t = _peek();
        if (!t.isControl())
            return rules;
        const QString& n = t.text;
        // A rule holds no node, so it counts against the node budget itself.
        auto add = [&](const HLine& h) {
            NodeBudget::charge(t.span);
            rules.append(h);
        };
        if (n == u"\\hline"_lit || n == u"\\hdashline"_lit) {
            _pop();
            add(rule(n == u"\\hline"_lit ? LineStyle::solid : LineStyle::dashed, 1));
        } else if (n == u"\\toprule"_lit || n == u"\\bottomrule"_lit || n == u"\\midrule"_lit || n == u"\\addlinespace"_lit) {
            _pop();
            // The optional width is read to get it out of the way; its value is not used.
            _rawStringArg(true);
            if (n == u"\\toprule"_lit)
                add(rule(LineStyle::solid, 2, 0, 0.15, n));
            else if (n == u"\\bottomrule"_lit)
                add(rule(LineStyle::solid, 2, 0.15, 0, n));
            else if (n == u"\\midrule"_lit)
                add(rule(LineStyle::solid, 1.25, 0.15, 0.15, n));
            else
                add(rule(LineStyle::solid, 0, 0.25, 0, n));
        } else if (n == u"\\cmidrule"_lit || n == u"\\cline"_lit) {
            _pop();
            const bool mid = n == u"\\cmidrule"_lit;
            if (mid) {
                // The width and the trim in either order: booktabs documents [wd](trim).
                _rawStringArg(true);
                _x->skipRawSpaces();
                if (_x->peekRaw().isCharacter(u"(")) {
                    // Discards the trim up to and including the closing parenthesis, or up to the
                    // end of the input if there is none.
                    for (Token r = _x->popRaw(); !r.isEof() && !r.isCharacter(u")"); r = _x->popRaw()) {
                    }
                }
                _rawStringArg(true);
            }
            const QString text = support::esTrim(_rawStringArg());
            if (_rawTruncated) {
                if (!mid)
                    return rules;
                continue;
            }
            const support::RegexMatch m = range.match(text);
            if (!m.hasMatch()) {
                _error(DiagnosticCode::invalidCline, n + QStringLiteral(" needs a column range like 2-3"), t.span);
                continue;
            }
            // For "2-3" the rule gets firstColumn 2 and lastColumn 3, just as written.
            HLine h = mid ? rule(LineStyle::solid, 0.75, 0.1, 0.1, n) : rule(LineStyle::solid, 1);
            h.firstColumn = int(support::parseInt64(m.captured(1)).value_or(0));
            h.lastColumn = int(support::parseInt64(m.captured(2)).value_or(0));
            add(h);
        } else if (n == u"\\noalign"_lit) {
            _pop();
            // False means that the group was pushed back as \intertext. The reading must stop here
            // so that the row reader meets it; the rules gathered so far stay with that row.
            if (!_noalign(t, rules))
                return rules;
        } else {
            return rules;
        }
    }
}

// Handles a \noalign group in one of two ways: if it holds only rules and vertical space, they are
// appended to rules and the answer is true; otherwise its content is put back as text and the
// answer is false. A truncated group adds nothing and answers true.
bool LatexParser::_noalign(const Token& token, QList<HLine>& rules)
{
    const TokenList group = _rawGroupTokens();
    if (_rawTruncated)
        return true;
    // Gathered apart from rules, so a group that turns out to hold text after a few rules leaves
    // none of them behind.
    QList<HLine> made;
    bool material = true;
    // The index is advanced in the body and by operands, which is why the loop header has no step.
    for (qsizetype i = 0; i < group.size() && material;) {
        const Token& t = group[i++];
        if (t.isSpace())
            continue;
        // The tokens after a command up to the next control sequence.
        auto operands = [&]() {
            // For "\vskip 3pt\hrule" this takes " 3pt" and leaves \hrule for the next turn.
            TokenList out;
            while (i < group.size() && !group[i].isControl())
                out.append(group[i++]);
            return out;
        };
        const QString& n = t.text;
        if (!t.isControl()) {
            material = false;
        } else if (n == u"\\hrule"_lit) {
            // Dimensions written after \hrule are skipped; the rule gets weight 1 whatever they
            // say.
            operands();
            made.append(rule(LineStyle::solid, 1));
        } else if (n == u"\\smallskip"_lit || n == u"\\medskip"_lit || n == u"\\bigskip"_lit) {
            made.append(rule(LineStyle::solid, 0, n == u"\\smallskip"_lit ? 0.3 : n == u"\\medskip"_lit ? 0.6 : 1.2));
        } else if (n == u"\\vskip"_lit || n == u"\\kern"_lit || n == u"\\vspace"_lit) {
            TokenList amount = operands();
            while (!amount.isEmpty() && amount.last().isSpace())
                amount.removeLast();
            while (!amount.isEmpty() && amount.first().isSpace())
                amount.removeFirst();
            // Strips the braces of \vspace{6pt}, so that all three commands hand a bare length to
            // the scanner.
            if (amount.size() >= 2 && amount.first().isCharacter(u"{") && amount.last().isCharacter(u"}"))
                amount = amount.mid(1, amount.size() - 2);
            double above = 0;
            if (!amount.isEmpty()) {
                // Only the width of the glue counts. A point value of 6 gives 0.6, the same as
                // \medskip; a length that cannot be read leaves 0.
                if (const std::optional<TexGlue> glue = _scanLength(token, amount))
                    above = glue->width.pointValue() / 10;
            }
            made.append(rule(LineStyle::solid, 0, above));
        } else {
            material = false;
        }
    }
    if (material) {
        // One charge for each rule kept; rules dropped because the group is text are not charged.
        for (qsizetype i = 0; i < made.size(); ++i)
            NodeBudget::charge(token.span);
        rules += made;
        return true;
    }
    // \noalign{text} is replayed as \intertext{text}. The command keeps the span of \noalign, and
    // the added braces get an empty span just after it.
    const SourceSpan after(token.span.end, token.span.end);
    TokenList text{Token::controlWord(QStringLiteral("\\intertext"), token.span), Token::character(QStringLiteral("{"), after)};
    text += group;
    text.append(Token::character(QStringLiteral("}"), after));
    _x->pushAll(text);
    return false;
}

// What one array's reading knows besides the parser: its call, its columns and where it ends.
struct LatexParser::ArrayRead {
    // The reference members point at objects held by _arrayNode or its caller, so an ArrayRead
    // must not outlive that call.
    const Token& open;
    const QString& name;
    ArrayKind kind;
    const ArrayCall& call;
    const EnvSpec& spec;
    // Starts as the call's or the environment's columns, and may be replaced while the arguments
    // are read.
    ColumnList columns;
    std::optional<QString> position;
    QList<AlignColumn> aligns;
    QList<bool> textColumn;  // per align column: its cells are text
    bool trimText = false;
    bool incomplete = false;
    // Offset where the construct ends in the text; it becomes the end of the node's span.
    int64_t end = 0;
    int64_t lastStop = 0;  // where the last row read ended
};

// Reads the whole construct after its opening token. The loop ends because _arrayRowEnd answers
// true for everything but a row break, the end of the input included.
std::shared_ptr<const ArrayNode> LatexParser::_arrayNode(const Token& open, const QString& name, ArrayKind kind,
                                                         const ArrayCall& call)
{
    // Static because ArrayRead keeps a reference to the spec.
    static const EnvSpec noSpec;
    const EnvSpec& spec = call.spec ? *call.spec : noSpec;
    // Columns given by the call win over those of the environment.
    ArrayRead read{open, name, kind, call, spec, call.columnsGiven ? *call.columnsGiven : spec.columns,
                   call.position};
    read.end = open.span.end;
    _arrayArguments(read);

    // The enclosing formula's numbering waits until the array is read.
    const std::shared_ptr<const TagNode> savedTag = std::exchange(pendingTag, nullptr);
    const std::optional<QString> savedLabel = std::exchange(pendingLabel, std::nullopt);
    const bool savedNoNumber = std::exchange(noNumber, false);

    // Has to follow _arrayArguments, which can replace the columns; aligns and textColumn must
    // describe the final list.
    read.aligns = alignsOf(read.columns);
    for (qsizetype i = 0; i < read.aligns.size(); ++i) {
        const AlignColumn& a = read.aligns[i];
        // A math column is not text even in a text environment. Paragraph columns are text only
        // for ArrayKind::array; other columns need textCells or an entry in textColumns.
        read.textColumn.append(!a.isMathColumn() &&
                               (spec.textCells || (a.isParagraph() && kind == ArrayKind::array) ||
                                spec.textColumns.contains(int(i))));
    }
    read.trimText = spec.textCells || !spec.textColumns.isEmpty();

    QList<ArrayRow> rows;
    for (bool last = false; !last;) {
        ArrayRow row;
        row.linesAbove = _hlines();
        // An intertext line is a row of its own and needs no row break after it. No row end is
        // read, and last is still false, so the loop goes on.
        if (kind == ArrayKind::aligned && _arrayInterText(row)) {
            rows.append(row);
            continue;
        }
        Token stop;
        _arrayCells(read, row, stop);
        last = _arrayRowEnd(read, stop, row);
        rows.append(row);
    }
    const QList<HLine> finalRules = _arrayFinalRules(read, rows);
    _limitSpans(rows, int(std::count_if(read.columns.cbegin(), read.columns.cend(), isAlign)));
    // Put back only after the final rules, so nothing set while reading the rows reaches the
    // enclosing formula.
    pendingTag = savedTag;
    pendingLabel = savedLabel;
    noNumber = savedNoNumber;

    ArrayFields f;
    f.env = spec.envName.value_or(name);
    f.arrayKind = kind;
    f.rows = std::move(rows);
    f.columns = read.columns;
    f.trailingLines = finalRules;
    f.left = spec.left;
    f.right = spec.right;
    f.style = call.style;
    f.stretch = _arrayStretch(open);
    f.incomplete = read.incomplete;
    f.pos = read.position;
    f.colsep = _lengthSet(spec.textCells ? QStringLiteral("\\tabcolsep") : QStringLiteral("\\arraycolsep"));
    f.jot = _lengthSet(QStringLiteral("\\jot"));
    const SourceSpan span(open.span.start, std::max(read.end, open.span.end));
    return makeNode<ArrayNode>(span, std::move(f));
}

// The order of the tests is the order in which the arguments are consumed, so moving one changes
// what the others read.
void LatexParser::_arrayArguments(ArrayRead& read)
{
    const EnvSpec& spec = read.spec;
    const Token& open = read.open;
    bool positionFound = false;
    bool optionalFound = false;
    if (spec.positionOption)
        read.position = _positionOption(positionFound);
    if (spec.optionalArgument) {
        _x->skipRawSpaces();
        // Noted before the read, so that the second chance after the width is used only if no
        // option stood here.
        optionalFound = _x->peekRaw().isCharacter(u"[");
        _rawStringArg(true);
    }
    if (spec.widthOption) {
        const QString width = support::esTrim(_rawStringArg(true));
        // A valid width replaces the columns with a single centred one of that width; a missing or
        // unreadable one leaves them as they were.
        if (const std::optional<Dimension> d = _dimensionOf(width, open))
            read.columns = {AlignColumn{QStringLiteral("c"), d, std::nullopt, std::nullopt}};
    }
    std::optional<Dimension> tableWidth;
    if (spec.widthArgument) {
        const QString text = support::esTrim(_rawStringArg());
        // A truncated argument gets no further error for its width below.
        const bool cut = _rawTruncated;
        tableWidth = _dimensionOf(text, open);
        if (!tableWidth && !cut)
            _error(DiagnosticCode::invalidArgument, QStringLiteral("Invalid table width '") + text + u'\'', open.span);
        // \begin{tabular*}{width}[pos]{cols}: the position and option may follow the width.
        if (spec.positionOption && !positionFound)
            read.position = _positionOption(positionFound);
        if (spec.optionalArgument && !optionalFound)
            _rawStringArg(true);
    }
    if (spec.argument == EnvArgument::columnSpec) {
        read.columns = _resolveFlexibleColumns(_columnSpec(), tableWidth);
    } else if (spec.argument == EnvArgument::count) {
        // The count is only checked to be an integer; its value is not kept and does not limit the
        // rows.
        const QString text = support::esTrim(_rawStringArg());
        if (!support::parseInt64(text) && !_rawTruncated) {
            _error(DiagnosticCode::invalidArgument, QStringLiteral("Expected a column count, got \"") + text + u'"',
                   open.span);
        }
    }
    if (spec.alignOption) {
        const QString align = support::esTrim(_rawStringArg(true));
        // One letter replaces the whole column list. An empty option keeps the columns silently, a
        // wrong one keeps them with an error.
        if (const std::optional<AlignColumn> letter = _columnLetter(align))
            read.columns = {*letter};
        else if (!align.isEmpty())
            _error(DiagnosticCode::invalidAlign, QStringLiteral("Matrix alignment must be l, c or r"), open.span);
    }
}

// Takes \intertext or \shortintertext as a row with one cell. Otherwise only spaces are consumed
// and the row is left as it was.
bool LatexParser::_arrayInterText(ArrayRow& row)
{
    _skipSpaces();
    const Token t = _peek();
    if (t.kind != TokenKind::controlWord || (t.text != u"\\intertext"_lit && t.text != u"\\shortintertext"_lit))
        return false;
    _pop();
    const NodePtr text = _textBody(t, t.text);
    row.cells = {makeNode<RowNode>(text->span(), NodeList{text})};
    return true;
}

// Reads at least one cell, so a blank row still has one empty cell, which _arrayFinalRules relies
// on. The token that ended the row is handed back in stop, still unread.
void LatexParser::_arrayCells(const ArrayRead& read, ArrayRow& row, Token& stop)
{
    for (;;) {
        const int index = int(row.cells.size());
        // Without declared columns the environment decides; with them, the column does, and a cell
        // past the last column is read as math.
        const bool text = (read.spec.textCells && read.aligns.isEmpty()) ||
                          (index < read.aligns.size() && read.textColumn[index]);
        RowPtr cell = _arrayCell(read, index, text, stop);
        if (text)
            cell = _arrayTextCell(read, cell);
        row.cells.append(cell);
        // An & marked \noexpand does not separate cells.
        if (stop.isCharacter(u"&") && !stop.noexpand) {
            _pop();
            continue;
        }
        // The arrow becomes a cell of its own: "A @>>> B" gives three cells, A, the arrow and B.
        if (read.kind == ArrayKind::cd && stop.isCharacter(u"@") && !stop.noexpand) {
            row.cells.append(_cdArrow(_pop()));
            continue;
        }
        return;
    }
}

// Parses one cell with the column's own code around it. With \bfseries before and ! after, the
// cell "x" is read as "\bfseries x!".
RowPtr LatexParser::_arrayCell(const ArrayRead& read, int index, bool text, Token& stop)
{
    // Closes the macro group and restores the mode on each way out, so definitions and mode
    // changes do not leak into the next cell.
    struct Restore {
        LatexParser& parser;
        Mode mode;
        ~Restore()
        {
            parser.macros.endGroup();
            parser._setMode(mode);
        }
    } restore{*this, mode};
    macros.beginGroup();
    _setMode(text ? Mode::text : Mode::math);
    if (index < read.aligns.size() && !read.aligns[index].isMathColumn()) {
        const AlignColumn& a = read.aligns[index];
        if (a.before && !_aborted) {
            const int64_t at = _x->peekRaw().span.start;
            TokenList code = tokenize(*a.before);
            for (Token& c : code)
                c = c.withSpan(SourceSpan(at, at));
            _x->pushAll(code);
        }
        // Must come after the push above: the scan then starts with the column's leading code and
        // puts it back in front of the content.
        if (a.after && !support::esTrim(*a.after).isEmpty() && !_aborted)
            _insertBeforeCellEnd(*a.after);
    }
    Stops stops;
    stops.cell = true;
    stops.brace = read.call.untilBrace;
    // Only in a CD does @ end a cell; elsewhere it is ordinary content.
    if (read.kind == ArrayKind::cd)
        stops.until = QStringLiteral("@");
    auto [parsed, stopToken] = _parseRow(stops);
    stop = stopToken;
    return parsed;
}

// A text cell's content as one text group; a lone \multirow stays as it is and a lone
// \multicolumn gets its body as the group.
RowPtr LatexParser::_arrayTextCell(const ArrayRead& read, const RowPtr& cell)
{
    // Spaces around the content are trimmed only where the environment asks for it; a \multicolumn
    // body below is trimmed in either case.
    const RowPtr content = read.trimText ? _trimText(cell) : cell;
    const NodePtr only = content->nodes().size() == 1 ? content->nodes().first() : nullptr;
    if (only && only->as<MultiRowNode>())
        return makeNode<RowNode>(cell->span(), NodeList{only});
    if (const MultiColumnNode* multi = only ? only->as<MultiColumnNode>() : nullptr) {
        const NodePtr body = multi->body();
        const NodePtr group = makeNode<TextGroupNode>(body->span(), _trimText(asRow(body)));
        // The node is rebuilt with the same count and columns, and only its body is changed.
        return makeNode<RowNode>(
            cell->span(), NodeList{makeNode<MultiColumnNode>(multi->span(), multi->count(), multi->columns(),
                                                             makeNode<RowNode>(body->span(), NodeList{group}))});
    }
    return makeNode<RowNode>(cell->span(), NodeList{makeNode<TextGroupNode>(cell->span(), content)});
}

// The row's tag and label, then what ends it: \end, the closing brace, a row break (with its
// gap) or the end of the input; answers whether it was the last row.
bool LatexParser::_arrayRowEnd(ArrayRead& read, const Token& stop, ArrayRow& row)
{
    // Taking the values also clears them, so the next row starts without a tag, label or \notag.
    row.tag = std::exchange(pendingTag, nullptr);
    row.label = std::exchange(pendingLabel, std::nullopt);
    const bool notag = std::exchange(noNumber, false);
    read.lastStop = stop.span.start;
    bool last = true;
    if (stop.isControl() && stop.text == u"\\end"_lit) {
        const Token endToken = _pop();
        const QString endName = support::esTrim(_rawStringArg());
        if (_rawTruncated) {
            read.incomplete = true;
        } else if (endName != read.name) {
            _error(DiagnosticCode::mismatchedEnvironment,
                   QStringLiteral("\\begin{") + read.name + QStringLiteral("} ended by \\end{") + endName + u'}',
                   endToken.span);
        }
        read.end = _aborted ? textLength() : _x->peekRaw().span.start;
    } else if (stop.isCharacter(u"}") && read.call.untilBrace) {
        read.end = _pop().span.end;
    } else if (stop.isControl() && (stop.text == u"\\\\"_lit || stop.text == u"\\cr"_lit || stop.text == u"\\tabularnewline"_lit)) {
        read.end = _pop().span.end;
        if (stop.text == u"\\\\"_lit)
            row.gap = _optionalGap();
        last = false;
    } else if (read.call.untilEnd) {
        read.end = textLength();
    } else {
        // Any other stop means the closing token never came: the array is marked incomplete and
        // reaches to the end of the text.
        _incomplete(read.call.untilBrace ? QStringLiteral("}") : QStringLiteral("\\end{") + read.name + u'}',
                    stop.span);
        read.incomplete = true;
        read.end = textLength();
    }
    // \notag or a tag of its own keeps a row from being numbered.
    row.numbered = read.spec.numbered && !notag && !row.tag;
    // When equations are counted here the number becomes a tag at once and the flag is cleared, so
    // numbered stays true only for rows without an assigned number.
    if (row.numbered && _countsEquations()) {
        row.tag = _nextEquationTag(stop.span.start);
        row.numbered = false;
    }
    return last;
}

QList<HLine> LatexParser::_arrayFinalRules(const ArrayRead& read, QList<ArrayRow>& rows)
{
    QList<HLine> finalRules;
    if (rows.size() >= 2 && rows.last().cells.size() == 1 && _isEmptyCell(rows.last().cells.first()) &&
        !rows.last().tag) {
        finalRules = rows.takeLast().linesAbove;
    }
    if (read.spec.dropBlankRows) {
        // A row goes only if its cells hold nothing but spaces and empty rows; a tag or a rule
        // above it keeps it.
        rows.removeIf([](const ArrayRow& r) {
            if (r.tag || !r.linesAbove.isEmpty())
                return false;
            return std::all_of(r.cells.cbegin(), r.cells.cend(), [](const NodePtr& c) {
                const RowNode* row = c->as<RowNode>();
                return row && std::all_of(row->nodes().cbegin(), row->nodes().cend(), [](const NodePtr& n) {
                           const RowNode* inner = n->as<RowNode>();
                           return n->as<SpaceNode>() || (inner && inner->nodes().isEmpty());
                       });
            });
        });
    }
    // Runs after the blank rows are gone, so that the number lands on the last row that remains.
    if (read.spec.numberLast && !rows.isEmpty()) {
        ArrayRow& last = rows.last();
        last.numbered = !last.tag;
        if (last.numbered && _countsEquations()) {
            last.tag = _nextEquationTag(read.lastStop);
            last.numbered = false;
        }
    }
    return finalRules;
}

// Reads the arrow after an @ that the caller has already taken. Bad or missing input still gives a
// node, of kind "none", so the row keeps its cell.
NodePtr LatexParser::_cdArrow(const Token& at)
{
    static const QHash<QString, QString> labelled = {
        {QStringLiteral(">"), QStringLiteral("right")},
        {QStringLiteral("<"), QStringLiteral("left")},
        {QStringLiteral("A"), QStringLiteral("up")},
        {QStringLiteral("V"), QStringLiteral("down")},
    };
    static const QHash<QString, QString> plain = {
        {QStringLiteral("="), QStringLiteral("equals")},
        {QStringLiteral("|"), QStringLiteral("vequals")},
        {QStringLiteral("."), QStringLiteral("none")},
    };
    const Token t = _aborted ? eofToken() : _x->popRaw();
    if (t.isEof()) {
        _incomplete(QStringLiteral("a CD arrow"), t.span);
        return makeNode<CdArrowNode>(at.span, QStringLiteral("none"));
    }
    const SourceSpan cover = at.span.cover(t.span);
    if (t.kind == TokenKind::character) {
        if (const auto it = plain.constFind(t.text); it != plain.constEnd())
            return makeNode<CdArrowNode>(cover, *it);
        if (const auto it = labelled.constFind(t.text); it != labelled.constEnd()) {
            // Each label runs to the next copy of the arrow's own character: in "@>f>g>" they are
            // f and g, in "@>>>" both are empty.
            auto label = [&]() -> RowPtr {
                Stops stops;
                stops.until = t.text;
                auto [row, stop] = _parseRow(stops);
                if (stop.isEof())
                    _incomplete(u'\'' + t.text + u'\'', stop.span);
                else
                    _pop();
                return row;
            };
            // Two separate statements fix the reading order, which C++ would leave open between
            // arguments of one call.
            const RowPtr a = label();
            const RowPtr b = label();
            return makeNode<CdArrowNode>(at.span.cover(b->span()), *it, a, b);
        }
    }
    _error(DiagnosticCode::invalidCdArrow, QStringLiteral("Invalid CD arrow '@") + t.text + u'\'', cover);
    return makeNode<CdArrowNode>(cover, QStringLiteral("none"));
}

}  // namespace orin
