#pragma once
// The options of one parse: strictness, user macros, the four limits, the size cap,
// partial input and the package extensions. Equal options hash equal, so (formula,
// options) can key a cache.
#include <QtCore/QHashFunctions>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <limits>

namespace orin {

// How accepted non-standard input is reported; compared by index.
enum class Strict {
    ignore,  // not reported
    warn,    // a warning
    error,   // an error, so the result has errors
};
QString name(Strict v);
// "Strict.warn"
QString toString(Strict v);

// Optional command sets of the package emulations.
enum class LatexExtension { mhchem, siunitx, physics };
QString name(LatexExtension v);
// "LatexExtension.mhchem"
QString toString(LatexExtension v);

inline size_t qHash(LatexExtension v, size_t seed = 0) { return ::qHash(int(v), seed); }

// The switches of the physics emulation.
struct PhysicsOptions {
    bool trig = true;                   // trigonometric shorthands are defined
    bool arrowDelimiters = false;       // \vb and \va draw arrows
    bool uprightDifferentials = false;  // the d of differentials is upright

    friend bool operator==(const PhysicsOptions&, const PhysicsOptions&) = default;
};
size_t qHash(const PhysicsOptions& p, size_t seed = 0);

struct ParseOptions {
    Strict strict = Strict::warn;
    // Command name (with backslash) to TeX source, defined before parsing starts.
    QMap<QString, QString> macros;
    int maxExpand = 1000;     // macro expansions
    int maxTokens = 500000;   // tokens produced by expansion
    int maxNesting = 128;     // depth of nested constructs
    int maxNodes = 100000;    // bases, array cells and diagram cells
    double maxSize = std::numeric_limits<double>::infinity();  // largest size argument, in em
    bool partialInput = true;  // the input may be unfinished (typed as the user goes)
    QSet<LatexExtension> extensions{LatexExtension::mhchem, LatexExtension::siunitx};
    PhysicsOptions physics;

    friend bool operator==(const ParseOptions&, const ParseOptions&) = default;
};
// Consistent with ==; the macros and extensions contribute independently of their order.
size_t qHash(const ParseOptions& o, size_t seed = 0);

}  // namespace orin
