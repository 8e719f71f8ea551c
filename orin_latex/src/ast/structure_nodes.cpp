/*
 * Implements the teardown, property lists, child slots and text dumps of the structured nodes.
 * Destructors collect the child pointers buried in rows, columns, labels and proof steps into one
 * list and pass it to release, so that deep nesting is not dropped member by member. Slots name
 * each child by its position, while writeDump spells out the records around the children, such as
 * rules, gaps and arrow ends. Proof trees are walked with explicit stacks for the same reason that
 * teardown uses a queue: their depth follows the input.
 */
#include "orin_latex/src/ast/structure_nodes.h"

namespace orin {

namespace {

// Moves the spacer contents out of the columns into the list to be released. A shared list is
// skipped: a non-const loop over it would first copy it, and the pointers moved out would be those
// of the copy.
void releaseColumns(ColumnList& columns, NodeList& out)
{
    if (!columns.isDetached())
        return;
    for (auto& c : columns) {
        if (auto* spacer = std::get_if<SpacerColumn>(&c); spacer && spacer->content)
            out.append(std::move(spacer->content));
    }
}

}  // namespace

PropMap TagNode::props() const
{
    PropMap p;
    p.add(propKey("starred"), _starred);
    p.add(propKey("left"), _left);
    return p;
}

ArrayNode::~ArrayNode()
{
    // Cells live in records; hand them to the release queue as well (an array may be a cell).
    NodeList owned;
    // Each level is tested on its own, since a row list held by this node alone may still contain
    // cell lists shared with another copy of the fields. Whatever is shared is left to its last
    // holder.
    if (_f.rows.isDetached()) {
        for (auto& row : _f.rows) {
            if (row.cells.isDetached()) {
                for (auto& cell : row.cells)
                    owned.append(std::move(cell));
            }
            if (row.tag)
                owned.append(std::move(row.tag));
        }
    }
    releaseColumns(_f.columns, owned);
    // Must come after all moves: the members are destroyed after this body, and by then they hold
    // only emptied pointers.
    release(owned);
}

// The properties are split around the columns so that props() and writeDump can both put "cols" in
// the same place, one as a finished string and the other through the writer.
PropMap ArrayNode::propsBeforeColumns() const
{
    PropMap p;
    p.add(propKey("env"), _f.env);
    p.add(propKey("kind"), name(_f.arrayKind));
    return p;
}

PropMap ArrayNode::propsAfterColumns() const
{
    PropMap p;
    p.add(propKey("left"), _f.left);
    p.add(propKey("right"), _f.right);
    p.add(propKey("style"), _f.style ? std::optional<QString>(name(*_f.style)) : std::nullopt);
    p.add(propKey("stretch"), _f.stretch);
    p.add(propKey("incomplete"), _f.incomplete);
    p.add(propKey("container"), _f.container);
    p.add(propKey("pos"), _f.pos);
    p.add(propKey("colsep"), _f.colsep);
    p.add(propKey("jot"), _f.jot);
    return p;
}

PropMap ArrayNode::props() const
{
    PropMap p = propsBeforeColumns();
    // An array without column specification reports "cols" as absent, not as an empty string, and
    // the dump likewise leaves it out.
    p.add(propKey("cols"), _f.columns.isEmpty() ? std::nullopt : std::optional<QString>(columnsText(_f.columns)));
    p.append(propsAfterColumns());
    return p;
}

SlotList ArrayNode::slots() const
{
    SlotList s;
    for (qsizetype i = 0; i < _f.rows.size(); ++i) {
        const auto& row = _f.rows[i];
        // Names count from zero: the second cell of the first row is "r0c1" and the tag of that
        // row is "r0tag". A tag follows the cells of its own row, and rows without one add no
        // slot.
        const QString prefix = QLatin1Char('r') + QString::number(i);
        for (qsizetype j = 0; j < row.cells.size(); ++j)
            s.push_back({prefix + QLatin1Char('c') + QString::number(j), row.cells[j]});
        if (row.tag)
            s.push_back({prefix + QStringLiteral("tag"), row.tag});
    }
    return s;
}

void ArrayNode::writeDump(DumpWriter& out) const
{
    out.text(QStringLiteral("(array"));
    out.props(propsBeforeColumns());
    if (!_f.columns.isEmpty()) {
        out.text(QStringLiteral(" cols="));
        out.beginQuote();
        // Column contents go through the writer rather than columnsText, which would start a
        // nested dump for each spacer. The quotes are opened and closed on the writer too, so that
        // the spacer nodes fall inside them.
        writeColumns(out, _f.columns);
        out.endQuote();
    }
    out.props(propsAfterColumns());
    for (const auto& row : _f.rows) {
        out.text(QStringLiteral(" (tr"));
        for (const auto& line : row.linesAbove)
            out.text(QLatin1Char(' ') + line.toString());
        if (row.gap)
            out.text(QStringLiteral(" gap=") + row.gap->toString());
        if (row.numbered)
            out.text(QStringLiteral(" numbered"));
        if (row.label)
            out.text(QStringLiteral(" label=\"") + *row.label + QLatin1Char('"'));
        for (const auto& cell : row.cells) {
            out.text(QStringLiteral(" "));
            // Cells are dereferenced without a test, so a row must not hold a null cell; an empty
            // cell has to be a node.
            out.node(*cell);
        }
        if (row.tag) {
            out.text(QStringLiteral(" tag:"));
            out.node(*row.tag);
        }
        out.text(QStringLiteral(")"));
    }
    // Rules after the last row belong to no row and are written once all rows are closed.
    for (const auto& line : _f.trailingLines)
        out.text(QLatin1Char(' ') + line.toString());
    out.text(QStringLiteral(")"));
}

MultiColumnNode::~MultiColumnNode()
{
    NodeList owned;
    releaseColumns(_columns, owned);
    // The body goes into the same list as the spacer contents, so everything this node owns is
    // released in one call.
    owned.append(std::move(_body));
    release(owned);
}

PropMap MultiColumnNode::props() const
{
    PropMap p;
    p.add(propKey("count"), _count);
    p.add(propKey("cols"), columnsText(_columns));
    return p;
}

void MultiColumnNode::writeDump(DumpWriter& out) const
{
    out.text(QStringLiteral("(multicolumn"));
    PropMap p;
    // Only the count is written as a property here. The columns follow by hand under the same name
    // and in the same order as in props().
    p.add(propKey("count"), _count);
    out.props(p);
    out.text(QStringLiteral(" cols="));
    out.beginQuote();
    writeColumns(out, _columns);
    out.endQuote();
    out.slot(QString(), _body);
    out.text(QStringLiteral(")"));
}

PropMap MultiRowNode::props() const
{
    PropMap p;
    p.add(propKey("count"), _count);
    p.add(propKey("pos"), _pos);
    // Lengths are reported in their written form, so a width of 2 pt appears as "2pt"; an absent
    // one stays absent.
    p.add(propKey("width"), _width ? std::optional<QString>(_width->toString()) : std::nullopt);
    p.add(propKey("move"), _move ? std::optional<QString>(_move->toString()) : std::nullopt);
    return p;
}

PropMap CellColorNode::props() const
{
    PropMap p;
    p.add(propKey("color"), _color);
    p.add(propKey("row"), _row);
    return p;
}

PropMap RefNode::props() const
{
    PropMap p;
    p.add(propKey("name"), _name);
    p.add(propKey("eq"), _eq);
    return p;
}

PropMap LinkNode::props() const
{
    PropMap p;
    p.add(propKey("url"), _url);
    return p;
}

PropMap HtmlNode::props() const
{
    PropMap p;
    p.add(propKey("attr"), _attr);
    p.add(propKey("value"), _value);
    return p;
}

PropMap LineBreakNode::props() const
{
    PropMap p;
    p.add(propKey("gap"), _gap);
    return p;
}

PropMap BreakNode::props() const
{
    PropMap p;
    p.add(propKey("penalty"), _penalty);
    p.add(propKey("cmd"), _cmd);
    return p;
}

namespace {

// Only a row without nodes turns into null. A null pointer passes through unchanged, and a node of
// another kind is kept even if it shows nothing.
NodePtr emptyRowAsAbsent(NodePtr n)
{
    if (const auto* row = n ? n->as<RowNode>() : nullptr; row && row->nodes().isEmpty())
        return nullptr;
    return n;
}

}  // namespace

CdArrowNode::CdArrowNode(SourceSpan span, QString dir, NodePtr a, NodePtr b)
    : MathNode(span), _dir(std::move(dir)), _a(emptyRowAsAbsent(std::move(a))), _b(emptyRowAsAbsent(std::move(b)))
{
}

PropMap CdArrowNode::props() const
{
    PropMap p;
    p.add(propKey("dir"), _dir);
    return p;
}

SlotList MathChoiceNode::slots() const
{
    // All four branches are listed from the largest style to the smallest, whichever of them would
    // be used.
    return {{propKey("d"), _display}, {propKey("t"), _text}, {propKey("s"), _script}, {propKey("ss"), _scriptScript}};
}

DiagramNode::~DiagramNode()
{
    NodeList owned;
    // Cells and arrow labels sit in separate nested lists, and each list is emptied only where
    // this node is its sole holder. An arrow with a shared label list is passed over while the
    // others are still processed.
    if (_f.rows.isDetached()) {
        for (auto& row : _f.rows) {
            if (row.isDetached()) {
                for (auto& cell : row)
                    owned.append(std::move(cell));
            }
        }
    }
    if (_f.arrows.isDetached()) {
        for (auto& arrow : _f.arrows) {
            if (!arrow.labels.isDetached())
                continue;
            for (auto& label : arrow.labels) {
                if (label.node)
                    owned.append(std::move(label.node));
            }
        }
    }
    release(owned);
}

// Rows may differ in length: rows of 2, 4 and 3 cells give 4, and a diagram without rows gives 0.
int DiagramNode::columnCount() const
{
    qsizetype n = 0;
    for (const auto& row : _f.rows)
        n = std::max(n, row.size());
    return int(n);
}

PropMap DiagramNode::props() const
{
    PropMap p;
    p.add(propKey("options"), _f.options.isEmpty() ? std::nullopt
                                                : std::optional<QString>(_f.options.join(QStringLiteral(", "))));
    p.add(propKey("incomplete"), _f.incomplete);
    return p;
}

SlotList DiagramNode::slots() const
{
    SlotList s;
    for (qsizetype i = 0; i < _f.rows.size(); ++i) {
        for (qsizetype j = 0; j < _f.rows[i].size(); ++j)
            s.push_back({QLatin1Char('r') + QString::number(i) + QLatin1Char('c') + QString::number(j), _f.rows[i][j]});
    }
    // Label slots follow all cell slots. The arrow index comes first, so "a0l1" is the second
    // label of the first arrow; a label without a node still gets a slot, with a null pointer.
    for (qsizetype i = 0; i < _f.arrows.size(); ++i) {
        const auto& labels = _f.arrows[i].labels;
        for (qsizetype k = 0; k < labels.size(); ++k)
            s.push_back({QLatin1Char('a') + QString::number(i) + QLatin1Char('l') + QString::number(k), labels[k].node});
    }
    return s;
}

void DiagramNode::writeDump(DumpWriter& out) const
{
    out.text(QStringLiteral("(tikzcd"));
    out.props(props());
    for (const auto& row : _f.rows) {
        out.text(QStringLiteral(" (tr"));
        for (const auto& cell : row) {
            out.text(QStringLiteral(" "));
            out.node(*cell);
        }
        out.text(QStringLiteral(")"));
    }
    for (const auto& arrow : _f.arrows) {
        // The ends are written as row,column just as stored, without a check against the rows
        // above.
        out.text(QStringLiteral(" (arrow from=%1,%2 to=%3,%4")
                     .arg(arrow.fromRow)
                     .arg(arrow.fromColumn)
                     .arg(arrow.toRow)
                     .arg(arrow.toColumn));
        if (!arrow.options.isEmpty())
            out.text(QStringLiteral(" opts=") + MathNode::_quote(arrow.options.join(QStringLiteral(", "))));
        for (const auto& label : arrow.labels) {
            out.text(QStringLiteral(" label"));
            if (!label.options.isEmpty())
                out.text(QLatin1Char('[') + label.options.join(QStringLiteral(", ")) + QLatin1Char(']'));
            out.text(QStringLiteral(":"));
            // A label may have no node, in which case its options and the colon are still written.
            if (label.node)
                out.node(*label.node);
        }
        out.text(QStringLiteral(")"));
    }
    out.text(QStringLiteral(")"));
}

ProofTreeNode::~ProofTreeNode()
{
    if (!_steps.isDetached())
        return;
    NodeList owned;
    // Holds pointers into the premise lists, not copies. They stay valid because nothing is added
    // to or removed from those lists here; only the child pointers inside the steps are moved out.
    std::vector<ProofStep*> work;
    for (auto& s : _steps)
        work.push_back(&s);
    while (!work.empty()) {
        ProofStep* s = work.back();
        work.pop_back();
        if (s->conclusion)
            owned.append(std::move(s->conclusion));
        if (s->before)
            owned.append(std::move(s->before));
        if (s->leftLabel)
            owned.append(std::move(s->leftLabel));
        if (s->rightLabel)
            owned.append(std::move(s->rightLabel));
        // Shared premises stay untouched, together with everything below them. The emptied steps
        // themselves go when the step list is destroyed, where ProofStep's own destructor unrolls
        // the nesting.
        if (s->premises.isDetached()) {
            for (auto& p : s->premises)
                work.push_back(&p);
        }
    }
    release(owned);
}

std::vector<const ProofStep*> ProofTreeNode::stepSequence() const
{
    // Post-order without recursion: a step is emitted once all its premises are.
    std::vector<const ProofStep*> out;
    // Each entry pairs a step with the index of its next unvisited premise. A root A with premises
    // B and C gives B, C, A.
    std::vector<std::pair<const ProofStep*, qsizetype>> stack;
    for (auto it = _steps.crbegin(); it != _steps.crend(); ++it)
        stack.push_back({&*it, 0});
    // Roots are pushed in reverse so that the first root is finished first.
    while (!stack.empty()) {
        // Both names refer into the top entry, and push_back may move the whole stack. The index
        // is therefore advanced before the push, and neither name is used after it.
        auto& [step, next] = stack.back();
        if (next < step->premises.size()) {
            const ProofStep* premise = &step->premises[next];
            ++next;
            stack.push_back({premise, 0});
        } else {
            out.push_back(step);
            stack.pop_back();
        }
    }
    return out;
}

PropMap ProofTreeNode::props() const
{
    PropMap p;
    p.add(propKey("rootAtTop"), _rootAtTop);
    p.add(propKey("incomplete"), _incomplete);
    return p;
}

SlotList ProofTreeNode::slots() const
{
    SlotList s;
    const auto sequence = stepSequence();
    for (size_t i = 0; i < sequence.size(); ++i) {
        const ProofStep* step = sequence[i];
        // Steps are numbered in post-order, so the first root is not "s0" unless it has no
        // premises. Each step adds four slots even where a part is absent: three steps give twelve
        // slots, some of them possibly null.
        const QString prefix = QLatin1Char('s') + QString::number(i);
        s.push_back({prefix + QStringLiteral("left"), step->leftLabel});
        s.push_back({prefix + QStringLiteral("before"), step->before});
        s.push_back({prefix, step->conclusion});
        s.push_back({prefix + QStringLiteral("right"), step->rightLabel});
    }
    return s;
}

void ProofTreeNode::writeDump(DumpWriter& out) const
{
    out.text(QStringLiteral("(prooftree"));
    out.props(props());
    // Only the roots are handed over here; writeProofStep passes on the premises of each one.
    for (const auto& step : _steps)
        out.step(step);
    out.text(QStringLiteral(")"));
}

}  // namespace orin
