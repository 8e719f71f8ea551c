#pragma once
// `RillMarkdownConfig`: the immutable value that travels down the rendering of one document
// (base text style, direction, scope, whether blocks stand directly in the column), and
// `getRich`, which turns a finished span tree into its paragraph box.
#include "rill_markdown/box_layer.h"

#include <optional>

namespace rill {

// What kind of text is being rendered.
enum class MarkdownScope { content, tableCell, heading, linkLabel };
QString name(MarkdownScope s);
QString toString(MarkdownScope s); // "MarkdownScope.content"

// What a table wider than the column does.
enum class TableOverflow { scroll, wrap };
QString name(TableOverflow o);
QString toString(TableOverflow o);

// The fields `copyWith` replaces; absent ones are kept.
struct ConfigChanges {
    std::optional<bool> blocksRenderDirectly;
    std::optional<MarkdownScope> scope;
    std::optional<TextStyle> style;
};

struct RichOptions {
    bool ambientScaling = false;
    bool isRoot = false;
};

class RillMarkdownConfig {
public:
    explicit RillMarkdownConfig(TextStyle style = {}, bool blocksRenderDirectly = false,
                                MarkdownScope scope = MarkdownScope::content)
        : _style(std::move(style)), _blocksRenderDirectly(blocksRenderDirectly), _scope(scope)
    {
    }

    const TextStyle& style() const { return _style; }
    Qt::LayoutDirection textDirection() const { return Qt::LeftToRight; }
    bool blocksRenderDirectly() const { return _blocksRenderDirectly; }
    MarkdownScope scope() const { return _scope; }

    RillMarkdownConfig copyWith(const ConfigChanges& changes = {}) const;
    bool isSame(const RillMarkdownConfig& other) const;

    // The paragraph box that shows `span`; a paragraph of many lines is a column of
    // paragraphs of a few lines each.
    BoxPtr getRich(const InlineSpanPtr& span, RichOptions options = {}) const;

private:
    TextStyle _style;
    bool _blocksRenderDirectly;
    MarkdownScope _scope;
};

} // namespace rill
