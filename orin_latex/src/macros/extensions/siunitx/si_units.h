#pragma once
// siunitx units written as TeX: macro form (\kilo\metre\per\second, with the user's
// declared units, prefixes, qualifiers and powers and the built-in abbreviations) or
// literal form (km/s^2). A unit that would pass 10,000 unit tokens is written as given.
#include "orin_latex/src/macros/extensions/siunitx/si_options.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace orin::siunitx {

struct Unit {
    QString symbol;  // finished TeX with its prefix
    double power = 1;
    std::optional<QString> qualifier;
    std::optional<QString> highlight;
    bool cancelled = false;
};

// The symbol of a built-in unit macro ("\metre" -> "m"), or absent.
std::optional<QString> builtinUnitSymbol(const QString& macro);

// The settings with the unit's own options (declared, else built-in) under the explicit ones.
SiOptions forUnit(const SiOptions& options, const QString& unit);
// The unit with settings already taken through forUnit; every power times the multiplier.
QString unitToTex(const QString& unit, const SiOptions& unitOptions, double multiplier = 1);
// The unit of \si and \unit: forUnit, then unitToTex.
QString siUnit(const QString& unit, const SiOptions& options);

// The unit's token texts in pure macro form with declarations and abbreviations expanded,
// or absent for a literal unit.
std::optional<QStringList> expandUnitMacros(const QString& unit, const SiOptions& options);
QStringList unitTokens(const QString& text);
QList<Unit> parseUnits(const QStringList& tokens, const SiOptions& options, double multiplier = 1);
QString formatUnits(const QList<Unit>& units, const SiOptions& options);
// Integral powers as integers, others in the shortest form ("0.5").
QString powerText(double power);

}  // namespace orin::siunitx
