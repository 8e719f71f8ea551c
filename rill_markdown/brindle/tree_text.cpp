/*
 * Prints a document tree as indented lines, and link and footnote definitions as a flat list. The
 * printer walks the tree recursively and appends to one string while counting lines. Before it
 * expands a node it asks a memoised size count how many lines the subtree would take; a large one
 * is remembered by its address and first line, so that meeting it again costs one line. Both walks
 * test the stack on the way down, so a very deep tree ends in a diagnostic and not in a crash.
 */
#include "rill_markdown/brindle/tree_text.h"

#include "rill_markdown/brindle/ast.h"
#include "rill_markdown/brindle/autolink_scan.h"
#include "rill_markdown/brindle/definitions.h"
#include "support/json.h"
#include "support/number_text.h"
#include "support/stack_guard.h"

namespace rill {

namespace {

QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

QString optionalNumber(std::optional<double> v)
{
    return v ? support::numberToString(*v) : QStringLiteral("none");
}

// A present text is quoted, so the text "none" prints as "none" in quotes and differs from an
// absent one.
QString optionalText(const std::optional<QString>& v) { return v ? jsonString(*v) : QStringLiteral("none"); }

// Lines a subtree prints, saturating; subtrees are shared, so this is memoised by node.
class SubtreeSize {
public:
    // Counts the node's own line and its children, then adds in the switch what hangs outside the
    // child list: alert views, list items, table rows and footnotes. The memo matters because a
    // quote and its alert view share subtrees: quotes nested this way double the lines at each
    // level, and without it the count would take as long as the full print. Text counts as one
    // line even where autolinks split it.
    qint64 of(const MdNode& n)
    {
        // Returned without being stored for this node, so it can still be counted when reached at
        // a lesser depth. Its ancestors do store the saturated sum.
        if (support::stackLow()) // the printer stops at the same depth
            return kSaturated;
        const auto hit = _sizes.constFind(&n);
        if (hit != _sizes.constEnd())
            return hit.value();
        qint64 size = 1 + nodes(childrenOf(n));
        switch (n.kind) {
        case MdNodeKind::blockQuote:
            if (const auto& alert = as<MdBlockQuote>(n).alert)
                size += 1 + nodes(alert->children);
            break;
        case MdNodeKind::unorderedList: size += items(as<MdUnorderedList>(n).items); break;
        case MdNodeKind::orderedList: size += items(as<MdOrderedList>(n).items); break;
        case MdNodeKind::table: {
            const auto& t = as<MdTable>(n);
            // A header of two cells with one text each counts 1 + 2 * (1 + 1) = 5.
            size += row(t.header);
            for (const MdTableRow& r : t.rows)
                size += row(r);
            break;
        }
        case MdNodeKind::footnoteDefinitions:
            for (const MdFootnote& f : as<MdFootnoteDefinitions>(n).footnotes)
                size += 1 + nodes(f.children);
            break;
        default: break;
        }
        size = std::min(size, kSaturated);
        _sizes.insert(&n, size);
        return size;
    }

private:
    // Far above the repeat threshold, yet low enough that adding two saturated counts stays well
    // within 64 bits; the sums are therefore clamped after each addition.
    static constexpr qint64 kSaturated = qint64(1) << 40;
    qint64 nodes(const MdNodes& list)
    {
        qint64 sum = 0;
        for (const MdNodePtr& n : list)
            sum = std::min(sum + of(*n), kSaturated);
        return sum;
    }
    qint64 items(const MdArray<MdListItem>& list)
    {
        qint64 sum = 0;
        for (const MdListItem& item : list)
            sum = std::min(sum + 1 + nodes(item.children), kSaturated);
        return sum;
    }
    qint64 row(const MdTableRow& r)
    {
        qint64 sum = 1;
        for (const MdTableCell& c : r.cells)
            sum = std::min(sum + 1 + nodes(c.children), kSaturated);
        return sum;
    }
    // Keyed by address, so the tree must stay alive and unchanged while this object is in use.
    QHash<const MdNode*, qint64> _sizes;
};

// Holds the state of one print. Line numbers and remembered subtrees refer to the text in `out`,
// so an instance serves a single document.
class Printer {
public:
    QString out;
    bool autolinks = false;

    // The only place that appends to `out`, which keeps `_lines` in step with the text. JSON
    // strings escape their line breaks, so one call adds exactly one line.
    void line(int level, const QString& text)
    {
        out += QString(level * 2, u' ') + text + u'\n';
        ++_lines;
    }

