// LayoutEngine: scripts, fractions and radicals, placed by the OpenType MATH rules from the
// main math font's constants. Each operation lays its children out first and places them in
// a separate helper, so the frames on the recursive path stay small.
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/layout/alphabets.h"
#include "orin_latex/src/layout/engine.h"
#include "orin_latex/src/layout/symbol_chars.h"
#include "orin_latex/src/layout/engine_guards.h"

namespace orin {
namespace structures_detail {

// An absent script stays distinct from one that is present but empty: the shift rules in
// _scriptsAround ask whether a script exists, not whether it has a size.
std::optional<Box> optionalBox(LayoutEngine& engine, const NodePtr& node, const LayoutContext& c)
{
    if (!node)
        return std::nullopt;
    return engine.nodeBox(*node, c);
}

double heightOf(const std::optional<Box>& b) { return b ? b->height() : 0; }
double depthOf(const std::optional<Box>& b) { return b ? b->depth() : 0; }
double widthOf(const std::optional<Box>& b) { return b ? b->width() : 0; }

LayoutContext supContext(const LayoutContext& c)
{
    // Display and text go to script, the two smaller styles to scriptScript. Cramping is
    // inherited, while a subscript takes its context from c.sub().
    const bool big = c.style == MathStyle::display || c.style == MathStyle::text;
    return c.withStyle(big ? MathStyle::script : MathStyle::scriptScript, c.cramped);
}

// The superscript after prime folding: the primes taken into the nucleus and what remains.
struct FoldedPrimes {
    NodeList primes;
    NodePtr sup;
    bool touched = false;
};

// The content of a paragraph or a part being broken: a row's children, or the node alone
// (held without ownership for the call).
NodeList contentNodes(const MathNode& node)
{
    if (const auto* r = node.as<RowNode>())
        return r->nodes();
    // The aliasing constructor with an empty owner makes a pointer that counts no references, so
    // the list must not outlive `node`.
    return NodeList{NodePtr(NodePtr(), &node)};
}

// The baselines of stacked lines from the first one's at 0 downward: 1.2 em (times the
// context's scale) apart, or the previous depth and the next height and 0.1 em.
std::vector<double> baselinesDown(const std::vector<Box>& lines, double scale)
{
    std::vector<double> ys(lines.size(), 0);
    for (size_t i = 1; i < lines.size(); ++i)
        ys[i] = ys[i - 1] + std::max(1.2 * scale, lines[i - 1].depth() + lines[i].height() + 0.1);
    return ys;
}

// Sets the engine's breaking flag for a scope and puts the old value back, also when the
// layout throws.
class BreakingFlag {
public:
    // The old value is kept rather than assumed false, so nested scopes restore correctly.
    explicit BreakingFlag(bool& flag) : _flag(flag), _old(flag) { _flag = true; }
    ~BreakingFlag() { _flag = _old; }
    BreakingFlag(const BreakingFlag&) = delete;
    BreakingFlag& operator=(const BreakingFlag&) = delete;

private:
    bool& _flag;
    bool _old;
};

}  // namespace structures_detail

using namespace structures_detail;

bool LayoutEngine::_isPrime(const MathNode& node)
{
    const auto* sym = node.as<SymbolNode>();
    // The character alone is not enough: a prime without one of these two commands is laid out as
    // an ordinary superscript.
    return sym && sym->text() == QStringLiteral("\u2032") && sym->cmd() &&
           (*sym->cmd() == u"'" || *sym->cmd() == u"\\prime");
}

double LayoutEngine::_mathKern(const SymbolNode& symbol, MathKernCorner corner, const LayoutContext& c,
                               double height) const
{
    if (symbol.text().isEmpty())
        return 0;
    const char32_t cp = symbol_chars::firstCodePoint(symbol.text());
    const MathVariant variant = c.mathFont ? variantFor(*c.mathFont, cp) : defaultVariant(cp);
    // Kerns are stored per glyph, so the code point is first mapped to its math alphabet, the
    // context's if one is set and otherwise the default. A glyph of 0 means the font has none, and
    // then there is no kern.
    const int g = _font->glyph(styledCodePoint(cp, variant));
    if (!g)
        return 0;
    const double k = c.scale();
    // The font's kern table is in unscaled em, so the height is divided by the scale and the
    // result multiplied back: at scale 0.7 a height of 0.35 is looked up as 0.5. The test also
    // prevents a division by zero.
    return k > 0 ? _font->kernAt(g, corner, height / k) * k : 0;
}

Box LayoutEngine::_scripts(const ScriptsNode& node, const LayoutContext& c, AtomTraits& atom, const Box* baseBox)
{
    // A double script wraps its base, so chains grow without braces: each level counts twice.
    DepthGuard depth(*this, node.span());
    // A given base box replaces the node's own base entirely. `base` is then null, so none of the
    // special cases below apply and the atom type is ord.
    const MathNode* base = baseBox ? nullptr : node.base().get();
    const bool preScripts = node.presub() || node.presup();
    if (const auto* op = base ? base->as<OpNode>() : nullptr) {
        // Pre-scripts rule out limits, because only _scriptsAround can place them.
        if (_limitsApply(*op, c) && !preScripts) {
            atom.type = AtomType::op;
            return _limits(node, *op, c, _op(*op, c));
        }
    }
    // Scripts after \sideset{…}{…}\sum are the operator's limits.
    if (const auto* side = base && !preScripts ? base->as<ScriptsNode>() : nullptr) {
        // This shape is a scripts node around a scripts node around an operator: the inner scripts
        // are the side ones and the outer ones become the limits.
        const auto* op = side->base() ? side->base()->as<OpNode>() : nullptr;
        if (op && _limitsApply(*op, c)) {
            atom.type = AtomType::op;
            return _sideSetLimits(node, *side, *op, c);
        }
    }
    if (const auto* brace = base ? base->as<BraceNode>() : nullptr) {
        atom.type = AtomType::op;
        return _braceWithLabel(node, *brace, c);  // the scripts label the brace
    }
    atom.type = base ? _typeOf(*base) : AtomType::ord;
    // A symbol nucleus is its glyph box alone: its italic correction is applied by the
    // script placement, not as a kern after it.
    const auto* symbol = base ? base->as<SymbolNode>() : nullptr;
    Box nucleus = baseBox ? *baseBox : symbol ? _symbol(*symbol, c) : base ? nodeBox(*base, c) : Box();
    return _scriptsAround(node, c, std::move(nucleus), baseBox != nullptr);
}

// Works in four steps: fold leading primes into the nucleus, lay out the remaining scripts, settle
// the shifts `u` (up) and `v` (down, both positive), then place everything from left to right with
// `x` as the running edge. The nucleus keeps its baseline throughout.
[[gnu::noinline]] Box LayoutEngine::_scriptsAround(const ScriptsNode& node, const LayoutContext& c,
                                                    Box n, bool baseGiven)
{
    const MathNode* base = baseGiven ? nullptr : node.base().get();
    const auto* baseSymbol = base ? base->as<SymbolNode>() : nullptr;
    const auto* baseOp = base ? base->as<OpNode>() : nullptr;
    const bool symbolLike = baseSymbol || (baseOp && baseOp->symbol());
    // Read before folding, since `n` is replaced there and this correction is still needed for the
    // scripts.
    const double i0 = n.italic();

    // Leading primes of the superscript join the nucleus.
    NodePtr sup = node.sup();
    bool touched = false;
    // A lone prime is wrapped in a row so that the folding below has one form to handle.
    if (sup && _isPrime(*sup))
        sup = std::make_shared<RowNode>(sup->span(), NodeList{sup});
    if (const auto* r = sup ? sup->as<RowNode>() : nullptr; r && !r->nodes().isEmpty() && r->nodes()[0] &&
                                                             _isPrime(*r->nodes()[0])) {
        touched = true;
        qsizetype k = 0;
        while (k < r->nodes().size() && r->nodes()[k] && _isPrime(*r->nodes()[k]))
            ++k;
        // The primes are laid out in the nucleus's own context, not in script style. For x'^2 the
        // superscript row holds a prime and a 2: the prime joins the nucleus and only the 2 goes
        // on as the superscript. If nothing remains, `sup` becomes null and no superscript is
        // placed.
        const Box primes = row(r->nodes().mid(0, k), c);
        // A symbol's italic correction is inserted as blank width, so the primes clear its slanted
        // top.
        n = symbolLike ? Box::hbox({n, Box(i0, 0, 0), primes}) : Box::hbox({n, primes});
        sup = k < r->nodes().size() ? std::make_shared<RowNode>(r->span(), r->nodes().mid(k)) : nullptr;
    }
    // A bare symbol ignores its own height and depth when the shifts are chosen, so the scripts of
    // neighbouring letters line up. Once primes are folded in, the nucleus counts as a compound
    // one.
    const bool plain = baseSymbol && !touched;

    const LayoutContext supC = supContext(c);
    const LayoutContext subC = c.sub();
    std::optional<Box> supBox = optionalBox(*this, sup, supC);
    std::optional<Box> subBox = optionalBox(*this, node.sub(), subC);
    std::optional<Box> presupBox = optionalBox(*this, node.presup(), supC);
    std::optional<Box> presubBox = optionalBox(*this, node.presub(), subC);
    // Scripts on both sides share one pair of shifts, so the deepest superscript and the tallest
    // subscript decide for left and right together.
    const double dSup = std::max(depthOf(supBox), depthOf(presupBox));
    const double hSub = std::max(heightOf(subBox), heightOf(presubBox));
    const bool hasSup = supBox || presupBox;
    const bool hasSub = subBox || presubBox;

    // For a compound nucleus the scripts start from its edges: the superscript at most the drop
    // below its top, the subscript at least the drop below its bottom.
    double u = plain ? 0 : std::max(0.0, n.height() - c.c(MathConstant::superscriptBaselineDropMax));
    double v = plain ? 0 : std::max(0.0, n.depth() + c.c(MathConstant::subscriptBaselineDropMin));
    if (hasSup) {
        u = std::max(u, c.c(c.cramped ? MathConstant::superscriptShiftUpCramped : MathConstant::superscriptShiftUp));
        // Keeps the superscript's lowest point at least superscriptBottomMin above the baseline.
        u = std::max(u, dSup + c.c(MathConstant::superscriptBottomMin));
    }
    if (hasSub) {
        v = std::max(v, c.c(MathConstant::subscriptShiftDown));
        // Without a superscript the subscript's top may not rise above subscriptTopMax; with one,
        // the gap rule below settles the distance.
        if (!hasSup)
            v = std::max(v, hSub - c.c(MathConstant::subscriptTopMax));
    }
    if (hasSup && hasSub) {
        // The distance from the superscript's bottom to the subscript's top. With u 0.4, dSup 0.1,
        // hSub 0.4 and v 0.2 it is 0.3 - 0.2 = 0.1; a minimum of 0.2 then lowers the subscript to
        // v = 0.3.
        const double gap = (u - dSup) - (hSub - v);
        const double gapMin = c.c(MathConstant::subSuperscriptGapMin);
        if (gap < gapMin)
            v += gapMin - gap;
        // Raises both scripts by the same amount, so the gap just set is kept. If the bottom limit
        // is 0.35 in the example above, d is 0.05, giving u = 0.45 and v = 0.25.
        const double d = c.c(MathConstant::superscriptBottomMaxWithSubscript) - (u - dSup);
        if (d > 0) {
            u += d;
            v -= d;
        }
    }

    const double s = c.c(MathConstant::spaceAfterScript);
    PlacedBox entries[5];  // pre-scripts, nucleus, scripts
    size_t count = 0;
    double x = 0;
    if (presupBox || presubBox) {
        const double p = std::max(widthOf(presupBox), widthOf(presubBox));
        if (presupBox) {
            // Pre-scripts are aligned on the right, against the nucleus, so the narrower one is
            // moved in.
            const double dx = p - presupBox->width();
            entries[count++] = {std::move(*presupBox), -u, dx};
        }
        if (presubBox) {
            const double dx = p - presubBox->width();
            entries[count++] = {std::move(*presubBox), v, dx};
        }
        x = p + s;
    }
    // Must be read before `n` is moved into the entries.
    const double nucleusWidth = n.width();
    entries[count++] = {std::move(n), 0, x};
    x += nucleusWidth;
    double right = x;
    if (supBox) {
        const double kernTop = baseSymbol ? _mathKern(*baseSymbol, MathKernCorner::topRight, c, u) : 0;
        // The superscript clears a slanted symbol by its italic correction. After folding this is
        // left out, because the correction already lies inside the nucleus. The kern is looked up
        // at the height where the script sits.
        const double dx = x + (plain ? i0 : 0) + kernTop;
        // Even a negative kern cannot make the result narrower than the nucleus.
        right = std::max(x, dx + supBox->width());
        entries[count++] = {std::move(*supBox), -u, dx};
    }
    if (subBox) {
        // For an operator symbol the correction works the other way: the subscript moves left
        // under the slant, while the superscript stays at the right edge.
        const double back = baseOp && baseOp->symbol() ? i0 : 0;
        const double kernBottom = baseSymbol ? _mathKern(*baseSymbol, MathKernCorner::bottomRight, c, -v) : 0;
        const double dx = x - back + kernBottom;
        right = std::max(right, dx + subBox->width());
        entries[count++] = {std::move(*subBox), v, dx};
    }
    // Trailing space belongs to scripts on the right; pre-scripts had theirs added to `x`.
    if (supBox || subBox)
        right += s;
    return Box::vboxTaking(std::span<PlacedBox>(entries, count), right);  // italic 0
}

// The side scripts take their shifts from the operator glyph's height and depth and hang
// beside the stack; the sub moves in by the glyph's italic correction only while the
// stack is no wider than the glyph, its right edge then being the glyph's.
Box LayoutEngine::_sideSetLimits(const ScriptsNode& scripts, const ScriptsNode& side, const OpNode& op,
                                 const LayoutContext& c)
{
    // Two scripts nodes are handled in one step here, so the inner one is counted on its own as
    // well.
    DepthGuard depth(*this, side.span());
    const Box opBox = _op(op, c);
    const Box stacked = _limits(scripts, op, c, opBox);
    const double italic = stacked.width() <= opBox.width() ? opBox.italic() : 0;
    const Box whole =
        _scriptsAround(side, c, stacked.withSize(opBox.depth(), opBox.height()).withItalic(italic), false);
    // The stack was passed on with the operator's size only, so its true extents are put back
    // here. Otherwise the limits would not count in the height and depth of the surrounding line.
    return whole.withSize(std::max(whole.depth(), stacked.depth()), std::max(whole.height(), stacked.height()));
}

// ---- Fractions ----------------------------------------------------------------------------

Box LayoutEngine::_frac(const FracNode& node, const LayoutContext& c)
{
    // A style set on the fraction itself replaces the context's and also clears cramping.
    const LayoutContext fc = node.style() ? c.withStyle(*node.style(), false) : c;
    LayoutContext numC = fc.numerator();
    LayoutContext denC = fc.denominator();
    // The parts of a continued fraction stay in display style instead of shrinking at each level.
    // _fracFit picks the same contexts, and the two must agree or a fraction would change size
    // when it is broken.
    if (node.continued()) {
        numC = fc.withStyle(MathStyle::display, fc.cramped);
        denC = fc.withStyle(MathStyle::display, true);
    }
    const Box num = node.numerator() ? nodeBox(*node.numerator(), numC) : Box();
    const Box den = node.denominator() ? nodeBox(*node.denominator(), denC) : Box();
    return _fracPlace(node, fc, num, den);
}

[[gnu::noinline]] Box LayoutEngine::_fracPlace(const FracNode& node, const LayoutContext& fc, Box num, const Box& den)
{
    if (node.continued()) {
        const double k = fc.withStyle(MathStyle::display, fc.cramped).scale();
        // A minimum height of 0.7 and depth of 0.3 act as a strut, so short numerators keep even
        // spacing from level to level.
        num = num.withSize(std::max(num.depth(), 0.3 * k), std::max(num.height(), 0.7 * k));
    }
    const bool display = fc.style == MathStyle::display;
    const auto pick = [&fc, display](MathConstant d, MathConstant t) { return fc.c(display ? d : t); };
    const double a = fc.c(MathConstant::axisHeight);
    double t = 0;
    // `t` stays 0 without a bar, and the drawing step below depends on that.
    if (node.hasBar())
        t = _thick(node.bar() ? fc.length(*node.bar()) : fc.c(MathConstant::fractionRuleThickness));
    double u = 0;
    double v = 0;
    if (!node.hasBar()) {
        u = pick(MathConstant::stackTopDisplayStyleShiftUp, MathConstant::stackTopShiftUp);
        v = pick(MathConstant::stackBottomDisplayStyleShiftDown, MathConstant::stackBottomShiftDown);
        const double gapMin = pick(MathConstant::stackDisplayStyleGapMin, MathConstant::stackGapMin);
        const double gap = (u - num.depth()) - (den.height() - v);
        if (gap < gapMin) {
            // The missing distance is shared equally: a gap of 0.1 with a minimum of 0.3 moves
            // each part by 0.1.
            u += (gapMin - gap) / 2;
            v += (gapMin - gap) / 2;
        }
    } else {
        u = pick(MathConstant::fractionNumeratorDisplayStyleShiftUp, MathConstant::fractionNumeratorShiftUp);
        v = pick(MathConstant::fractionDenominatorDisplayStyleShiftDown, MathConstant::fractionDenominatorShiftDown);
        const double numGap = pick(MathConstant::fractionNumDisplayStyleGapMin, MathConstant::fractionNumeratorGapMin);
        const double denGap = pick(MathConstant::fractionDenomDisplayStyleGapMin, MathConstant::fractionDenominatorGapMin);
        // The bar is centred on the axis, so its edges lie at a + t / 2 and a - t / 2, and each
        // part must clear its edge by its gap. With a = 0.25, t = 0.04, denGap = 0.12 and a
        // denominator 0.7 high, v is at least 0.59, which puts the denominator's top at 0.11, just
        // 0.12 below the bar.
        u = std::max(u, a + t / 2 + numGap + num.depth());
        v = std::max(v, den.height() + denGap - a + t / 2);
    }
    const double w = std::max(num.width(), den.width());
    // The alignment moves the numerator only; the denominator is centred in every case.
    const double numX = node.align() == u"l" ? 0 : node.align() == u"r" ? w - num.width() : (w - num.width()) / 2;
    PlacedBox parts[2] = {{std::move(num), -u, numX}, {den, v, (w - den.width()) / 2}};
    Box stacked = Box::vboxTaking(parts, w);
    if (t > 0) {
        RectItem bar;
        bar.y = -(a + t / 2);
        bar.width = w;
        bar.height = t;
        // The rule's box has no size, and withSize repeats the stack's extents, so drawing the bar
        // does not change the measurements.
        const Box rule = Box::ofItem(0, 0, 0, DisplayItem{bar, fc.color, info(node)});
        stacked = Box::vbox({{stacked, 0, 0}, {rule, 0, 0}}, w).withSize(stacked.depth(), stacked.height());
    }
    const double k = fc.scale();
    // The delimiter size follows from the style and scale alone, not from the height of the parts.
    const double size = (display ? 2.39 : 1.01) * k;
    const auto side = [&](const std::optional<QString>& text) {
        // A side without a delimiter still takes 0.12 em of blank, which _fracFit subtracts twice
        // from its width.
        return text ? _delimiter(*text, fc, info(node), size) : Box(0.12 * k, 0, 0);
    };
    HBox joined(3);
    joined.add(side(node.left()));
    joined.add(std::move(stacked));
    joined.add(side(node.right()));
    return joined.done();
}

// ---- Radicals -----------------------------------------------------------------------------

Box LayoutEngine::_sqrt(const SqrtNode& node, const LayoutContext& c)
{
    const Box body = node.body() ? nodeBox(*node.body(), c.cramp()) : Box();
    return _sqrtPlace(node, c, body);
}

[[gnu::noinline]] Box LayoutEngine::_sqrtPlace(const SqrtNode& node, const LayoutContext& c, const Box& body)
{
    const double h = body.height();
    const double d = body.depth();
    const double w = body.width();
    const double t = _thick(c.c(MathConstant::radicalRuleThickness));
    double gap = c.c(c.style == MathStyle::display ? MathConstant::radicalDisplayStyleVerticalGap
                                                   : MathConstant::radicalVerticalGap);
    const double target = h + d + gap + t;
    Box sign;
    // In a font without this glyph the sign stays an empty box, and the bar is still drawn over
    // the body.
    if (const int g = _font->glyph(0x221A)) {
        sign = _stretcher.vertical(g, info(node), target, c.scale());
        const double total = sign.height() + sign.depth();
        // A sign is often longer than asked for. Half of the surplus goes above the body and the
        // rest hangs below: a sign of 1.4 for a target of 1.2 adds 0.1 to the gap.
        if (total > target)
            gap += (total - target) / 2;
    }
    const double top = h + gap + t;
    // The sign's top is brought level with the bar's upper edge so that the two join; the bar
    // starts at the sign's right edge.
    sign = sign.raise(top - sign.height()).decorate(std::nullopt, c.color);
    const double o = sign.width();
    RectItem bar;
    bar.x = o;
    bar.y = -top;
    bar.width = w;
    bar.height = t;
    const Box rule = Box::ofItem(0, 0, 0, DisplayItem{bar, c.color, info(node)});
    const Box radical = Box::vbox({{sign, 0, 0}, {body, 0, o}, {rule, 0, 0}}, o + w)
                            .withSize(std::max(d, sign.depth()), top + c.c(MathConstant::radicalExtraAscender))
                            .withItalic(0);
    if (!node.index())
        return radical;

    // \leftroot and \uproot nudge the index by their mu over 18.
    double left = 0;
    double up = 0;
    NodeList kept;
    bool removed = false;
    for (const NodePtr& child : node.index()->nodes()) {
        const auto* space = child ? child->as<SpaceNode>() : nullptr;
        const bool nudge = space && space->cmd() && (*space->cmd() == u"\\leftroot" || *space->cmd() == u"\\uproot");
        if (!nudge) {
            kept.push_back(child);
            continue;
        }
        removed = true;
        const double amount = (space->width() ? space->width()->value : 0) / 18 * c.scale();
        (*space->cmd() == u"\\leftroot" ? left : up) += amount;
    }
    const RowNode& indexRow = *node.index();
    // The index row is rebuilt only if a nudge was taken out; otherwise the node itself is laid
    // out.
    const Box index = removed ? row(kept, c.withStyle(MathStyle::scriptScript, c.cramped))
                              : nodeBox(indexRow, c.withStyle(MathStyle::scriptScript, c.cramped));
    const double kb = c.c(MathConstant::radicalKernBeforeDegree);
    const double ka = c.c(MathConstant::radicalKernAfterDegree);
    // Taken straight from the font because it is a ratio, which must not be multiplied by the
    // scale as c.c does with lengths.
    const double p = _font->constant(MathConstant::radicalDegreeBottomRaisePercent);
    // Puts the index's baseline at the fraction `p` of the sign's full length, counted from its
    // bottom. With p = 0.6, a height of 1.0 and a depth of 0.2 that is 0.72 - 0.2 = 0.52, before
    // `up` is added.
    const Box raised = index.raise(p * (sign.height() + sign.depth()) - sign.depth() + up);
    const double shift = kb + raised.width() + ka;
    // A negative kern after the index can pull the radical left of the origin, and then everything
    // moves right by that amount. With kb 0.28, an index 0.2 wide and ka -0.56 the shift is -0.08,
    // so the radical starts at 0 and the index at 0.36. \leftroot moves the index only.
    const double cc = std::max(0.0, -shift);
    return Box::vbox({{raised, 0, kb - left + cc}, {radical, 0, shift + cc}}, o + w + shift + cc)
        .withSize(std::max(radical.depth(), raised.depth()), std::max(radical.height(), raised.height()))
        .withItalic(0);
}

// ---- Paragraphs ---------------------------------------------------------------------------

// A paragraph's lines on baselines at least 1.2 em (scaled) apart, and further when a line's
// depth and the next one's height need it. Anchor "b" puts the last baseline on the box's,
// "m" centres the lines on the axis, anything else keeps the first line's baseline.
Box LayoutEngine::_paragraph(const MathNode& node, const LayoutContext& c, const QString& anchor,
                             const QString& align, double width)
{
    const bool justify = align == u"j";
    // Content becomes pieces, pieces become chunks that cannot be broken, and chunks become lines.
    // The anchor code below takes the last line, so it needs at least one.
    PieceList pieces = _breakingPieces(contentNodes(node), c, justify);
    const std::vector<Chunk> chunks = atomChunks(pieces, LineBreaking::display);
    const std::vector<Box> lines = _breakLines(chunks, width, justify);
    const std::vector<double> ys = baselinesDown(lines, c.scale());
    double shift = 0;
    if (anchor == u"b")
        shift = -ys.back();
    else if (anchor == u"m")
        shift = -c.c(MathConstant::axisHeight) - (ys.back() + lines.back().depth() - lines.front().height()) / 2;
    // No room (0, negative, NaN) gives a box of no width with the lines sticking out.
    const double w = width > 0 ? width : 0;
    std::vector<PlacedBox> entries;
    entries.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        // Negative for a line wider than the paragraph: it then sticks out on both sides when
        // centred, to the left with "r" and otherwise to the right.
        const double free = w - lines[i].width();
        const double dx = align == u"c" ? free / 2 : align == u"r" ? free : 0;
        entries.push_back({lines[i], ys[i] + shift, dx});
    }
    return Box::vbox(entries, w);
}

