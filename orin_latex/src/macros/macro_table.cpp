#include "orin_latex/src/macros/macro_table.h"

#include "orin_latex/src/lexer/name_cache.h"
#include "orin_latex/src/macros/builtin_macros.h"

#include <QtCore/QMutex>

#include <atomic>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace orin {
namespace {

QMutex& registryMutex() {
    static QMutex mutex;
    return mutex;
}

// Maps registered as fixed; holding them keeps their identity unique.
std::set<MacroMapPtr>& fixedMaps() {
    static std::set<MacroMapPtr> maps;
    return maps;
}

bool isFixed(const MacroMapPtr& map) {
    QMutexLocker lock(&registryMutex());
    return fixedMaps().count(map) > 0;
}

// Numbers for the merged maps and the shared user layers, never reused, so that a name's
// definition in one of them can be cached under its number across parses.
uint64_t newLayerSerial() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

using MergeKey = std::tuple<const MacroMap*, const MacroMap*, const MacroMap*>;
struct MergeEntry {
    MacroMapPtr extensions, builtins, fallbacks, merged;
    uint64_t serial = 0;
};
constexpr size_t kMaxMerged = 16;

std::map<MergeKey, MergeEntry>& mergedMaps() {
    static std::map<MergeKey, MergeEntry> maps;
    return maps;
}

const QChar kStatePrefix(u'\0');

// One shared empty layer, so that tables without extensions or fallbacks share one merged map
// instead of merging the built-ins again for every table.
MacroMapPtr orEmpty(MacroMapPtr map) {
    static const MacroMapPtr empty = std::make_shared<const MacroMap>();
    return map ? std::move(map) : empty;
}

}  // namespace

MacroMapPtr fixedMacros(MacroMapPtr map) {
    QMutexLocker lock(&registryMutex());
    fixedMaps().insert(map);
    return map;
}

MacroTable::MacroTable(MacroMapPtr builtins)
    : _builtins(orEmpty(std::move(builtins))), _extensions(orEmpty(nullptr)), _fallbacks(orEmpty(nullptr)) {}

void MacroTable::setExtensions(MacroMapPtr map) {
    _extensions = orEmpty(std::move(map));
    _forget();
}

void MacroTable::setFallbacks(MacroMapPtr map) {
    _fallbacks = orEmpty(std::move(map));
    _forget();
}

void MacroTable::_forget() {
    _merged.reset();
    _mergedSerial = 0;
    _mergedComputed = false;
    _forgetLookup();
}

void MacroTable::_forgetLookup() {
    ++_changes;
    _cacheValid = false;
    _cacheResult.reset();
}

MacroPtr MacroTable::operator[](const QString& name) const { return _lookup(name); }

bool MacroTable::defines(const QString& name) const { return _lookup(name) != nullptr; }

const MacroPtr& MacroTable::_lookup(const QString& name) const {
    if (_cacheValid && (name.constData() == _cacheName.constData() || name == _cacheName) &&
        name.size() == _cacheName.size())
        return _cacheResult;
    _cacheResult = _find(name);
    _cacheName = name;
    _cacheValid = true;
    return _cacheResult;
}

MacroPtr MacroTable::_find(const QString& name) const {
    // The definitions of tables that share their layers, cached per thread under the layers'
    // numbers: most parses start from the same layers and read the same names.
    // On the heap: kept in the thread's static storage, it would take its size from every
    // thread's stack.
    thread_local const auto known = std::make_unique<NameCache<MacroPtr, 1024>>();
    const std::optional<uint64_t> context = _sharedContext();
    if (context) {
        if (const MacroPtr* definition = known->find(name, *context)) return *definition;
    }
    auto it = _user.constFind(name);
    MacroPtr definition = it != _user.constEnd() ? it.value() : _inherited(name);
    if (context) known->put(name, definition, *context);
    return definition;
}

