#include "orin_latex/src/macros/extensions/extensions.h"

#include "orin_latex/src/macros/macro_table.h"

#include <QtCore/QHash>

#include <mutex>

namespace orin {

QString extensionKey(const QSet<LatexExtension>& extensions, const PhysicsOptions& physics)
{
    QStringList names;
    for (LatexExtension e : {LatexExtension::mhchem, LatexExtension::siunitx, LatexExtension::physics}) {
        if (extensions.contains(e))
            names << name(e);
    }
    auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    return names.join(u',') + u';' + flag(physics.trig) + u',' + flag(physics.arrowDelimiters) + u',' +
           flag(physics.uprightDifferentials);
}

MacroMapPtr extensionMacros(const QSet<LatexExtension>& extensions, const PhysicsOptions& physics)
{
    static std::mutex lock;
    static QHash<QString, MacroMapPtr> cache;
    const QString key = extensionKey(extensions, physics);
    const std::lock_guard guard(lock);
    MacroMapPtr& map = cache[key];
    if (!map)
        map = fixedMacros(std::make_shared<const MacroMap>());
    return map;
}

const MacroMapPtr& fallbackMacros()
{
    static const MacroMapPtr map = fixedMacros(std::make_shared<const MacroMap>());
    return map;
}

const QStringList& fallbackMacroNames()
{
    static const QStringList names;
    return names;
}

const QStringList& allExtensionCommands()
{
    static const QStringList names;
    return names;
}

std::optional<LatexColor> definedColor(const MacroTable&, const QString&) { return std::nullopt; }

TokenList trimmed(const TokenList& tokens)
{
    qsizetype from = 0, to = tokens.size();
    while (from < to && tokens[from].isSpace())
        ++from;
    while (to > from && tokens[to - 1].isSpace())
        --to;
    return tokens.mid(from, to - from);
}

}  // namespace orin
