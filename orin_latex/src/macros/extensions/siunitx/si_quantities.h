#pragma once
// siunitx combinations of numbers: products ("1 x 2"), lists ("1;2;3"), ranges, angles
// ("10;20;30", decimal and arc modes) and durations ("1;30;"), with or without a unit.
#include "orin_latex/src/macros/extensions/siunitx/si_options.h"

#include <QtCore/QString>

#include <optional>

namespace orin::siunitx {

// A phrase setting: set explicitly, "\text{value}" (or nothing when empty); else its default.
QString textSetting(const SiOptions& options, const QString& key);

QString productToTex(const QString& text, const SiOptions& options, const std::optional<QString>& unit = {});
QString listToTex(const QString& text, const SiOptions& options, const std::optional<QString>& unit = {});
QString rangeToTex(const QString& first, const QString& second, const SiOptions& options,
                   const std::optional<QString>& unit = {});
QString angleToTex(const QString& text, const SiOptions& options);
QString durationToTex(const QString& text, const SiOptions& options);

}  // namespace orin::siunitx
