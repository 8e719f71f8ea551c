// LatexParser: tikz-cd diagrams. The body is read as a grid of cells while the arrow
// commands (\arrow, \ar and the short forms \rar ... \dlar), function macros of the
// diagram's group, record pending arrows; after the body each arrow is resolved from its
// options (target, tips, line, bend, shift, colour) and its labels are parsed as math.
#include "orin_latex/src/ast/parse_dimension.h"
#include "orin_latex/src/macros/extensions/extensions.h"
#include "orin_latex/src/parser/latex_parser.h"

#include "support/es_text.h"
#include "support/number_text.h"
#include "support/regex.h"

#include <cmath>

namespace orin {
namespace {

using detail::PendingArrow;

// The arrow commands the diagram defines and their fixed direction letters.
constexpr std::pair<const char16_t*, const char16_t*> kArrowCommands[] = {
    {u"\\arrow", nullptr}, {u"\\ar", nullptr},    {u"\\rar", u"r"},   {u"\\lar", u"l"},   {u"\\dar", u"d"},
    {u"\\uar", u"u"},      {u"\\urar", u"ur"},    {u"\\ular", u"ul"}, {u"\\drar", u"dr"}, {u"\\dlar", u"dl"},
};

// Both sizes are in em, and each column value is four thirds of its row value, so separation()
// must be told the axis before it can choose one.
struct NamedSeparation {
    const char16_t* name;
    double row;
    double column;
};

constexpr NamedSeparation kSeparations[] = {
    {u"tiny", 0.45, 0.6}, {u"small", 0.9, 1.2}, {u"scriptsize", 1.35, 1.8},
    {u"normal", 1.8, 2.4}, {u"large", 2.7, 3.6}, {u"huge", 3.6, 4.8},
};

enum class SeparationAxis { row, column };

// What the arrow commands of one diagram share. `open` is cleared when the diagram ends,
// so a command kept past it (\let) records nothing.
struct DiagramState {
    bool open = true;
    // Zero-based cell being read. _tikzcdNode moves it between cells and rows, and recordArrow
    // copies it, so it must already be right when a command in the cell expands.
    int row = 0;
    int column = 0;
    // Kept in the order the commands expand, which is also the order in which the arrows are
    // resolved once the grid has ended.
    QList<PendingArrow> arrows;
};

// An absent value is not the same as an empty one: "red" has none, while "draw=" has an empty one.
// The option readers treat a key with no value as a bare word, which may be a colour.
struct KeyValue {
    QString key;
    std::optional<QString> value;
};

// Splits at the first "=" only and takes one pair of enclosing braces off the value, so "row  sep
// = {1em}" gives "row sep" and "1em". Losing the braces also brings inner commas to the top level,
// which is how arrows={red, dashed} later yields two keys from splitKeys.
KeyValue keyValue(const QString& text)
{
    const qsizetype eq = text.indexOf(u'=');
    if (eq < 0)
        return {support::esCollapseSpaces(text), std::nullopt};
    QString value = support::esTrim(QStringView(text).mid(eq + 1));
    if (value.startsWith(u'{') && value.endsWith(u'}') && value.size() >= 2)
        value = support::esTrim(QStringView(value).mid(1, value.size() - 2));
    return {support::esCollapseSpaces(QStringView(text).left(eq)), value};
}

// Cuts at commas outside braces and double quotes, trims the pieces and drops the empty ones:
// "a,,{b,c}" gives "a" and "{b,c}". A quote counts only outside braces, and the braces and quotes
// themselves stay in the pieces.
QStringList splitKeys(const QString& text)
{
    QStringList pieces;
    int depth = 0;
    bool quoted = false;
    QString piece;
    auto finish = [&]() {
        const QString trimmed = support::esTrim(piece);
        if (!trimmed.isEmpty())
            pieces.append(trimmed);
        piece.clear();
    };
    for (const QChar c : text) {
        if (c == u'{')
            ++depth;
        else if (c == u'}')
            --depth;
        else if (c == u'"' && depth == 0)
            quoted = !quoted;
        else if (c == u',' && depth <= 0 && !quoted) {
            finish();
            continue;
        }
        piece += c;
    }
    // No comma follows the last piece, so it has to be added here.
    finish();
    return pieces;
}

// A separation value: a named size in em or a dimension, and the "between origins" flag.
std::pair<std::optional<Dimension>, bool> separation(const QString& text, SeparationAxis axis)
{
    const QStringList pieces = splitKeys(text);
    const bool origins = pieces.contains(QStringLiteral("between origins"));
    // value(0) gives an empty string for an empty list instead of indexing past its end. The size
    // must come first: "large, between origins" gives 2.7em for rows or 3.6em for columns, with
    // the flag set.
    const QString first = pieces.value(0);
    for (const NamedSeparation& s : kSeparations) {
        if (first == s.name)
            return {Dimension(axis == SeparationAxis::row ? s.row : s.column, LengthUnit::em), origins};
    }
    return {parseDimension(first), origins};
}

// Empty text passes as well, so a caller that needs a real direction has to test for emptiness
// itself, as cellValue does.
bool onlyDirectionLetters(QStringView text)
{
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c == u'r' || c == u'l' || c == u'u' || c == u'd'; });
}

