#pragma once

#include "orin_latex/src/macros/macro_definition.h"

#include <optional>

namespace orin {

// \mathchar, \delimiter, \mathaccent and \radical over the plain TeX font layouts.
const MacroMapPtr& mathCharMacros();

// Tokens for a math code (class * 4096 + family * 256 + slot); empty when it has no character.
TokenList mathCharTokens(int64_t code, SourceSpan span);

// Text of a slot of families 0-3, or none.
std::optional<QString> mathCharGlyph(int64_t family, int64_t slot);

}  // namespace orin
