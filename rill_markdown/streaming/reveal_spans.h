#pragma once
// Reveal characters: what the markdown view counts when it places segments on the scale
// of a growing text. A styled text span counts its own text's UTF-16 units plus its
// children's counts, a revealable block counts its content, and any other span (one that
// embeds a view element) counts 1.
#include "rill_markdown/box_layer.h"

namespace rill {

int countRevealCharacters(const InlineSpan& span);
int countRevealCharacters(const InlineSpans& spans);

} // namespace rill
