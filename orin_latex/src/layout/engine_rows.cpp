// LayoutEngine: node dispatch, atoms and row assembly. `row` and `nodeBox` turn nodes into
// pieces (`_pieces`, `_atomFor`) and join them with inter-atom spacing (`_assemble`).
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/layout/engine.h"
#include "orin_latex/src/layout/engine_guards.h"
#include "orin_latex/src/layout/symbol_chars.h"

namespace orin {
namespace {

// A number, a word of a complex script or a typed radical may start at the node: it is a
// plain symbol whose first unit is a digit or lies past U+058F (what _runPieces looks for).
bool mayStartRun(const MathNode* node)
{
    // A null node gives a null `sym`, so the next test turns it away together with nodes of other
    // classes.
    const auto* sym = node ? node->as<SymbolNode>() : nullptr;
    // The emptiness test has to come before `text()[0]` is read below.
    if (!sym || sym->cmd() || sym->text().isEmpty())
        return false;
    const char16_t first = sym->text()[0].unicode();
    // '7' (0x37) passes and 'x' (0x78) does not. The radical signs U+221A to U+221C lie past
    // U+058F, so they need no test of their own here.
    return (first >= u'0' && first <= u'9') || first > 0x58F;
}

// Null nodes are skipped. An empty list, or one of nulls alone, gives a default span.
SourceSpan spanCover(const NodeList& nodes)
{
    std::optional<SourceSpan> span;
    for (const NodePtr& n : nodes) {
        // The first node found sets the span and later ones widen it, so no default span is mixed
        // into the cover.
        if (n)
            span = span ? span->cover(n->span()) : n->span();
    }
    return span.value_or(SourceSpan());
}

}  // namespace

ItemInfo LayoutEngine::info(const MathNode& node) const
{
    return ItemInfo{node.span(), nodeRef(node)};
}

// Lays one node out as a finished box of its own. What is inside can no longer space itself
// against the caller's neighbours, unlike with `_pieces`, which adds to the caller's list.
Box LayoutEngine::nodeBox(const MathNode& node, const LayoutContext& c)
{
    // Rows leave before the depth guard below because `_row` opens its own; otherwise each row
    // would count twice against the cap.
    if (const auto* r = node.as<RowNode>()) {
        if (r->nodes().isEmpty() && r->incomplete())
            return Box();  // unfinished input is hidden
        return _row(r->nodes(), c, r->span());
    }
    DepthGuard depth(*this, node.span());
    // A lone symbol skips the piece list altogether. The cast is sound only because the node kind
    // is tested before it in the same condition.
    if (Box lone; node.nodeKind() == NodeKind::symbol && _loneSymbol(static_cast<const SymbolNode&>(node), c, lone))
        return lone;
    // With `_nesting` above zero, `_pieces` adds no break pieces and splits no groups while a
    // paragraph is being broken: a line cannot end inside a closed box.
    NestingGuard nesting(*this);
    PieceList pieces;
    _pieces(node, c, pieces);
    // The -1 means there is no row record to fill, so `_assemble` collects no entries.
    return _assemble(pieces, c, -1);
}

Box LayoutEngine::row(const NodeList& nodes, const LayoutContext& c) { return _row(nodes, c, spanCover(nodes)); }

// Lays a list of nodes out as one closed box. The span serves the nesting error and the trace
// record only.
Box LayoutEngine::_row(const NodeList& nodes, const LayoutContext& c, SourceSpan span)
{
    DepthGuard depth(*this, span);
    // This shortcut returns before the "row" scope opens, so such a row gets no "row" record from
    // here.
    if (Box lone; _loneSymbolRow(nodes, c, lone))
        return lone;
    NestingGuard nesting(*this);
    // Opened before the pieces are made, so that the records of the row's content are opened while
    // this one is still open.
    TraceScope trace(*this, QStringLiteral("row"), span);
    PieceList pieces;
    pieces.reserve(size_t(nodes.size()));
    _rowPieces(nodes, c, pieces);
    // `_assemble` stores the entries under the row's record first; `done` then closes that record
    // and leaves it in `_lastRecord`, where `_rowNodePieces` picks it up.
    return trace.done(_assemble(pieces, c, trace.record()));
}

// Gives the pieces of a paragraph that is to be broken into lines, without joining them. It is the
// place where `_breaking` is switched on, which makes `_pieces` keep break penalties and open up
// top-level groups.
PieceList LayoutEngine::_breakingPieces(const NodeList& nodes, const LayoutContext& c, bool justify)
{
    // The old values are copied in the order of the members, before the assignments below change
    // them.
    struct Restore {
        LayoutEngine& e;
        bool breaking;
        int nesting;
        bool justify;
        ~Restore()
        {
            // Runs on an exception too, such as `LimitExceeded` from a depth guard, so that a
            // failed paragraph does not leave the engine in breaking mode.
            e._breaking = breaking;
            e._nesting = nesting;
            e._justify = justify;
        }
    } restore{*this, _breaking, _nesting, _justify};
    _breaking = true;
    // The count starts anew even when the caller is itself nested. Called at nesting 3, the
    // paragraph's own nodes see 0, and the 3 comes back at the end so that the enclosing guards
    // count down correctly.
    _nesting = 0;
    _justify = justify;
    PieceList pieces;
    _rowPieces(nodes, c, pieces);
    return pieces;
}

// Walks the nodes with an index and not a range loop, since a run can use up several nodes at
// once. The pieces are appended to `out`; what is already there stays.
void LayoutEngine::_rowPieces(const NodeList& nodes, const LayoutContext& c, PieceList& out)
{
    for (qsizetype i = 0; i < nodes.size();) {
        // The cheap test spares most nodes the call to `_runPieces`. In text mode no runs are
        // formed, so digits go one by one through `_pieces`.
        if (!c.textMode && mayStartRun(nodes[i].get())) {
            const qsizetype next = _runPieces(nodes, i, c, out);
            // An unchanged index means that no run started here, and the node is then handled on
            // its own. Taking it as progress would loop forever.
            if (next > i) {
                i = next;
                continue;
            }
        }
        if (nodes[i])
            _pieces(*nodes[i], c, out);
        // Null nodes add nothing but must still move the index on.
        ++i;
    }
}

// The pieces of each node on its own: size and style switches form no numbers or words.
void LayoutEngine::_eachPieces(const NodeList& nodes, const LayoutContext& c, PieceList& out)
{
    for (const NodePtr& node : nodes) {
        if (node)
            _pieces(*node, c, out);
    }
}

// A number, a word of a complex script or a typed radical starting at i: its pieces, and
// the index after it; i itself when none starts there.
[[gnu::noinline]] qsizetype LayoutEngine::_runPieces(const NodeList& nodes, qsizetype i, const LayoutContext& c,
                                                     PieceList& out)
{
    // `numberEnd` is exclusive: with i = 2 and an end of 5, the number is made of nodes 2 to 4,
    // the span runs from node 2 to node 4, and the row goes on at 5.
    const qsizetype numberEnd = _numberEnd(nodes, i);
    if (numberEnd > i) {
        const SourceSpan span = nodes[i]->span().cover(nodes[numberEnd - 1]->span());
        TraceScope trace(*this, QStringLiteral("number"), span);
        Box box = _number(nodes, i, numberEnd, c);
        // The record is closed while `box` still holds its content; the next line moves it away.
        trace.done(box);
        // The whole number becomes one atom, so no inter-atom spacing can fall between its digits.
        // The null node leaves `symbolUnit` unset.
        _appendAtom(out, std::move(box), c, AtomTraits(), nullptr, trace.record());
        return numberEnd;
    }
    const auto* sym = nodes[i] ? nodes[i]->as<SymbolNode>() : nullptr;
    if (!sym || sym->cmd() || sym->text().isEmpty())
        return i;
    const char16_t first = sym->text()[0].unicode();
    if (first > 0x58F) {
        // Zero means the symbol belongs to no such script. The word goes on while the following
        // nodes report the same script; a null node or another script ends it.
        if (const int script = _wordScript(*sym)) {
            qsizetype end = i + 1;
            while (end < nodes.size() && nodes[end] && _wordScript(*nodes[end]) == script)
                ++end;
            return _word(nodes, i, end, c, out);
        }
    }
    // The radical needs a following node as its operand, so a sign at the end of the list falls
    // through and is treated as an ordinary symbol.
    if ((first == 0x221A || first == 0x221B || first == 0x221C) && i + 1 < nodes.size()) {
        if (const NodePtr root = _typedRadical(*sym, nodes[i + 1])) {
            _pieces(*root, c, out);
            // Both the sign and its operand are used up; returning i + 1 would lay the operand out
            // a second time.
            return i + 2;
        }
    }
    return i;
}

// The recursive path through rows (_row, _pieces, nodeBox, _atomFor) keeps its frames small,
// so that the deepest trees the depth cap lets through fit a 1 MB stack: pieces are built
// in helpers that run after the nested layout has returned.
void LayoutEngine::_pieces(const MathNode& node, const LayoutContext& c, PieceList& out)
{
    _step(1);
    const NodeKind kind = node.nodeKind();
    switch (kind) {
    case NodeKind::breakPenalty:
        // Penalties count only at the outer level of a paragraph being broken. Anywhere else the
        // node leaves no trace in the row.
        if (_breaking && _nesting == 0)
            _appendBreak(out, node.as<BreakNode>()->penalty());
        return;
    case NodeKind::lineBreak:
    case NodeKind::cellColor:
        return;
    case NodeKind::html:
    case NodeKind::link:
    case NodeKind::mathChoice:
    case NodeKind::color:
    case NodeKind::font:
    case NodeKind::size:
    case NodeKind::style:
        // These wrappers add their body's pieces to the same list, so the atoms inside still get
        // spacing against the neighbours outside.
        _groupPieces(node, c, out);
        return;
    case NodeKind::space:
        _tracedGlue(node, _space(*node.as<SpaceNode>(), c), out);
        return;
    case NodeKind::row:
        _rowNodePieces(*node.as<RowNode>(), c, out);
        return;
    case NodeKind::textGroup:
        // At the outer level of a broken paragraph the text is handed to `_textWords`; otherwise
        // it leaves the switch and ends up as one piece further down.
        if (_breaking && _nesting == 0 && !c.textMode) {
            _textWords(*node.as<TextGroupNode>(), c, out);
            return;
        }
        break;
    default:
        break;
    }
    if (_breaking && _nesting == 0 && !c.textMode) {
        // A paragraph being broken splits \left…\right groups, so a line may end inside.
        if (const auto* group = node.as<LeftRightNode>()) {
            // This route passes through neither `nodeBox` nor `_row`, so the depth has to be
            // counted here.
            DepthGuard depth(*this, node.span());
            _leftRightPieces(*group, c, out);
            return;
        }
        // A group carrying scripts is split as well, but only with scripts on its right; with a
        // presub or presup the node stays one atom.
        if (const auto* scripts = node.as<ScriptsNode>(); scripts && !scripts->presub() && !scripts->presup()) {
            if (const auto* group = scripts->base() ? scripts->base()->as<LeftRightNode>() : nullptr) {
                _leftRightScriptsPieces(*scripts, *group, c, out);
                return;
            }
        }
    }
    // In text mode whatever is left becomes glue and not an atom, so it has no class and takes
    // part in no math spacing.
    if (c.textMode) {
        const Box box = _textNode(node, c);
        _tracedGlue(node, box, out);
        return;
    }
    if (kind == NodeKind::symbol) {
        const auto& sym = static_cast<const SymbolNode&>(node);
        // The quick path is taken only without a trace. While tracing, a symbol goes through
        // `_symbolGlue` or `_atomFor`, which can open a record for it.
        if ((!_trace && _plainSymbolPiece(sym, c, out)) || _symbolGlue(sym, c, out))
            return;
    }
    _atomFor(node, c, out);
}

void LayoutEngine::_rowNodePieces(const RowNode& r, const LayoutContext& c, PieceList& out)
{
    // Without braces the row is transparent: its pieces join the outer list and `_nesting` is not
    // raised, so breaks inside it still count. With braces it is closed and becomes a single atom.
    if (!r.braced()) {
        DepthGuard depth(*this, r.span());
        _rowPieces(r.nodes(), c, out);
        return;
    }
    Box box = r.nodes().isEmpty() && r.incomplete() ? Box() : _row(r.nodes(), c, r.span());
    // `_row` returns only a box, so the record is fetched from `_lastRecord`. Any layout done
    // between the two lines would overwrite it.
    _appendAtom(out, std::move(box), c, AtomTraits(), nullptr, _trace ? _lastRecord : -1);
}

// Handles symbols that must not become atoms. True means the symbol is dealt with, even if no
// piece was added; false sends the caller on to `_atomFor`.
bool LayoutEngine::_symbolGlue(const SymbolNode& sym, const LayoutContext& c, PieceList& out)
{
    const QString& text = sym.text();
    // The comparison with 0xAC is a cheap filter that keeps ASCII symbols away from the fuller
    // check.
    if (!text.isEmpty() && text[0].unicode() > 0xAC && symbol_chars::isInvisibleText(text))
        return true;  // nothing to show, no piece
    // The ideographic space is as wide as the current scale, with no height or depth: at scale 20
    // it is 20 wide.
    if (text.size() == 1 && text[0] == QChar(0x3000)) {
        _tracedGlue(sym, Box(c.scale(), 0, 0), out);
        return true;
    }
    return false;
}

[[gnu::noinline]] void LayoutEngine::_appendBreak(PieceList& out, int penalty)
{
    out.push_back(BreakPiece{Box(), penalty, std::nullopt});
}

// Takes over the box, which the caller must not use afterwards. The record is -1 when nothing is
// traced.
[[gnu::noinline]] void LayoutEngine::_appendAtom(PieceList& out, Box&& box, const LayoutContext& c,
                                                 const AtomTraits& traits, const MathNode* node, int record)
{
    // The atom is built inside the list and filled through this reference, which holds only until
    // the list grows again.
    auto& atom = std::get<AtomPiece>(out.emplace_back(std::in_place_type<AtomPiece>));
    atom.box = std::move(box);
    atom.type = traits.type;
    atom.setContext(c);
    atom.italicKern = traits.italicKern;
    atom.nest = traits.nest;
    if (traits.fit)
        atom.fit = traits.fit;
    // Only text of one UTF-16 unit is noted. A character beyond U+FFFF takes two units and leaves
    // the field at its default.
    if (const auto* sym = node ? node->as<SymbolNode>() : nullptr; sym && sym->text().size() == 1)
        atom.symbolUnit = sym->text()[0].unicode();
    atom.trace = record;
}

// While breaking, a fraction can be laid out again narrower when its line is too wide.
[[gnu::noinline]] void LayoutEngine::_giveFracFit(const FracNode& node, const LayoutContext& c, AtomTraits& atom)
{
    // The context is copied because the callback runs after this call has returned. The node is
    // held by plain pointer, so it must live as long as the piece does.
    atom.fit = [this, frac = &node, c](double width) { return _fracFit(*frac, c, width); };
}

[[gnu::noinline]] void LayoutEngine::_tracedGlue(const MathNode& node, const Box& box, PieceList& out)
{
    int traced = -1;
    if (_trace) {
        // The box is already made when this scope opens, so the record holds just the kind, the
        // span and the finished size.
        TraceScope trace(*this, node);
        trace.done(box);
        // The number is copied out because the scope ends here, while the piece needs it below.
        traced = trace.record();
    }
    out.emplace_back(GluePiece{box, std::nullopt, std::nullopt, traced});
}

// Changes of context are made on copies passed down to the body, so the nodes after the group keep
// the old size, colour, font and style.
void LayoutEngine::_groupPieces(const MathNode& node, const LayoutContext& c, PieceList& out)
{
    DepthGuard depth(*this, node.span());
    // Marks where the body's pieces will begin. If `out` holds 4 pieces and the body adds 3, only
    // those at 4 to 6 are decorated.
    const size_t start = out.size();
    if (const auto* html = node.as<HtmlNode>()) {
        LayoutContext inner = c;
        if (html->attr() == u"class") {
            const double scale = _classScale(html->value());
            if (scale != 1)
                inner.sizeMultiplier *= scale;
        }
        if (html->body())
            _pieces(*html->body(), inner, out);
        // Attributes other than class are folded into the class name with a colon: attribute "id"
        // with value "x" becomes "id:x".
        const QString name = html->attr() == u"class" ? html->value() : html->attr() + u':' + html->value();
        _decorateFrom(out, start, name, std::nullopt);
    } else if (const auto* link = node.as<LinkNode>()) {
        if (link->body())
            _pieces(*link->body(), c, out);
        _decorateFrom(out, start, std::nullopt, link->url());
    } else if (const auto* choice = node.as<MathChoiceNode>()) {
        // Display is the starting choice and stays when none of the other three styles matches.
        // Only the chosen branch is laid out.
        const NodePtr* branch = &choice->display();
        if (c.style == MathStyle::text)
            branch = &choice->text();
        else if (c.style == MathStyle::script)
            branch = &choice->script();
        else if (c.style == MathStyle::scriptScript)
            branch = &choice->scriptScript();
        if (*branch)
            _pieces(**branch, c, out);
    } else if (const auto* color = node.as<ColorNode>()) {
        if (color->body())
            _pieces(*color->body(), c.withColor(color->color()), out);
    } else if (const auto* font = node.as<FontNode>()) {
        if (font->body())
            _pieces(*font->body(), _withFont(c, font->font()), out);
    } else if (const auto* size = node.as<SizeNode>()) {
        LayoutContext inner = c;
        // Assigned and not multiplied, so a size inside another size does not compound.
        inner.sizeMultiplier = sizeFactor(size->size());
        if (size->body())
            _eachPieces(size->body()->nodes(), inner, out);
    } else if (const auto* style = node.as<StyleNode>()) {
        // With `keepStyle` the current style stays and only the cramped setting is taken from the
        // node.
        const LayoutContext inner = c.withStyle(style->keepStyle() ? c.style : style->style(), style->cramped());
        if (style->body())
            _eachPieces(style->body()->nodes(), inner, out);
    }
}

// The general route for a node that forms one atom. `_atomBox` fills the traits while it builds
// the box, so they can be read only after it returns.
void LayoutEngine::_atomFor(const MathNode& node, const LayoutContext& c, PieceList& out)
{
    TraceScope trace(*this, node);
    AtomTraits traits;
    Box box = _atomBox(node, c, traits);
    trace.done(box);
    _appendAtom(out, std::move(box), c, traits, &node, trace.record());
}

// The box of one atom by its node's class; sets the atom's type and flags on the way.
Box LayoutEngine::_atomBox(const MathNode& node, const LayoutContext& c, AtomTraits& atom)
{
    switch (node.nodeKind()) {
    case NodeKind::symbol: {
        const auto& sym = static_cast<const SymbolNode&>(node);
        // The class also decides the nesting trait, so `nestOf` must come after the type is set.
        atom.type = _symbolAtom(sym);
        atom.italicKern = true;
        atom.nest = nestOf(atom.type);
        return _symbol(sym, c);
    }
    case NodeKind::ref:
        return _ref(*node.as<RefNode>(), c);
    case NodeKind::rule:
        return _rule(*node.as<RuleNode>(), c);
    case NodeKind::graphics:
        return _graphics(*node.as<GraphicsNode>(), c);
    case NodeKind::error:
        return _error(*node.as<ErrorNode>(), c);
    case NodeKind::incomplete:
        return _incomplete();
    case NodeKind::phantom:
        return _phantom(*node.as<PhantomNode>(), c);
    case NodeKind::lap:
        return _lap(*node.as<LapNode>(), c);
    case NodeKind::reflect: {
        const NodePtr& body = node.as<ReflectNode>()->body();
        return _reflect(body ? nodeBox(*body, c) : Box());
    }
    case NodeKind::scripts: {
        const auto& scripts = *node.as<ScriptsNode>();
        // A symbol under scripts passes its nesting trait on to the whole; a base of another kind
        // leaves the default.
        if (const auto* base = scripts.base() ? scripts.base()->as<SymbolNode>() : nullptr)
            atom.nest = nestOf(base->atom());
        return _scripts(scripts, c, atom);
    }
    case NodeKind::frac:
        atom.type = AtomType::inner;
        // The callback is attached only while a paragraph is being broken, as only then can a line
        // turn out too wide.
        if (_breaking)
            _giveFracFit(*node.as<FracNode>(), c, atom);
        return _frac(*node.as<FracNode>(), c);
    case NodeKind::leftRight:
        atom.type = AtomType::inner;
        return _leftRight(*node.as<LeftRightNode>(), c);
    case NodeKind::sqrt:
        return _sqrt(*node.as<SqrtNode>(), c);
    case NodeKind::middle:
        return _delimiter(node.as<MiddleNode>()->delim(), c, info(node), c.scale());
    case NodeKind::op:
        atom.type = AtomType::op;
        return _op(*node.as<OpNode>(), c);
    case NodeKind::brace:
        atom.type = AtomType::op;
        return _brace(*node.as<BraceNode>(), c);
    case NodeKind::overUnder:
        atom.type = _typeOf(node);  // a relation or binary base, seen through its braces, keeps its class
        return _overUnder(*node.as<OverUnderNode>(), c);
    case NodeKind::accent:
        return _accent(*node.as<AccentNode>(), c);
    case NodeKind::line:
        return _line(*node.as<LineNode>(), c);
    case NodeKind::enclose:
        atom.type = _typeOf(node);
        return _enclose(*node.as<EncloseNode>(), c);
    case NodeKind::delimSize:
        atom.type = node.as<DelimSizeNode>()->atom();
        atom.nest = nestOf(atom.type);
        return _delimSize(*node.as<DelimSizeNode>(), c);
    case NodeKind::extArrow:
        atom.type = AtomType::rel;
        return _extArrow(*node.as<ExtArrowNode>(), c);
    case NodeKind::cdArrow:
        atom.type = AtomType::rel;
        return _cdArrow(*node.as<CdArrowNode>(), c, 2.5 * c.scale());
    case NodeKind::array:
        return _array(*node.as<ArrayNode>(), c);
    case NodeKind::diagram:
        return _diagram(*node.as<DiagramNode>(), c);
    case NodeKind::proofTree:
        return _proofTree(*node.as<ProofTreeNode>(), c);
    case NodeKind::textGroup: {
        const RowPtr& body = node.as<TextGroupNode>()->body();
        return body ? _textGroup(body->nodes(), c.textModeHere()) : Box();
    }
    case NodeKind::text:
    case NodeKind::verb:
        return _textNode(node, c);
    case NodeKind::tag:
        return _tagBox(*node.as<TagNode>(), c);
    case NodeKind::smash: {
        const auto& smash = *node.as<SmashNode>();
        if (!smash.body())
            return Box();
        const Box b = nodeBox(*smash.body(), c);
        // Each flagged extent is reported as zero and the other is kept: height 8 and depth 3 with
        // only the depth flagged gives 8 and 0.
        return b.withSize(smash.depth() ? 0 : b.depth(), smash.height() ? 0 : b.height());
    }
    case NodeKind::raise: {
        const auto& raise = *node.as<RaiseNode>();
        if (!raise.body())
            return Box();
        // The body is laid out first because the shift may depend on its size. With no fixed
        // shift, a depth factor of 1 and a depth of 4, the box goes up by 4.
        const Box b = nodeBox(*raise.body(), c);
        return b.raise(c.length(raise.shift()) + raise.heightFactor() * b.height() +
                       raise.depthFactor() * b.depth() + raise.widthFactor() * b.width());
    }
    case NodeKind::vCenter: {
        const NodePtr& body = node.as<VCenterNode>()->body();
        return body ? _centerOnAxis(nodeBox(*body, c), c) : Box();
    }
    case NodeKind::atomClass: {
        const auto& cls = *node.as<ClassNode>();
        // The node's own class replaces whatever class the body would have had.
        atom.type = cls.atom();
        return cls.body() ? nodeBox(*cls.body(), c) : Box();
    }
    case NodeKind::multiRow: {
        const NodePtr& body = node.as<MultiRowNode>()->body();
        return body ? nodeBox(*body, c) : Box();
    }
    case NodeKind::multiColumn: {
        const NodePtr& body = node.as<MultiColumnNode>()->body();
        return body ? nodeBox(*body, c) : Box();
    }
    case NodeKind::row:
    case NodeKind::breakPenalty:
    case NodeKind::lineBreak:
    case NodeKind::html:
    case NodeKind::link:
    case NodeKind::cellColor:
    case NodeKind::mathChoice:
    case NodeKind::color:
    case NodeKind::font:
    case NodeKind::size:
    case NodeKind::style:
    case NodeKind::space:
        // `_pieces` deals with these kinds before it reaches `_atomFor`, so this call cannot come
        // back here. A kind listed here without a case there would recurse until the depth guard
        // throws.
        return nodeBox(node, c);
    default:
        return Box();
    }
}

// Joins the pieces in one of three ways: math without a trace goes straight to `atomRow`, text is
// set side by side, and traced math goes chunk by chunk so that each part can be listed.
Box LayoutEngine::_assemble(PieceList& pieces, const LayoutContext& c, int traceRow)
{
    const bool traced = _trace && traceRow >= 0;
    if (!c.textMode && !traced)
        return atomRow(pieces);
    HBox row(pieces.size());
    std::vector<LayoutTrace::Entry> entries;
    if (c.textMode) {
        for (const Piece& p : pieces) {
            // Text pieces are added with no spacing between them.
            row.add(pieceBox(p));
            if (traced) {
                const int record = std::visit([](const auto& q) {
                    // Chosen at compile time for each piece type: one without a `trace` member
                    // counts as having no record.
                    if constexpr (requires { q.trace; })
                        return q.trace;
                    else
                        return -1;
                }, p);
                entries.push_back({std::holds_alternative<AtomPiece>(p) ? QStringLiteral("ord") : QStringLiteral("glue"),
                                   record, pieceBox(p).width()});
            }
        }
    } else {
        for (const Chunk& chunk : atomChunks(pieces, LineBreaking::none)) {
            row.add(chunk.box);
            // A chunk with a class is labelled by it. Without one, a record or a penalty makes it
            // "glue", and what remains is "space".
            const QString label = chunk.type ? name(*chunk.type)
                                  : chunk.trace >= 0 || chunk.penalty ? QStringLiteral("glue")
                                                                      : QStringLiteral("space");
            entries.push_back({label, chunk.trace, chunk.box.width()});
        }
    }
    if (traced)
        _trace->setEntries(traceRow, std::move(entries));
    return row.done();
}

AtomType LayoutEngine::_typeOf(const MathNode& start) const
{
    // Iterative: scripts, rows of one node and over/under material hand the question to
    // their base; below an over/under base only bin and rel survive.
    const MathNode* node = &start;
    bool binOrRelOnly = false;
    const auto answer = [&binOrRelOnly](AtomType t) {
        // The condition takes in the whole chain of alternatives. Below an over/under base `rel`
        // stays `rel`, while `inner` or `op` turns into `ord`.
        return !binOrRelOnly || t == AtomType::bin || t == AtomType::rel ? t : AtomType::ord;
    };
    while (node) {
        switch (node->nodeKind()) {
        case NodeKind::atomClass:
            return answer(node->as<ClassNode>()->atom());
        case NodeKind::delimSize:
            return answer(node->as<DelimSizeNode>()->atom());
        case NodeKind::enclose: {
            const OptText& cmd = node->as<EncloseNode>()->cmd();
            return answer(cmd && *cmd == u"\\centernot" ? AtomType::rel : AtomType::ord);
        }
        case NodeKind::extArrow:
            return answer(AtomType::rel);
        case NodeKind::overUnder: {
            const auto& ou = *node->as<OverUnderNode>();
            // A class set on the node itself wins over its base, but still passes the filter if an
            // outer over/under node was crossed before.
            if (ou.atom())
                return answer(*ou.atom());
            node = ou.base().get();
            // A row of one node is opened here even when braced, whereas the row case below
            // answers `ord` for braces. Without this step a braced relation as base would lose its
            // class.
            if (const auto* r = node ? node->as<RowNode>() : nullptr; r && r->nodes().size() == 1)
                node = r->nodes().front().get();
            // Never reset, so the filter holds for the rest of the walk.
            binOrRelOnly = true;
            continue;
        }
        case NodeKind::brace:
        case NodeKind::op:
            return answer(AtomType::op);
        case NodeKind::scripts:
            // A missing base makes `node` null, which ends the loop and gives `ord`.
            node = node->as<ScriptsNode>()->base().get();
            continue;
        case NodeKind::row: {
            const auto& r = *node->as<RowNode>();
            if (r.braced() || r.nodes().size() != 1)
                return answer(AtomType::ord);
            node = r.nodes().front().get();
            continue;
        }
        case NodeKind::leftRight:
        case NodeKind::frac:
            return answer(AtomType::inner);
        case NodeKind::symbol:
            return answer(node->as<SymbolNode>()->atom());
        default:
            return answer(AtomType::ord);
        }
    }
    return AtomType::ord;
}

Box LayoutEngine::_space(const SpaceNode& node, const LayoutContext& c)
{
    const OptText& cmd = node.cmd();
    if (cmd && *cmd == QLatin1StringView("\\vspace")) {
        // The command adds no width to the row; it is only counted.
        ++_vspaces;
        return Box();  // acts between lines
    }
    if (cmd && (*cmd == QLatin1StringView("\\dotfill") || *cmd == QLatin1StringView("\\hrulefill") ||
                *cmd == QLatin1StringView("\\upbracefill") || *cmd == QLatin1StringView("\\downbracefill") ||
                *cmd == QLatin1StringView("\\hdotsfor")))
        return _fillBox(node, c);
    double width = 0;
    // Kinds other than fixed ignore the node's width and use the font's space glyph. An advance of
    // 0.25 at scale 12 gives 3; without the glyph it is about 4.
    if (node.spaceKind() != SpaceKind::fixed) {
        const int glyph = _font->glyph(' ');
        width = (glyph ? _font->metrics(glyph).advance : 0.3333) * c.scale();
    } else if (node.width()) {
        // A fixed space without a width stays at zero.
        width = c.length(*node.width());
    }
    return Box(width, 0, 0);
}

Box LayoutEngine::_centerOnAxis(const Box& box, const LayoutContext& c) const
{
    // With height 10, depth 4 and the axis at 2.5 the shift is 2.5 - 3 = -0.5. The box then
    // reaches 9.5 up and 4.5 down, and its middle lies at 2.5.
    return box.raise(c.c(MathConstant::axisHeight) - (box.height() - box.depth()) / 2);
}

double LayoutEngine::_classScale(const QString& classes) const
{
    if (_options.classScales.isEmpty())
        return 1;
    double product = 1;
    // Factors multiply and a class without an entry counts as 1: 1.5 and 0.8 together give 1.2.
    for (const QString& name : classes.split(u' '))
        product *= _options.classScales.value(name, 1.0);
    return product;
}

void LayoutEngine::_decorateFrom(PieceList& pieces, size_t start, const std::optional<QString>& addClass,
                                 const std::optional<QString>& link)
{
    // Pieces before `start` belong to the surroundings of the group and must stay as they are.
    for (size_t i = start; i < pieces.size(); ++i) {
        std::visit(
            [&](auto& p) {
                // Break pieces are passed over; atoms and glue get a decorated box in place of
                // their old one.
                if constexpr (!std::is_same_v<std::decay_t<decltype(p)>, BreakPiece>)
                    p.box = p.box.decorate(addClass, std::nullopt, link);
            },
            pieces[i]);
    }
}

}  // namespace orin
