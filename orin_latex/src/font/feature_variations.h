#pragma once
// GSUB feature variations: which feature tables replace which FeatureList entries at a
// location of the design space. Never throws: damaged data gives no substitution.
#include "orin_latex/src/font/font_reader.h"

#include <QtCore/QHash>
#include <QtCore/QList>

#include <functional>
#include <optional>

namespace orin {

// Delta of a GDEF item variation index at the font's location.
using VariationDelta = std::function<double(uint32_t varIndex)>;

// FeatureList index -> absolute offset of its replacement feature table. `coordinates` are
// normalised, one per axis (empty for a font that is no instance: every axis at 0).
QHash<int, int64_t> featureVariationSubstitutions(const FontReader& reader, std::optional<int64_t> gsub,
                                                  const QList<double>& coordinates,
                                                  const VariationDelta& delta = {});

}  // namespace orin
