/*
 * Counts the reveal characters of a span tree and cuts the tree after the first n of them.
 * Counting and cutting must weigh spans alike, since the cut decides from the count whether a span
 * is kept whole, cut inside or dropped. One cursor runs through the recursion in document order
 * and holds the characters passed so far.
 */
#include "rill_markdown/streaming/reveal_spans.h"

#include "rill_markdown/shared_render.h"

#include <typeinfo>

namespace rill {

int countRevealCharacters(const InlineSpan& span)
{
    // Asked of every span of a segment: the kind first, and the one final kind by its type.
    const auto* text = span.asText();
    if (!text)
        return 1;
    if (typeid(*text) == typeid(RevealableSpan))
        return countRevealCharacters(static_cast<const RevealableSpan*>(text)->content);
    return int(text->text ? text->text->size() : 0) + countRevealCharacters(text->children);
}

int countRevealCharacters(const InlineSpans& spans)
{
    int count = 0;
    for (const InlineSpanPtr& span : spans)
        count += countRevealCharacters(*span);
    return count;
}

namespace {

InlineSpans revealWalk(int n, const InlineSpans& spans, int& cursor);

InlineSpanPtr cutText(int n, const TextSpan& text, int& cursor)
{
    InlineSpans children;
    QString part;
    if (text.text && !text.text->isEmpty()) {
        part = text.text->left(std::max(0, n - cursor));
        // The cursor moves by the full length, not the cut one: for "hello" with n = 3 from 0,
        // `part` is "hel" and the cursor 5, so the children and later siblings are left out.
        cursor += int(text.text->size());
    }
    if (dynamic_cast<const CodeTextSpan*>(&text)) // code keeps its text and look, cut
        return part.isEmpty() ? nullptr : text.rebuilt(text.style, part, {});
    if (!part.isEmpty())
        children << textSpan(part);
    if (!text.children.isEmpty() && cursor < n)
        children << revealWalk(n, text.children, cursor);
    if (children.isEmpty())
        return nullptr;
    return text.rebuilt(text.style, std::nullopt, children);
}

InlineSpans revealWalk(int n, const InlineSpans& spans, int& cursor)
{
    InlineSpans out;
    for (const InlineSpanPtr& span : spans) {
        if (cursor >= n)
            break;
        const int count = countRevealCharacters(*span);
        const int at = cursor;
        // A span that ends at or before `n` is shared, not copied.
        if (at + count <= n) {
            out << span;
            cursor += count;
        } else if (const auto* revealable = dynamic_cast<const RevealableSpan*>(span.get())) {
            out << revealable->rebuild([n, at](const InlineSpans& content) {
                // The block is walked with a cursor of its own, so the outer one is unaffected
                // however `rebuild` calls this; the outer one then moves past the whole content.
                int inner = at;
                return revealWalk(n, content, inner);
            });
            cursor = at + countRevealCharacters(revealable->content);
        } else if (const auto* text = dynamic_cast<const TextSpan*>(span.get())) {
            if (InlineSpanPtr cut = cutText(n, *text, cursor))
                out << cut;
        } else {
            out << span;
            cursor += 1;
        }
    }
    return out;
}

} // namespace

InlineSpans applyReveal(int n, const InlineSpans& spans)
{
    int cursor = 0;
    return revealWalk(n, spans, cursor);
}

} // namespace rill