// Clamps instead of narrowing, because cell numbers come from the text and can be larger than an
// int.
int saturated(int64_t n) { return int(std::clamp<int64_t>(n, INT_MIN, INT_MAX)); }

// The cell reached from (row, column) by the direction letters.
std::pair<int, int> stepped(int row, int column, QStringView direction)
{
    // Counting in 64 bits keeps a step from overflowing at the limits of int: a row already at
    // INT_MAX is still INT_MAX after "d".
    int64_t r = row, c = column;
    for (const QChar letter : direction) {
        if (letter == u'd') ++r;
        else if (letter == u'u') --r;
        else if (letter == u'r') ++c;
        else if (letter == u'l') --c;
    }
    return {saturated(r), saturated(c)};
}

// "row-column" (1-based) or direction letters from the command's own cell; absent otherwise.
std::optional<std::pair<int, int>> cellValue(const QString& value, const PendingArrow& pending)
{
    static const support::Regex pattern(QStringLiteral("^(\\d+)-(\\d+)$"));
    const support::RegexMatch m = pattern.match(value);
    // Turns the written numbers into zero-based ones, so "2-3" gives row 1 and column 2.
    if (m.hasMatch()) {
        auto number = [](const QString& digits) {
            // Digits that do not fit in 64 bits count as INT64_MAX, which the clamp then turns
            // into INT_MAX.
            return saturated(support::parseInt64(digits).value_or(INT64_MAX) - 1);
        };
        return std::pair{number(m.captured(1)), number(m.captured(2))};
    }
    // Steps from the command's own cell even when a "from" option is present, so the result does
    // not depend on which of "to" and "from" comes first.
    if (!value.isEmpty() && onlyDirectionLetters(value))
        return stepped(pending.row, pending.column, value);
    return std::nullopt;
}

// A number as the options write it; NaN for the text "NaN".
std::optional<double> optionNumber(const QString& text)
{
    // The special words come back as doubles that are not finite, so callers must deal with them:
    // bend and shift refuse them, and a label position is forced into its range.
    const QString t = support::esTrim(text);
    if (t == u"NaN"_lit)
        return std::nan("");
    if (t == u"Infinity"_lit || t == u"+Infinity"_lit)
        return INFINITY;
    if (t == u"-Infinity"_lit)
        return -INFINITY;
    return support::parseFloat(t);
}

// Lower-casing lets "Red" and "red" find the same colour. An absent result means the word is no
// colour, and callers then change nothing.
std::optional<LatexColor> optionColor(const QString& name) { return cssColor(name.toLower()); }

// Working state while the options of one arrow are applied; the fields beside the arrow hold what
// the later steps of _diagramArrow depend on.
struct ArrowStyle {
    DiagramArrow arrow;
    bool phantom = false;
    // Set once a "to" option could be read; the direction letters then no longer decide the
    // target.
    bool targetSet = false;
    // Whole pieces, values included, because applyLabelOption splits them again for each label.
    QStringList labelOptions;
};

// Replaces both ends, whatever earlier options chose, but only ever turns the double line on, so
// "double line" followed by "->" stays doubled.
void tips(DiagramArrow& a, DiagramTip tail, DiagramTip head, bool doubled = false)
{
    a.tail = tail;
    a.head = head;
    if (doubled)
        a.doubleLine = true;
}

