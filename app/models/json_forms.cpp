/*
 * Converts lists, maps and times between record fields and their stored forms. Both readers turn
 * undecodable text into an empty container, so a caller can't tell damaged text from an empty
 * value.
 */
#include "app/models/json_forms.h"

#include "support/json.h"

namespace models {

using support::Json;

namespace {

constexpr support::JsonTextRule storedText{support::NumberForm::withFraction, support::JsonNull::word};

} // namespace

QStringList textListFromJson(const QString& text)
{
    QStringList out;
    // Only this exact spelling takes the shortcut; "[ ]" goes through the parser and gives the
    // same empty list.
    if (text == u"[]") // the stored default, met on most rows
        return out;
    const std::optional<Json> json = support::parseJson(text);
    if (!json || !json->is_array())
        return out;
    for (const Json& element : *json)
        out.append(support::jsonValueText(element, storedText));
    return out;
}

TextMap textMapFromJson(const QString& text)
{
    TextMap out;
    if (text == u"{}") // the stored default, met on most rows
        return out;
    const std::optional<Json> json = support::parseJson(text);
    if (!json || !json->is_object())
        return out;
    for (auto it = json->begin(); it != json->end(); ++it)
        out.set(support::fromStd(it.key()), support::jsonValueText(it.value(), storedText));
    return out;
}

QString textListToJson(const QStringList& list)
{
    return QString::fromUtf8(support::dumpJson(support::toJson(list)));
}

Json textMapJson(const TextMap& map)
{
    // Made an object explicitly, so that an empty map is still written as an object and not as
    // null.
    Json out = Json::object();
    for (const auto& [key, value] : map)
        support::appendMember(out, key, support::toJson(value));
    return out;
}

QString textMapToJson(const TextMap& map)
{
    return QString::fromUtf8(support::dumpJson(textMapJson(map)));
}

qint64 toMillis(const QDateTime& time) { return time.toMSecsSinceEpoch(); }

std::optional<qint64> optionalMillis(const std::optional<QDateTime>& time)
{
    // The spelled-out optional type is needed because a plain qint64 and nullopt share no common
    // type.
    return time ? std::optional<qint64>(toMillis(*time)) : std::nullopt;
}

QString isoLocal(const QDateTime& time)
{
    // The text carries no offset, so it depends on the machine's time zone: 15:00 UTC becomes
    // 18:00 at UTC+3.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

} // namespace models
