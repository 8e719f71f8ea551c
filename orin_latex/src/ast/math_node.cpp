/*
 * Provides the property lookup, text dump, traversal and child release that node classes share. A
 * dump asks a node for a flat list of parts through writeDump, and dumpNode expands the child
 * nodes and proof steps among them from its own stack. walkNodes keeps a similar stack, so in both
 * the depth of a tree costs heap memory rather than call stack.
 */
#include "orin_latex/src/ast/math_node.h"

#include "orin_latex/src/ast/node_records.h"

#include "support/number_text.h"

#include <new>
#include <utility>

namespace orin {

std::optional<PropValue> PropMap::value(const QString& key) const
{
    // Entries are scanned in order, so the first one wins if a key was added twice.
    for (const auto& [k, v] : _entries) {
        if (k == key)
            return v;
    }
    return std::nullopt;
}

void DumpWriter::text(const QString& s)
{
    if (s.isEmpty())
        return;
    // Text that follows text is merged into the same part. After a node or quote mark a new part
    // is needed to keep the output in order.
    if (!_parts.empty() && _parts.back().type == Part::textPart)
        _parts.back().str += s;
    else
        _parts.push_back({Part::textPart, s, nullptr, nullptr});
}

void DumpWriter::props(const PropMap& props)
{
    QString s;
    MathNode::_dumpProps(s, props);
    text(s);
}

void DumpWriter::slot(const QString& name, const NodePtr& child)
{
    if (!child)
        return;
    text(name.isEmpty() ? QStringLiteral(" ") : QLatin1Char(' ') + name + QLatin1Char(':'));
    node(*child);
}

NodeList MathNode::children() const
{
    NodeList out;
    for (const auto& slot : slots()) {
        if (slot.node)
            out.append(slot.node);
    }
    return out;
}

void MathNode::writeDump(DumpWriter& out) const
{
    out.text(QLatin1Char('(') + kind());
    out.props(props());
    for (const auto& slot : slots())
        out.slot(slot.name, slot.node);
    out.text(QStringLiteral(")"));
}

void MathNode::_dumpProps(QString& out, const PropMap& props)
{
    for (const auto& [key, value] : props) {
        if (!value)
            continue;
        // Flags are handled before the "=" is written: true prints the bare key and false prints
        // nothing.
        if (const bool* flag = std::get_if<bool>(&*value)) {
            if (*flag)
                out += QLatin1Char(' ') + key;
            continue;
        }
        out += QLatin1Char(' ') + key + QLatin1Char('=');
        std::visit(
            [&out](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, QString>)
                    out += _quote(v);
                else if constexpr (std::is_same_v<T, qint64>)
                    out += QString::number(v);
                else if constexpr (std::is_same_v<T, double>)
                    out += support::doubleToString(v);
                else if constexpr (std::is_same_v<T, Dimension> || std::is_same_v<T, LatexColor>)
                    out += v.toString();
            },
            *value);
    }
}

QString MathNode::_quote(const QString& text)
{
    QString s = text;
    // Backslashes must be doubled first. In the other order, the backslash put before each double
    // quote would be doubled as well.
    s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    s.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString MathNode::dump() const { return dumpNode(*this); }

void MathNode::releaseOne(ReleaseScope& scope, NodeList& list)
{
    // A list still shared with another node stays alive there; only the last owner unlinks.
    if (list.isDetached()) {
        // Looping over a non-const QList detaches it, which would copy a shared list; the check
        // above avoids that.
        for (auto& p : list)
            scope.add(std::move(p));
    }
    list = NodeList();
}

QString dumpNode(const MathNode& root)
{
    using Part = DumpWriter::Part;
    QString out;
    std::vector<Part> stack;
    std::vector<Part> local;
    std::vector<qsizetype> quoteStarts;
    // The parts are written in reading order and pushed in reverse, so the first is popped first
    // and a child's whole dump comes out before its next sibling.
    auto expand = [&](auto&& write) {
        local.clear();
        DumpWriter writer(local);
        write(writer);
        for (auto it = local.rbegin(); it != local.rend(); ++it)
            stack.push_back(std::move(*it));
    };
    expand([&](DumpWriter& w) { root.writeDump(w); });
    while (!stack.empty()) {
        // The part is moved out before the pop because expand pushes onto this same stack and may
        // reallocate it.
        Part part = std::move(stack.back());
        stack.pop_back();
        switch (part.type) {
        case Part::textPart:
            out += part.str;
            break;
        case Part::nodePart:
            expand([&](DumpWriter& w) { part.node->writeDump(w); });
            break;
        case Part::stepPart:
            expand([&](DumpWriter& w) { writeProofStep(*part.step, w); });
            break;
        case Part::quoteBegin:
            // Start positions form a stack, so quotes may nest: the inner text is quoted first and
            // then escaped again as part of the outer text.
            quoteStarts.push_back(out.size());
            break;
        case Part::quoteEnd: {
            const qsizetype start = quoteStarts.back();
            quoteStarts.pop_back();
            const QString quoted = MathNode::_quote(out.mid(start));
            out.truncate(start);
            out += quoted;
            break;
        }
        }
    }
    return out;
}

void walkNodes(const MathNode& root, const std::function<bool(const MathNode&, int)>& visit)
{
    // Each entry keeps its node alive while its subtree is visited.
    struct Entry {
        const MathNode* node;
        NodePtr keep;
        int depth;
    };
    // The root entry holds no owning pointer, so the caller must keep the root alive during the
    // walk.
    std::vector<Entry> stack{{&root, nullptr, 0}};
    while (!stack.empty()) {
        Entry e = std::move(stack.back());
        stack.pop_back();
        if (!visit(*e.node, e.depth))
            continue;
        const NodeList kids = e.node->children();
        // Pushing in reverse makes the first child the next one visited. The pointer is copied
        // into the entry because kids is gone after this pass.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            stack.push_back({it->get(), *it, e.depth + 1});
    }
}

}  // namespace orin
