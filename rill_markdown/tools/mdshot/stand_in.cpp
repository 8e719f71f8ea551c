/*
 * Turns a parsed markdown document into a column of simple boxes. renderStandIn hands the
 * top-level nodes to blocks(), which makes one box for each node that has something to show.
 * Paragraphs and headings keep their inline styling through inlines(), code blocks become code
 * fields, and the other kinds are flattened to text by plain(). Styling travels down the tree as a
 * config argument that is copied with changes, so the StandIn itself holds no state that varies
 * during the walk.
 */
#include "stand_in.h"

#include "rill_markdown/autolink_spans.h"
#include "rill_markdown/box_layer.h"
#include "rill_markdown/config.h"
#include "rill_markdown/custom_views/code_field.h"
#include "rill_markdown/shared_render.h"
#include "rill_markdown/theme.h"

namespace rill::mdshot {

namespace {

class StandIn {
public:
    explicit StandIn(const LayoutContext& context) : _context(context), _theme(RillMarkdownTheme::of(context)) {}

    InlineSpans inlines(const MdNodes& nodes, const RillMarkdownConfig& config) const
    {
        InlineSpans out;
        for (const MdNodePtr& node : nodes)
            out << inlineSpan(*node, config);
        return out;
    }

    // Document order is kept. A null from block() is dropped here, so a node without text leaves
    // no empty entry in the column.
    QList<BoxPtr> blocks(const MdNodes& nodes, const RillMarkdownConfig& config) const
    {
        QList<BoxPtr> out;
        for (const MdNodePtr& node : nodes) {
            if (BoxPtr box = block(*node, config))
                out << box;
        }
        return out;
    }

private:
    // The change is merged over the current style and the children are rendered with the merged
    // config, so nested marks add up: bold within italic reaches its text as both. The span must
    // carry the inner style itself, since ordinary text below it is built without one and
    // inherits.
    InlineSpanPtr styled(const MdNodes& children, const RillMarkdownConfig& config, TextStyle change) const
    {
        const RillMarkdownConfig inner = config.copyWith({.style = config.style().merge(change)});
        return std::make_shared<const TextSpan>(std::nullopt, inner.style(), inlines(children, inner));
    }

    InlineSpanPtr inlineSpan(const MdNode& node, const RillMarkdownConfig& config) const
    {
        TextStyle change;
        switch (node.kind) {
        case MdNodeKind::text:
            // Text in a link label skips the search for addresses, so a label that reads like an
            // address does not become a link inside a link.
            if (config.scope() == MarkdownScope::linkLabel)
                return textSpan(as<MdText>(node).text, config.style());
            return std::make_shared<const TextSpan>(std::nullopt, std::nullopt,
                                                    autolinkSpans(_context, as<MdText>(node).text, config));
        case MdNodeKind::bold: change.fontWeight = 700; return styled(childrenOf(node), config, change);
        case MdNodeKind::italic: change.italic = true; return styled(childrenOf(node), config, change);
        case MdNodeKind::strike:
            change.decoration = TextDecoration::lineThrough;
            return styled(childrenOf(node), config, change);
        case MdNodeKind::underline:
            change.decoration = TextDecoration::underline;
            return styled(childrenOf(node), config, change);
        case MdNodeKind::inlineCode: {
            // The code style is applied to the surrounding style, so code in a heading or in bold
            // text starts from that style.
            const InlineCodeStyle code = _theme.inlineCodeStyle;
            return std::make_shared<const CodeTextSpan>(as<MdInlineCode>(node).code, code.applyTo(config.style()), code);
        }
        case MdNodeKind::link: {
            const auto& link = as<MdLink>(node);
            // The label goes in twice, as flat text and as a callback that renders the children
            // with whatever config it is handed. The callback captures by reference, so it relies
            // on the node and this object still existing when it runs.
            return buildLinkSpan(_context, config, plain(link.children), link.url,
                                 {.buildLabelSpans = [&](const RillMarkdownConfig& c) { return inlines(link.children, c); }});
        }
        // Formulas, images, footnote marks and source tags end up here as text; footnote mark 1
        // shows as "[1]".
        default: return textSpan(plain(node), config.style());
        }
    }

    BoxPtr paragraph(InlineSpans spans, const RillMarkdownConfig& config) const
    {
        return config.getRich(std::make_shared<const TextSpan>(std::nullopt, config.style(), std::move(spans)),
                              {.isRoot = true});
    }

