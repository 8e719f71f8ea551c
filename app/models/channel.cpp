/*
 * Writes a channel as JSON with all six members present even when they are empty, and builds its
 * label from the platform found by its key.
 */
#include "app/models/channel.h"

#include "app/models/platform_info.h"
#include "support/json.h"

namespace models {

using support::toStd;

support::Json Channel::toJson() const
{
    support::Json out = support::Json::object();
    out["id"] = toStd(id);
    out["platform"] = toStd(platform);
    out["name"] = toStd(name);
    out["url"] = toStd(url);
    out["video_time"] = toStd(videoTime);
    out["short_time"] = toStd(shortTime);
    return out;
}

QString Channel::label() const { return platformOf(platform).name() + QStringLiteral(" · ") + name; }

} // namespace models
