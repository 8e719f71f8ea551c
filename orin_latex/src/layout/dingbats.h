#pragma once
// Dingbats and arrows that neither math font has (check marks, crosses, the heavy exclamation
// mark, the arrows of U+2B00–U+2BEF), drawn in code as filled outlines at font size 1.
//
// `drawnSymbol` returns a shared, immutable drawing for each of the 121 members of the drawn
// set and null for every other code point. Each member is drawn once per run and served from
// a cache after that; the cache is guarded by a mutex, so layouts on several threads may ask
// at once. The commands are meant to be filled under the nonzero winding rule.
#include "orin_latex/src/font/glyph_path.h"

#include <QtCore/QList>

#include <cstdint>
#include <memory>

namespace orin::dingbats {

struct DrawnSymbol {
    double width = 0;   // advance in em
    double height = 0;  // largest y of any point, at least 0
    double depth = 0;   // minus the smallest y of any point, at least 0
    // Per polygon: MoveTo at its first point, LineTo for each further point, ClosePath; y is
    // downward (negated from the drawing), the baseline at 0.
    QList<PathCommand> commands;
};

// True exactly for the members of the drawn set.
bool isDrawnSymbol(uint32_t codePoint);

// The member's drawing, the same object on every call; null for a code point outside the set.
std::shared_ptr<const DrawnSymbol> drawnSymbol(uint32_t codePoint);

}  // namespace orin::dingbats
