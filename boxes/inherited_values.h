#pragma once
// `InheritedValues`: ambient values that reach every box below the one that places them,
// one per type, through `LayoutContext::inherited`.
//
//   LayoutContext inner = context;
//   inner.inherited.set(std::make_shared<const MathThemeData>(theme)); // a container places one
//   if (auto theme = context.inherited.find<MathThemeData>()) …        // a box below reads it
//
// Entries compare by identity: a context holding the same entry object compares equal (no
// new layout), a new object compares unequal even with an equal value, so a placer keeps
// its object while the value is unchanged.
#include <map>
#include <memory>
#include <typeindex>

namespace boxes {

class InheritedValues {
public:
    // Places `value` for its type; null removes the entry.
    template <typename T>
    void set(std::shared_ptr<const T> value)
    {
        if (value)
            _entries[std::type_index(typeid(T))] = std::move(value);
        else
            _entries.erase(std::type_index(typeid(T)));
    }
    // The entry of type T, or null.
    template <typename T>
    std::shared_ptr<const T> find() const
    {
        const auto it = _entries.find(std::type_index(typeid(T)));
        return it == _entries.end() ? nullptr : std::static_pointer_cast<const T>(it->second);
    }
    bool isEmpty() const { return _entries.empty(); }
    bool operator==(const InheritedValues&) const = default;

private:
    std::map<std::type_index, std::shared_ptr<const void>> _entries;
};

} // namespace boxes
