#pragma once
// Base of the immutable math syntax tree: kinds, dump properties, named child slots, the
// canonical s-expression dump and stack-safe walking and destruction.
#include "orin_latex/src/ast/latex_color.h"
#include "orin_latex/src/ast/math_values.h"
#include "orin_latex/src/ast/node_budget.h"
#include "orin_latex/src/source/source_span.h"
#include "support/release_scope.h"
#include "support/thread_block_pool.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace orin {

class MathNode;
class RowNode;
class TagNode;
class TextGroupNode;
struct ProofStep;
using NodePtr = std::shared_ptr<const MathNode>;
using RowPtr = std::shared_ptr<const RowNode>;
using NodeList = QList<NodePtr>;

namespace detail {

// Blocks of node memory (a node with its shared count) from this thread's free lists, one
// list per 16-byte size class up to 256 bytes, 512 KiB kept at most: a parse makes and
// frees dozens of nodes, and the heap's malloc and free cost several times what a list pop
// costs.
struct NodeBlockClasses {
    static constexpr size_t kGrain = 16;
    static constexpr size_t kCount = 16;
    static constexpr size_t kMaxFreeBytes = 512 * 1024;
    static constexpr size_t classOf(size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / kGrain; }
    static constexpr size_t classBytes(size_t c) { return (c + 1) * kGrain; }
};

template <typename T>
using NodeBlockAllocator = support::ThreadBlockAllocator<T, NodeBlockClasses>;

}  // namespace detail

// Every node is made here, and counts against the node budget open on the thread.
template <typename T, typename... Args>
std::shared_ptr<const T> makeNode(Args&&... args)
{
    std::shared_ptr<const T> node = std::allocate_shared<const T>(detail::NodeBlockAllocator<T>(), std::forward<Args>(args)...);
    NodeBudget::charge(node->span());
    return node;
}

// One value per node class, in the order the classes are declared.
enum class NodeKind {
    row, symbol, text, verb, graphics, error, incomplete, space, rule, frac, scripts, sqrt, op,
    leftRight, middle, delimSize, accent, line, brace, overUnder, extArrow, enclose, phantom, smash,
    lap, reflect, raise, vCenter, style, size, font, color, textGroup, atomClass,
    array, multiColumn, multiRow, cellColor, tag, ref, link, html, lineBreak, breakPenalty, cdArrow,
    mathChoice, diagram, proofTree,
};

using PropValue = std::variant<bool, qint64, double, QString, Dimension, LatexColor>;

// A property key as the node classes write it.
inline QString propKey(const char* k) { return QString::fromLatin1(k); }

// The dump properties of a node, in their fixed order; an absent value is not printed.
class PropMap {
public:
    using Entry = std::pair<QString, std::optional<PropValue>>;

    void add(const QString& key, bool v) { _entries.emplace_back(key, PropValue(v)); }
    void add(const QString& key, int v) { _entries.emplace_back(key, PropValue(qint64(v))); }
    void add(const QString& key, qint64 v) { _entries.emplace_back(key, PropValue(v)); }
    void add(const QString& key, double v) { _entries.emplace_back(key, PropValue(v)); }
    void add(const QString& key, const QString& v) { _entries.emplace_back(key, PropValue(v)); }
    void add(const QString& key, const Dimension& v) { _entries.emplace_back(key, PropValue(v)); }
    void add(const QString& key, const LatexColor& v) { _entries.emplace_back(key, PropValue(v)); }
    void add(const QString& key, const char* v) = delete;
    template <typename T>
    void add(const QString& key, const std::optional<T>& v)
    {
        if (v)
            add(key, *v);
        else
            _entries.emplace_back(key, std::nullopt);
    }
    // The other map's entries after these, in their order.
    void append(const PropMap& other)
    {
        _entries.insert(_entries.end(), other._entries.begin(), other._entries.end());
    }

