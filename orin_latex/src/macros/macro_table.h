#pragma once

#include "orin_latex/src/macros/macro_definition.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <any>
#include <cstdint>
#include <optional>
#include <vector>

namespace orin {

// Registers a map that is never changed afterwards, so tables may merge it; returns it.
MacroMapPtr fixedMacros(MacroMapPtr map);

// The layered definitions of one parse (user, extensions, built-ins, fallbacks) and its
// state map, both following TeX grouping.
class MacroTable {
public:
    explicit MacroTable(MacroMapPtr builtins);

    const MacroMapPtr& builtins() const { return _builtins; }
    const MacroMapPtr& extensions() const { return _extensions; }
    const MacroMapPtr& fallbacks() const { return _fallbacks; }
    void setExtensions(MacroMapPtr map);
    void setFallbacks(MacroMapPtr map);

    // The definition that applies to the name, or null.
    MacroPtr operator[](const QString& name) const;
    // Whether a definition applies to the name (operator[] without a copy of it).
    bool defines(const QString& name) const;
    void set(const QString& name, MacroPtr definition, bool global = false);
    // Defines each name as the TeX source it maps to (the options' macros), as set would in
    // the map's order. Equal maps share one set of definitions between tables, so their
    // bodies are tokenized once for all the parses that start with them.
    void defineAll(const QMap<QString, QString>& sources);

    // The value of a state key, or null when it has none.
    const std::any* state(const QString& key) const;
    template <typename T>
    const T* stateAs(const QString& key) const {
        const std::any* value = state(key);
        return value ? std::any_cast<T>(value) : nullptr;
    }
    bool hasState() const { return !_state.isEmpty(); }
    void setState(const QString& key, std::any value, bool global = false);

    void beginGroup();
    void endGroup();
    int groupDepth() const { return int(_saves.size()); }

    // Counts the changes that may alter what a name finds.
    uint64_t changes() const { return _changes; }

    bool hasOwn(const QString& name) const;
    bool hasUserDefinition(const QString& name) const;
    QStringList definedNames() const;
    // Every name the user layer has held, in the order first defined (definedNames() is those
    // of them that are defined now); only grows, unless defineAll starts the layer anew.
    const QStringList& userNames() const { return _userOrder; }

private:
    struct Saved {
        MacroPtr definition;          // names
        std::optional<std::any> value;  // state keys; nullopt marks an absent key
    };
    struct SaveMap {
        QList<QPair<QString, Saved>> entries;
        QHash<QString, qsizetype> index;
        Saved* find(const QString& key);
        void add(const QString& key, Saved saved);
    };

    // The definition that applies, kept as the last lookup (valid until the next one).
    const MacroPtr& _lookup(const QString& name) const;
    // The definition from the layers, without the last lookup.
    MacroPtr _find(const QString& name) const;
    MacroPtr _inherited(const QString& name) const;
    // The number of this table's layers when they are shared ones (the user layer is none or
    // one of defineAll's shared layers, the base a merged map), for caching lookups in them.
    std::optional<uint64_t> _sharedContext() const;
    const MacroMap* _mergedBase() const;
    // Drops the merged base and the last lookup; the latter alone after a definition changes.
    void _forget();
    void _forgetLookup();
    void _putUser(const QString& name, MacroPtr definition);

    MacroMapPtr _builtins;
    MacroMapPtr _extensions;
    MacroMapPtr _fallbacks;
    QHash<QString, MacroPtr> _user;
    // 0 while no user definition is made, a shared layer's number after defineAll shared one,
    // kOwnUser once the table has definitions of its own.
    static constexpr uint64_t kOwnUser = UINT64_MAX;
    uint64_t _userSerial = 0;
    QStringList _userOrder;
    static constexpr size_t kGroupsReserved = 16;
    std::vector<SaveMap> _saves;
    QHash<QString, std::any> _state;

    mutable QString _cacheName;
    mutable MacroPtr _cacheResult;
    mutable bool _cacheValid = false;
    uint64_t _changes = 0;
    mutable MacroMapPtr _merged;
    mutable uint64_t _mergedSerial = 0;
    mutable bool _mergedComputed = false;
};

}  // namespace orin
