#include "rill_markdown/streaming/reveal_spans.h"

#include "rill_markdown/shared_render.h"

namespace rill {

int countRevealCharacters(const InlineSpan& span)
{
    if (const auto* revealable = dynamic_cast<const RevealableSpan*>(&span))
        return countRevealCharacters(revealable->content);
    if (const auto* text = dynamic_cast<const TextSpan*>(&span))
        return int(text->text ? text->text->size() : 0) + countRevealCharacters(text->children);
    return 1;
}

int countRevealCharacters(const InlineSpans& spans)
{
    int count = 0;
    for (const InlineSpanPtr& span : spans)
        count += countRevealCharacters(*span);
    return count;
}

} // namespace rill
