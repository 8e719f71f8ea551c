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

}  // namespace orin
