/*
 * Writes a placement as JSON and decodes its upload text. The JSON leaves out posting fields such
 * as error, attempts, retryAt and sent, so a placement can't be rebuilt in full from it.
 */
#include "app/models/placement.h"

#include "app/models/json_forms.h"
#include "support/json.h"

namespace models {

using support::toStd;

support::Json Placement::toJson() const
{
    support::Json out = support::Json::object();
    out["id"] = toStd(id);
    out["set_id"] = toStd(setId);
    out["vid"] = toStd(vid);
    out["channel_id"] = toStd(channelId);
    out["at"] = toStd(isoLocal(at));
    out["status"] = toStd(placementStatusName(status));
    if (!url.isEmpty())
        out["url"] = toStd(url);
    if (!note.isEmpty())
        out["note"] = toStd(note);
    return out;
}

TextMap Placement::uploadState() const
{
    return textMapFromJson(upload);
}

} // namespace models
