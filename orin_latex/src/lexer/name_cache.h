#pragma once

#include <QtCore/QString>

#include <array>
#include <cstdint>

namespace orin {

// A small direct-mapped cache of values keyed by the identity of a name's text and a context
// number. The lexer gives every occurrence of a control word one shared text, so a name read
// before is found by its address instead of by hashing and comparing it. An entry keeps its
// name's text, so that address cannot be reused for another name while it is cached; texts
// without shared data (literals, raw data) are never cached.
template <typename Value, size_t Size>
class NameCache {
    static_assert((Size & (Size - 1)) == 0, "Size is a power of two");

public:
    const Value* find(const QString& name, uint64_t context = 0) const {
        const Entry& e = _entries[_slot(name, context)];
        if (e.context == context && e.name.isSharedWith(name) && e.name.constData() == name.constData() &&
            e.name.size() == name.size())
            return &e.value;
        return nullptr;
    }

    void put(const QString& name, Value value, uint64_t context = 0) {
        if (!name.isSharedWith(name))
            return;
        Entry& e = _entries[_slot(name, context)];
        e.name = name;
        e.context = context;
        e.value = std::move(value);
    }

private:
    struct Entry {
        QString name;
        uint64_t context = 0;
        Value value{};
    };

    static size_t _slot(const QString& name, uint64_t context) {
        const auto address = uint64_t(reinterpret_cast<uintptr_t>(name.constData()));
        return size_t(((address >> 4) ^ (address >> 12) ^ (context * 0x9E3779B97F4A7C15ull >> 40)) & (Size - 1));
    }

    std::array<Entry, Size> _entries;
};

}  // namespace orin
