/*
 * Computes the lengths and child contexts that laying out a formula needs. Font constants and
 * relative units are multiplied by the current scale, which is the size multiplier times the
 * style's reduction, while absolute units bypass it. Derived contexts are modified copies, so the
 * parent's context stays intact while its children are laid out, and derivations can be chained,
 * as when a denominator cramps a numerator. Font commands enter through one function that
 * separates text commands from math alphabet commands.
 */
#include "orin_latex/src/layout/context.h"

#include "orin_latex/src/font/math_font.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orin {

double LayoutContext::styleScale() const
{
    switch (style) {
    case MathStyle::script:
        return font->scriptScaleDown(1);
    case MathStyle::scriptScript:
        return font->scriptScaleDown(2);
    default:
        return 1;
    }
}

double LayoutContext::scriptScale() const { return sizeMultiplier * styleScale(); }

double LayoutContext::c(MathConstant constant) const { return font->constant(constant) * scale(); }

// For example, 3 mu at scale 0.7 is 3 / 18 * 0.7, about 0.117 em, whereas an absolute length of 20
// points is 2 em at any scale.
double LayoutContext::length(const Dimension& d) const
{
    double em = 0;
    switch (d.unit) {
    case LengthUnit::em:
        em = d.value * scale();
        break;
    case LengthUnit::ex:
        em = d.value * font->xHeight() * scale();
        break;
    case LengthUnit::mu:
        em = d.value / 18 * scale();
        break;
    default:
        em = d.value * unitPoints(d.unit) / 10;
        break;
    }
    // Tested before the clamp because NaN compares false with both bounds and would pass through
    // it; infinities do end up at the limits.
    if (std::isnan(em))
        return 0;
    return std::clamp(em, -kMaxLength, kMaxLength);
}

LayoutContext LayoutContext::sub() const
{
    const bool big = style == MathStyle::display || style == MathStyle::text;
    return withStyle(big ? MathStyle::script : MathStyle::scriptScript, true);
}

// Unlike sub, this steps down only one style from display, to text, so a numerator there keeps the
// full size.
LayoutContext LayoutContext::numerator() const
{
    MathStyle s = MathStyle::scriptScript;
    if (style == MathStyle::display)
        s = MathStyle::text;
    else if (style == MathStyle::text)
        s = MathStyle::script;
    return withStyle(s, cramped);
}

LayoutContext LayoutContext::denominator() const { return numerator().cramp(); }

LayoutContext LayoutContext::cramp() const { return withStyle(style, true); }

LayoutContext LayoutContext::textModeHere() const
{
    LayoutContext c = *this;
    c.textMode = true;
    c.style = MathStyle::text;
    // Taken from this context, not from `c`, whose style is already text and would lose the script
    // reduction. A multiplier of 1.2 in a style scaled by 0.7 becomes 0.84, so the text keeps the
    // surrounding size.
    c.sizeMultiplier = scale();
    return c;
}

LayoutContext LayoutContext::withStyle(MathStyle s, bool isCramped) const
{
    LayoutContext c = *this;
    c.style = s;
    c.cramped = isCramped;
    return c;
}

LayoutContext LayoutContext::withColor(LatexColor color) const
{
    LayoutContext c = *this;
    c.color = color;
    return c;
}

namespace {

// A math alphabet command: it sets `mathFont`, and text follows suit.
LayoutContext withMathFont(LayoutContext c, const QString& n)
{
    TextFont& t = c.textFont;
    // Set for whatever name arrives, even one that matches no branch below. The text flags only
    // accumulate: mathbf followed by mathit leaves text both bold and italic, while `mathFont`
    // holds just the later name.
    c.mathFont = n;
    if (n == QLatin1StringView("mathbf") || n == QLatin1StringView("boldsymbol") || n == QLatin1StringView("pmb"))
        t.bold = true;
    else if (n == QLatin1StringView("mathit"))
        t.italic = true;
    else if (n == QLatin1StringView("mathsf"))
        t.family = TextFamily::sans;
    else if (n == QLatin1StringView("mathtt"))
        t.family = TextFamily::mono;
    return c;
}

}  // namespace

// Text commands leave `mathFont` as it was; a name starting with "t" or "e" that matches none of
// them still falls through to withMathFont.
LayoutContext withFont(const LayoutContext& context, const QString& n)
{
    LayoutContext c = context;
    TextFont& t = c.textFont;
    // Only the text commands start with "t" and only emphasis with "e": every other name
    // skips their comparisons.
    const QChar first = n.isEmpty() ? QChar() : n[0];
    if (first != u't' && first != u'e')
        return withMathFont(std::move(c), n);
    if (n == QLatin1StringView("textrm"))
        t.family = TextFamily::roman;
    else if (n == QLatin1StringView("textsf"))
        t.family = TextFamily::sans;
    else if (n == QLatin1StringView("texttt"))
        t.family = TextFamily::mono;
    else if (n == QLatin1StringView("textbf") || n == QLatin1StringView("textmd"))
        t.bold = n == QLatin1StringView("textbf");
    else if (n == QLatin1StringView("textit")) {
        // The upright, italic and slanted commands write both flags, so neither shape lingers from
        // an enclosing command; emph flips italic alone.
        t.italic = true;
        t.slanted = false;
    } else if (n == QLatin1StringView("textsl")) {
        t.italic = false;
        t.slanted = true;
    } else if (n == QLatin1StringView("textup")) {
        t.italic = false;
        t.slanted = false;
    } else if (n == QLatin1StringView("textsc"))
        t.smallCaps = true;
    else if (n == QLatin1StringView("textnormal"))
        t = TextFont();
    else if (n == QLatin1StringView("emph"))
        t.italic = !t.italic;
    else
        return withMathFont(std::move(c), n);
    return c;
}

double sizeFactor(int size)
{
    static constexpr std::array<double, 11> kFactors = {0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.2, 1.44, 1.728, 2.074, 2.488};
    // The range test comes before the subtraction and indexing, so size 0 or 12 yields 1 without
    // touching the table; size 6 reads index 5, which is 1.0.
    return size >= 1 && size <= 11 ? kFactors[size_t(size - 1)] : 1;
}

}  // namespace orin
