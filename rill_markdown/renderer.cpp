/*
 * Turns a parsed Markdown tree into a flat list of spans, with block views embedded in spans of
 * their own. `_block` and `_inline` walk the tree together: each handles its own node kinds and
 * passes the others across. Most containers render their content to spans first and wrap them in a
 * revealable span, which can build the view again from transformed content. Configuration travels
 * down by copies, so a changed style, scope or scaling flag reaches only the subtree below.
 * Callbacks outlive the call that makes them and therefore hold shared or copied data.
 */
#include "rill_markdown/renderer.h"

#include "rill_markdown/autolink_spans.h"
#include "rill_markdown/custom_views/frames.h"
#include "rill_markdown/custom_views/hanging_item.h"
#include "rill_markdown/custom_views/table.h"
#include "rill_markdown/theme.h"
#include "support/stack_guard.h"

#include <typeinfo>

namespace rill {

namespace {

bool isInlineNode(const MdNode& node)
{
    // Relies on the order of the enumeration: inline kinds stand from `text` on, block kinds
    // before it. A kind added on the wrong side would make `list` split its items in the wrong
    // place.
    return node.kind >= MdNodeKind::text;
}

InlineSpanPtr holding(InlineSpans children, std::optional<TextStyle> style = std::nullopt)
{
    return std::make_shared<const TextSpan>(std::nullopt, std::move(style), std::move(children));
}

// A plain run of text: a text span of its own kind without children.
bool isPlainRun(const InlineSpan& span)
{
    // The exact type is compared, so a class derived from `TextSpan` is not taken for plain text
    // and keeps what it adds.
    return typeid(span) == typeid(TextSpan) && static_cast<const TextSpan&>(span).children.isEmpty();
}

// The build position as a rebuild keeps it: one shared copy for every block of a build
// (a copy in each would be most of a short block's memory).
std::shared_ptr<const LayoutContext> shared(const LayoutContext& context) { return boxes::sharedContext(context); }

// An empty list gives an empty holder, so the result is a paragraph in every case.
BoxPtr paragraphOf(const RillMarkdownConfig& config, const InlineSpans& spans)
{
    // One plain run is the paragraph's text itself: a holder without style adds nothing.
    const InlineSpanPtr text = spans.size() == 1 && isPlainRun(*spans.first()) ? spans.first() : holding(spans);
    return config.getRich(text, {.ambientScaling = config.blocksRenderDirectly()});
}

} // namespace

// `wrap` must run before `view` is moved, as the span keeps both the box with text scaling off and
// the bare one. The alignment here is the baseline, while quotes and alerts use the bottom.
InlineSpanPtr _blockSpan(BoxPtr view)
{
    BoxPtr shown = MarkdownTextScaling::wrap(view, false);
    return std::make_shared<const BlockViewSpan>(std::move(shown), std::move(view), PlaceholderAlignment::baseline);
}

namespace {

// A revealable span over `content` whose child `build` makes from the (transformed) content.
InlineSpanPtr revealableSpan(InlineSpans content, std::function<InlineSpanPtr(const InlineSpans&)> build)
{
    // The operation has to pass itself on to the spans it makes, so it sits behind a shared
    // pointer and captures that pointer weakly. A strong capture would form a cycle and never be
    // freed.
    auto rebuild = std::make_shared<RevealableSpan::Rebuild>();
    *rebuild = [content, build, weak = std::weak_ptr<RevealableSpan::Rebuild>(rebuild)](
                   const RevealableSpan::Transform& t) -> std::shared_ptr<const RevealableSpan> {
        auto self = weak.lock();
        RevealableSpan::Rebuild again = self ? *self : RevealableSpan::Rebuild();
        // The new span stores the original `content`, not the transformed one. Each rebuild so
        // starts from the full text, and a later transformation is not applied on top of an
        // earlier one.
        return std::make_shared<const RevealableSpan>(content, again, InlineSpans{build(t(content))});
    };
    // The span keeps the operation alive; the operation refers to itself weakly.
    RevealableSpan::Rebuild owner = [rebuild](const RevealableSpan::Transform& t) { return (*rebuild)(t); };
    // The first view is built from the content as it is, without a transformation.
    return std::make_shared<const RevealableSpan>(content, owner, InlineSpans{build(content)});
}

} // namespace

// `build` is stored and runs again at every rebuild, after the caller has returned. It must own
// what it uses, by value or shared pointer, and give a new box each time it is called.
InlineSpanPtr _revealableBlock(InlineSpans content, std::function<BoxPtr(const InlineSpans&)> build)
{
    return revealableSpan(std::move(content), [build](const InlineSpans& t) { return _blockSpan(build(t)); });
}

InlineSpans BrindleRenderer::renderDocument(const LayoutContext& context, const MdDocument& document,
                                            const RillMarkdownConfig& config)
{
    return _blockSpans(context, document.blocks, config);
}

InlineSpans BrindleRenderer::_blockSpans(const LayoutContext& context, const MdNodes& blocks,
                                         const RillMarkdownConfig& config, const QString& separator)
{
    return blockSpansOf(context, blocks, config, separator);
}

// A template because blocks come both as the tree's own `MdNodes` and as the `QList` that `list`
// puts together.
template <typename Nodes>
InlineSpans BrindleRenderer::blockSpansOf(const LayoutContext& context, const Nodes& blocks,
                                          const RillMarkdownConfig& config, const QString& separator)
{
    InlineSpans out;
    for (const MdNodePtr& block : blocks) {
        // Tests the output and not the position: an empty paragraph at the start gives no spans,
        // so no separator precedes the first block that shows something.
        if (!out.isEmpty())
            out << separatorSpan(separator, config);
        out << _block(context, *block, config);
    }
    return out;
}

// What stands for a subtree deeper than the thread's stack lets the renderer go.
[[gnu::noinline]] InlineSpanPtr BrindleRenderer::cutSpan(const RillMarkdownConfig& config)
{
    return textSpan(QStringLiteral("\u2026"), config.style());
}

[[gnu::noinline]] InlineSpanPtr BrindleRenderer::separatorSpan(const QString& separator, const RillMarkdownConfig& config)
{
    // The blank line between paragraphs has a fixed line height of its own. Other separators, such
    // as the single line feed inside list items, are plain text in the current style.
    return separator == u"\n\n" ? paragraphBreakSpan(config) : textSpan(separator, config.style());
}

// Blocks nest as deep as the parser lets them: the frames on the way down (this, `quote`,
// `list`, `_blockSpans`, `_inline`) stay small, and each kind's own work is a function of its
// own, not inlined into them.
InlineSpans BrindleRenderer::_block(const LayoutContext& context, const MdNode& node, const RillMarkdownConfig& config)
{
    // Each way down the tree passes through this method or `_inline`, so the test in these two
    // bounds the depth for quotes, lists and styled text alike. It has to come before the node is
    // handled.
    if (support::stackLow())
        return {cutSpan(config)};
    switch (node.kind) {
    // A paragraph gets no view of its own: its inline spans go straight into the surrounding text,
    // and an empty one gives none.
    case MdNodeKind::paragraph: return _inlineSpans(context, as<MdParagraph>(node).children, config);
    case MdNodeKind::heading: return {heading(context, as<MdHeading>(node), config)};
    case MdNodeKind::blockQuote: return {quote(context, as<MdBlockQuote>(node), config)};
    case MdNodeKind::checkbox:
    case MdNodeKind::radio: return {task(context, node, config)};
    case MdNodeKind::orderedList: {
        const auto& list = as<MdOrderedList>(node);
        // The class name is needed here because the local `list` hides the method.
        return BrindleRenderer::list(context, entries(list.items), config, true, list.start);
    }
    // The start value 0 has no effect, since an unnumbered list makes no markers.
    case MdNodeKind::unorderedList: return list(context, entries(as<MdUnorderedList>(node).items), config, false, 0);
    case MdNodeKind::footnoteDefinitions: return footnotes(context, as<MdFootnoteDefinitions>(node), config);
    case MdNodeKind::table: return {table(context, as<MdTable>(node), config)};
    case MdNodeKind::horizontalRule:
    case MdNodeKind::blockLatex:
    case MdNodeKind::codeBlock: return {leafBlock(context, node, config)};
    // Inline nodes may stand among blocks, for instance after a nested block in a list item.
    default: return {_inline(context, node, config)};
    }
}

[[gnu::noinline]] InlineSpanPtr BrindleRenderer::leafBlock(const LayoutContext& context, const MdNode& node,
                                                           const RillMarkdownConfig& config)
{
    switch (node.kind) {
    case MdNodeKind::blockLatex:
        return _blockSpan(latexView(context, config, as<MdBlockLatex>(node).tex, config.blocksRenderDirectly()));
    case MdNodeKind::codeBlock: {
        const auto& code = as<MdCodeBlock>(node);
        return _blockSpan(codeBlockView(context, config, code.closed, code.code, code.info));
    }
    // `_block` sends three kinds here, so what is left is the horizontal rule. A further kind sent
    // here needs a case of its own, or it would show as a rule.
    default: return _blockSpan(hrView(context));
    }
}

[[gnu::noinline]] InlineSpanPtr BrindleRenderer::heading(const LayoutContext& context, const MdHeading& heading,
                                                         const RillMarkdownConfig& config)
{
    // The heading style replaces the running style instead of merging with it. It goes down with
    // `inner`, and each text span takes it from there.
    const RillMarkdownConfig inner = config.copyWith(
        {.scope = MarkdownScope::heading, .style = RillMarkdownTheme::of(context).headingStyle(heading.level)});
    const InlineSpans content = _inlineSpans(context, heading.children, inner);
    const int level = heading.level;
    // The outer `config` is enough here because the spans in `t` carry the heading style
    // themselves. The level is copied, as `heading` may be gone when a rebuild runs.
    return _revealableBlock(content, [at = shared(context), config, level](const InlineSpans& t) {
        return headingView(*at, config, level, t);
    });
}

[[gnu::noinline]] InlineSpanPtr BrindleRenderer::task(const LayoutContext& context, const MdNode& node,
                                                      const RillMarkdownConfig& config)
{
    const bool checkbox = node.kind == MdNodeKind::checkbox;
    const bool value = checkbox ? as<MdCheckbox>(node).isChecked : as<MdRadio>(node).isSelected;
    // The content is rendered once; a rebuild only lays its transformed spans into a new paragraph
    // beside the same mark.
    const InlineSpans content = _inlineSpans(context, childrenOf(node), config);
    return _revealableBlock(content, [config, checkbox, value](const InlineSpans& t) {
        BoxPtr body = paragraphOf(config, t);
        return checkbox ? checkboxView(config, body, value) : radioView(config, body, value);
    });
}

// Copies the node pointers, not the nodes. Lists and footnotes both come down to these entries, so
// `list` can render either.
QList<BrindleRenderer::ListEntry> BrindleRenderer::entries(const MdArray<MdListItem>& items)
{
    QList<ListEntry> out;
    for (const MdListItem& item : items)
        out << ListEntry{QList<MdNodePtr>(item.children.begin(), item.children.end()), item.number};
    return out;
}

InlineSpans BrindleRenderer::list(const LayoutContext& context, const QList<ListEntry>& items,
                                  const RillMarkdownConfig& config, bool numbered, qint64 first)
{
    InlineSpans out;
    qint64 index = 0;
    for (const ListEntry& item : items) {
        if (!out.isEmpty())
            out << textSpan(QStringLiteral("\n"), config.style());
        // Splits an item at its first block child. Once `rest` has an entry, later inline nodes go
        // there too, which keeps the order: text, nested list, text gives one lead node and two in
        // `rest`.
        QList<MdNodePtr> lead, rest;
        for (const MdNodePtr& child : item.children) {
            if (rest.isEmpty() && isInlineNode(*child))
                lead << child;
            else
                rest << child;
        }
        std::optional<QString> marker;
        if (numbered)
            marker = QString::number(item.number.value_or(first + index));
        InlineSpans body = inlineSpansOf(context, lead, config);
        if (!rest.isEmpty()) {
            // The line feed parts the first line from the blocks below it. An item that begins
            // with a block has no first line, so it gets none and the block stands beside the
            // marker.
            if (!lead.isEmpty())
                body << textSpan(QStringLiteral("\n"), config.style());
            // These blocks end up inside the item's paragraph, so they must not apply the ambient
            // text scale themselves.
            body << blockSpansOf(context, rest, config.copyWith({.blocksRenderDirectly = false}), QStringLiteral("\n"));
        }
        out << listItem(context, config, marker, std::move(body));
        ++index;
    }
    return out;
}

// An unset marker means a bullet. The marker is copied into the callback, so a rebuilt item keeps
// its number.
[[gnu::noinline]] InlineSpanPtr BrindleRenderer::listItem(const LayoutContext& context, const RillMarkdownConfig& config,
                                                          const std::optional<QString>& marker, InlineSpans body)
{
    return _revealableBlock(std::move(body), [at = shared(context), config, marker](const InlineSpans& t) {
        BoxPtr paragraph = paragraphOf(config, t);
        return marker ? orderedListItem(config, *marker, paragraph) : unorderedListItem(*at, config, paragraph);
    });
}

InlineSpans BrindleRenderer::footnotes(const LayoutContext& context, const MdFootnoteDefinitions& node,
                                       const RillMarkdownConfig& config)
{
    QList<ListEntry> items;
    for (const MdFootnote& footnote : node.footnotes) {
        QList<MdNodePtr> children;
        bool first = true;
        for (const MdNodePtr& child : footnote.children) {
            // A paragraph is a block kind, and `list` would put it into `rest`. Its inline
            // children are taken out so that they form the lead beside the footnote's number.
            if (first && child->kind == MdNodeKind::paragraph) {
                const MdNodes& lead = as<MdParagraph>(*child).children;
                children.append(QList<MdNodePtr>(lead.begin(), lead.end()));
            } else {
                children << child;
            }
            // Cleared after any first child, so a paragraph that follows a code block stays a
            // block.
            first = false;
        }
        items << ListEntry{children, footnote.number};
    }
    // Each entry has its own number, so this start is only the fallback `list` asks for. The test
    // keeps `first()` from being called on an empty list.
    const qint64 first = node.footnotes.isEmpty() ? 1 : node.footnotes.first().number;
    return list(context, items, config, true, first);
}

InlineSpanPtr BrindleRenderer::quote(const LayoutContext& context, const MdBlockQuote& node,
                                     const RillMarkdownConfig& config)
{
    // For an alert the children without the marker line are used; `node.children` still holds the
    // whole quote.
    const MdNodes& children = node.alert ? node.alert->children : node.children;
    return quoteSpan(context, node, config, _blockSpans(context, children, config.copyWith({.blocksRenderDirectly = false})));
}

[[gnu::noinline]] InlineSpanPtr BrindleRenderer::quoteSpan(const LayoutContext& context, const MdBlockQuote& node,
                                                           const RillMarkdownConfig& config, const InlineSpans& content)
{
    // Gives a body builder that owns its spans. The config comes in only when the view builder
    // calls it, and decides the text scaling.
    const auto bodyOf = [](const InlineSpans& spans) {
        return [spans](const RillMarkdownConfig& c) {
            return c.getRich(holding(spans), {.ambientScaling = c.blocksRenderDirectly()});
        };
    };
    if (!node.alert) {
        // Uses `revealableSpan` directly because `blockQuoteSpan` already returns a finished block
        // span; `_revealableBlock` would embed a box once more.
        return revealableSpan(content, [at = shared(context), config, bodyOf](const InlineSpans& t) {
            return blockQuoteSpan(*at, config, bodyOf(t));
        });
    }
    // The whole quote, marker line included, is rendered only when a view asks for it, so
    // an alert's blocks are rendered once and nested alerts cost what nested quotes cost.
    const BodyBuilder whole = [at = shared(context), inner = config.copyWith({.blocksRenderDirectly = false}),
                               children = node.children](const RillMarkdownConfig& c) {
        return c.getRich(holding(_blockSpans(*at, children, inner)), {.ambientScaling = c.blocksRenderDirectly()});
    };
    const MarkdownAlertType type = node.alert->type;
    return revealableSpan(content, [at = shared(context), config, bodyOf, whole, type](const InlineSpans& t) {
        return alertSpan(*at, config, bodyOf(t), whole, type);
    });
}

[[gnu::noinline]] InlineSpanPtr BrindleRenderer::table(const LayoutContext& context, const MdTable& node,
                                                       const RillMarkdownConfig& config)
{
    // These pointers refer into `node` and are used only during this call. The header comes first,
    // which the background colours below depend on.
    QList<const MdTableRow*> rows{&node.header};
    for (const MdTableRow& row : node.rows)
        rows << &row;
    // The widest row sets the number of columns, even if the header is shorter. A table without
    // cells becomes an empty text span instead of a box with no columns.
    int widest = 0;
    for (const MdTableRow* row : rows)
        widest = std::max(widest, int(row->cells.size()));
    if (widest == 0)
        return textSpan(QString(), config.style());
    const int columns = std::min(widest, kMaxTableColumns);

    const TableStyle style = resolvedStyleSheet(context, config).table.value_or(TableStyle()).resolve();
    QList<QList<BoxPtr>> cells;
    QList<std::optional<ThemeColor>> backgrounds;
    for (const MdTableRow* row : rows) {
        // A row keeps the cells it has (a short one is not padded: the table shows the rest
        // empty), up to the cap.
        QList<BoxPtr> line;
        // A row with 2 cells in a table of 4 columns gives 2 boxes, and a row wider than the cap
        // is cut there.
        const int count = std::min(int(row->cells.size()), columns);
        line.reserve(count);
        for (int c = 0; c < count; ++c) {
            // An empty cell is no box; the table puts the padding around the others.
            if (row->cells[c].children.isEmpty()) {
                // The null entry holds the column's place; without it the cells after it would
                // move one column to the left.
                line << nullptr;
                continue;
            }
            // The alignment list may be shorter than the row, and a column past its end counts as
            // unaligned. Only centre and right wrap the cell in a box.
            const MdAlign align = c < node.aligns.size() ? node.aligns[c] : MdAlign::none;
            BoxPtr cell = paragraphOf(config, _inlineSpans(context, row->cells[c].children, config));
            if (align == MdAlign::center)
                cell = std::make_shared<AlignBox>(cell, AlignBox::Horizontal::center);
            else if (align == MdAlign::right)
                cell = std::make_shared<AlignBox>(cell, AlignBox::Horizontal::end);
            line << cell;
        }
        cells << line;
        // Adds one entry for each row. The list is empty only at the first row, so the header
        // alone gets its colour and the others get none.
        backgrounds << (backgrounds.isEmpty() ? style.headerBackgroundColor : std::nullopt);
    }
    const TableBorder border{style.borderColor.value_or(ThemeColor::of(ColorRole::onSurface)), 1};
    // The column count passed on is the capped one, as the rows hold no more cells than that. An
    // unset overflow means scrolling.
    auto tableBox = std::make_shared<TableBox>(cells, backgrounds, border,
                                               _defaultTableColumnWidth(style.overflow.value_or(TableOverflow::scroll), columns),
                                               QHash<int, std::shared_ptr<const TableColumnWidth>>{},
                                               style.cellPadding.value_or(EdgeInsets::symmetric(8, 4)));
    BoxPtr view = std::make_shared<TableViewportBox>(tableBox);
    if (widest > columns) {
        // The columns past the cap are left out, and a line below the table says so.
        const QString note = QStringLiteral("The table shows its first %1 of %2 columns.").arg(columns).arg(widest);
        // The note stands outside the viewport box, in a column below it, so it is not part of the
        // table's own content.
        view = std::make_shared<ColumnBox>(QList<BoxPtr>{view, paragraphOf(config, {textSpan(note, config.style())})});
    }
    return _blockSpan(std::move(view));
}

InlineSpans BrindleRenderer::_inlineSpans(const LayoutContext& context, const MdNodes& nodes,
                                          const RillMarkdownConfig& config)
{
    return inlineSpansOf(context, nodes, config);
}

template <typename Nodes>
InlineSpans BrindleRenderer::inlineSpansOf(const LayoutContext& context, const Nodes& nodes,
                                           const RillMarkdownConfig& config)
{
    InlineSpans out;
    for (const MdNodePtr& node : nodes)
        out << _inline(context, *node, config);
    return out;
}

// The change is merged into the running style, so bold inside italic shows both. The merged style
// goes to the holder and also down with `inner`, because text leaves set their full style
// themselves.
InlineSpanPtr BrindleRenderer::styledChildren(const LayoutContext& context, const MdNodes& children,
                                              const RillMarkdownConfig& config, const TextStyle& change)
{
    const RillMarkdownConfig inner = config.copyWith({.style = config.style().merge(change)});
    return holding(_inlineSpans(context, children, inner), inner.style());
}

InlineSpanPtr BrindleRenderer::_inline(const LayoutContext& context, const MdNode& node, const RillMarkdownConfig& config)
{
    if (support::stackLow())
        return cutSpan(config);
    TextStyle change;
    switch (node.kind) {
    case MdNodeKind::bold: change.fontWeight = 700; return styledChildren(context, childrenOf(node), config, change);
    case MdNodeKind::italic: change.italic = true; return styledChildren(context, childrenOf(node), config, change);
    case MdNodeKind::strike:
    case MdNodeKind::underline:
        change.decoration = node.kind == MdNodeKind::strike ? TextDecoration::lineThrough : TextDecoration::underline;
        // The line takes the colour of the text at this level, so text coloured differently
        // further inside does not recolour it.
        change.decorationColor = config.style().color;
        return styledChildren(context, childrenOf(node), config, change);
    case MdNodeKind::link:
        // Inside a link's label a nested link shows only its content, so no link is built within
        // another.
        if (config.scope() == MarkdownScope::linkLabel)
            return holding(_inlineSpans(context, as<MdLink>(node).children, config), config.style());
        return link(context, as<MdLink>(node), config);
    case MdNodeKind::text:
    case MdNodeKind::inlineCode:
    case MdNodeKind::inlineLatex:
    case MdNodeKind::image:
    case MdNodeKind::footnoteReference:
    case MdNodeKind::sourceTag: return leafInline(context, node, config);
    // A block in inline position can give no span, one or several, but this method returns exactly
    // one, so all but a single span are held together. A node kind that neither switch handles
    // would be passed back and forth until the stack test cuts it.
    default: {
        const InlineSpans spans = _block(context, node, config);
        return spans.size() == 1 ? spans.first() : holding(spans);
    }
    }
}

[[gnu::noinline]] InlineSpanPtr BrindleRenderer::link(const LayoutContext& context, const MdLink& link,
                                                      const RillMarkdownConfig& config)
{
    // The label builder may run after `link` is gone, so it captures this copy.
    const MdNodes children = link.children;
    // The link gets its label twice: as plain text, and as a function that renders the same nodes
    // in the config the link builder passes in.
    return buildLinkSpan(context, config, _plainText(children), link.url,
                         {.buildLabelSpans = [at = shared(context), children](const RillMarkdownConfig& c) {
                              return _inlineSpans(*at, children, c);
                          },
                          .parseLabel = true});
}

[[gnu::noinline]] InlineSpanPtr BrindleRenderer::leafInline(const LayoutContext& context, const MdNode& node,
                                                            const RillMarkdownConfig& config)
{
    switch (node.kind) {
    case MdNodeKind::text: {
        const QString& text = as<MdText>(node).text;
        // Text in a link's label is not searched for addresses, which would put a link inside the
        // link.
        const InlineSpans spans = config.scope() == MarkdownScope::linkLabel ? InlineSpans{textSpan(text, config.style())}
                                                                            : autolinkSpans(context, text, config);
        // One plain run in the style is the text span itself: a holder in that style adds nothing.
        if (spans.size() == 1 && typeid(*spans.first()) == typeid(TextSpan)) {
            const auto& only = static_cast<const TextSpan&>(*spans.first());
            // The style is compared because a span in another style still needs the holder to
            // supply the surrounding one.
            if (only.children.isEmpty() && only.style == config.style())
                return spans.first();
        }
        return holding(spans, config.style());
    }
    case MdNodeKind::inlineCode: return inlineCodeSpan(context, as<MdInlineCode>(node).code, config);
    case MdNodeKind::inlineLatex:
        return _latexSpan(context, config, [](BoxPtr view) { return scaledViewSpan(std::move(view)); },
                          as<MdInlineLatex>(node).tex);
    case MdNodeKind::image: {
        const auto& image = as<MdImage>(node);
        // Inside a link's label an image is shown as its Markdown source, such as `![alt](url)`,
        // and nothing is loaded.
        if (config.scope() == MarkdownScope::linkLabel)
            return textSpan(QStringLiteral("![") + image.alt + QStringLiteral("](") + image.url + u')', config.style());
        return imageSpan(context, config, image.height, image.url, image.width);
    }
    case MdNodeKind::footnoteReference: {
        TextStyle style = config.style();
        // The number is set at three quarters of the text size, 12 for 16, and aligned to the top
        // so that it reads as a superscript.
        style.fontSize = 0.75 * config.style().fontSize.value_or(defaultFontSize);
        style.color = ThemeColor::of(ColorRole::primary);
        const QString number = QString::number(as<MdFootnoteReference>(node).number);
        return scaledViewSpan(std::make_shared<ParagraphBox>(textSpan(number, style), context.textScale),
                              PlaceholderAlignment::top);
    }
    // `_inline` sends six kinds here and five have a case, so this one must be a source tag. A
    // kind added there needs a case here, or the cast would read the wrong node type.
    default: {
        const auto& tag = as<MdSourceTag>(node);
        return sourceTagSpan(context, tag.label, config, tag.url);
    }
    }
}

// Collects the text without its markup: bold `a` followed by ` b` gives `a b`. The recursion has
// its own stack test, and a subtree that is too deep adds nothing while the text around it is
// kept.
QString BrindleRenderer::_plainText(const MdNodes& nodes)
{
    QString out;
    if (support::stackLow())
        return out;
    for (const MdNodePtr& node : nodes) {
        switch (node->kind) {
        case MdNodeKind::text: out += as<MdText>(*node).text; break;
        case MdNodeKind::inlineCode: out += as<MdInlineCode>(*node).code; break;
        case MdNodeKind::inlineLatex: out += as<MdInlineLatex>(*node).tex; break;
        case MdNodeKind::sourceTag: out += as<MdSourceTag>(*node).label; break;
        case MdNodeKind::footnoteReference: out += QString::number(as<MdFootnoteReference>(*node).number); break;
        case MdNodeKind::link:
        case MdNodeKind::underline:
        case MdNodeKind::strike:
        case MdNodeKind::italic:
        case MdNodeKind::bold: out += _plainText(childrenOf(*node)); break;
        // Images and block nodes add nothing, so a link around an image alone has an empty plain
        // label.
        default: break;
        }
    }
    return out;
}

} // namespace rill
