// LayoutEngine: symbols, numbers and words. A symbol's glyph comes from the main math font in
// the context's alphabet and script size, then the symbols drawn in code, the fallback math
// font, the glyph substitutes, and last the text shaper; digits and separators form numbers,
// letters of complex scripts form text words.
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/layout/alphabets.h"
#include "orin_latex/src/layout/engine.h"
#include "orin_latex/src/layout/engine_guards.h"
#include "orin_latex/src/layout/substitutes.h"
#include "orin_latex/src/layout/symbol_chars.h"

#include "support/es_text.h"

#include <algorithm>

namespace orin {
namespace {

std::vector<char32_t> codePointsOf(const QString& text)
{
    std::vector<char32_t> points;
    for (const support::CodePoint& c : support::codePoints(text))
        points.push_back(c.value);
    return points;
}

QString textOf(char32_t cp) { return QString::fromUcs4(&cp, 1); }

bool isPlainSymbol(const MathNode* node)
{
    const auto* symbol = node ? node->as<SymbolNode>() : nullptr;
    return symbol && !symbol->cmd();
}

bool isDigitNode(const MathNode* node)
{
    if (!isPlainSymbol(node))
        return false;
    const QString& t = node->as<SymbolNode>()->text();
    return t.size() == 1 && t[0] >= u'0' && t[0] <= u'9';
}

bool isSeparatorNode(const MathNode* node)
{
    if (!isPlainSymbol(node))
        return false;
    const QString& t = node->as<SymbolNode>()->text();
    return t == u"." || t == u"," || t == u"\u066B" || t == u"\u066C";
}

SourceSpan coverOf(const MathNode& a, const MathNode& b) { return a.span().cover(b.span()); }

// The font's glyph of `cp` in the context's alphabet, else of `cp` itself; 0 without either.
[[gnu::always_inline]] inline int styledGlyph(const MathFont& font, char32_t cp, const LayoutContext& c)
{
    const char32_t styled = c.mathFont ? styledCodePoint(cp, variantFor(*c.mathFont, cp)) : defaultStyledCodePoint(cp);
    const int g = font.glyph(styled);
    return g ? g : font.glyph(cp);
}

}  // namespace

// The main font's glyph of `cp` in the context's alphabet and script size; 0 when it has none.
[[gnu::always_inline]] inline int LayoutEngine::_mainGlyph(char32_t cp, const LayoutContext& c) const
{
    const int g = styledGlyph(*_font, cp, c);
    if (!g)
        return 0;
    if (c.style == MathStyle::script)
        return _font->scriptVariant(g, 1);
    if (c.style == MathStyle::scriptScript)
        return _font->scriptVariant(g, 2);
    return g;
}

// The box of a symbol's glyph from the stretcher's font, in the context's colour.
[[gnu::always_inline]] inline Box LayoutEngine::_symbolGlyphBox(const Stretcher& stretcher, const SymbolNode& node,
                                                                 int glyph, bool mirrorable, const LayoutContext& c) const
{
    Box box = stretcher.nodeGlyphBox(glyph, node.span(), nodeRef(node), c.scale(), mirrorable);
    if (c.color)
        return box.decorate(std::nullopt, c.color);
    return box;
}

// The main font's glyph of a plain symbol, in the context's alphabet and script size: one
// unit below U+3000 (no wide form, no surrogate), neither invisible nor dots; 0 for any other
// symbol or when the main font has no glyph for it.
[[gnu::always_inline]] inline int LayoutEngine::_plainGlyph(const SymbolNode& node, const LayoutContext& c) const
{
    const QString& text = node.text();
    if (text.size() != 1)
        return 0;
    const char16_t u = text.front().unicode();
    if (u > 0x2FFF || (u > 0xAC && symbol_chars::isInvisible(u)) || u == 0x2026 || u == 0x22EE || u == 0x22EF ||
        u == 0x22F1)
        return 0;
    return _mainGlyph(u, c);
}

// Sets `box` to the box of a plain symbol's glyph (from _plainGlyph), as _glyphOf makes it.
[[gnu::always_inline]] inline void LayoutEngine::_plainGlyphBox(const SymbolNode& node, int glyph, const LayoutContext& c,
                                                                 Box& box) const
{
    const char32_t cp = node.text().front().unicode();
    box = _symbolGlyphBox(_stretcher, node, glyph, symbol_chars::hasDirection(cp, node.atom()), c);
}

// A plain symbol (see _plainGlyph) made into its atom directly: the piece _atomFor makes of
// it untraced. False, with nothing added, for any other symbol.
bool LayoutEngine::_plainSymbolPiece(const SymbolNode& sym, const LayoutContext& c, PieceList& out)
{
    const int g = _plainGlyph(sym, c);
    if (!g)
        return false;
    auto& atom = std::get<AtomPiece>(out.emplace_back(std::in_place_type<AtomPiece>));
    _plainGlyphBox(sym, g, c, atom.box);
    atom.type = sym.atom();
    atom.setContext(c);
    atom.italicKern = true;
    atom.nest = nestOf(atom.type);
    atom.symbolUnit = sym.text().front().unicode();
    _lastRecord = -1;
    return true;
}

// A row of one symbol in math mode, untraced, made as _rowPieces and atomRow make it when
// the symbol is a digit (a number of one digit) or a plain symbol that starts no word: true
// with `box` set, else false with nothing done.
bool LayoutEngine::_loneSymbolRow(const NodeList& nodes, const LayoutContext& c, Box& box)
{
    const auto* sym = nodes.size() == 1 && nodes[0] && !_trace && !c.textMode ? nodes[0]->as<SymbolNode>() : nullptr;
    if (!sym || sym->text().size() != 1)
        return false;
    const char16_t u = sym->text().front().unicode();
    if (!sym->cmd() && u >= u'0' && u <= u'9') {
        const int island = ++_numberCount;
        box = _symbol(*sym, c).island(island);
        _lastRecord = -1;
        return true;
    }
    if (!sym->cmd() && u > 0x58F && symbol_chars::scriptOf(u) != 0)
        return false;
    return _loneSymbol(*sym, c, box);
}

// A plain symbol laid out on its own in math mode, untraced, as nodeBox makes it (its atom
// alone in a row): true with `box` set, else false with nothing done.
bool LayoutEngine::_loneSymbol(const SymbolNode& sym, const LayoutContext& c, Box& box)
{
    const int g = _trace || c.textMode ? 0 : _plainGlyph(sym, c);
    if (!g)
        return false;
    _step(1);
    _plainGlyphBox(sym, g, c, box);
    _lastRecord = -1;
    if (box.italic() > 0) {
        HBox row(1);
        row.addKerned(std::move(box));
        box = row.done();
    }
    return true;
}

Box LayoutEngine::_symbol(const SymbolNode& node, const LayoutContext& c)
{
    if (const int g = _plainGlyph(node, c)) {
        Box box;
        _plainGlyphBox(node, g, c, box);
        return box;
    }
    const QString& text = node.text();
    if (text.size() == 1 && !text.front().isSurrogate())
        return _symbolCodePoint(node, text.front().unicode(), node.atom(), c);
    const std::vector<char32_t> all = codePointsOf(node.text());
    if (all.empty())
        return Box();
    if (all.size() == 1)
        return _symbolCodePoint(node, all.front(), node.atom(), c);
    std::vector<char32_t> visible;
    for (char32_t cp : all) {
        if (!symbol_chars::isInvisible(cp))
            visible.push_back(cp);
    }
    if (visible.empty())
        return Box();
    if (symbol_chars::scriptOf(visible.front()) != 0)
        return _shapeText(node.text(), c.textFont, c, info(node));
    if (visible.size() == 1)
        return _symbolCodePoint(node, visible.front(), node.atom(), c);
    return _composite(node, visible, c);
}

// One code point of the node laid out as a symbol of its own with the given atom type.
Box LayoutEngine::_symbolCodePoint(const SymbolNode& node, char32_t cp, AtomType atom, const LayoutContext& c)
{
    if (cp > 0xAC && symbol_chars::isInvisible(cp))
        return Box();
    if (std::optional<Box> glyph = _glyphOf(node, cp, atom, c))
        return std::move(*glyph);
    return _unsupported(node, textOf(cp), c);
}

std::optional<Box> LayoutEngine::_glyphOf(const SymbolNode& node, char32_t cp, AtomType atom, const LayoutContext& c)
{
    if (cp == 0x2026 || cp == 0x22EE || cp == 0x22EF || cp == 0x22F1)
        return _dots(node, cp, c);
    const bool mirrorable = symbol_chars::hasDirection(cp, atom);
    if (const int g = _mainGlyph(cp, c))
        return _symbolGlyphBox(_stretcher, node, g, mirrorable, c);
    if (std::optional<Box> drawn = _synthetic(cp, node, c))
        return drawn;
    if (symbol_chars::scriptOf(cp) != 0)
        return _substitute(cp, node, c);
    const MathFont& fallback = MathFont::stixTwo(); // decoded only when a glyph may come from it
    if (_font == &fallback)
        return _substitute(cp, node, c);
    const int g = styledGlyph(fallback, cp, c);
    if (!g)
        return _substitute(cp, node, c);
    const Stretcher stretcher(fallback, [this](qint64 parts) { _countItems(parts); });
    return _symbolGlyphBox(stretcher, node, g, mirrorable, c);
}

Box LayoutEngine::_unsupported(const SymbolNode& node, const QString& text, const LayoutContext& c)
{
    return _shapeText(text, c.textFont, c, info(node));
}

Box LayoutEngine::_composite(const SymbolNode& node, const std::vector<char32_t>& points, const LayoutContext& c)
{
    if (points[1] != 0x338 && std::all_of(points.begin() + 1, points.end(), _isCombiningMark))
        return _marked(node, points, c);
    if (points.size() == 2 && points[1] == 0x338) {
        // The negated symbol: a slash centred on the symbol, as wide as the symbol.
        const Box base = _symbolCodePoint(node, points[0], node.atom(), c);
        const Box slash = _symbolCodePoint(node, U'/', AtomType::ord, c);
        const double shift = (base.width() - slash.width()) / 2;
        const Box placed = Box::vbox({{base, 0, 0}, {slash, 0, shift}}, base.width());
        return placed.withSize(maxKeepingNan(base.depth(), slash.depth()), maxKeepingNan(base.height(), slash.height()))
            .withItalic(0)
            .decorate(std::nullopt, c.color);
    }
    std::vector<Box> boxes;
    const Box kern(-0.06 * c.scale(), 0, 0);
    for (size_t i = 0; i < points.size(); ++i) {
        if (i > 0)
            boxes.push_back(kern);
        boxes.push_back(_symbolCodePoint(node, points[i], node.atom(), c));
    }
    return Box::hbox(boxes);
}

Box LayoutEngine::_dots(const SymbolNode& node, char32_t cp, const LayoutContext& c)
{
    const double s = c.scale();
    const Box dot = _symbolCodePoint(node, cp == 0x22EF ? char32_t(0x22C5) : char32_t(U'.'), AtomType::ord, c);
    if (cp == 0x22EE) {
        const Box dots = Box::vbox({{dot, -0.8 * s, 0}, {dot, -0.4 * s, 0}, {dot, 0, 0}}, dot.width());
        return dots.withSize(0, 0.8 * s + dot.height() + 0.6 * s);
    }
    if (cp == 0x22F1) {
        const double mu = s / 18;
        return Box::hbox({Box(mu, 0, 0), dot.raise(0.7 * s), Box(2 * mu, 0, 0), dot.raise(0.4 * s), Box(2 * mu, 0, 0),
                          dot.raise(0.1 * s), Box(mu, 0, 0)});
    }
    const bool small = c.style == MathStyle::script || c.style == MathStyle::scriptScript;
    const Box gap(small ? 0 : 3 * s / 18, 0, 0);
    return Box::hbox({dot, gap, dot, gap, dot});
}

// An ord symbol written as a wide or full-width form takes the type of its ordinary character.
AtomType LayoutEngine::_symbolAtom(const SymbolNode& node) const
{
    if (node.atom() != AtomType::ord || node.cmd() || node.text().isEmpty() || node.text()[0].unicode() <= 0x2FFF)
        return node.atom();
    const std::optional<AtomType> wide = _wideAtom(support::codePointAt(node.text(), 0).value);
    return wide ? *wide : node.atom();
}

int LayoutEngine::_wordScript(const MathNode& node)
{
    const auto* sym = node.as<SymbolNode>();
    if (!sym || sym->cmd() || sym->text().isEmpty())
        return 0;
    return symbol_chars::scriptOf(support::codePointAt(sym->text(), 0).value);
}

qsizetype LayoutEngine::_word(const NodeList& nodes, qsizetype start, qsizetype end, const LayoutContext& c,
                              PieceList& out)
{
    const int script = _wordScript(*nodes[start]);
    const MathNode& first = *nodes[start];
    if (end < nodes.size()) {
        const auto* scripts = nodes[end] ? nodes[end]->as<ScriptsNode>() : nullptr;
        if (scripts && !scripts->presub() && !scripts->presup() && scripts->base() &&
            _wordScript(*scripts->base()) == script) {
            // Scripts on the word's last letter belong to the whole word.
            NodeList letters(nodes.begin() + start, nodes.begin() + end);
            letters.append(scripts->base());
            const auto base = makeNode<RowNode>(coverOf(first, *scripts->base()), letters);
            const ScriptsNode word(coverOf(first, *scripts), base, scripts->sub(), scripts->sup());
            _pieces(word, c, out);
            return end + 1;
        }
    }
    QString text;
    for (qsizetype i = start; i < end; ++i)
        text += nodes[i]->as<SymbolNode>()->text();
    ItemInfo wordInfo;
    wordInfo.span = coverOf(first, *nodes[end - 1]);
    TraceScope trace(*this, QStringLiteral("word"), wordInfo.span);
    Box box = _shapeText(text, c.textFont, c, wordInfo);
    trace.done(box);
    _appendAtom(out, std::move(box), c, AtomTraits(), nullptr, trace.record());
    return end;
}

qsizetype LayoutEngine::_numberEnd(const NodeList& nodes, qsizetype start)
{
    if (start >= nodes.size() || !isDigitNode(nodes[start].get()))
        return start;
    qsizetype i = start + 1;
    while (i < nodes.size()) {
        if (isDigitNode(nodes[i].get())) {
            ++i;
        } else if (isSeparatorNode(nodes[i].get()) && i + 1 < nodes.size() && isDigitNode(nodes[i + 1].get())) {
            i += 2;
        } else {
            break;
        }
    }
    return i;
}

Box LayoutEngine::_number(const NodeList& nodes, qsizetype start, qsizetype end, const LayoutContext& c)
{
    const int island = ++_numberCount;
    HBox digits(size_t(end - start));
    for (qsizetype i = start; i < end; ++i)
        digits.add(_symbol(*nodes[i]->as<SymbolNode>(), c));
    return digits.done().island(island);
}

NodePtr LayoutEngine::_typedRadical(const SymbolNode& radical, const NodePtr& next)
{
    if (!next)
        return nullptr;
    if (const auto* sym = next->as<SymbolNode>()) {
        const AtomType t = sym->atom();
        if (t == AtomType::bin || t == AtomType::rel || t == AtomType::punct || t == AtomType::close)
            return nullptr;
    }
    const NodeKind kind = next->nodeKind();
    if (kind == NodeKind::breakPenalty || kind == NodeKind::lineBreak || kind == NodeKind::cellColor ||
        kind == NodeKind::space)
        return nullptr;
    const char16_t sign = radical.text()[0].unicode();
    RowPtr index;
    if (sign != 0x221A) {
        const QString digit = sign == 0x221B ? QStringLiteral("3") : QStringLiteral("4");
        index = makeNode<RowNode>(radical.span(), NodeList{makeNode<SymbolNode>(radical.span(), digit, AtomType::ord)});
    }
    if (const auto* scripts = next->as<ScriptsNode>();
        scripts && scripts->base() && !scripts->presub() && !scripts->presup()) {
        const auto root = makeNode<SqrtNode>(coverOf(radical, *scripts->base()), scripts->base(), index);
        return makeNode<ScriptsNode>(coverOf(radical, *next), root, scripts->sub(), scripts->sup());
    }
    return makeNode<SqrtNode>(coverOf(radical, *next), next, index);
}

}  // namespace orin
