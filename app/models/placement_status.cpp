#include "app/models/placement_status.h"

#include <array>

namespace {
constexpr std::array<const char16_t*, 4> names = {u"planned", u"scheduled", u"published",
                                                  u"skipped"};
}

QString placementStatusName(PlacementStatus status)
{
    return QString::fromUtf16(names[size_t(status)]);
}

PlacementStatus parsePlacementStatus(const QString& name)
{
    for (size_t i = 0; i < names.size(); ++i)
        if (name == QStringView(names[i]))
            return PlacementStatus(i);
    return PlacementStatus::planned;
}