Box LayoutEngine::_fracFit(const FracNode& node, const LayoutContext& c, double width)
{
    const LayoutContext fc = node.style() ? c.withStyle(*node.style(), false) : c;
    LayoutContext numC = fc.numerator();
    LayoutContext denC = fc.denominator();
    if (node.continued()) {
        numC = fc.withStyle(MathStyle::display, fc.cramped);
        denC = fc.withStyle(MathStyle::display, true);
    }
    // At scale 1 a width of 5 leaves 4.76 for the numerator and denominator.
    const double w = width - 0.24 * fc.scale();  // the two sides
    const Box num = node.numerator() ? _brokenCentred(*node.numerator(), numC, w) : Box();
    const Box den = node.denominator() ? _brokenCentred(*node.denominator(), denC, w) : Box();
    return _fracPlace(node, fc, num, den);
}

// The lines are centred on the widest; the last one sits on the baseline.
Box LayoutEngine::_brokenCentred(const MathNode& node, const LayoutContext& c, double width)
{
    // The unbroken box is made first: it is the result when it fits, and again when no usable
    // break is found.
    const Box natural = nodeBox(node, c);
    if (natural.width() <= width)
        return natural;
    PieceList pieces;
    {
        // The flag covers only the making of the pieces, so the steps after it run with the
        // previous value.
        const BreakingFlag flag(_breaking);
        _rowPieces(contentNodes(node), c, pieces);
    }
    const std::vector<Chunk> chunks = atomChunks(pieces, LineBreaking::display);
    const std::vector<Box> lines = _breakLines(chunks, width);
    if (lines.size() <= 1)
        return natural;
    // The box is as wide as its widest line rather than `width`, so a fraction bar over it does
    // not run past the material.
    double widest = 0;
    for (const Box& line : lines)
        widest = std::max(widest, line.width());
    const std::vector<double> ys = baselinesDown(lines, c.scale());
    std::vector<PlacedBox> entries;
    entries.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        entries.push_back({lines[i], ys[i] - ys.back(), (widest - lines[i].width()) / 2});
    return Box::vbox(entries, widest);
}

}  // namespace orin
