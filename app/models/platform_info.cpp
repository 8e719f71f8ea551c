/*
 * Keeps the fixed list of publishing platforms and finds its rows by key. platformOf scans the
 * list that platforms() hands out and, for a key not in it, builds a row from the key itself, so a
 * caller has something to show for an unknown platform too. Both names stay in the row and name()
 * picks one at each call, so a language change needs no rebuilt rows.
 */
#include "app/models/platform_info.h"

#include "app/models/ui_language.h"

namespace models {

QString PlatformInfo::name() const { return labelsInRussian() ? nameRu : nameEn; }

const QList<PlatformInfo>& platforms()
{
    // Built at the first call and shared by later ones, so callers may hold the reference;
    // platformOf returns a copy of a row instead.
    static const QList<PlatformInfo> table = {
        {QStringLiteral("youtube"), QStringLiteral("YouTube"), QStringLiteral("YouTube"),
         QStringLiteral("https://studio.youtube.com/")},
        {QStringLiteral("rutube"), QStringLiteral("RuTube"), QStringLiteral("RuTube"),
         QStringLiteral("https://studio.rutube.ru/")},
        {QStringLiteral("vkvideo"), QStringLiteral("VK Видео"), QStringLiteral("VK Video"),
         QStringLiteral("https://vkvideo.ru/")},
        {QStringLiteral("vkstories"), QStringLiteral("Истории VK"), QStringLiteral("VK Stories"),
         QStringLiteral("https://vk.com/")},
        {QStringLiteral("dzen"), QStringLiteral("Дзен"), QStringLiteral("Dzen"),
         QStringLiteral("https://dzen.ru/profile/editor")},
        {QStringLiteral("telegram"), QStringLiteral("Telegram"), QStringLiteral("Telegram"),
         QStringLiteral("https://web.telegram.org/")},
        {QStringLiteral("max"), QStringLiteral("MAX"), QStringLiteral("MAX"),
         QStringLiteral("https://web.max.ru/")},
        {QStringLiteral("x"), QStringLiteral("X"), QStringLiteral("X"),
         QStringLiteral("https://x.com/compose/post")},
        {QStringLiteral("tiktok"), QStringLiteral("TikTok"), QStringLiteral("TikTok"),
         QStringLiteral("https://www.tiktok.com/upload")},
    };
    return table;
}

PlatformInfo platformOf(const QString& key)
{
    for (const PlatformInfo& row : platforms())
        if (row.id == key)
            return row;
    // For "mystery" both names are "mystery", so the label is the same in either language.
    return {key, key, key, {}};
}

} // namespace models