    BoxPtr block(const MdNode& node, const RillMarkdownConfig& config) const
    {
        switch (node.kind) {
        case MdNodeKind::paragraph: return paragraph(inlines(childrenOf(node), config), config);
        case MdNodeKind::heading: {
            const auto& h = as<MdHeading>(node);
            // The level's style goes over the current one, and the same config then serves both
            // the inline children and the paragraph around them, so the two agree on style and
            // scope.
            const RillMarkdownConfig heading =
                config.copyWith({.scope = MarkdownScope::heading, .style = config.style().merge(_theme.headingStyle(h.level))});
            return paragraph(inlines(h.children, heading), heading);
        }
        case MdNodeKind::codeBlock: {
            const auto& code = as<MdCodeBlock>(node);
            return codeField(code.info, code.code, true, CodeBlockStyle().resolve(_context.colors), true);
        }
        // Lists, quotes, tables, rules and the like become one paragraph of flat text. The empty
        // check covers these kinds alone; an empty paragraph or heading still goes through
        // paragraph().
        default: {
            const QString text = plain(node);
            return text.isEmpty() ? nullptr : paragraph({textSpan(text, config.style())}, config);
        }
        }
    }

    // Siblings are joined with nothing between them. Line breaks between entries come from the
    // list, table and footnote cases below.
    static QString plain(const MdNodes& nodes)
    {
        QString out;
        for (const MdNodePtr& node : nodes)
            out += plain(*node);
        return out;
    }

    // Calls itself through the overload above for nested content, so it goes as deep as the tree
    // does. Styling and link targets are lost; just the readable text is kept.
    static QString plain(const MdNode& node)
    {
        switch (node.kind) {
        case MdNodeKind::text: return as<MdText>(node).text;
        case MdNodeKind::inlineCode: return as<MdInlineCode>(node).code;
        case MdNodeKind::inlineLatex: return as<MdInlineLatex>(node).tex;
        case MdNodeKind::blockLatex: return as<MdBlockLatex>(node).tex;
        case MdNodeKind::image: return as<MdImage>(node).alt;
        case MdNodeKind::footnoteReference: return QStringLiteral("[%1]").arg(as<MdFootnoteReference>(node).number);
        case MdNodeKind::sourceTag: return QStringLiteral("[%1]").arg(as<MdSourceTag>(node).label);
        case MdNodeKind::codeBlock: return as<MdCodeBlock>(node).code;
        case MdNodeKind::horizontalRule: return QStringLiteral("———");
        case MdNodeKind::unorderedList:
        case MdNodeKind::orderedList: {
            const auto& items = node.kind == MdNodeKind::unorderedList ? as<MdUnorderedList>(node).items
                                                                       : as<MdOrderedList>(node).items;
            QStringList lines;
            // The item's own number picks the marker, not the kind of list: number 3 gives "3. ",
            // and an item without a number gets a bullet even in an ordered list.
            for (const MdListItem& item : items)
                lines << (item.number ? QString::number(*item.number) + QStringLiteral(". ") : QStringLiteral("• "))
                               + plain(item.children);
            return lines.join(u'\n');
        }
        case MdNodeKind::checkbox: return QString(as<MdCheckbox>(node).isChecked ? QStringLiteral("☑ ") : QStringLiteral("☐ ")) + plain(childrenOf(node));
        case MdNodeKind::radio: return QString(as<MdRadio>(node).isSelected ? QStringLiteral("◉ ") : QStringLiteral("○ ")) + plain(childrenOf(node));
        case MdNodeKind::table: {
            const auto& t = as<MdTable>(node);
            QStringList lines;
            // Header and body rows share this, with no rule between them: a header of a and b over
            // a row of 1 and 2 gives the lines "a | b" and "1 | 2".
            auto addRow = [&](const MdTableRow& row) {
                QStringList cells;
                for (const MdTableCell& cell : row.cells)
                    cells << plain(cell.children);
                lines << cells.join(QStringLiteral(" | "));
            };
            addRow(t.header);
            for (const MdTableRow& row : t.rows)
                addRow(row);
            return lines.join(u'\n');
        }
        case MdNodeKind::footnoteDefinitions: {
            QStringList lines;
            for (const MdFootnote& f : as<MdFootnoteDefinitions>(node).footnotes)
                lines << QString::number(f.number) + QStringLiteral(". ") + plain(f.children);
            return lines.join(u'\n');
        }
        case MdNodeKind::blockQuote: return plain(childrenOf(node));
        // Wrappers such as bold, links, paragraphs and headings give the text of their children.
        // With no children the result is empty, which block() answers with null.
        default: {
            QStringList parts;
            for (const MdNodePtr& child : childrenOf(node))
                parts << plain(*child);
            return parts.join(QString());
        }
        }
    }

    // Held by reference, so the context must outlive this object. The theme is a copy, derived
    // once for the whole walk.
    const LayoutContext& _context;
    const RillMarkdownThemeData _theme;
};

} // namespace

BoxPtr renderStandIn(const MdDocument& document, const LayoutContext& context)
{
    TextStyle base;
    base.fontSize = 13;
    const StandIn standIn(context);
    // The StandIn is a local that ends with this call, while the boxes live on with the caller.
    return std::make_shared<ColumnBox>(standIn.blocks(document.blocks, RillMarkdownConfig(base)), 8);
}

} // namespace rill::mdshot