    const std::vector<Entry>& entries() const { return _entries; }
    auto begin() const { return _entries.begin(); }
    auto end() const { return _entries.end(); }
    qsizetype size() const { return qsizetype(_entries.size()); }
    // The value of a key, or absent (also for a key with an absent value).
    std::optional<PropValue> value(const QString& key) const;

private:
    std::vector<Entry> _entries;
};

// A named child position; an empty name is positional, an absent child stays in the list.
struct Slot {
    QString name;
    NodePtr node;
};
using SlotList = std::vector<Slot>;

// Collects the pieces of one node's dump; child nodes and proof steps are expanded later
// by the dump loop, so no writer recurses.
class DumpWriter {
public:
    struct Part {
        enum Type { textPart, nodePart, stepPart, quoteBegin, quoteEnd } type;
        QString str;
        const MathNode* node = nullptr;
        const ProofStep* step = nullptr;
    };

    explicit DumpWriter(std::vector<Part>& parts) : _parts(parts) {}

    void text(const QString& s);
    void props(const PropMap& props);
    void node(const MathNode& n) { _parts.push_back({Part::nodePart, {}, &n, nullptr}); }
    void step(const ProofStep& s) { _parts.push_back({Part::stepPart, {}, nullptr, &s}); }
    // " name:(child)" (or " (child)" for a positional slot); nothing for an absent child.
    void slot(const QString& name, const NodePtr& child);
    // Everything written between the two is replaced by its quoted form.
    void beginQuote() { _parts.push_back({Part::quoteBegin, {}, nullptr, nullptr}); }
    void endQuote() { _parts.push_back({Part::quoteEnd, {}, nullptr, nullptr}); }

private:
    std::vector<Part>& _parts;
};

class MathNode {
public:
    explicit MathNode(SourceSpan span) : _span(span) {}
    virtual ~MathNode() = default;
    MathNode(const MathNode&) = delete;
    MathNode& operator=(const MathNode&) = delete;

    const SourceSpan& span() const { return _span; }
    virtual NodeKind nodeKind() const = 0;
    virtual QString kind() const = 0;
    virtual PropMap props() const { return {}; }
    virtual SlotList slots() const { return {}; }
    // The present children in slot order.
    NodeList children() const;

    QString dump() const;
    QString toString() const { return dump(); }

    // Writes this node's own dump pieces (the generic form unless a class prints itself).
    virtual void writeDump(DumpWriter& out) const;

    // " key=value" for every present, non-false property; a true flag prints as the bare key.
    static void _dumpProps(QString& out, const PropMap& props);
    // Double quotes around the text, backslashes doubled and double quotes escaped.
    static QString _quote(const QString& text);

    template <typename T>
    const T* as() const
    {
        return nodeKind() == T::staticKind ? static_cast<const T*>(this) : nullptr;
    }

protected:
    // Hands child pointers to the thread's release queue so that dropping a deep tree
    // unlinks it iteratively instead of recursing once per level.
    using ReleaseScope = support::ReleaseScope<MathNode>;
    template <typename... Ptrs>
    static void release(Ptrs&... ptrs)
    {
        ReleaseScope scope;
        (releaseOne(scope, ptrs), ...);
    }
    template <typename T>
    static void releaseOne(ReleaseScope& scope, std::shared_ptr<const T>& p)
    {
        scope.add(std::move(p));
    }
    template <typename T>
    static void releaseOne(ReleaseScope& scope, std::optional<T>& p)
    {
        if (p)
            releaseOne(scope, *p);
    }
    static void releaseOne(ReleaseScope& scope, NodeList& list);

private:
    SourceSpan _span;
};

// The dump of a node and its subtree (the reference text form of a parse).
QString dumpNode(const MathNode& node);

// Visits the node and its subtree in pre-order without recursion; returning false from
// `visit` skips that node's children.
void walkNodes(const MathNode& root, const std::function<bool(const MathNode& node, int depth)>& visit);

}  // namespace orin
