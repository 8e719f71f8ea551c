#pragma once
// Glyph substitutes: the ordinary character a wide or full-width form stands for, and the
// combining marks that `LayoutEngine::_marked` places over a base. The engine's builders of
// substitutes are its members in substitutes.cpp.
#include <optional>

namespace orin {

// The character that a full-width or wide form (U+FF01–U+FF5E, the CJK brackets and marks)
// stands for; none for the full-width Latin letters and for every other code point.
std::optional<char32_t> _wideForm(char32_t cp);
// True for U+0300–U+036F, U+1AB0–U+1AFF, U+1DC0–U+1DFF, U+20D0–U+20F0 and U+FE20–U+FE2F.
bool _isCombiningMark(char32_t cp);

}  // namespace orin
