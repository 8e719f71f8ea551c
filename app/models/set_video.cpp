/*
 * Builds the texts and the JSON form of a video from its fields without changing it. fullText
 * takes its last part from hashtags(), while toJson writes the tags as they were entered, not in
 * their "#" form.
 */
#include "app/models/set_video.h"

#include "app/models/json_forms.h"
#include "support/es_text.h"
#include "support/json.h"

namespace models {

using support::Json;
using support::toStd;

QString SetVideo::hashtags() const
{
    QStringList parts;
    for (const QString& tag : tags) {
        QString bare;
        // Goes by code point and copies by offset and length, so a character made of two UTF-16
        // units, such as an emoji, stays whole. "my app" becomes "myapp" here and gets its single
        // "#" below.
        for (const support::CodePoint& c : support::codePoints(tag))
            if (c.value != U'#' && !support::isEsSpace(c.value))
                bare.append(QStringView(tag).mid(c.offset, c.units));
        if (!bare.isEmpty())
            parts.append(u'#' + bare);
    }
    return parts.join(u' ');
}

QString SetVideo::fullText() const
{
    QStringList parts;
    if (!title.isEmpty())
        parts.append(title);
    if (!description.isEmpty())
        parts.append(description);
    if (!tags.isEmpty())
        parts.append(hashtags());
    return parts.join(QStringLiteral("\n\n"));
}

QString SetVideo::textFor(const QString& platform) const
{
    return posts.contains(platform) ? posts.value(platform) : description;
}

Json SetVideo::toJson() const
{
    Json out = Json::object();
    out["vid"] = toStd(vid);
    out["kind"] = toStd(videoKindName(kind));
    out["ord"] = ord;
    out["title"] = toStd(title);
    out["description"] = toStd(description);
    out["tags"] = support::toJson(tags);
    // From here on, empty optional fields leave their key out, so a reader has to take a missing
    // key as empty. The fields above, and duration and day below, are written even when empty or
    // zero.
    if (!hook.isEmpty())
        out["hook"] = toStd(hook);
    if (!pinned.isEmpty())
        out["pinned_comment"] = toStd(pinned);
    out["duration"] = duration;
    out["day"] = day;
    if (!time.isEmpty())
        out["time"] = toStd(time);
    if (!platforms.isEmpty())
        out["platforms"] = support::toJson(platforms);
    if (!posts.isEmpty())
        out["posts"] = textMapJson(posts);
    return out;
}

} // namespace models
