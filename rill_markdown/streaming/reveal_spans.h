#pragma once
// Reveal characters: what the markdown view counts when it places segments on the scale
// of a growing text. A styled text span counts its own text's UTF-16 units plus its
// children's counts, a revealable block counts its content, and any other span (one that
// embeds a view element) counts 1.
#include "rill_markdown/box_layer.h"

namespace rill {

int countRevealCharacters(const InlineSpan& span);
int countRevealCharacters(const InlineSpans& spans);

// A copy of a segment's spans cut after `n` reveal characters: revealable blocks are
// rebuilt from their cut content, text is cut inside, an embedded element shows whole.
InlineSpans applyReveal(int n, const InlineSpans& spans);

} // namespace rill
