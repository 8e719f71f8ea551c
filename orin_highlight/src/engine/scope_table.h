#pragma once
// Scope stacks of one highlighting call, interned as small integers. Scope id 0 is the
// empty stack; every other id is its parent's stack with one name on top, and a
// parent's id is always lower than its children's.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace orin::highlight {

class ScopeTable {
public:
    ScopeTable();

    int nameId(const QString& name);
    // The id of `name` pushed on `parent`; the same pair always gives the same id.
    int push(int parent, const QString& name);

    const QStringList& names() const { return _names; }
    int parentOf(int scope) const { return _parents[size_t(scope)]; }
    int nameOf(int scope) const { return _nameOfScope[size_t(scope)]; }
    int size() const { return int(_parents.size()); }
    // A number no other table of this run has: a cache keyed by it cannot mistake a new
    // table at the address of a freed one for the old.
    uint64_t serial() const { return _serial; }
    // The names of a scope's stack, bottom first.
    QStringList stack(int scope) const;

private:
    uint64_t _serial;
    QStringList _names;
    std::unordered_map<QString, int> _nameIds;
    std::vector<int> _parents;
    std::vector<int> _nameOfScope;
    std::unordered_map<uint64_t, int> _interned; // (parent << 32 | name id) -> scope id
};

} // namespace orin::highlight
