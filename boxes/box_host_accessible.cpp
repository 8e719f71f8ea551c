/*
 * Turns the accessibility nodes of a host's root into interface objects that know their node by
 * its path, never by a pointer to it. A query on the host or on a node goes to
 * `HostAccessibleNodes`, which first reads the root again if it was marked stale and then looks
 * the path up. An interface whose path turns up again after such a reading is kept, so assistive
 * technology goes on with the same object. One whose path is gone is cut off at once but deleted
 * only at a later refresh.
 */
#include "boxes/box_host_accessible.h"

#include "boxes/box_host.h"

#include <QAccessibleWidget>
#include <QWindow>

namespace boxes::detail {

namespace {

// Between the keys of a node path; no key a box makes holds it.
constexpr QChar kNodePathSeparator = QChar(0x1F);

} // namespace

// One node of a host's tree. It holds the host's tree and its path, never a box: it reads
// its entry at every query, and once its node is gone it stays invalid and answers nothing.
class AccessibleNodeInterface final : public QAccessibleInterface {
public:
    AccessibleNodeInterface(HostAccessibleNodes* tree, QString path) : _tree(tree), _path(std::move(path)) {}
    void invalidate() { _tree = nullptr; }

    bool isValid() const override { return current() != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        BoxHost* host = _tree ? _tree->host() : nullptr;
        return host ? host->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override
    {
        const auto* e = current();
        if (!e)
            return nullptr;
        // A top node has an empty parent path, so the way up ends at the interface of the host
        // widget itself.
        return e->parent.isEmpty() ? QAccessible::queryAccessibleInterface(_tree->host()) : _tree->interfaceFor(e->parent);
    }
    QAccessibleInterface* child(int index) const override
    {
        const auto* e = current();
        return e && index >= 0 && index < e->children.size() ? _tree->interfaceFor(e->children[index]) : nullptr;
    }
    int childCount() const override
    {
        const auto* e = current();
        return e ? int(e->children.size()) : 0;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* e = current();
        const auto* node = dynamic_cast<const AccessibleNodeInterface*>(child);
        // Matches by path; a child from elsewhere in the tree, or one that is no node interface,
        // gives -1.
        return e && node ? int(e->children.indexOf(node->_path)) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Looks one level down only and returns the first child that holds the point; a point in a
        // gap between children gives null.
        for (int k = 0; k < childCount(); ++k) {
            QAccessibleInterface* c = child(k);
            if (c && c->rect().contains(x, y))
                return c;
        }
        return nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        const auto* e = current();
        return e && t == QAccessible::Name ? e->node.label : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        const auto* e = current();
        if (!e || !_tree->host())
            return {};
        const BoxHost* host = _tree->host();
        // Subtracting the offset turns root coordinates into the host's: a node at y 500 with the
        // host scrolled by 300 stands 200 below the host's top. Fractions are rounded outwards, so
        // the rectangle covers the whole node.
        return e->node.rect.translated(host->mapToGlobal(QPointF(0, -host->scrollTop()))).toAlignedRect();
    }
    QAccessible::Role role() const override
    {
        const auto* e = current();
        return e ? e->node.role : QAccessible::NoRole;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.readOnly = true;
        s.invalid = current() == nullptr;
        return s;
    }

private:
    // May lay the root out and rebuild the entries, so the pointer is fetched anew for each query
    // and not kept.
    const HostAccessibleNodes::Entry* current() const { return _tree ? _tree->entry(_path) : nullptr; }

    HostAccessibleNodes* _tree;
    QString _path;
};

namespace {

// The host widget: its children are the root's top nodes.
class BoxHostAccessible final : public QAccessibleWidget {
public:
    explicit BoxHostAccessible(BoxHost* host) : QAccessibleWidget(host, QAccessible::Client) {}

