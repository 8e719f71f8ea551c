/*
 * Holds what one parse produced and gives the nodes of its tree their ids. Errors are looked for
 * in the diagnostics on each request, while the ids are built in one walk on the first request and
 * kept for later ones. The map is keyed by node address, so an equal copy of a node has no id.
 */
#include "orin_latex/src/parser/parse_result.h"

#include <stdexcept>
#include <vector>

namespace orin {

ParseResult::ParseResult(SourceText source, RowPtr root, QList<Diagnostic> diagnostics,
                         std::shared_ptr<const TagNode> tag, std::optional<TagForm> tagForm)
    : _source(std::move(source)), _root(std::move(root)), _diagnostics(std::move(diagnostics)), _tag(std::move(tag)),
      _tagForm(std::move(tagForm))
{
}

bool ParseResult::hasErrors() const
{
    for (const Diagnostic& d : _diagnostics) {
        if (d.severity == Severity::error)
            return true;
    }
    return false;
}

QString ParseResult::idOf(const MathNode& node) const
{
    if (!_ids)
        _buildIds();
    const auto it = _ids->constFind(&node);
    if (it == _ids->constEnd())
        throw std::invalid_argument("node is not part of this tree");
    return *it;
}

void ParseResult::_buildIds() const
{
    auto ids = std::make_shared<QHash<const MathNode*, QString>>();
    QHash<QString, int> seen;
    struct Entry {
        const MathNode* node;
        int depth;
    };
    std::vector<Entry> stack;
    // Pushes the nodes a visit reaches next, so that they pop in order.
    auto pushInOrder = [&stack](const NodeList& nodes, int depth) {
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
            if (*it)
                stack.push_back({it->get(), depth});
        }
    };
    if (_tag)
        stack.push_back({_tag.get(), 0});
    // Pushed after the tag and so visited before it: where both have a node of the same base, the
    // root's side gets the plain id.
    if (_root)
        stack.push_back({_root.get(), 0});
    while (!stack.empty()) {
        const Entry e = stack.back();
        stack.pop_back();
        const QString base = e.node->kind() + u'@' + QString::number(e.node->span().start) + u':' +
                             QString::number(e.depth);
        // k counts earlier nodes with this base: the first has k = 0 and keeps the bare base, the
        // second has k = 1 and gets #2. Visiting order therefore decides the ids.
        const int k = seen[base]++;
        ids->insert(e.node, k == 0 ? base : base + u'#' + QString::number(k + 1));
        if (const auto* array = e.node->as<ArrayNode>()) {
            // The cells of every row first, then the row tags.
            NodeList next;
            for (const ArrayRow& row : array->rows())
                next += row.cells;
            for (const ArrayRow& row : array->rows()) {
                if (row.tag)
                    next.append(row.tag);
            }
            pushInOrder(next, e.depth + 1);
        } else {
            pushInOrder(e.node->children(), e.depth + 1);
        }
    }
    // Stored only once complete, so an exception during the walk leaves no partial map.
    _ids = std::move(ids);
}

}  // namespace orin
