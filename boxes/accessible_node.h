#pragma once
// `AccessibleNode`: how a box describes itself to assistive technology, as a tree of nodes.
//
// A box overrides `Box::accessibilityNodes` and returns its nodes, rectangles in its own
// coordinates (after layout); by default a box returns its children's nodes, moved by the
// children's offsets, so a node deep in the tree reaches the root. `BoxHost` exposes the
// root's nodes as `QAccessibleInterface`s, made when queried. A node keeps its interface
// across updates while its `key` and its ancestors' keys stay the same, so the box gives
// each node a key that follows what the node stands for (not its position in a list);
// nodes without a key are told apart by their place among their siblings.
//
// Nothing here decides what a box says: the box that describes itself does.
#include <QAccessible>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

namespace boxes {

struct AccessibleNode {
    QString key;
    QAccessible::Role role = QAccessible::StaticText;
    QString label;
    std::optional<Qt::LayoutDirection> textDirection;
    QRectF rect;
    // A container that hides its descendants: its `children` are not exposed.
    bool hidesDescendants = false;
    std::vector<AccessibleNode> children;

    // This node and its descendants moved by `offset`.
    AccessibleNode translated(QPointF offset) const;
    bool operator==(const AccessibleNode&) const = default;
};

} // namespace boxes
