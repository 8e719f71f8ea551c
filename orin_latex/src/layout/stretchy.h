#pragma once
// Stretcher: glyph boxes and stretched glyphs over one math font. A glyph becomes a box as it
// stands (`glyphBox`) or grown along one axis to a target length through the font's MATH
// size variants and glyph assembly (`vertical`, `horizontal`, `horizontalFit`,
// `horizontalScaled`). Lengths are em of the layout: font lengths times `scale`; the target
// is already in layout em. Every item made carries the given info and no colour.
//
//   Stretcher s(MathFont::latinModern());
//   Box paren = s.vertical(font.glyph('('), info, 2.4, 1.0);  // a variant or an assembly
//
// Glyph ids must be ones the font gave (cmap, MATH table, script variants), never 0.
#include "orin_latex/src/layout/box.h"

#include <functional>

namespace orin {

class MathFont;
struct StretchInfo;

class Stretcher {
public:
    // Assemblies never repeat an extender more often than this.
    static constexpr int kMaxRepeats = 500;

    // `chargeParts` is told the number of parts of every assembly built (a work budget).
    explicit Stretcher(const MathFont& font, std::function<void(qint64)> chargeParts = {})
        : _font(&font), _chargeParts(std::move(chargeParts)) {}

    const MathFont& font() const { return *_font; }

    Box glyphBox(int glyph, ItemInfo info, double scale, bool mirrorable = false) const;
    // glyphBox with the info of a node (its span and id).
    Box nodeGlyphBox(int glyph, SourceSpan span, NodeRef node, double scale, bool mirrorable) const;
    Box vertical(int glyph, const ItemInfo& info, double target, double scale) const;
    Box horizontal(int glyph, const ItemInfo& info, double target, double scale) const;
    Box horizontalFit(int glyph, const ItemInfo& info, double target, double scale) const;
    Box horizontalScaled(int glyph, const ItemInfo& info, double target, double scale) const;

private:
    Box _stretch(int glyph, const ItemInfo& info, double target, double scale, bool vertical) const;
    Box _assemble(const StretchInfo& stretch, const ItemInfo& info, bool vertical, double target, double scale) const;
    double _inkWidth(int glyph, double scale) const;
    GlyphItem _glyphItem(int glyph, double scale, bool mirrorable) const;

    const MathFont* _font;
    std::function<void(qint64)> _chargeParts;
};

}  // namespace orin