// Tip-only keys: tail, head and whether the line is doubled.
bool tipKey(const QString& key, DiagramArrow& a)
{
    using T = DiagramTip;
    struct Row {
        const char16_t* key;
        T tail, head;
        bool doubled;
    };
    // Keys are compared whole and with their case: "rightarrow" is a single line, "Rightarrow" a
    // doubled one.
    static const Row rows[] = {
        {u"rightarrow", T::none, T::arrow, false},       {u"->", T::none, T::arrow, false},
        {u"rightsquigarrow", T::none, T::arrow, false},  {u"leftarrow", T::arrow, T::none, false},
        {u"<-", T::arrow, T::none, false},               {u"leftsquigarrow", T::arrow, T::none, false},
        {u"leftrightarrow", T::arrow, T::arrow, false},  {u"<->", T::arrow, T::arrow, false},
        {u"leftrightsquigarrow", T::arrow, T::arrow, false}, {u"dash", T::none, T::none, false},
        {u"-", T::none, T::none, false},                 {u"Rightarrow", T::none, T::arrow, true},
        {u"=>", T::none, T::arrow, true},                {u"Leftarrow", T::arrow, T::none, true},
        {u"<=", T::arrow, T::none, true},                {u"Leftrightarrow", T::arrow, T::arrow, true},
        {u"<=>", T::arrow, T::arrow, true},              {u"equal", T::none, T::none, true},
        {u"equals", T::none, T::none, true},             {u"mapsto", T::bar, T::arrow, false},
        {u"|->", T::bar, T::arrow, false},               {u"mapsfrom", T::arrow, T::bar, false},
        {u"<-|", T::arrow, T::bar, false},               {u"Mapsto", T::bar, T::arrow, true},
        {u"Mapsfrom", T::arrow, T::bar, true},           {u"hookrightarrow", T::hook, T::arrow, false},
        {u"hookleftarrow", T::arrow, T::hook, false},    {u"twoheadrightarrow", T::none, T::twoHeads, false},
        {u"->>", T::none, T::twoHeads, false},           {u"twoheadleftarrow", T::twoHeads, T::none, false},
        {u"<<-", T::twoHeads, T::none, false},           {u"rightarrowtail", T::tail, T::arrow, false},
        {u">->", T::tail, T::arrow, false},              {u"leftarrowtail", T::arrow, T::tail, false},
        {u"<-<", T::arrow, T::tail, false},              {u"rightharpoonup", T::none, T::harpoon, false},
        {u"rightharpoondown", T::none, T::harpoonOpposite, false},
        {u"leftharpoonup", T::harpoon, T::none, false},  {u"leftharpoondown", T::harpoonOpposite, T::none, false},
    };
    for (const Row& r : rows) {
        if (key == r.key) {
            tips(a, r.tail, r.head, r.doubled);
            return true;
        }
    }
    // These two stand outside the table because they also set the line style, which a Row cannot
    // hold.
    if (key == u"dashrightarrow"_lit || key == u"dashleftarrow"_lit) {
        const bool right = key == u"dashrightarrow"_lit;
        tips(a, right ? T::none : T::arrow, right ? T::arrow : T::none);
        a.line = DiagramLine::dashed;
        return true;
    }
    return false;
}

// One end only, line styles and the double line.
bool singleEndKey(const QString& key, DiagramArrow& a)
{
    using T = DiagramTip;
    // Each key changes one field and leaves the others, so keys add up in the order given: "tail"
    // then "two heads" shapes both ends, while a "->" after them resets both. The value of "dash
    // pattern" is not read.
    if (key == u"to head"_lit) a.head = T::arrow;
    else if (key == u"no head"_lit) a.head = T::none;
    else if (key == u"no tail"_lit) a.tail = T::none;
    else if (key == u"maps to"_lit) a.tail = T::bar;
    else if (key == u"double line"_lit) a.doubleLine = true;
    else if (key == u"hook"_lit) a.tail = T::hook;
    else if (key == u"hook'"_lit) a.tail = T::hookOpposite;
    else if (key == u"two heads"_lit) a.head = T::twoHeads;
    else if (key == u"tail"_lit) a.tail = T::tail;
    else if (key == u"harpoon"_lit) a.head = T::harpoon;
    else if (key == u"harpoon'"_lit) a.head = T::harpoonOpposite;
    else if (key == u"dashed"_lit || key == u"densely dashed"_lit || key == u"loosely dashed"_lit || key == u"dash pattern"_lit)
        a.line = DiagramLine::dashed;
    else if (key == u"dotted"_lit || key == u"densely dotted"_lit || key == u"loosely dotted"_lit) a.line = DiagramLine::dotted;
    else if (key == u"solid"_lit) a.line = DiagramLine::solid;
    else return false;
    return true;
}

