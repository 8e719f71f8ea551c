/*
 * Gives option enums their text, with the qualified form built on the short one, and hashes the
 * option structs, where the hash of the physics switches feeds that of the whole options.
 */
#include "orin_latex/src/options/parse_options.h"

namespace orin {

QString name(Strict v)
{
    switch (v) {
    case Strict::ignore: return QStringLiteral("ignore");
    case Strict::warn: return QStringLiteral("warn");
    case Strict::error: return QStringLiteral("error");
    }
    // Reached when the value matches no enumerator; the result is then a null string.
    return {};
}

QString toString(Strict v) { return QStringLiteral("Strict.") + name(v); }

QString name(LatexExtension v)
{
    switch (v) {
    case LatexExtension::mhchem: return QStringLiteral("mhchem");
    case LatexExtension::siunitx: return QStringLiteral("siunitx");
    case LatexExtension::physics: return QStringLiteral("physics");
    }
    return {};
}

QString toString(LatexExtension v) { return QStringLiteral("LatexExtension.") + name(v); }

size_t qHash(const PhysicsOptions& p, size_t seed)
{
    return qHashMulti(seed, p.trig, p.arrowDelimiters, p.uprightDifferentials);
}

size_t qHash(const ParseOptions& o, size_t seed)
{
    // Entry hashes are summed because addition ignores order and a QSet has no fixed iteration
    // order. The caller's seed enters once, in the final mix.
    size_t macros = 0;
    for (auto it = o.macros.cbegin(); it != o.macros.cend(); ++it)
        macros += qHashMulti(0, it.key(), it.value());
    size_t extensions = 0;
    for (LatexExtension e : o.extensions)
        extensions += qHash(e, 0);
    return qHashMulti(seed, int(o.strict), macros, o.maxExpand, o.maxTokens, o.maxNesting, o.maxNodes, o.maxSize,
                      o.partialInput, extensions, o.physics);
}

}  // namespace orin
