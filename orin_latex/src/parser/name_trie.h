#pragma once
// Names kept in a trie for finding the ones near a misspelt name: a search walks the trie
// with the rows of the optimal string alignment distance (edits and swaps of neighbours)
// and leaves a branch as soon as every cell of its row is over the maximum, so it looks
// at the names that share a near prefix and not at every name.
//
//   NameTrie names;
//   names.add("\\alpha");                      // position 0
//   names.nearest(u"\\alpah", 2, skip)        // {position 0, distance 1}
#include <QtCore/QString>

#include <algorithm>
#include <climits>

#include <functional>
#include <optional>
#include <vector>

namespace orin {

class NameTrie {
public:
    struct Match {
        qsizetype position = 0;  // in the order the names were added
        int distance = 0;
    };

    // Adds a name at the next position; a name added again keeps its first position.
    void add(const QString& name);
    qsizetype size() const { return _added; }

    // The name within `max` of `name` that is nearest, then shortest, then added first;
    // none when there is none. `skip(position)` passes over a name (one no longer defined).
    // `visited`, when given, counts the trie nodes the search looked at.
    std::optional<Match> nearest(QStringView name, int max, const std::function<bool(qsizetype)>& skip = {},
                                 qsizetype* visited = nullptr) const;

private:
    struct Node {
        QChar c;
        int firstChild = -1;
        int nextSibling = -1;
        int position = -1;  // the name that ends here, or -1
    };
    int _child(int node, QChar c) const;

    std::vector<Node> _nodes{Node{}};
    qsizetype _added = 0;
};

// Header only, so that the engine's unity batches stay as they are.
inline int NameTrie::_child(int node, QChar c) const
{
    for (int child = _nodes[size_t(node)].firstChild; child >= 0; child = _nodes[size_t(child)].nextSibling) {
        if (_nodes[size_t(child)].c == c)
            return child;
    }
    return -1;
}

inline void NameTrie::add(const QString& name)
{
    int node = 0;
    for (const QChar c : name) {
        int child = _child(node, c);
        if (child < 0) {
            child = int(_nodes.size());
            _nodes.push_back(Node{c, -1, _nodes[size_t(node)].firstChild, -1});
            _nodes[size_t(node)].firstChild = child;
        }
        node = child;
    }
    if (_nodes[size_t(node)].position < 0)
        _nodes[size_t(node)].position = int(std::min<qsizetype>(_added, INT_MAX));
    ++_added;
}

inline std::optional<NameTrie::Match> NameTrie::nearest(QStringView name, int max, const std::function<bool(qsizetype)>& skip,
                                                 qsizetype* visited) const
{
    // Row i of the distance table is the trie path of depth i against `name`; only the cells
    // within `max` of the diagonal can be `max` or less, so a row keeps those (a band).
    const qsizetype m = name.size();
    const int over = max + 1;
    const qsizetype band = 2 * qsizetype(max) + 1;
    std::vector<int> rows;
    std::vector<QChar> path;
    auto cell = [&](qsizetype i, qsizetype j) {
        if (j < 0 || j > m || j < i - max || j > i + max)
            return over;
        return rows[size_t(i * band + j - i + max)];
    };
    rows.assign(size_t(band), over);
    for (qsizetype j = 0; j <= std::min<qsizetype>(m, max); ++j)
        rows[size_t(j + max)] = int(j);

    std::optional<Match> best;
    qsizetype bestLength = 0;
    std::vector<std::pair<int, qsizetype>> stack;  // node and depth
    for (int child = _nodes[0].firstChild; child >= 0; child = _nodes[size_t(child)].nextSibling)
        stack.emplace_back(child, 1);
    while (!stack.empty()) {
        const auto [node, i] = stack.back();
        stack.pop_back();
        if (visited)
            ++*visited;
        const Node& n = _nodes[size_t(node)];
        if (qsizetype(rows.size()) < (i + 1) * band)
            rows.resize(size_t((i + 1) * band));
        if (qsizetype(path.size()) < i)
            path.resize(size_t(i));
        path[size_t(i - 1)] = n.c;
        std::fill(rows.begin() + i * band, rows.begin() + (i + 1) * band, over);
        int rowMin = over;
        for (qsizetype j = std::max<qsizetype>(0, i - max); j <= std::min<qsizetype>(m, i + max); ++j) {
            int v = int(std::min<qsizetype>(i, over));
            if (j > 0) {
                const int cost = n.c == name[j - 1] ? 0 : 1;
                v = std::min({cell(i - 1, j) + 1, cell(i, j - 1) + 1, cell(i - 1, j - 1) + cost});
                if (i > 1 && j > 1 && n.c == name[j - 2] && path[size_t(i - 2)] == name[j - 1])
                    v = std::min(v, cell(i - 2, j - 2) + 1);
                v = std::min(v, over);
            }
            rows[size_t(i * band + j - i + max)] = v;
            rowMin = std::min(rowMin, v);
        }
        if (rowMin > max)
            continue;  // no name below is within max
        if (n.position >= 0) {
            const int d = cell(i, m);
            const bool nearer = !best || d < best->distance ||
                                (d == best->distance && (i < bestLength || (i == bestLength && n.position < best->position)));
            if (d <= max && nearer && !(skip && skip(n.position))) {
                best = Match{n.position, d};
                bestLength = i;
            }
        }
        for (int child = n.firstChild; child >= 0; child = _nodes[size_t(child)].nextSibling)
            stack.emplace_back(child, i + 1);
    }
    return best;
}

}  // namespace orin