    // A text node, or with `autolinks` its pieces: plain texts and recognised links.
    void text(const QString& t, int level)
    {
        // The cheap test comes first, so text that cannot hold a link skips the search for pieces.
        if (!autolinks || !mayHoldLink(t)) {
            line(level, QStringLiteral("text ") + jsonString(t));
            return;
        }
        // Pieces are half-open ranges of `t`; a link prints its own url and label in place of the
        // source range.
        for (const AutolinkPiece& piece : autolinkPieces(t)) {
            if (piece.link)
                line(level, QStringLiteral("link url=%1 label=%2").arg(jsonString(piece.link->url), jsonString(piece.link->label)));
            else
                line(level, QStringLiteral("text ") + jsonString(t.mid(piece.start, piece.end - piece.start)));
        }
    }

    void nodes(const MdNodes& list, int level)
    {
        for (const MdNodePtr& n : list) {
            // The parse shares the subtrees of a quote and its alert view; a big one that
            // was printed already is shown by the line it starts at, not expanded again.
            const auto seen = _printedAt.constFind(n.get());
            if (seen != _printedAt.constEnd()) {
                line(level, QStringLiteral("repeat line=%1").arg(seen.value()));
                continue;
            }
            // Recorded before the node prints, so `_lines + 1` is the line it is about to take,
            // counted from 1. A subtree of exactly 1000 lines is not recorded and is expanded each
            // time; one of 1001 is.
            if (_sizes.of(*n) > kRepeatThreshold)
                _printedAt.insert(n.get(), _lines + 1);
            node(*n, level);
        }
    }

    void node(const MdNode& n, int level)
    {
        // A tree deeper than the stack allows ends its text with a diagnostic, once.
        if (support::stackLow()) {
            // The flag belongs to the whole print: other branches that get too deep later are left
            // out without a second message.
            if (!_cut)
                line(level, QStringLiteral("error \"the tree is deeper than the stack allows: the nodes below are left out\""));
            _cut = true;
            return;
        }
        // Cases that `break` have their children printed after the switch. Cases that `return` are
        // leaves or have printed their children themselves, and a `break` there could print
        // children twice.
        switch (n.kind) {
        case MdNodeKind::paragraph: line(level, QStringLiteral("paragraph")); break;
        case MdNodeKind::heading:
            line(level, QStringLiteral("heading level=%1").arg(as<MdHeading>(n).level));
            break;
        case MdNodeKind::blockQuote: {
            const auto& q = as<MdBlockQuote>(n);
            line(level, QStringLiteral("block_quote"));
            nodes(q.children, level + 1);
            if (q.alert) {
                line(level + 1, QStringLiteral("alert type=") + name(q.alert->type));
                // Nodes shared with the quote's children above come by a second time here, and the
                // large ones turn into `repeat` lines.
                nodes(q.alert->children, level + 2);
            }
            return;
        }
        case MdNodeKind::codeBlock: {
            const auto& c = as<MdCodeBlock>(n);
            // The values go into one `arg` call because it replaces the markers in a single pass.
            // With chained calls, a "%2" inside the code would be taken for a marker.
            line(level, QStringLiteral("code_block info=%1 closed=%2 %3")
                            .arg(jsonString(c.info), boolText(c.closed), jsonString(c.code)));
            return;
        }
        case MdNodeKind::blockLatex: line(level, QStringLiteral("block_latex ") + jsonString(as<MdBlockLatex>(n).tex)); return;
        case MdNodeKind::horizontalRule: line(level, QStringLiteral("horizontal_rule")); return;
        case MdNodeKind::unorderedList:
            line(level, QStringLiteral("unordered_list"));
            items(as<MdUnorderedList>(n).items, level + 1);
            return;
        case MdNodeKind::orderedList:
            line(level, QStringLiteral("ordered_list start=%1").arg(as<MdOrderedList>(n).start));
            items(as<MdOrderedList>(n).items, level + 1);
            return;
        case MdNodeKind::checkbox:
            line(level, QStringLiteral("checkbox is_checked=") + boolText(as<MdCheckbox>(n).isChecked));
            break;
        case MdNodeKind::radio:
            line(level, QStringLiteral("radio is_selected=") + boolText(as<MdRadio>(n).isSelected));
            break;
        case MdNodeKind::table: {
            const auto& t = as<MdTable>(n);
            QStringList aligns;
            for (MdAlign a : t.aligns)
                aligns << name(a);
            line(level, QStringLiteral("table aligns=[%1]").arg(aligns.join(u',')));
            // The header prints as a plain `row` like the body rows; only its place as the first
            // one tells it apart.
            row(t.header, level + 1);
            for (const MdTableRow& r : t.rows)
                row(r, level + 1);
            return;
        }
        case MdNodeKind::footnoteDefinitions:
            line(level, QStringLiteral("footnote_definitions"));
            for (const MdFootnote& f : as<MdFootnoteDefinitions>(n).footnotes) {
                line(level + 1, QStringLiteral("footnote number=%1").arg(f.number));
                nodes(f.children, level + 2);
            }
            return;
        case MdNodeKind::text: text(as<MdText>(n).text, level); return;
        case MdNodeKind::bold: line(level, QStringLiteral("bold")); break;
        case MdNodeKind::italic: line(level, QStringLiteral("italic")); break;
        case MdNodeKind::strike: line(level, QStringLiteral("strike")); break;
        case MdNodeKind::underline: line(level, QStringLiteral("underline")); break;
        case MdNodeKind::inlineCode: line(level, QStringLiteral("inline_code ") + jsonString(as<MdInlineCode>(n).code)); return;
        case MdNodeKind::inlineLatex: line(level, QStringLiteral("inline_latex ") + jsonString(as<MdInlineLatex>(n).tex)); return;
        case MdNodeKind::link: line(level, QStringLiteral("link url=") + jsonString(as<MdLink>(n).url)); break;
        case MdNodeKind::image: {
            const auto& im = as<MdImage>(n);
            line(level, QStringLiteral("image url=%1 alt=%2 width=%3 height=%4")
                            .arg(jsonString(im.url), jsonString(im.alt), optionalNumber(im.width), optionalNumber(im.height)));
            return;
        }
        case MdNodeKind::footnoteReference:
            line(level, QStringLiteral("footnote_ref number=%1").arg(as<MdFootnoteReference>(n).number));
            return;
        case MdNodeKind::sourceTag: {
            const auto& s = as<MdSourceTag>(n);
            line(level, QStringLiteral("source_tag label=%1 url=%2").arg(jsonString(s.label), optionalText(s.url)));
            return;
        }
        }
        nodes(childrenOf(n), level + 1);
    }

