#pragma once
// The markdown document tree: immutable nodes held by `std::shared_ptr<const MdNode>`.
//
// Every node is built once with all its fields and never changed. A node has no parent
// link and no source position; consumers dispatch on `kind`. Strings are UTF-16 text as
// the parser cut it from the input.
#include "rill_markdown/brindle/node_array.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace rill {

enum class MdNodeKind {
    // blocks
    paragraph, heading, blockQuote, codeBlock, blockLatex, horizontalRule, unorderedList,
    orderedList, checkbox, radio, table, footnoteDefinitions,
    // inlines
    text, bold, italic, strike, underline, inlineCode, inlineLatex, link, image,
    footnoteReference, sourceTag,
};

// Not polymorphic: a node is only ever destroyed by the shared pointer it was made for,
// which knows its concrete type.
struct MdNode {
    explicit MdNode(MdNodeKind k) : kind(k) {}
    MdNode(const MdNode&) = delete;
    MdNode& operator=(const MdNode&) = delete;
    const MdNodeKind kind;
};

using MdNodePtr = std::shared_ptr<const MdNode>;
using MdNodes = MdArray<MdNodePtr>;

// The node of kind K as its concrete type; the caller has checked `kind`.
template <typename T>
const T& as(const MdNode& node) { return static_cast<const T&>(node); }

struct MdDocument {
    MdNodes blocks;
};

// Alignment of a table column.
enum class MdAlign { none, left, center, right };
QString name(MdAlign a);           // "none", "left", …
QString toString(MdAlign a);       // "MdAlign.none"

// The kind of an alert quote, in declaration order.
enum class MarkdownAlertType { note, tip, important, warning, caution };
QString name(MarkdownAlertType t);
QString toString(MarkdownAlertType t); // "MarkdownAlertType.note"
// The alert kind that a line holding only "[!KIND]" (any letter case) names, or none.
std::optional<MarkdownAlertType> alertTypeFromMarker(const QString& line);

struct MdAlert {
    MarkdownAlertType type;
    MdNodes children;
};

struct MdListItem {
    MdNodes children; // inline nodes of the first line, then blocks of the continuation
    std::optional<qint64> number;
};

struct MdTableCell {
    MdNodes children;
};

struct MdTableRow {
    MdArray<MdTableCell> cells;
};

struct MdFootnote {
    int number;
    MdNodes children;
};

// Block nodes.

struct MdParagraph final : MdNode {
    explicit MdParagraph(MdNodes c) : MdNode(MdNodeKind::paragraph), children(std::move(c)) {}
    const MdNodes children;
};

struct MdHeading final : MdNode {
    MdHeading(int l, MdNodes c) : MdNode(MdNodeKind::heading), level(l), children(std::move(c)) {}
    const int level;
    const MdNodes children;
};

struct MdBlockQuote final : MdNode {
    MdBlockQuote(MdNodes c, std::optional<MdAlert> a)
        : MdNode(MdNodeKind::blockQuote), children(std::move(c)), alert(std::move(a)) {}
    const MdNodes children;
    const std::optional<MdAlert> alert;
};

struct MdCodeBlock final : MdNode {
    MdCodeBlock(QString i, QString c, bool cl)
        : MdNode(MdNodeKind::codeBlock), info(std::move(i)), code(std::move(c)), closed(cl) {}
    const QString info;
    const QString code;
    const bool closed;
};

struct MdBlockLatex final : MdNode {
    explicit MdBlockLatex(QString t) : MdNode(MdNodeKind::blockLatex), tex(std::move(t)) {}
    const QString tex;
};

struct MdHorizontalRule final : MdNode {
    MdHorizontalRule() : MdNode(MdNodeKind::horizontalRule) {}
    // The one instance every thematic break shares.
    static const MdNodePtr& instance();
};