    int childCount() const override
    {
        HostAccessibleNodes* n = nodes();
        return n ? int(n->topPaths().size()) : 0;
    }
    QAccessibleInterface* child(int index) const override
    {
        HostAccessibleNodes* n = nodes();
        if (!n || index < 0 || index >= n->topPaths().size())
            return nullptr;
        return n->interfaceFor(n->topPaths()[index]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (int k = 0; k < childCount(); ++k) {
            // Comparing pointers is enough, as `interfaceFor` returns the same object for a path
            // as long as that path lives.
            if (this->child(k) == child)
                return k;
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (int k = 0; k < childCount(); ++k) {
            QAccessibleInterface* c = child(k);
            if (c && c->rect().contains(x, y))
                return c;
        }
        return nullptr;
    }

private:
    HostAccessibleNodes* nodes() const
    {
        auto* host = static_cast<BoxHost*>(widget());
        return host ? host->accessibleNodes() : nullptr;
    }
};

QAccessibleInterface* boxHostAccessibleFactory(const QString&, QObject* object)
{
    // The cast decides, not the class name, so subclasses of `BoxHost` are served too; null leaves
    // other objects to Qt's other factories.
    if (auto* host = dynamic_cast<BoxHost*>(object))
        return new BoxHostAccessible(host);
    return nullptr;
}

} // namespace

void installBoxHostAccessibleFactory()
{
    // The static's initializer runs once however often this is called; the comma gives it a value,
    // since `installFactory` returns none.
    static const bool installed = (QAccessible::installFactory(boxHostAccessibleFactory), true);
    Q_UNUSED(installed)
}

HostAccessibleNodes::HostAccessibleNodes(BoxHost* host) : _host(host) {}

HostAccessibleNodes::~HostAccessibleNodes()
{
    // Both lists are needed: the interfaces in use and those cut off but not yet deleted. Qt holds
    // them by id since their registration, so they are deleted through it.
    QList<AccessibleNodeInterface*> all = _gone;
    all += _interfaces.values();
    for (AccessibleNodeInterface* node : std::as_const(all)) {
        node->invalidate();
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(node));
    }
}

const QStringList& HostAccessibleNodes::topPaths()
{
    refresh();
    return _top;
}

const HostAccessibleNodes::Entry* HostAccessibleNodes::entry(const QString& path)
{
    refresh();
    const auto it = _entries.constFind(path);
    return it == _entries.cend() ? nullptr : &*it;
}

QAccessibleInterface* HostAccessibleNodes::interfaceFor(const QString& path)
{
    // This lookup also refreshes, so `_interfaces` holds no dead path by the time it is searched.
    if (!entry(path))
        return nullptr;
    if (AccessibleNodeInterface* known = _interfaces.value(path))
        return known;
    auto* made = new AccessibleNodeInterface(this, path);
    QAccessible::registerAccessibleInterface(made);
    _interfaces.insert(path, made);
    return made;
}

void HostAccessibleNodes::refresh()
{
    if (!_stale)
        return;
    // Cleared before the layout below, so that an `invalidate()` arriving meanwhile stays set for
    // the next query.
    _stale = false;
    // Interfaces invalidated by the last refresh: no query of theirs can be running now.
    for (AccessibleNodeInterface* node : std::as_const(_gone))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(node));
    _gone.clear();
    _entries.clear();
    _top.clear();
    if (_host && _host->root()) {
        // The nodes' rectangles come from the layout, so it has to be current before they are
        // read.
        _host->layoutRoot();
        addEntries(_host->root()->accessibilityNodes(), {}, _top);
    }
    for (auto it = _interfaces.begin(); it != _interfaces.end();) {
        if (_entries.contains(it.key())) {
            ++it;
        } else {
            // Not deleted here: the query that set off this refresh may have come from this very
            // interface, which is then still running.
            it.value()->invalidate();
            _gone.append(it.value());
            it = _interfaces.erase(it);
        }
    }
}

// Adds the nodes and, depth first, their descendants, and appends the paths of this level to
// `paths`. A node without a key is named by its position, the third one `#2`, so its interface
// follows the position and not the content. A second sibling with key `a`, at index 3, becomes
// `a#3`.
void HostAccessibleNodes::addEntries(const std::vector<AccessibleNode>& nodes, const QString& parent, QStringList& paths)
{
    for (int k = 0; k < int(nodes.size()); ++k) {
        const AccessibleNode& node = nodes[size_t(k)];
        QString key = node.key.isEmpty() ? u'#' + QString::number(k) : node.key;
        const QString prefix = parent.isEmpty() ? QString() : parent + kNodePathSeparator;
        if (_entries.contains(prefix + key)) // a key used twice among siblings
            key += u'#' + QString::number(k);
        const QString path = prefix + key;
        paths.append(path);
        Entry e{node, parent, {}};
        // The copy brought the whole subtree along; the children get entries of their own.
        e.node.children.clear();
        _entries.insert(path, e);
        if (!node.hidesDescendants) {
            QStringList children;
            addEntries(node.children, path, children);
            // Looked up again by path, because the inserts of the recursion may have moved the
            // entries of the hash.
            _entries[path].children = children;
        }
    }
}

} // namespace boxes::detail