// Keys that belong to the labels although they are written among the arrow's options;
// applyArrowOption hands them on instead of applying them.
bool isLabelPlacementKey(const QString& key)
{
    static const QStringList keys = {"'", "swap", "near start", "near end", "very near start", "very near end",
                                     "at start", "at end", "midway", "pos"};
    return keys.contains(key);
}

// Applies one option; a later piece overwrites an earlier one that sets the same field. The order
// of the branches matters: tipKey and singleEndKey already change the arrow when they match, hence
// their empty body, and "draw=none" must be caught before "draw" is read as a colour. A word that
// matches nothing has no effect.
void applyArrowOption(const QString& piece, ArrowStyle& s, const PendingArrow& pending)
{
    DiagramArrow& a = s.arrow;
    // keyValue would cut these at their "=", turning "<=>" into "<" and ">", so they are kept
    // whole for tipKey.
    const bool whole = piece == u"=>"_lit || piece == u"<="_lit || piece == u"<=>"_lit;
    const KeyValue kv = whole ? KeyValue{piece, std::nullopt} : keyValue(piece);
    const QString& key = kv.key;
    if ((key == u"to"_lit || key == u"from"_lit) && kv.value) {
        // A target that cannot be read leaves targetSet false, and the direction letters still
        // decide.
        if (const auto cell = cellValue(*kv.value, pending)) {
            if (key == u"to"_lit) {
                std::tie(a.toRow, a.toColumn) = *cell;
                s.targetSet = true;
            } else {
                std::tie(a.fromRow, a.fromColumn) = *cell;
            }
        }
    } else if (tipKey(key, a) || singleEndKey(key, a)) {
    } else if (key == u"bend left"_lit || key == u"bend right"_lit) {
        // NaN and Infinity read as numbers but are none: they leave the bend and the shift as they were.
        const std::optional<double> degrees = kv.value ? optionNumber(*kv.value) : std::optional<double>(30);
        // A bare key means 30 degrees. Right is stored as the negative of left, so "bend right"
        // gives -30 and "bend right=-20" gives 20.
        if (degrees && std::isfinite(*degrees))
            a.bend = key == u"bend right"_lit ? -*degrees : *degrees;
    } else if (key == u"shift left"_lit || key == u"shift right"_lit) {
        const QString value = kv.value.value_or(QStringLiteral("1"));
        std::optional<Dimension> shift;
        // A plain number counts in steps of 0.56ex, so "shift left=2" gives 1.12ex and a bare
        // "shift right" gives -0.56ex. Other text is read as a dimension.
        if (const std::optional<double> n = optionNumber(value); n && std::isfinite(*n))
            shift = Dimension(*n * 0.56, LengthUnit::ex);
        else
            shift = parseDimension(value);
        if (shift && std::isfinite(shift->value)) {
            if (key == u"shift right"_lit)
                shift->value = -shift->value;
            a.shift = shift;
        }
    } else if (key == u"phantom"_lit) {
        // Only the line goes away: the labels of a phantom arrow are still parsed, and start out
        // centred.
        a.draw = false;
        s.phantom = true;
    } else if (key == u"draw"_lit && kv.value == u"none"_lit) {
        a.draw = false;
    } else if (key == u"crossing over"_lit) {
        a.crossingOver = true;
    } else if (isLabelPlacementKey(key)) {
        s.labelOptions.append(piece);
    } else if (((key == u"color"_lit || key == u"draw"_lit) && kv.value) || !kv.value) {
        // A colour name as the value of "color" or "draw" or as a key of its own.
        if (const auto color = optionColor(kv.value.value_or(key)))
            a.color = color;
    }
}

