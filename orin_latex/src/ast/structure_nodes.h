/*
 * Defines nodes that are built once and then only read: constructors move their parts in,
 * accessors return const references, and no method changes a node afterwards. Every class
 * describes itself through props for its plain values and slots for its children, and the ones
 * whose records hold more than that write their own dump. Nodes with children also hand them to
 * release in their destructor. Where children lie inside records, the destructor has to search for
 * them, so it is defined out of line.
 */
#pragma once
// Node classes of structured material: arrays and their cells, tags, references, links,
// breaks, CD arrows, tikz-cd diagrams, proof trees and the four-way style choice.
#include "orin_latex/src/ast/inline_nodes.h"
#include "orin_latex/src/ast/node_records.h"

namespace orin {

class TagNode final : public MathNode {
public:
    ORIN_NODE_KIND(tag, "tag")
    TagNode(SourceSpan span, RowPtr body, bool starred = false, bool left = false)
        : MathNode(span), _body(std::move(body)), _starred(starred), _left(left) {}
    // Passes the body on instead of letting the member drop it, which keeps a deep chain of nested
    // nodes from being destroyed recursively.
    ~TagNode() override { release(_body); }
    const RowPtr& body() const { return _body; }
    bool starred() const { return _starred; }
    bool left() const { return _left; }
    PropMap props() const override;
    SlotList slots() const override { return {{QString(), _body}}; }

private:
    RowPtr _body;
    bool _starred, _left;
};

// Carries everything an array node stores, so that a changed copy can be made without a
// constructor argument for each value. A field added here also needs a place in the property lists
// or the dump to be visible there, and in the destructor if it holds nodes.
struct ArrayFields {
    QString env;
    ArrayKind arrayKind = ArrayKind::array;
    QList<ArrayRow> rows;
    ColumnList columns;
    // Rules below the last row; those above a row are kept in that row.
    QList<HLine> trailingLines;
    std::optional<QString> left;
    std::optional<QString> right;
    // Optional values keep "not given" apart from a given default, such as a stretch of 1.
    std::optional<MathStyle> style;
    std::optional<double> stretch;
    bool incomplete = false;
    std::optional<QString> container;
    std::optional<QString> pos;
    std::optional<Dimension> colsep;
    std::optional<Dimension> jot;
};

// Every array-like environment. Copies: take `fields()`, change them, build a new node.
class ArrayNode final : public MathNode {
public:
    ORIN_NODE_KIND(array, "array")
    ArrayNode(SourceSpan span, ArrayFields fields) : MathNode(span), _f(std::move(fields)) {}
    // Cells, tags and spacer contents are owned through the records, so a new record that holds
    // nodes must be covered there.
    ~ArrayNode() override;
    // The reference lives as long as the node. A copy made from it shares the Qt lists until one
    // side writes to them, and the destructor leaves shared lists alone.
    const ArrayFields& fields() const { return _f; }
    const QString& env() const { return _f.env; }
    ArrayKind arrayKind() const { return _f.arrayKind; }
    const QList<ArrayRow>& rows() const { return _f.rows; }
    const ColumnList& columns() const { return _f.columns; }
    const QList<HLine>& trailingLines() const { return _f.trailingLines; }
    const OptText& left() const { return _f.left; }
    const OptText& right() const { return _f.right; }
    const std::optional<MathStyle>& style() const { return _f.style; }
    const std::optional<double>& stretch() const { return _f.stretch; }
    bool incomplete() const { return _f.incomplete; }
    const OptText& container() const { return _f.container; }
    const OptText& pos() const { return _f.pos; }
    const std::optional<Dimension>& colsep() const { return _f.colsep; }
    const std::optional<Dimension>& jot() const { return _f.jot; }
    PropMap props() const override;
    // Covers cells and row tags. Nodes inside spacer columns are not slots; they show up only in
    // the column text.
    SlotList slots() const override;
    void writeDump(DumpWriter& out) const override;

private:
    PropMap propsBeforeColumns() const;
    PropMap propsAfterColumns() const;
    // Not const, because the destructor moves the children out of it.
    ArrayFields _f;
};

// Keeps its own column specification, whose spacers may hold nodes; hence the destructor out of
// line and the separate dump, although the body is the only slot.
class MultiColumnNode final : public MathNode {
public:
    ORIN_NODE_KIND(multiColumn, "multicolumn")
    MultiColumnNode(SourceSpan span, int count, ColumnList columns, NodePtr body)
        : MathNode(span), _count(count), _columns(std::move(columns)), _body(std::move(body)) {}
    ~MultiColumnNode() override;
    int count() const { return _count; }
    const ColumnList& columns() const { return _columns; }
    const NodePtr& body() const { return _body; }
    PropMap props() const override;
    SlotList slots() const override { return {{QString(), _body}}; }
    void writeDump(DumpWriter& out) const override;

private:
    int _count;
    ColumnList _columns;
    NodePtr _body;
};

// The body is the one child. Position, width and move are optional and are reported as properties,
// the two lengths as text.
class MultiRowNode final : public MathNode {
public:
    ORIN_NODE_KIND(multiRow, "multirow")
    MultiRowNode(SourceSpan span, int count, NodePtr body, OptText pos = std::nullopt,
                 std::optional<Dimension> width = std::nullopt, std::optional<Dimension> move = std::nullopt)
        : MathNode(span), _count(count), _body(std::move(body)), _pos(std::move(pos)), _width(width), _move(move) {}
    ~MultiRowNode() override { release(_body); }
    int count() const { return _count; }
    const NodePtr& body() const { return _body; }
    const OptText& pos() const { return _pos; }
    const std::optional<Dimension>& width() const { return _width; }
    const std::optional<Dimension>& move() const { return _move; }
    PropMap props() const override;
    SlotList slots() const override { return {{QString(), _body}}; }

private:
    int _count;
    NodePtr _body;
    OptText _pos;
    std::optional<Dimension> _width, _move;
};

// Holds a colour and a flag but no child, so it needs neither slots nor a release.
class CellColorNode final : public MathNode {
public:
    ORIN_NODE_KIND(cellColor, "cellcolor")
    CellColorNode(SourceSpan span, LatexColor color, bool row) : MathNode(span), _color(color), _row(row) {}
    const LatexColor& color() const { return _color; }
    bool row() const { return _row; }
    PropMap props() const override;

private:
    LatexColor _color;
    bool _row;
};

// Stores the name as text and does not look it up; the node has no pointer to what it refers to.
class RefNode final : public MathNode {
public:
    ORIN_NODE_KIND(ref, "ref")
    RefNode(SourceSpan span, QString name, bool eq = false) : MathNode(span), _name(std::move(name)), _eq(eq) {}
    const QString& name() const { return _name; }
    bool eq() const { return _eq; }
    PropMap props() const override;

private:
    QString _name;
    bool _eq;
};

class LinkNode final : public MathNode {
public:
    ORIN_NODE_KIND(link, "link")
    LinkNode(SourceSpan span, QString url, NodePtr body) : MathNode(span), _url(std::move(url)), _body(std::move(body)) {}
    // Only the body can nest, so it is the only member that needs releasing.
    ~LinkNode() override { release(_body); }
    const QString& url() const { return _url; }
    const NodePtr& body() const { return _body; }
    PropMap props() const override;
    SlotList slots() const override { return {{QString(), _body}}; }

private:
    QString _url;
    NodePtr _body;
};

// Attribute and value are a pair of plain strings around one child; several attributes take
// several nested nodes.
class HtmlNode final : public MathNode {
public:
    ORIN_NODE_KIND(html, "html")
    HtmlNode(SourceSpan span, QString attr, QString value, NodePtr body)
        : MathNode(span), _attr(std::move(attr)), _value(std::move(value)), _body(std::move(body)) {}
    ~HtmlNode() override { release(_body); }
    const QString& attr() const { return _attr; }
    const QString& value() const { return _value; }
    const NodePtr& body() const { return _body; }
    PropMap props() const override;
    SlotList slots() const override { return {{QString(), _body}}; }

private:
    QString _attr, _value;
    NodePtr _body;
};

// An absent gap is distinct from a gap of zero length, and both can be stored.
class LineBreakNode final : public MathNode {
public:
    ORIN_NODE_KIND(lineBreak, "newline")
    explicit LineBreakNode(SourceSpan span, std::optional<Dimension> gap = std::nullopt) : MathNode(span), _gap(gap) {}
    const std::optional<Dimension>& gap() const { return _gap; }
    PropMap props() const override;

private:
    std::optional<Dimension> _gap;
};

// Keeps the command beside the number, so that two commands with the same penalty can still be
// told apart.
class BreakNode final : public MathNode {
public:
    ORIN_NODE_KIND(breakPenalty, "break")
    BreakNode(SourceSpan span, int penalty, QString cmd) : MathNode(span), _penalty(penalty), _cmd(std::move(cmd)) {}
    int penalty() const { return _penalty; }
    const QString& cmd() const { return _cmd; }
    PropMap props() const override;

private:
    int _penalty;
    QString _cmd;
};

class CdArrowNode final : public MathNode {
public:
    ORIN_NODE_KIND(cdArrow, "cdarrow")
    // An empty row given as a label is stored as absent.
    CdArrowNode(SourceSpan span, QString dir, NodePtr a = nullptr, NodePtr b = nullptr);
    ~CdArrowNode() override { release(_a, _b); }
    const QString& dir() const { return _dir; }
    const NodePtr& a() const { return _a; }
    const NodePtr& b() const { return _b; }
    PropMap props() const override;
    // Both slots are present even when a pointer is null, so the position of "b" does not depend
    // on "a".
    SlotList slots() const override { return {{QStringLiteral("a"), _a}, {QStringLiteral("b"), _b}}; }

private:
    QString _dir;
    NodePtr _a, _b;
};

// Keeps all four versions, since the node itself does not know the style it will be set in. The
// arguments run from display to scriptScript, and swapping two would go unnoticed because their
// types are equal.
class MathChoiceNode final : public MathNode {
public:
    ORIN_NODE_KIND(mathChoice, "mathchoice")
    MathChoiceNode(SourceSpan span, NodePtr display, NodePtr text, NodePtr script, NodePtr scriptScript)
        : MathNode(span), _display(std::move(display)), _text(std::move(text)), _script(std::move(script)),
          _scriptScript(std::move(scriptScript)) {}
    ~MathChoiceNode() override { release(_display, _text, _script, _scriptScript); }
    const NodePtr& display() const { return _display; }
    const NodePtr& text() const { return _text; }
    const NodePtr& script() const { return _script; }
    const NodePtr& scriptScript() const { return _scriptScript; }
    SlotList slots() const override;

private:
    NodePtr _display, _text, _script, _scriptScript;
};

// Collects the parts of a diagram before the node is built. The separations and their flags appear
// neither in the properties nor in the dump, so two diagrams that differ only there have the same
// text.
struct DiagramFields {
    // Rows may be of unequal length, so a column index has to be checked against its own row and
    // not against columnCount.
    QList<NodeList> rows;
    // Arrows refer to cells by row and column numbers, not by pointer; moving cells in a copy
    // means adjusting these numbers too.
    QList<DiagramArrow> arrows;
    QStringList options;
    std::optional<Dimension> rowSep;
    std::optional<Dimension> columnSep;
    bool rowSepBetweenOrigins = false;
    bool columnSepBetweenOrigins = false;
    bool incomplete = false;
};

// A tikz-cd diagram.
class DiagramNode final : public MathNode {
public:
    ORIN_NODE_KIND(diagram, "tikzcd")
    DiagramNode(SourceSpan span, DiagramFields fields) : MathNode(span), _f(std::move(fields)) {}
    ~DiagramNode() override;
    const DiagramFields& fields() const { return _f; }
    const QList<NodeList>& rows() const { return _f.rows; }
    const QList<DiagramArrow>& arrows() const { return _f.arrows; }
    const QStringList& options() const { return _f.options; }
    const std::optional<Dimension>& rowSep() const { return _f.rowSep; }
    const std::optional<Dimension>& columnSep() const { return _f.columnSep; }
    bool rowSepBetweenOrigins() const { return _f.rowSepBetweenOrigins; }
    bool columnSepBetweenOrigins() const { return _f.columnSepBetweenOrigins; }
    bool incomplete() const { return _f.incomplete; }
    // The length of the longest row.
    int columnCount() const;
    PropMap props() const override;
    SlotList slots() const override;
    // Writes cells row by row and then the arrows, which props leaves out.
    void writeDump(DumpWriter& out) const override;

private:
    DiagramFields _f;
};

// A bussproofs proof tree.
class ProofTreeNode final : public MathNode {
public:
    ORIN_NODE_KIND(proofTree, "prooftree")
    ProofTreeNode(SourceSpan span, QList<ProofStep> steps, bool rootAtTop = false, bool incomplete = false)
        : MathNode(span), _steps(std::move(steps)), _rootAtTop(rootAtTop), _incomplete(incomplete) {}
    ~ProofTreeNode() override;
    // Returns the roots only; use stepSequence to reach the nested premises. The pointers it gives
    // lead into this list and end with the node.
    const QList<ProofStep>& steps() const { return _steps; }
    bool rootAtTop() const { return _rootAtTop; }
    bool incomplete() const { return _incomplete; }
    // Every step in post-order: each root's premises (recursively) before the root.
    std::vector<const ProofStep*> stepSequence() const;
    PropMap props() const override;
    SlotList slots() const override;
    void writeDump(DumpWriter& out) const override;

private:
    // Steps own their premises by value, so the whole tree is held here, and the depth of the
    // nesting is the depth of the proof.
    QList<ProofStep> _steps;
    bool _rootAtTop, _incomplete;
};

}  // namespace orin
