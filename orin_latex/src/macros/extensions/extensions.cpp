/*
 * Assembles the macro layers that the package emulations add to a parse and hands them out as
 * shared maps, ordered tables and name lists. The extension layer merges the mhchem, siunitx and
 * physics tables according to the enabled set and keeps one finished map per combination of
 * switches behind a mutex. The fallback layer is merged once into an ordered table, from which
 * both its map and its name list are derived. All of this is built on first request, so callers
 * need no set-up order. Colour lookup and token trimming stand apart and keep no state.
 */
#include "orin_latex/src/macros/extensions/extensions.h"

#include "orin_latex/src/macros/extensions/derivative.h"
#include "orin_latex/src/macros/extensions/mhchem/mhchem.h"
#include "orin_latex/src/macros/extensions/package_commands.h"
#include "orin_latex/src/macros/extensions/packages.h"
#include "orin_latex/src/macros/extensions/physics.h"
#include "orin_latex/src/macros/extensions/siunitx/siunitx.h"
#include "orin_latex/src/macros/macro_table.h"

#include "support/es_text.h"

#include <QtCore/QHash>

#include <array>
#include <mutex>

namespace orin {
namespace {

using MacroEntries = OrderedTable<MacroPtr>;

// The siunitx commands; their \qty hands physics-style input to the physics \qty.
const MacroEntries& siunitxEntries()
{
    static const MacroEntries entries = [] {
        // The lookup can come back empty; a null macro is then passed on instead of dereferencing
        // a null pointer.
        const MacroPtr* physicsQuantity = physicsFor(PhysicsOptions{}).find(u"\\qty");
        return siunitx::siunitxMacros(physicsQuantity ? *physicsQuantity : nullptr);
    }();
    return entries;
}

void addAll(MacroMap& map, const MacroEntries& entries)
{
    for (const auto& [name, definition] : entries) {
        // An entry may carry a null definition. It gets no place in the map here, although
        // appendNames still lists its name.
        if (definition)
            map.insert(name, definition);
    }
}

void appendNames(QStringList& names, const MacroEntries& entries)
{
    for (const auto& entry : entries)
        names << entry.first;
}

// The physics names that the fallback layer leaves to other definitions.
bool physicsOnly(const QString& name)
{
    for (const char16_t* n : {u"\\div", u"\\Re", u"\\Im", u"\\qty", u"\\bra", u"\\ket", u"\\braket"}) {
        if (name == QStringView(n))
            return true;
    }
    return false;
}

}  // namespace

QString extensionKey(const QSet<LatexExtension>& extensions, const PhysicsOptions& physics)
{
    QStringList names;
    // Walking a fixed list instead of the set keeps the key stable, because a QSet has no defined
    // iteration order. With nothing enabled and all switches off the key is ";false,false,false".
    for (LatexExtension e : {LatexExtension::mhchem, LatexExtension::siunitx, LatexExtension::physics}) {
        if (extensions.contains(e))
            names << name(e);
    }
    auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    return names.join(u',') + u';' + flag(physics.trig) + u',' + flag(physics.arrowDelimiters) + u',' +
           flag(physics.uprightDifferentials);
}

const OrderedTable<MacroPtr>& physicsFor(const PhysicsOptions&)
{
    // The switches take part in the extension key only; every value gets the one table.
    return physics::physicsMacros();
}

MacroMapPtr extensionMacros(const QSet<LatexExtension>& extensions, const PhysicsOptions& physics)
{
    // One slot for each combination that extensionKey tells apart: no key text per parse.
    const bool mhchem = extensions.contains(LatexExtension::mhchem);
    const bool siunitx = extensions.contains(LatexExtension::siunitx);
    const bool physicsOn = extensions.contains(LatexExtension::physics);
    // Six independent bits give slots 0 to 63, the size of the cache array. For example mhchem and
    // physics with trig on give 1 + 4 + 8 = 13. Another switch needs another bit and a doubled
    // array.
    const size_t slot = size_t(mhchem) | size_t(siunitx) << 1 | size_t(physicsOn) << 2 | size_t(physics.trig) << 3 |
                        size_t(physics.arrowDelimiters) << 4 | size_t(physics.uprightDifferentials) << 5;
    static std::mutex lock;
    static std::array<MacroMapPtr, 64> cache;
    // The lock is held through the build as well, so two threads that ask for the same empty slot
    // cannot both fill it.
    const std::lock_guard guard(lock);
    MacroMapPtr& cached = cache[slot];
    if (!cached) {
        auto map = std::make_shared<MacroMap>();
        if (mhchem)
            addAll(*map, mhchemMacros());
        if (siunitx)
            addAll(*map, siunitxEntries());
        if (physicsOn)
            addAll(*map, physicsFor(physics));
        cached = fixedMacros(std::move(map));
    }
    return cached;
}

const OrderedTable<MacroPtr>& fallbackMacroEntries()
{
    static const MacroEntries entries = [] {
        MacroEntries all;
        for (const auto& [name, definition] : packageMacros()) {
            if (definition)
                all.put(name, definition);
        }
        for (const auto& [name, definition] : physicsFor(PhysicsOptions{})) {
            if (!physicsOnly(name))
                all.put(name, definition);
        }
        // These sources come after physics on purpose: a name put again replaces the earlier
        // definition, so moving a loop changes which package wins.
        for (const auto& [name, definition] : package_commands::overPhysicsFallbacks())
            all.put(name, definition);
        for (const auto& [name, definition] : derivative::derivativeMacros())
            all.put(name, definition);
        for (const auto& [name, definition] : fallbackOwnMacros())
            all.put(name, definition);
        return all;
    }();
    return entries;
}

const MacroMapPtr& fallbackMacros()
{
    static const MacroMapPtr map = [] {
        auto m = std::make_shared<MacroMap>();
        addAll(*m, fallbackMacroEntries());
        return fixedMacros(std::move(m));
    }();
    return map;
}

const QStringList& fallbackMacroNames()
{
    static const QStringList names = [] {
        QStringList l;
        appendNames(l, fallbackMacroEntries());
        return l;
    }();
    return names;
}

const QStringList& allExtensionCommands()
{
    static const QStringList names = [] {
        QStringList l;
        appendNames(l, mhchemMacros());
        appendNames(l, siunitxEntries());
        appendNames(l, physicsFor(PhysicsOptions{}));
        return l;
    }();
    return names;
}

// Trimming here means that storing and looking up agree on the name: " red " and "red" both become
// "\color@red".
QString colorMacroName(const QString& name) { return QStringLiteral("\\color@") + support::esTrim(name); }

std::optional<LatexColor> definedColor(const MacroTable& table, const QString& name)
{
    // dynamic_cast of a null pointer is null, so an undefined name and a macro of another type
    // both end as an absent colour.
    const auto* macro = dynamic_cast<const TokenMacro*>(table[colorMacroName(name)].get());
    if (!macro)
        return std::nullopt;
    QString text;
    for (const Token& t : macro->body())
        text += t.text;
    return parseColor(text);
}

TokenList trimmed(const TokenList& tokens)
{
    qsizetype from = 0, to = tokens.size();
    while (from < to && tokens[from].isSpace())
        ++from;
    // The bound is the first kept token, not zero, so a list of nothing but spaces ends with from
    // equal to to and yields an empty list.
    while (to > from && tokens[to - 1].isSpace())
        --to;
    return tokens.mid(from, to - from);
}

}  // namespace orin