// Called with the shared keys first and the label's own keys after them, so the label's own
// position, placement or colour wins.
void applyLabelOption(const QString& piece, DiagramLabel& label)
{
    const KeyValue kv = keyValue(piece);
    const QString& key = kv.key;
    static const std::pair<const char16_t*, double> positions[] = {
        {u"near start", 0.25}, {u"near end", 0.75}, {u"very near start", 0.125}, {u"very near end", 0.875},
        {u"at start", 0},      {u"at end", 1},      {u"midway", 0.5},
    };
    for (const auto& [name, position] : positions) {
        if (key == name) {
            label.position = position;
            return;
        }
    }
    if (key == u"'"_lit || key == u"swap"_lit) {
        // This is a toggle, so a "swap" shared by the whole diagram and a "'" on one label cancel
        // out.
        label.swap = !label.swap;
    } else if (key == u"description"_lit) {
        label.placement = DiagramLabelPlacement::description;
    } else if (key == u"marking"_lit) {
        label.placement = DiagramLabelPlacement::center;
    } else if (key == u"above"_lit || key == u"below"_lit || key == u"left"_lit || key == u"right"_lit) {
        // The result is dereferenced without a test, so parseDiagramLabelPlacement has to know all
        // four words.
        label.placement = *parseDiagramLabelPlacement(key);
    } else if (key == u"pos"_lit && kv.value) {
        // Positions run from 0 at the start to 1 at the end: 1.4 becomes 1 and -2 becomes 0. NaN
        // needs its own case because its comparisons are false and the clamp could not bound it.
        if (const std::optional<double> n = optionNumber(*kv.value))
            label.position = std::isnan(*n) ? 1 : std::clamp(*n, 0.0, 1.0);
    } else if (key == u"color"_lit || !kv.value) {
        // A colour name as the value of "color" or as a key of its own; no match changes nothing.
        if (const auto color = optionColor(kv.value.value_or(key)))
            label.color = color;
    }
}

// The option tokens split at top-level commas outside double quotes.
QList<TokenList> optionItems(const TokenList& tokens)
{
    // One empty item from the start means last() always exists. Empty items are kept here, and
    // _diagramArrow skips them.
    QList<TokenList> items(1);
    int depth = 0;
    bool quoted = false;
    for (const Token& t : tokens) {
        if (t.isCharacter(u"{"))
            ++depth;
        else if (t.isCharacter(u"}"))
            --depth;
        else if (t.isCharacter(u"\"") && depth == 0)
            quoted = !quoted;
        else if (t.isCharacter(u",") && depth == 0 && !quoted) {
            // The separating comma is dropped, while one inside quotes stays with its label:
            // ["f,g", red] gives two items.
            items.append(TokenList());
            continue;
        }
        items.last().append(t);
    }
    return items;
}

// Common form of labels written in quotes and labels written in braces, so that _diagramArrow can
// treat both alike.
struct LabelSource {
    TokenList tokens;
    QStringList options;
    // Positions for the pair of braces that _labelMath puts around the tokens.
    SourceSpan open, close;
};

// A quoted label item: its tokens and the options written after the closing quote.
LabelSource quotedLabel(const TokenList& item)
{
    LabelSource label;
    // The caller has already seen the opening quote as the first token, so the item cannot be
    // empty.
    label.open = item.first().span;
    qsizetype close = -1;
    int depth = 0;
    // Starts after the opening quote. A quote inside braces is part of the label and does not
    // close it.
    for (qsizetype i = 1; i < item.size() && close < 0; ++i) {
        const Token& t = item[i];
        if (t.isCharacter(u"{"))
            ++depth;
        else if (t.isCharacter(u"}"))
            --depth;
        else if (t.isCharacter(u"\"") && depth == 0)
            close = i;
    }
    // Without a closing quote everything after the opening one is the label and there are no
    // options; an item of one lone quote gives an empty label.
    if (close < 0) {
        label.tokens = item.mid(1);
        label.close = item.last().span;
        return label;
    }
    label.tokens = item.mid(1, close - 1);
    label.close = item[close].span;
    QString rest = LatexParser::_optionText(item.mid(close + 1));
    // The mark is cut off by itself because no comma has to follow it: "f"'{near end, red} gives
    // the three options ', near end and red.
    if (rest.startsWith(u'\'')) {
        label.options.append(QStringLiteral("'"));
        rest = support::esTrim(QStringView(rest).mid(1));
    }
    if (rest.startsWith(u'{') && rest.endsWith(u'}') && rest.size() >= 2)
        rest = rest.mid(1, rest.size() - 2);
    label.options += splitKeys(rest);
    return label;
}