    void items(const MdArray<MdListItem>& list, int level)
    {
        for (const MdListItem& item : list) {
            // An item without a number prints `none`, which keeps it distinct from number 0.
            line(level, QStringLiteral("list_item number=") + (item.number ? QString::number(*item.number) : QStringLiteral("none")));
            nodes(item.children, level + 1);
        }
    }

    void row(const MdTableRow& r, int level)
    {
        line(level, QStringLiteral("row"));
        for (const MdTableCell& c : r.cells) {
            line(level + 1, QStringLiteral("cell"));
            nodes(c.children, level + 2);
        }
    }

private:
    static constexpr qint64 kRepeatThreshold = 1000;
    SubtreeSize _sizes;
    // Maps a large subtree to the line where it was first printed, counted from 1.
    QHash<const MdNode*, qint64> _printedAt;
    qint64 _lines = 0;
    bool _cut = false;
};

} // namespace

QString jsonString(const QString& text)
{
    return QString::fromUtf8(support::dumpJson(support::toJson(text)));
}

QString treeText(const MdDocument& document, bool autolinks)
{
    // A fresh printer for each call, so line numbers start at 1 and a `repeat` never points into
    // another text.
    Printer p;
    p.autolinks = autolinks;
    p.nodes(document.blocks, 0);
    return p.out;
}

QString definitionsText(const MarkdownDefinitions& definitions)
{
    QString out;
    // Lines follow the order in which the labels are returned; nothing is sorted here.
    for (const QString& label : definitions.linkLabels()) {
        const MdLinkDefinition d = definitions.linkAt(label);
        out += QStringLiteral("link_definition label=%1 url=%2 title=%3\n")
                   .arg(jsonString(label), jsonString(d.url), optionalText(d.title));
    }
    for (const QString& label : definitions.footnoteLabels())
        out += QStringLiteral("footnote_definition label=%1 number=%2\n")
                   .arg(jsonString(label))
                   .arg(definitions.footnoteAt(label));
    return out;
}

} // namespace rill
