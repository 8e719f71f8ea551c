#pragma once
// Rendering a markdown text through the parser and `BrindleRenderer`, and finding what it
// made: spans of a kind in the tree, boxes of a type below a box.
#include "rill_markdown/brindle/block_parser.h"
#include "rill_markdown/brindle/definitions.h"
#include "rill_markdown/renderer.h"

#include <functional>

namespace rill::rendertest {

inline LayoutContext contextFor(Brightness brightness = Brightness::light, double scale = 1)
{
    LayoutContext context;
    context.colors = ColorScheme::baseline(brightness);
    context.textScale = scale;
    return context;
}

inline RillMarkdownConfig baseConfig(bool direct = true)
{
    TextStyle base;
    base.fontSize = 13;
    return RillMarkdownConfig(base, direct);
}

inline InlineSpans render(const QString& text, const LayoutContext& context = contextFor(),
                          const RillMarkdownConfig& config = baseConfig())
{
    const MdDocument document = parseDocument(text, MarkdownDefinitions::collect(text));
    return BrindleRenderer::renderDocument(context, document, config);
}

// Every span of type T in the trees of `spans`, depth first; with `intoContent` also in the
// content lists of revealable blocks.
template <typename T>
QList<std::shared_ptr<const T>> spansOf(const InlineSpans& spans, bool intoContent = false)
{
    QList<std::shared_ptr<const T>> out;
    std::function<void(const InlineSpanPtr&)> walk = [&](const InlineSpanPtr& span) {
        if (auto t = std::dynamic_pointer_cast<const T>(span))
            out << t;
        if (auto revealable = std::dynamic_pointer_cast<const RevealableSpan>(span); revealable && intoContent) {
            for (const InlineSpanPtr& child : revealable->content)
                walk(child);
        }
        if (auto text = std::dynamic_pointer_cast<const TextSpan>(span)) {
            for (const InlineSpanPtr& child : text->children)
                walk(child);
        }
    };
    for (const InlineSpanPtr& span : spans)
        walk(span);
    return out;
}

// Every box of type T at or below `root` through `visitChildren` (laid out or not), and
// through the embedded boxes of spans.
template <typename T>
QList<T*> boxesOf(Box& root)
{
    QList<T*> out;
    std::function<void(Box&)> walk = [&](Box& box) {
        if (auto* t = dynamic_cast<T*>(&box))
            out << t;
        if (auto* paragraph = dynamic_cast<ParagraphBox*>(&box)) {
            for (const auto& placeholder : spansOf<PlaceholderSpan>({paragraph->text()}))
                walk(*placeholder->box);
            return;
        }
        box.visitChildren([&](Box& child, QPointF) { walk(child); });
    };
    walk(root);
    return out;
}

template <typename T>
QList<T*> boxesOf(const InlineSpans& spans)
{
    QList<T*> out;
    for (const auto& placeholder : spansOf<PlaceholderSpan>(spans))
        out << boxesOf<T>(*placeholder->box);
    return out;
}

} // namespace rill::rendertest

namespace rill::rendertest {

// The spans in one root paragraph, laid out at `width`.
inline BoxPtr layOut(const InlineSpans& spans, const LayoutContext& context = contextFor(), double width = 720)
{
    BoxPtr root = baseConfig().getRich(std::make_shared<const TextSpan>(std::nullopt, baseConfig().style(), spans),
                                       {.isRoot = true});
    root->layout(BoxConstraints::maxWidthOnly(width), context);
    return root;
}

} // namespace rill::rendertest