// Reads the arguments of one arrow command and records it.
void recordArrow(MacroExpander& x, const Token& call, const QString& letters, DiagramState& state)
{
    PendingArrow pending;
    pending.call = call;
    pending.row = state.row;
    pending.column = state.column;
    // Moves forward with each argument read, so that the span of the arrow covers them all.
    pending.end = call.span.end;
    if (const std::optional<MacroArgument> options = x.readOptionalArgument()) {
        pending.options = options->tokens;
        pending.end = options->end;
    }
    // Only \arrow and \ar come without fixed letters. If no brace follows, the direction stays
    // absent and the label loop below is skipped; the letters may still be found among the
    // options.
    if (letters.isEmpty()) {
        x.skipRawSpaces();
        if (x.peekRaw().isCharacter(u"{")) {
            const MacroArgument direction = x.readArgument();
            pending.direction = direction.tokens;
            pending.end = direction.end;
        }
    } else {
        TokenList direction;
        // Fixed letters become tokens so that _diagramArrow reads them like a written direction.
        // They have no place of their own in the text and carry the span of the command.
        for (const QChar letter : letters)
            direction.append(Token::character(QString(letter), call.span));
        pending.direction = direction;
    }
    // The loop never changes this condition; it ends at the breaks, when no brace follows or a
    // label is cut short. After \rar, {f}[swap]{g} is read as two labels, the second with an
    // option.
    while (pending.direction) {
        x.skipRawSpaces();
        TokenList labelOptions;
        if (x.peekRaw().isCharacter(u"[")) {
            const std::optional<MacroArgument> options = x.readOptionalArgument();
            if (options) {
                labelOptions = options->tokens;
                pending.end = options->end;
            }
            x.skipRawSpaces();
        }
        if (!x.peekRaw().isCharacter(u"{"))
            break;
        const MacroArgument label = x.readArgument();
        pending.labels.append({labelOptions, label.tokens});
        NodeBudget::spend(label.brace.value_or(call.span));
        pending.end = label.end;
        if (label.incomplete)
            break;
    }
    state.arrows.append(pending);
    NodeBudget::spend(call.span);
}

}  // namespace

// Options are compared as exact text, so runs of spaces must be collapsed for "bend   left" to
// match its key.
QString LatexParser::_optionText(const TokenList& tokens) { return support::esCollapseSpaces(_tokenText(tokens)); }

NodePtr LatexParser::_labelMath(const TokenList& tokens, SourceSpan openSpan, SourceSpan closeSpan)
{
    // The tokens go back to the input between two added braces, so that _mathArgument reads just
    // these as one group.
    const Token open = Token::character(QStringLiteral("{"), openSpan);
    TokenList pushed{open};
    pushed += tokens;
    pushed.append(Token::character(QStringLiteral("}"), closeSpan));
    // The label is read again, so its tokens count as produced: a label holding a diagram
    // would otherwise be copied once more at every level.
    try {
        _x->chargeTokens(pushed.size(), open);
    } catch (const LimitExceeded& limit) {
        // The charge comes before the push, so a refused label leaves nothing of itself in the
        // input.
        _abort(limit);
        return makeNode<ErrorNode>(limit.span, limit.code, QString());
    }
    _x->pushAll(pushed);
    const NodePtr node = _mathArgument(open);
    // The braces were added above and are not part of the label, so the row is rebuilt with the
    // same span, nodes and incomplete state but not as a braced one.
    if (const RowNode* row = node->as<RowNode>(); row && row->braced())
        return makeNode<RowNode>(row->span(), row->nodes(), false, row->incomplete());
    return node;
}

