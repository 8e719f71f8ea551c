/*
 * Provides helpers shared by users of the document tree: enum names, recognition of an alert
 * marker line, and access to a node's child lists whatever its kind. The two access functions
 * switch on `kind` and cast to the matching type, so a new kind with children must be added here
 * or walkers will miss its content. `forEachChildList` starts from `childrenOf` and adds the lists
 * nested deeper in the node. Neither goes down into the children; recursion is left to the caller.
 */
#include "rill_markdown/brindle/ast.h"

#include "support/regex.h"

namespace rill {

QString name(MdAlign a)
{
    switch (a) {
    case MdAlign::none: return QStringLiteral("none");
    case MdAlign::left: return QStringLiteral("left");
    case MdAlign::center: return QStringLiteral("center");
    case MdAlign::right: return QStringLiteral("right");
    }
    // Reached only by a value outside the enum. Without a `default`, compilers can warn when a new
    // enumerator is not handled.
    return {};
}

QString toString(MdAlign a) { return QStringLiteral("MdAlign.") + name(a); }

QString name(MarkdownAlertType t)
{
    switch (t) {
    case MarkdownAlertType::note: return QStringLiteral("note");
    case MarkdownAlertType::tip: return QStringLiteral("tip");
    case MarkdownAlertType::important: return QStringLiteral("important");
    case MarkdownAlertType::warning: return QStringLiteral("warning");
    case MarkdownAlertType::caution: return QStringLiteral("caution");
    }
    return {};
}

QString toString(MarkdownAlertType t) { return QStringLiteral("MarkdownAlertType.") + name(t); }

std::optional<MarkdownAlertType> alertTypeFromMarker(const QString& line)
{
    // Anchored at both ends: "  [!Tip] " names a tip, but "[!tip] text" names nothing.
    static const support::Regex marker(
        QStringLiteral("^\\s*\\[!(note|tip|important|warning|caution)\\]\\s*$"), {.ignoreCase = true});
    const support::RegexMatch m = marker.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    // The pattern ignores case while the names are lower case, hence the conversion. A new alert
    // type has to be added to the pattern, to this list and to `name`.
    const QString word = m.captured(1).toLower();
    for (MarkdownAlertType t : {MarkdownAlertType::note, MarkdownAlertType::tip, MarkdownAlertType::important,
                                MarkdownAlertType::warning, MarkdownAlertType::caution}) {
        if (name(t) == word)
            return t;
    }
    return std::nullopt;
}

const MdNodePtr& MdHorizontalRule::instance()
{
    static const MdNodePtr rule = std::make_shared<const MdHorizontalRule>();
    return rule;
}

const MdNodes& childrenOf(const MdNode& node)
{
    // Static, so that the reference returned for kinds without children stays valid after the
    // call.
    static const MdNodes none;
    switch (node.kind) {
    case MdNodeKind::paragraph: return as<MdParagraph>(node).children;
    case MdNodeKind::heading: return as<MdHeading>(node).children;
    case MdNodeKind::blockQuote: return as<MdBlockQuote>(node).children;
    case MdNodeKind::checkbox: return as<MdCheckbox>(node).children;
    case MdNodeKind::radio: return as<MdRadio>(node).children;
    case MdNodeKind::bold:
    case MdNodeKind::italic:
    case MdNodeKind::strike:
    case MdNodeKind::underline: return as<MdSpanNode>(node).children;
    case MdNodeKind::link: return as<MdLink>(node).children;
    // Lists, tables and footnote definitions also end here, as their content sits in items, cells
    // and notes; use `forEachChildList` to reach it.
    default: return none;
    }
}

void forEachChildList(const MdNode& node, const std::function<void(const MdNodes&)>& visit)
{
    const auto visitItems = [&visit](const auto& items) {
        for (const MdListItem& item : items)
            visit(item.children);
    };
    // Called even when the list is empty, so a visitor must accept empty lists. A table with two
    // header cells and one row of two cells makes five calls: this one, then four for the cells.
    visit(childrenOf(node));
    switch (node.kind) {
    case MdNodeKind::blockQuote:
        if (const auto& alert = as<MdBlockQuote>(node).alert)
            visit(alert->children);
        break;
    case MdNodeKind::unorderedList: visitItems(as<MdUnorderedList>(node).items); break;
    case MdNodeKind::orderedList: visitItems(as<MdOrderedList>(node).items); break;
    case MdNodeKind::table: {
        const auto& table = as<MdTable>(node);
        for (const MdTableCell& cell : table.header.cells)
            visit(cell.children);
        for (const MdTableRow& row : table.rows) {
            for (const MdTableCell& cell : row.cells)
                visit(cell.children);
        }
        break;
    }
    case MdNodeKind::footnoteDefinitions:
        for (const MdFootnote& note : as<MdFootnoteDefinitions>(node).footnotes)
            visit(note.children);
        break;
    default: break;
    }
}

} // namespace rill
