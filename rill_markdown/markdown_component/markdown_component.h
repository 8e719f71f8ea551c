#pragma once
// The older component renderer: each markdown construct is a component with a regular
// expression that finds it and a `span` that renders one matched stretch. `generate` cuts a
// text at the matches of a whole component list, searched with one combined pattern, and
// hands each match to the first component whose own anchored pattern accepts it; the text
// between matches is plain (inline level) or rendered again inline (block level).
//
//   InlineSpans spans = MarkdownComponent::generate(context, "**a** b", config, false);
//
// Only link labels that ask for parsing and bring no label builder of their own come here
// (`buildLinkSpan`); the document renderer never does.
#include "rill_markdown/box_layer.h"
#include "rill_markdown/config.h"
#include "rill_markdown/markdown_component/search_pattern.h"

#include <QSet>

namespace rill {

class MarkdownComponent {
public:
    virtual ~MarkdownComponent() = default;
    virtual ComponentPattern exp() const = 0;
    virtual QSet<MarkdownScope> scopes() const;
    virtual InlineSpanPtr span(const LayoutContext& context, const QString& text,
                               const RillMarkdownConfig& config) const = 0;

    static InlineSpans generate(const LayoutContext& context, const QString& text, const RillMarkdownConfig& config,
                                bool blockLevel);

    static std::shared_ptr<const SearchPattern> _combinedRegexFor(const QList<const MarkdownComponent*>& components);
    static support::Regex _anchoredRegexFor(const ComponentPattern& exp);
    // Entries now held by the two caches (each emptied when a 65th key comes).
    static int combinedCacheSize();
    static int anchoredCacheSize();
};

class InlineMd : public MarkdownComponent {};

// A component that renders one line or block into a view element; `span` embeds it, as a
// hanging item with a small dot when the text starts with two spaces or more.
class BlockMd : public MarkdownComponent {
public:
    virtual QString expString() const = 0;
    virtual BoxPtr build(const LayoutContext& context, const QString& text, const RillMarkdownConfig& config) const = 0;
    ComponentPattern exp() const override;
    InlineSpanPtr span(const LayoutContext& context, const QString& text,
                       const RillMarkdownConfig& config) const override;
};

using ComponentList = QList<const MarkdownComponent*>;
// The block-level list (12) and the inline list (13), in matching order.
const ComponentList& globalComponents();
const ComponentList& inlineComponents();

// A pattern compiled once per text and flags (the components' patterns are constants).
const support::Regex& compiledPattern(const ComponentPattern& exp);

// `text` as one span of `style`.
InlineSpanPtr plainSpan(const QString& text, const RillMarkdownConfig& config);
// A span holding `children` in `style`.
InlineSpanPtr holdingSpans(InlineSpans children, std::optional<TextStyle> style = std::nullopt);

} // namespace rill

namespace rill::detail {
// How deep `generate` calls are nested on this thread; an element built inside one carries
// the depth into the calls it makes later. Beyond the inline parser's depth cap, or with
// the thread's stack low, the text stays plain.
int generateDepth();
class GenerateDepth {
public:
    explicit GenerateDepth(int depth) : _saved(generateDepth()) { set(depth); }
    ~GenerateDepth() { set(_saved); }
    GenerateDepth(const GenerateDepth&) = delete;
    GenerateDepth& operator=(const GenerateDepth&) = delete;

private:
    static void set(int depth);
    int _saved;
};
} // namespace rill::detail
