#pragma once
// How `BoxHost` exposes its root's accessibility nodes: a `QAccessibleInterface` per node,
// made when queried and kept while the node's key path lives. Internal to `BoxHost`.
#include "boxes/accessible_node.h"

#include <QHash>
#include <QPointer>
#include <QStringList>

class QAccessibleInterface;

namespace boxes {

class BoxHost;

namespace detail {

class AccessibleNodeInterface;

// The node tree of one host, read from the root again at the first query after a change.
class HostAccessibleNodes {
public:
    explicit HostAccessibleNodes(BoxHost* host);
    ~HostAccessibleNodes(); // unregisters every node interface
    HostAccessibleNodes(const HostAccessibleNodes&) = delete;
    HostAccessibleNodes& operator=(const HostAccessibleNodes&) = delete;

    // The nodes are read again at the next query.
    void invalidate() { _stale = true; }

    struct Entry {
        AccessibleNode node;   // without children; `rect` in host coordinates
        QString parent;        // path of the parent node, empty at the top
        QStringList children;  // paths of the exposed children
    };
    // The paths of the top nodes.
    const QStringList& topPaths();
    // The entry at `path`, or null when it is gone.
    const Entry* entry(const QString& path);
    // The interface of the node at `path` (made now when new), or null when it is gone.
    QAccessibleInterface* interfaceFor(const QString& path);
    BoxHost* host() const { return _host; }

private:
    void refresh();
    void addEntries(const std::vector<AccessibleNode>& nodes, const QString& parent, QStringList& paths);

    QPointer<BoxHost> _host;
    bool _stale = true;
    QHash<QString, Entry> _entries;
    QStringList _top;
    QHash<QString, AccessibleNodeInterface*> _interfaces;
    QList<AccessibleNodeInterface*> _gone; // invalid, unregistered at the next refresh
};

// Installs the factory that gives every `BoxHost` its interface; once per process.
void installBoxHostAccessibleFactory();

} // namespace detail
} // namespace boxes