// Works in a fixed order. The recorded tokens are sorted into direction, labels and keys; the keys
// are applied, those of the whole diagram first so that the arrow's own win; only then are the
// target and the labels worked out, because both depend on the keys.
DiagramArrow LatexParser::_diagramArrow(const detail::PendingArrow& pending, const QStringList& arrowOptions,
                                        const QStringList& labelOptions)
{
    ArrowStyle s;
    DiagramArrow& a = s.arrow;
    a.fromRow = pending.row;
    a.fromColumn = pending.column;
    s.labelOptions = labelOptions;

    QString direction;
    QList<LabelSource> labels;
    for (const TokenList& raw : optionItems(pending.options)) {
        const TokenList item = trimmed(raw);
        if (item.isEmpty())
            continue;
        // Quoted items are picked out before anything is turned into text, since a label must stay
        // as tokens to be parsed as math.
        if (item.first().isCharacter(u"\"")) {
            // A label is a record of the budget, as one in braces is.
            if (_budgetEnds(item.first()))
                break;
            NodeBudget::charge(item.first().span);
            labels.append(quotedLabel(item));
            continue;
        }
        const QString text = _optionText(item);
        // The first item made only of r, l, u and d is the direction: [dr, red] gives the
        // direction "dr" and the option "red". Further items of that kind are kept as options.
        if (direction.isEmpty() && !text.isEmpty() && onlyDirectionLetters(text))
            direction = text;
        else
            a.options.append(text);
    }
    // A direction in braces or fixed by the command replaces one found in the options, unless it
    // is empty. Text with other characters counts as one more option.
    if (pending.direction) {
        const QString text = _optionText(*pending.direction);
        if (onlyDirectionLetters(text)) {
            if (!text.isEmpty())
                direction = text;
        } else {
            a.options.append(text);
        }
    }
    for (const auto& [options, tokens] : pending.labels) {
        LabelSource label;
        label.tokens = tokens;
        label.options = splitKeys(_optionText(options));
        // An empty label has no token to take a position from, so the span of the command is used.
        label.open = tokens.isEmpty() ? pending.call.span : tokens.first().span;
        label.close = tokens.isEmpty() ? pending.call.span : tokens.last().span;
        labels.append(label);
    }

    for (const QString& piece : arrowOptions + a.options)
        applyArrowOption(piece, s, pending);
    // Counts from the start as the options left it: "from=1-1" with "dr" runs from (0, 0) to (1,
    // 1) wherever the command stands. With no direction the target equals the start.
    if (!s.targetSet)
        std::tie(a.toRow, a.toColumn) = stepped(a.fromRow, a.fromColumn, direction);

    for (const LabelSource& source : labels) {
        // Once the parse has ended (its node budget spent), no more labels are read.
        if (_aborted)
            break;
        DiagramLabel label;
        label.options = source.options;
        // A starting value that the label keys may still change. The phantom flag is settled by
        // now because all the arrow's options have been applied.
        label.placement = s.phantom ? DiagramLabelPlacement::center : DiagramLabelPlacement::auto_;
        for (const QString& piece : s.labelOptions + source.options)
            applyLabelOption(piece, label);
        label.node = _labelMath(source.tokens, source.open, source.close);
        a.labels.append(label);
    }
    a.span = SourceSpan(pending.call.span.start, std::max(pending.call.span.end, pending.end));
    return a;
}

