#pragma once

#include "orin_latex/src/ast/math_values.h"
#include "orin_latex/src/lexer/token.h"
#include "orin_latex/src/macros/macro_table.h"

#include <QtCore/QHash>
#include <QtCore/QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace orin {

// A TeX length as a sum of components; em, ex, mu and the box parts are resolved later.
struct TexLength {
    std::optional<Dimension> dimension;
    double pt = 0, em = 0, ex = 0, mu = 0;
    double boxHeight = 0, boxDepth = 0, boxWidth = 0;

    static TexLength of(LengthUnit unit, double value);
    static TexLength fromDimension(const Dimension& d) { return of(d.unit, d.value); }
    static TexLength points(double pt) {
        TexLength l;
        l.pt = pt;
        return l;
    }

    double pointValue() const { return pt + 10 * em + 4.30554 * ex + (10 * mu) / 18; }
    bool isZero() const { return pointValue() == 0 && boxHeight == 0 && boxDepth == 0 && boxWidth == 0; }
    TexLength operator+(const TexLength& other) const;
    TexLength scale(double factor) const;
    Dimension toDimension() const;
    QString toTex() const;
    QString toString() const { return toTex(); }

    friend bool operator==(const TexLength& a, const TexLength& b) {
        return a.pt == b.pt && a.em == b.em && a.ex == b.ex && a.mu == b.mu && a.boxHeight == b.boxHeight &&
               a.boxDepth == b.boxDepth && a.boxWidth == b.boxWidth;
    }
};

struct TexGlue {
    TexLength width;
    double stretch = 0;
    int stretchOrder = 0;  // 0 finite, 1 fil, 2 fill, 3 filll
    double shrink = 0;
    int shrinkOrder = 0;

    TexGlue operator+(const TexGlue& other) const;
    TexGlue scale(double factor) const;
    QString toTex(bool mu = false) const;

    friend bool operator==(const TexGlue& a, const TexGlue& b) {
        return a.width == b.width && a.stretch == b.stretch && a.stretchOrder == b.stretchOrder &&
               a.shrink == b.shrink && a.shrinkOrder == b.shrinkOrder;
    }
};

size_t qHash(const TexLength& l, size_t seed = 0);
size_t qHash(const TexGlue& g, size_t seed = 0);

// "5.0", "0.4", "0.33333"
QString texNumber(double value);

enum class RegisterKind { count, dimen, skip, muskip, toks, chardef, mathchardef };
QString toString(RegisterKind kind);

// An integer, a length, glue or a token list.
using TexValue = std::variant<int64_t, TexLength, TexGlue, TokenList>;

struct RegisterRef {
    RegisterKind kind = RegisterKind::count;
    QString name;
    std::optional<TexValue> initial;
    friend bool operator==(const RegisterRef& a, const RegisterRef& b) { return a.kind == b.kind && a.name == b.name; }
};

const QHash<QString, RegisterRef>& builtinRegisters();

std::optional<RegisterRef> registerOf(const MacroTable& table, const QString& commandName);
TexValue registerValue(const MacroTable& table, const RegisterRef& ref);
void setRegister(MacroTable& table, const RegisterRef& ref, TexValue value, bool global = false);
bool registerChanged(const MacroTable& table, const RegisterRef& ref);
void bindRegister(MacroTable& table, const QString& commandName, const RegisterRef& ref);
// \count, \dimen, \skip, \muskip and \toks, which name a register by a number after them.
bool isNumberedRegisterCommand(const QString& commandName);
RegisterRef numberedRegister(const QString& commandName, int64_t number);

// Conversions between the quantity kinds: integers count as scaled points.
int64_t asInt(const TexValue& value);
TexLength asLength(const TexValue& value);
TexGlue asGlue(const TexValue& value);

// Bound of every integer quantity computed here (well inside int64, so sums cannot overflow).
inline constexpr int64_t kIntegerBound = 4'000'000'000'000'000'000;
// The nearest integer to a double (halves away from zero), saturated to ±kIntegerBound; NaN gives 0.
int64_t roundToInt64(double value);

}  // namespace orin
