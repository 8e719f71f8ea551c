/*
 * Writes the choice of what a set produces as JSON and reads it back without ever refusing a value
 * for its type. The text form of fromJson decodes and passes the result to the map form, which
 * replaces each unusable value on its own, so one bad key does not cost the others.
 */
#include "app/models/set_make.h"

#include "support/json.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace models {

using support::Json;

Json SetMake::toJson() const
{
    Json out = Json::object();
    out["video"] = video;
    out["shorts"] = shorts;
    out["screenshots"] = screenshots;
    out["icon"] = icon;
    out["plan"] = plan;
    return out;
}

QString SetMake::toJsonText() const { return QString::fromUtf8(support::dumpJson(toJson())); }

static int shortsOf(const Json& map)
{
    const auto it = map.find("shorts");
    // A missing key and a value such as null or "3" are treated alike.
    if (it == map.end() || !it->is_number())
        return 5;
    if (it->is_number_integer()) {
        const qint64 n = it->get<qint64>();
        // Clamped while still 64 bits wide: 3000000000 gives 2147483647 instead of a wrapped
        // number.
        return int(std::clamp<qint64>(n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }
    const double d = std::trunc(it->get<double>());
    // NaN would pass through the clamp and has no int value, so it has to be turned away before
    // the cast.
    if (!std::isfinite(d))
        return 5;
    return int(std::clamp<double>(d, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

SetMake SetMake::fromJson(const Json& value)
{
    SetMake make;
    if (!value.is_object())
        return make;
    make.video = support::jsonBool(value, "video", true);
    make.shorts = shortsOf(value);
    make.screenshots = support::jsonBool(value, "screenshots", false);
    make.icon = support::jsonBool(value, "icon", false);
    make.plan = support::jsonBool(value, "plan", true);
    return make;
}

SetMake SetMake::fromJson(const QString& text)
{
    const std::optional<Json> json = support::parseJson(text);
    return json ? fromJson(*json) : SetMake{};
}

} // namespace models
