#pragma once
// LayoutContext: the state that changes from node to node while a formula is laid out (math
// style, crampedness, size, colour, math alphabet, text font, text mode) over the layout's
// main math font. An immutable value: children get copies with fields set, through the
// derived contexts below (`sub`, `numerator`, ...) or a copy changed field by field.
//
//   LayoutContext script = c.sub();          // script style, cramped
//   double gap = script.c(MathConstant::subscriptShiftDown);  // a MATH constant at that size, in em
//   double w = c.length(Dimension(3, LengthUnit::mu));
#include "orin_latex/src/ast/latex_color.h"
#include "orin_latex/src/ast/math_values.h"
#include "orin_latex/src/layout/options.h"

#include <optional>

namespace orin {

class MathFont;
enum class MathConstant;

// The largest length of TeX (16383.99999 pt) in em of the base size (10 pt).
inline constexpr double kMaxLength = 1638.399999;

struct LayoutContext {
    const MathFont* font = nullptr;      // the main math font; never changes inside a layout
    MathStyle style = MathStyle::text;
    bool cramped = false;
    double sizeMultiplier = 1;           // size commands and class scales
    std::optional<LatexColor> color;     // absent: the view's text colour
    std::optional<QString> mathFont;     // math alphabet command without "\" ("mathbf")
    TextFont textFont;
    bool textMode = false;               // laid out as text (inside \text-like groups)

    friend bool operator==(const LayoutContext&, const LayoutContext&) = default;

    // 1 in display and text style, the font's script scale-downs in the script styles.
    double styleScale() const;
    // sizeMultiplier x styleScale: the factor of every font-derived length here (inline for
    // display and text style, where the style scale is 1).
    double scale() const
    {
        return style == MathStyle::display || style == MathStyle::text ? sizeMultiplier : scriptScale();
    }
    // The font's MATH constant times `scale` (percentages stay fractions of one).
    double c(MathConstant constant) const;
    // A dimension in em of the base size: em, ex and mu follow this context, absolute units
    // are 10 pt an em; the result is clamped to ±kMaxLength and NaN becomes 0.
    double length(const Dimension& d) const;

    // Script style from display and text, else scriptScript; cramped.
    LayoutContext sub() const;
    // Text from display, script from text, else scriptScript; crampedness kept.
    LayoutContext numerator() const;
    // As numerator, cramped.
    LayoutContext denominator() const;
    LayoutContext cramp() const;
    // Text mode, text style, sizeMultiplier set to the current scale.
    LayoutContext textModeHere() const;
    // The same context with other style (and crampedness).
    LayoutContext withStyle(MathStyle s, bool isCramped) const;
    LayoutContext withColor(LatexColor c) const;

private:
    double scriptScale() const;
};

// The context after a font command (FontNode::font, without backslash): text commands
// change the text font, math alphabet commands set `mathFont` and make text follow suit.
LayoutContext withFont(const LayoutContext& c, const QString& fontName);

// The size multiplier of a size command's number (1 smallest, 6 normal, 11 largest); 1 for
// a number outside that range.
double sizeFactor(int size);

}  // namespace orin