std::optional<uint64_t> MacroTable::_sharedContext() const {
    constexpr uint64_t kLimit = uint64_t(1) << 32;
    if (_userSerial >= kLimit || !_mergedBase() || _mergedSerial >= kLimit) return std::nullopt;
    return (_userSerial << 32) | _mergedSerial;
}

MacroPtr MacroTable::_inherited(const QString& name) const {
    if (const MacroMap* merged = _mergedBase()) return merged->value(name);
    for (const MacroMapPtr* layer : {&_extensions, &_builtins, &_fallbacks}) {
        auto it = (*layer)->constFind(name);
        if (it != (*layer)->constEnd() && it.value()) return it.value();
    }
    return nullptr;
}

const MacroMap* MacroTable::_mergedBase() const {
    if (_mergedComputed) return _merged.get();
    _mergedComputed = true;
    if (_builtins != builtinMacros()) return nullptr;
    // The thread's last merge, for the layers most tables of a thread share. Fixed maps live
    // as long as the registry, so their addresses name them.
    struct LastMerge {
        const MacroMap* extensions = nullptr;
        const MacroMap* fallbacks = nullptr;
        MacroMapPtr merged;
        uint64_t serial = 0;
    };
    thread_local LastMerge last;
    if (last.merged && last.extensions == _extensions.get() && last.fallbacks == _fallbacks.get()) {
        _merged = last.merged;
        _mergedSerial = last.serial;
        return _merged.get();
    }
    if (!_extensions->isEmpty() && !isFixed(_extensions)) return nullptr;
    if (!_fallbacks->isEmpty() && !isFixed(_fallbacks)) return nullptr;
    // An empty layer of a table's own may be freed and its address reused by another map.
    const auto lasting = [](const MacroMapPtr& layer) { return layer == orEmpty(nullptr) || isFixed(layer); };
    const bool remember = lasting(_extensions) && lasting(_fallbacks);

    QMutexLocker lock(&registryMutex());
    auto& cache = mergedMaps();
    const MergeKey key(_extensions.get(), _builtins.get(), _fallbacks.get());
    auto it = cache.find(key);
    if (it == cache.end()) {
        if (cache.size() >= kMaxMerged) cache.clear();
        auto merged = std::make_shared<MacroMap>(*_fallbacks);
        for (auto b = _builtins->constBegin(); b != _builtins->constEnd(); ++b) merged->insert(b.key(), b.value());
        for (auto e = _extensions->constBegin(); e != _extensions->constEnd(); ++e) merged->insert(e.key(), e.value());
        it = cache.emplace(key, MergeEntry{_extensions, _builtins, _fallbacks, std::move(merged), newLayerSerial()})
                 .first;
    }
    _merged = it->second.merged;
    _mergedSerial = it->second.serial;
    if (remember) last = LastMerge{_extensions.get(), _fallbacks.get(), _merged, _mergedSerial};
    return _merged.get();
}

MacroTable::Saved* MacroTable::SaveMap::find(const QString& key) {
    auto it = index.constFind(key);
    return it == index.constEnd() ? nullptr : &entries[it.value()].second;
}

void MacroTable::SaveMap::add(const QString& key, Saved saved) {
    index.insert(key, entries.size());
    entries.append({key, std::move(saved)});
}

void MacroTable::_putUser(const QString& name, MacroPtr definition) {
    if (!_user.contains(name)) _userOrder.append(name);
    _user.insert(name, std::move(definition));
    _userSerial = kOwnUser;
}

void MacroTable::set(const QString& name, MacroPtr definition, bool global) {
    if (global) {
        for (SaveMap& save : _saves) {
            if (Saved* saved = save.find(name)) saved->definition = definition;
        }
    } else if (!_saves.empty() && !_saves.back().find(name)) {
        auto it = _user.constFind(name);
        _saves.back().add(name, Saved{it != _user.constEnd() ? it.value() : _inherited(name), std::nullopt});
    }
    _putUser(name, std::move(definition));
    _forgetLookup();
}

