/*
 * Interns scope stacks as a tree of parent links: `push` turns the name into an id, then looks up
 * the parent and name pair, adding a scope only for a new pair.
 */
#include "orin_highlight/src/engine/scope_table.h"

#include <atomic>

namespace orin::highlight {

ScopeTable::ScopeTable() : _parents{-1}, _nameOfScope{-1}
{
    // Counting from 1 leaves 0 free, and the atomic lets tables be made on several threads.
    static std::atomic<uint64_t> next{0};
    _serial = ++next;
}

int ScopeTable::nameId(const QString& name)
{
    const auto it = _nameIds.find(name);
    if (it != _nameIds.end())
        return it->second;
    const int id = int(_names.size());
    _names << name;
    _nameIds.emplace(name, id);
    return id;
}

int ScopeTable::push(int parent, const QString& name)
{
    const int n = nameId(name);
    // The uint32_t casts stop sign extension into the other half: parent 2, name 5 gives
    // 0x200000005.
    const uint64_t key = (uint64_t(uint32_t(parent)) << 32) | uint32_t(n);
    const auto it = _interned.find(key);
    if (it != _interned.end())
        return it->second;
    const int id = int(_parents.size());
    _parents.push_back(parent);
    _nameOfScope.push_back(n);
    _interned.emplace(key, id);
    return id;
}

QStringList ScopeTable::stack(int scope) const
{
    QStringList out;
    // The walk runs from top to bottom, hence `prepend`; scope 0 gives an empty list.
    for (int s = scope; s > 0; s = parentOf(s))
        out.prepend(_names[nameOf(s)]);
    return out;
}

} // namespace orin::highlight
