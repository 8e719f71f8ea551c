#pragma once
#include <QString>

namespace models {

// State of a placement; stored and compared by name.
enum class PlacementStatus { planned, scheduled, published, skipped };

QString placementStatusName(PlacementStatus status);
// The status of exactly that name; any other text gives planned.
PlacementStatus parsePlacementStatus(const QString& name);

} // namespace models