namespace {

// The definitions made from one map of sources, with their names in the map's order.
struct SourceLayer {
    QMap<QString, QString> sources;
    QHash<QString, MacroPtr> definitions;
    QStringList order;
    uint64_t serial = 0;
};
constexpr size_t kMaxSourceLayers = 16;

// A copy (sharing the data) of the layer for the sources, made when none is kept.
SourceLayer sourceLayer(const QMap<QString, QString>& sources) {
    static QMutex mutex;
    static std::vector<SourceLayer> layers;
    QMutexLocker lock(&mutex);
    for (SourceLayer& layer : layers) {
        if (layer.sources == sources) {
            // Sharing the caller's map makes the next test with it a pointer comparison.
            layer.sources = sources;
            return layer;
        }
    }
    if (layers.size() >= kMaxSourceLayers) layers.clear();
    SourceLayer layer{sources, {}, {}, newLayerSerial()};
    for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
        layer.definitions.insert(it.key(), TokenMacro::parse(it.value()));
        layer.order.append(it.key());
    }
    layers.push_back(std::move(layer));
    return layers.back();
}

}  // namespace

void MacroTable::defineAll(const QMap<QString, QString>& sources) {
    if (sources.isEmpty()) return;
    if (!_user.isEmpty() || !_saves.empty()) {
        for (auto it = sources.cbegin(); it != sources.cend(); ++it) set(it.key(), TokenMacro::parse(it.value()));
        return;
    }
    SourceLayer layer = sourceLayer(sources);
    // The copies share the layer's data until this table changes them.
    _user = std::move(layer.definitions);
    _userOrder = std::move(layer.order);
    _userSerial = layer.serial;
    _forgetLookup();
}

const std::any* MacroTable::state(const QString& key) const {
    auto it = _state.constFind(key);
    return it == _state.constEnd() ? nullptr : &it.value();
}

void MacroTable::setState(const QString& key, std::any value, bool global) {
    const QString saveKey = kStatePrefix + key;
    if (global) {
        for (SaveMap& save : _saves) {
            if (Saved* saved = save.find(saveKey)) saved->value = value;
        }
    } else if (!_saves.empty() && !_saves.back().find(saveKey)) {
        auto it = _state.constFind(key);
        Saved saved;
        if (it != _state.constEnd()) saved.value = it.value();
        _saves.back().add(saveKey, std::move(saved));
    }
    _state.insert(key, std::move(value));
}

void MacroTable::beginGroup() {
    // Room for the usual depth at once: a parse opens a group for every braced argument.
    if (_saves.capacity() == 0) _saves.reserve(kGroupsReserved);
    _saves.emplace_back();
}

void MacroTable::endGroup() {
    if (_saves.empty()) return;
    SaveMap save = std::move(_saves.back());
    _saves.pop_back();
    if (save.entries.isEmpty()) return;
    for (auto& [key, saved] : save.entries) {
        if (key.startsWith(kStatePrefix)) {
            const QString stateKey = key.mid(1);
            if (saved.value) {
                _state.insert(stateKey, std::move(*saved.value));
            } else {
                _state.remove(stateKey);
            }
        } else {
            _putUser(key, std::move(saved.definition));
        }
    }
    _forgetLookup();
}

bool MacroTable::hasOwn(const QString& name) const {
    auto it = _user.constFind(name);
    if (it != _user.constEnd()) return it.value() != nullptr;
    return _extensions->value(name) != nullptr || _builtins->value(name) != nullptr;
}

bool MacroTable::hasUserDefinition(const QString& name) const {
    auto it = _user.constFind(name);
    return it != _user.constEnd() && it.value() != nullptr;
}

QStringList MacroTable::definedNames() const {
    QStringList out;
    for (const QString& name : _userOrder) {
        if (_user.value(name)) out.append(name);
    }
    return out;
}

}  // namespace orin