struct MdUnorderedList final : MdNode {
    explicit MdUnorderedList(MdArray<MdListItem> i) : MdNode(MdNodeKind::unorderedList), items(std::move(i)) {}
    const MdArray<MdListItem> items;
};

struct MdOrderedList final : MdNode {
    MdOrderedList(qint64 s, MdArray<MdListItem> i)
        : MdNode(MdNodeKind::orderedList), start(s), items(std::move(i)) {}
    const qint64 start;
    const MdArray<MdListItem> items;
};

struct MdCheckbox final : MdNode {
    MdCheckbox(bool c, MdNodes ch) : MdNode(MdNodeKind::checkbox), isChecked(c), children(std::move(ch)) {}
    const bool isChecked;
    const MdNodes children;
};

struct MdRadio final : MdNode {
    MdRadio(bool s, MdNodes ch) : MdNode(MdNodeKind::radio), isSelected(s), children(std::move(ch)) {}
    const bool isSelected;
    const MdNodes children;
};

struct MdTable final : MdNode {
    MdTable(MdArray<MdAlign> a, MdTableRow h, MdArray<MdTableRow> r)
        : MdNode(MdNodeKind::table), aligns(std::move(a)), header(std::move(h)), rows(std::move(r)) {}
    const MdArray<MdAlign> aligns;
    const MdTableRow header;
    const MdArray<MdTableRow> rows;
};

struct MdFootnoteDefinitions final : MdNode {
    explicit MdFootnoteDefinitions(MdArray<MdFootnote> f)
        : MdNode(MdNodeKind::footnoteDefinitions), footnotes(std::move(f)) {}
    const MdArray<MdFootnote> footnotes;
};

// Inline nodes.

struct MdText final : MdNode {
    explicit MdText(QString t) : MdNode(MdNodeKind::text), text(std::move(t)) {}
    const QString text; // never empty
};

// Bold, italic, strike and underline share one shape.
struct MdSpanNode final : MdNode {
    MdSpanNode(MdNodeKind k, MdNodes c) : MdNode(k), children(std::move(c)) {}
    const MdNodes children;
};
using MdBold = MdSpanNode;
using MdItalic = MdSpanNode;
using MdStrike = MdSpanNode;
using MdUnderline = MdSpanNode;

struct MdInlineCode final : MdNode {
    explicit MdInlineCode(QString c) : MdNode(MdNodeKind::inlineCode), code(std::move(c)) {}
    const QString code;
};

struct MdInlineLatex final : MdNode {
    explicit MdInlineLatex(QString t) : MdNode(MdNodeKind::inlineLatex), tex(std::move(t)) {}
    const QString tex;
};

struct MdLink final : MdNode {
    MdLink(MdNodes c, QString u) : MdNode(MdNodeKind::link), children(std::move(c)), url(std::move(u)) {}
    const MdNodes children;
    const QString url;
};

struct MdImage final : MdNode {
    MdImage(QString u, QString a, std::optional<double> w, std::optional<double> h)
        : MdNode(MdNodeKind::image), url(std::move(u)), alt(std::move(a)), width(w), height(h) {}
    const QString url;
    const QString alt; // raw text between the brackets
    const std::optional<double> width;
    const std::optional<double> height;
};

struct MdFootnoteReference final : MdNode {
    explicit MdFootnoteReference(int n) : MdNode(MdNodeKind::footnoteReference), number(n) {}
    const int number;
};

struct MdSourceTag final : MdNode {
    MdSourceTag(QString l, std::optional<QString> u)
        : MdNode(MdNodeKind::sourceTag), label(std::move(l)), url(std::move(u)) {}
    const QString label; // ASCII digits
    const std::optional<QString> url;
};

// The children of a node that has a `children` list (empty for the others).
const MdNodes& childrenOf(const MdNode& node);
// Calls `visit` with every child list of `node`: its children, an alert's, list items',
// table cells' and footnotes'.
void forEachChildList(const MdNode& node, const std::function<void(const MdNodes&)>& visit);

} // namespace rill
