// LayoutEngine: delimiters grown to a size and centred on the math axis: \left…\middle…\right
// groups, the \big family and the sides of fractions.
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/layout/engine.h"
#include "orin_latex/src/layout/symbol_chars.h"
#include "orin_latex/src/layout/engine_guards.h"

namespace orin {
namespace delimiters_detail {

// Heights in ems, indexed by a DelimSizeNode's size. _delimSize multiplies them by the scale, so
// size 3 at a scale of 10 asks for 24.
constexpr double kBigSizes[] = {0.0, 1.2, 1.8, 2.4, 3.0};

// The relation characters U+2223 and U+2225 become the bars U+007C and U+2016, so either spelling
// looks up the same glyph as the bar itself.
char32_t delimiterCodePoint(const QString& text)
{
    if (text == QStringLiteral("\u2223"))
        return U'|';
    if (text == QStringLiteral("\u2225"))
        return 0x2016;
    return symbol_chars::firstCodePoint(text);
}

// Unicode's extension segments for the curly bracket, the integral and the vertical line.
// _delimiter may stretch their outline when the font lists no vertical stretch for them.
bool isExtensionPiece(char32_t cp) { return cp == 0x23AA || cp == 0x23AE || cp == 0x23D0; }

int delimNest(AtomType t) { return t == AtomType::open ? 1 : t == AtomType::close ? -1 : 0; }

// The nest value comes from the caller, not from the type: a middle delimiter is an open atom with
// nest 0, while the two sides of a group carry 1 and -1 and cancel out.
AtomPiece delimiterAtom(const Box& box, AtomType type, int nest, const LayoutContext& c)
{
    AtomPiece atom;
    atom.box = box;
    atom.type = type;
    atom.nest = nest;
    atom.setContext(c);
    return atom;
}

}  // namespace delimiters_detail

using namespace delimiters_detail;

// Tries the engine's font, then STIX Two, then the ordinary symbol layout. The size is the wanted
// height plus depth, already multiplied by the scale.
Box LayoutEngine::_delimiter(const QString& text, const LayoutContext& c, const ItemInfo& info, double size)
{
    const double scale = c.scale();
    // The null delimiter, as in \left., draws nothing and has no height, but still takes 0.12 em
    // of width.
    if (text == u"." || text.isEmpty())
        return Box(0.12 * scale, 0, 0);
    const char32_t cp = delimiterCodePoint(text);
    Box box;
    if (const int g = _font->glyph(cp)) {
        box = _stretcher.vertical(g, info, size, scale);
        // The stretcher's box is kept unless size exceeds it by more than a fifth: a piece 10 high
        // serves a request for 11, while a request for 13 stretches the outline.
        if (isExtensionPiece(cp) && size > 1.2 * (box.height() + box.depth()) && !_font->verticalStretch(g)) {
            if (std::optional<Box> stretched = _stretchedGlyph(*_font, g, c, info, size))
                box = *stretched;
        }
    } else if (const int fg = MathFont::stixTwo().glyph(cp)) {
        const MathFont& fallback = MathFont::stixTwo();
        // Glyph numbers belong to one font, so the fallback needs a stretcher of its own. The
        // callback keeps its parts in the engine's item count.
        const Stretcher stretcher(fallback, [this](qint64 parts) { _countItems(parts); });
        box = stretcher.vertical(fg, info, size, scale);
        const std::optional<StretchInfo>& stretch = fallback.verticalStretch(fg);
        if ((!stretch || stretch->parts.isEmpty()) && size > 1.2 * (box.height() + box.depth())) {
            // With no assembly parts to repeat, the last listed variant is the outline to stretch,
            // or the base glyph if there are no variants.
            const int largest = stretch && !stretch->variants.isEmpty() ? stretch->variants.last().first : fg;
            if (std::optional<Box> stretched = _stretchedGlyph(fallback, largest, c, info, size))
                box = *stretched;
        }
    } else {
        // Neither font has it: the ordinary symbol layout at its natural size.
        // The stand-in node lives only here: its items take the given info instead of its own.
        const SymbolNode symbol(info.span, text, AtomType::ord);
        const Box natural = _symbol(symbol, c);
        ItemVector items;
        // Ends up true only for a non-empty drawing made entirely of stroked paths, the one kind
        // _stretchPaths can take: it drops other items and would thicken filled shapes.
        bool strokes = !natural.items()->empty();
        for (const DisplayItem& item : *natural.items()) {
            items.push_back(item.withInfo(info));
            const auto* path = item.as<PathItem>();
            strokes = strokes && path && path->strokeWidth;
        }
        const Box drawn(natural.width(), natural.height(), natural.depth(), std::move(items), natural.italic());
        // A drawing returned here keeps the position _symbol gave it; only a stretched one is
        // centred on the axis.
        if (!strokes || size <= 1.2 * (drawn.height() + drawn.depth()))
            return drawn;
        return _centerOnAxis(_stretchPaths(drawn, size), c);
    }
    return _centerOnAxis(box, c).decorate(std::nullopt, c.color);
}

// Scales the outline in height alone, so the advance width stays natural. The box stands wholly
// above the baseline, with depth 0, and the caller centres it afterwards.
std::optional<Box> LayoutEngine::_stretchedGlyph(const MathFont& font, int glyph, const LayoutContext& c,
                                                 const ItemInfo& info, double size) const
{
    const GlyphMetrics& m = font.metrics(glyph);
    const double total = m.height + m.depth;
    const double scale = c.scale();
    // A glyph without height, or a zero scale, would divide by zero below. The caller then keeps
    // the box it already has.
    if (total <= 0 || scale <= 0)
        return std::nullopt;
    const double k = size / (total * scale);
    const double units = font.unitsPerEm();
    PathItem path;
    const double depth = m.depth;
    path.commands = _outlineAt(
        glyph,
        [units, k, scale, depth](double x, double y) {
            // Adding the depth lifts the lowest point to 0 before scaling, and the minus sign
            // turns the font's upward y into the downward y of paths. The outline then runs from 0
            // to -size.
            return std::pair{x / units * scale, -(y / units + depth) * k * scale};
        },
        &font);
    return Box::ofItem(m.advance * scale, size, 0, DisplayItem{path, c.color, info});
}

// A drawing of stroked paths stretched vertically about its middle to `size`; the strokes keep
// their width.
Box LayoutEngine::_stretchPaths(const Box& box, double size)
{
    const double h = box.height();
    const double d = box.depth();
    // With y downwards the box spans -h to d. For h = 6, d = 2 and size 16, mid is -2 and f is 2,
    // so the top goes from -6 to -10 and the bottom from 2 to 6: height 10, depth 6.
    const double mid = (d - h) / 2;
    const double f = h + d > 0 ? size / (h + d) : 1;
    const auto y = [mid, f](double v) { return (v - mid) * f + mid; };
    ItemVector items;
    for (const DisplayItem& item : *box.items()) {
        const auto* path = item.as<PathItem>();
        if (!path)
            continue;
        PathItem stretched = *path;
        for (PathCommand& command : stretched.commands) {
            std::visit(
                [&y](auto& p) {
                    using T = std::decay_t<decltype(p)>;
                    // Control points are mapped like end points, or the curves would lose their
                    // shape. Commands of other types pass unchanged.
                    if constexpr (std::is_same_v<T, MoveTo> || std::is_same_v<T, LineTo>) {
                        p.y = y(p.y);
                    } else if constexpr (std::is_same_v<T, QuadTo>) {
                        p.y1 = y(p.y1);
                        p.y = y(p.y);
                    } else if constexpr (std::is_same_v<T, CubicTo>) {
                        p.y1 = y(p.y1);
                        p.y2 = y(p.y2);
                        p.y = y(p.y);
                    }
                },
                command);
        }
        items.push_back(DisplayItem{std::move(stretched), item.color, item.info});
    }
    return Box(box.width(), size / 2 - mid, mid + size / 2, std::move(items));
}

Box LayoutEngine::_delimSize(const DelimSizeNode& node, const LayoutContext& c)
{
    // A size outside the table counts as 0.
    const int size = node.size() >= 0 && node.size() <= 4 ? node.size() : 0;
    return _delimiter(node.delim(), c, info(node), kBigSizes[size] * c.scale());
}

// Works in two passes, because the delimiters depend on the height of the body: the body is laid
// out first, then the middles and both sides are made at one common size. The closing delimiter
// must be pushed last, since _leftRightScriptsPieces replaces out.back().
void LayoutEngine::_leftRightPieces(const LeftRightNode& node, const LayoutContext& c, PieceList& out)
{
    PieceList body;
    std::vector<std::pair<size_t, const MiddleNode*>> middles;
    if (node.body()) {
        for (const NodePtr& child : node.body()->nodes()) {
            if (!child)
                continue;
            if (const auto* middle = child->as<MiddleNode>()) {
                // _pieces may add several pieces for one child, so the index into body is stored,
                // not the child's. The empty placeholder adds nothing to the measured height.
                middles.emplace_back(body.size(), middle);
                body.push_back(delimiterAtom(Box(), AtomType::open, 0, c));
                continue;
            }
            _pieces(*child, c, body);
        }
    }
    double h = 0;
    double d = 0;
    for (const Piece& piece : body) {
        h = std::max(h, pieceBox(piece).height());
        d = std::max(d, pieceBox(piece).depth());
    }
    const double a = c.c(MathConstant::axisHeight);
    const double e = std::max(h - a, d + a);
    // Covers at least 90.1% of twice the larger reach from the axis and falls at most half an em
    // short. At scale 10, a reach of 9.5 gives max(17.119, 14) = 17.119, and a reach of 50 gives
    // max(90.1, 95) = 95.
    const double size = std::max(0.901 * 2 * e, 2 * e - 0.5 * c.scale());
    for (const auto& [at, middle] : middles)
        body[at] = delimiterAtom(_delimiter(middle->delim(), c, info(*middle), size), AtomType::open, 0, c);
    const ItemInfo group = info(node);
    out.push_back(delimiterAtom(_delimiter(node.left(), c, group, size), AtomType::open, 1, c));
    out.insert(out.end(), std::make_move_iterator(body.begin()), std::make_move_iterator(body.end()));
    out.push_back(delimiterAtom(_delimiter(node.right(), c, group, size), AtomType::close, -1, c));
}

// The group's pieces with the scripts set on its closing delimiter, a close atom.
void LayoutEngine::_leftRightScriptsPieces(const ScriptsNode& scripts, const LeftRightNode& group,
                                           const LayoutContext& c, PieceList& out)
{
    DepthGuard depth(*this, scripts.span());
    _leftRightPieces(group, c, out);
    // The delimiter just pushed serves as the base of the scripts. Its replacement keeps nest -1,
    // so the opening side stays matched.
    const Box closing = pieceBox(out.back());
    AtomTraits traits;
    out.back() = delimiterAtom(_scripts(scripts, c, traits, &closing), AtomType::close, -1, c);
}

Box LayoutEngine::_leftRight(const LeftRightNode& node, const LayoutContext& c)
{
    // _leftRightPieces recurses through _pieces without a guard of its own, so the guard is taken
    // here before the call.
    DepthGuard depth(*this, node.span());
    PieceList pieces;
    _leftRightPieces(node, c, pieces);
    return _assemble(pieces, c, -1);
}

}  // namespace orin
