#include "app/models/placement_status.h"

#include "app/models/enum_names.h"

namespace models {

namespace {
// Names are matched to values by position; the constructor checks how many there are, not their
// order.
constexpr EnumNames<PlacementStatus, PlacementStatus::skipped> placementStatusNames(u"planned", u"scheduled",
                                                                                   u"published", u"skipped");
}

QString placementStatusName(PlacementStatus status)
{
    return placementStatusNames.name(status);
}

PlacementStatus parsePlacementStatus(const QString& name)
{
    // Empty or unknown text reads as planned, so a bad name raises no error.
    return placementStatusNames.find(name).value_or(PlacementStatus::planned);
}

} // namespace models
