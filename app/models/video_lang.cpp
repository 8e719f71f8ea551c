/*
 * Keeps the list of video languages and finds rows by code, scanning the list and building a row
 * from the code when none matches.
 */
#include "app/models/video_lang.h"

namespace models {

const QList<VideoLang>& videoLangs()
{
    static const QList<VideoLang> table = {
        {QStringLiteral("ru"), QStringLiteral("Русский"), QStringLiteral("русский"),
         QStringLiteral("Russian")},
        {QStringLiteral("en"), QStringLiteral("English"), QStringLiteral("английский"),
         QStringLiteral("English")},
    };
    return table;
}

VideoLang langOf(const QString& code)
{
    for (const VideoLang& row : videoLangs())
        if (row.code == code)
            return row;
    // "de" gives a language named "de" throughout, so prompt texts still have a word to use.
    return {code, code, code, code};
}

} // namespace models