NodePtr LatexParser::_tikzcdNode(const Token& token)
{
    DiagramFields f;
    f.options = splitKeys(_rawStringArg(true));
    QStringList arrowOptions, labelOptions;
    std::optional<QString> replacement;
    for (const QString& piece : f.options) {
        const KeyValue kv = keyValue(piece);
        if (!kv.value)
            continue;
        const QString& key = kv.key;
        // These tests are not chained with else because "sep" sets both axes: "sep=small" gives
        // 0.9em between rows and 1.2em between columns.
        if (key == u"row sep"_lit || key == u"sep"_lit)
            std::tie(f.rowSep, f.rowSepBetweenOrigins) = separation(*kv.value, SeparationAxis::row);
        if (key == u"column sep"_lit || key == u"sep"_lit)
            std::tie(f.columnSep, f.columnSepBetweenOrigins) = separation(*kv.value, SeparationAxis::column);
        // Only a command name will do, because the replacement is defined as a macro below.
        if (key == u"ampersand replacement"_lit && kv.value->startsWith(u'\\'))
            replacement = *kv.value;
        if (key == u"arrows"_lit)
            arrowOptions += splitKeys(*kv.value);
        if (key == u"labels"_lit)
            labelOptions += splitKeys(*kv.value);
    }

    // Restores the mode on every way out, exceptions included. It is declared outside the block of
    // the body, so the labels, which are parsed after that block, are still read in math mode.
    struct RestoreMode {
        LatexParser& parser;
        Mode mode;
        ~RestoreMode() { parser._setMode(mode); }
    } restoreMode{*this, mode};
    _setMode(Mode::math);
    // Shared with the macros, so a copy that outlives the diagram still finds a live object in
    // which to test `open`.
    const auto state = std::make_shared<DiagramState>();
    int64_t end = token.span.end;
    {
        // Runs at the end of the block, before the arrows are resolved. An arrow command inside a
        // label therefore cannot add to this diagram's list while the list is being walked.
        struct CloseDiagram {
            MacroTable& table;
            DiagramState& state;
            ~CloseDiagram()
            {
                state.open = false;
                table.endGroup();
            }
        } closeDiagram{macros, *state};
        // The group lets earlier meanings of \ar and the other names return when the diagram ends.
        macros.beginGroup();
        for (const auto& [name, letters] : kArrowCommands) {
            const QString fixed = letters ? QString::fromUtf16(letters) : QString();
            macros.set(QString::fromUtf16(name),
                       std::make_shared<const FunctionMacro>([state, fixed](MacroExpander& x, const Token& call) {
                           if (state->open)
                               recordArrow(x, call, fixed, *state);
                           return TokenList();
                       }));
        }
        if (replacement) {
            // The replacement expands to an ordinary & at its own position, so the cell loop needs
            // no second case for it.
            macros.set(*replacement, std::make_shared<const FunctionMacro>([](MacroExpander&, const Token& t) {
                           return TokenList{Token::character(QStringLiteral("&"), t.span)};
                       }));
        }
        for (bool last = false; !last;) {
            NodeList row;
            state->column = 0;
            Token stop;
            for (;;) {
                RowPtr cell;
                {
                    struct EndGroup {
                        MacroTable& table;
                        ~EndGroup() { table.endGroup(); }
                    };
                    // A group for each cell makes a definition end with the cell it was made in;
                    // the guard closes it even if the parse throws.
                    macros.beginGroup();
                    EndGroup endGroup{macros};
                    Stops stops;
                    stops.cell = true;
                    // The stopping token stays in the input, and the code below pops it according
                    // to its kind.
                    std::tie(cell, stop) = _parseRow(stops);
                }
                row.append(cell);
                if (!stop.isCharacter(u"&") || stop.noexpand)
                    break;
                _pop();
                // Has to happen between two cells, so that arrows in the next one record the right
                // column.
                ++state->column;
            }
            f.rows.append(row);
            // Only a row break sets this back to false, so \end and the end of the text both leave
            // the loop.
            last = true;
            if (stop.isEof()) {
                _incomplete(QStringLiteral("\\end{tikzcd}"), stop.span);
                f.incomplete = true;
                end = textLength();
            } else if (stop.isControl() && stop.text == u"\\end"_lit) {
                const Token endToken = _pop();
                // A wrong name is reported but ends the diagram all the same; a name cut short
                // only marks the diagram incomplete.
                const QString name = support::esTrim(_rawStringArg());
                if (_rawTruncated)
                    f.incomplete = true;
                else if (name != u"tikzcd"_lit)
                    _error(DiagnosticCode::mismatchedEnvironment,
                           QStringLiteral("\\begin{tikzcd} ended by \\end{") + name + u'}', endToken.span);
                end = _aborted ? textLength() : _x->peekRaw().span.start;
            } else {
                end = _pop().span.end;
                if (stop.text == u"\\\\"_lit)
                    _optionalGap();
                ++state->row;
                last = false;
            }
        }
    }

    if (f.rows.size() >= 2 && f.rows.last().size() == 1 && f.rows.last().first()->as<RowNode>() &&
        f.rows.last().first()->as<RowNode>()->nodes().isEmpty()) {
        const int lastRow = int(f.rows.size()) - 1;
        const bool arrowInLastRow = std::any_of(state->arrows.cbegin(), state->arrows.cend(),
                                                [lastRow](const PendingArrow& p) { return p.row == lastRow; });
        if (!arrowInLastRow)
            f.rows.removeLast();
    }
    for (const PendingArrow& pending : state->arrows) {
        if (_aborted)
            break;
        f.arrows.append(_diagramArrow(pending, arrowOptions, labelOptions));
    }
    return makeNode<DiagramNode>(SourceSpan(token.span.start, std::max(token.span.end, end)), std::move(f));
}

}  // namespace orin
