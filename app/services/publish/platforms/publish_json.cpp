/*
 * Reads single values out of platform answers without throwing on a missing or mistyped member:
 * such input yields an empty text, an empty object or no value. Both postIdOf forms end in the
 * text one, so numeric and textual ids pass the same checks.
 */
#include "app/services/publish/platforms/publish_json.h"

#include "support/json.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace publish {

QString memberText(const support::Json& object, const char* key)
{
    const support::Json* value = support::jsonMember(object, key);
    if (!value)
        return {};
    if (!value->is_string() && !value->is_number())
        return {};
    return support::jsonValueText(*value, {support::NumberForm::shortest, support::JsonNull::empty});
}

const support::Json& memberObject(const support::Json& object, const char* key)
{
    // Static, so the returned reference stays valid when there is no such object.
    static const support::Json empty = support::Json::object();
    const support::Json* value = support::jsonMember(object, key);
    return value && value->is_object() ? *value : empty;
}

QString postIdOf(const QString& text, PostIdForm form)
{
    if (text.isEmpty())
        return {};
    if (form == PostIdForm::number) {
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        // toLongLong also accepts a sign and surrounding spaces, so "+5" is turned down here.
        const bool digits = std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        return ok && digits && value >= 1 ? text : QString();
    }
    if (text.size() > 200)
        return {};
    // isLetterOrNumber accepts letters of every script; the limit of 128 keeps ASCII only.
    for (const QChar c : text)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'.' && c != u'_' && c != u':' && c != u'-')
            return {};
    return text;
}

QString postIdOf(const support::Json& object, const char* key, PostIdForm form)
{
    const support::Json* value = support::jsonMember(object, key);
    if (!value)
        return {};
    if (value->is_string())
        return postIdOf(support::fromStd(value->get<std::string>()), form);
    if (form != PostIdForm::number || !value->is_number_integer())
        return {};
    // Read as unsigned first, because a value above 2^63 − 1 would turn negative as qint64.
    if (value->is_number_unsigned())
        return value->get<quint64>() <= quint64(std::numeric_limits<qint64>::max())
                   ? postIdOf(QString::number(value->get<quint64>()), form)
                   : QString();
    return postIdOf(QString::number(value->get<qint64>()), form);
}

std::optional<PlatformWait> platformWaitOf(const support::Json& value)
{
    constexpr double longest = 24 * 60 * 60;
    if (!value.is_number())
        return std::nullopt;
    const double seconds = value.get<double>();
    if (!(seconds >= 1)) // also NaN
        return PlatformWait{std::chrono::seconds(1), false};
    if (seconds > longest)
        return PlatformWait{std::chrono::seconds(qint64(longest)), false};
    // Rounded up so that the wait is not shorter than asked: 2.3 gives 3 s with asGiven false, 30
    // gives 30 s with asGiven true.
    const double whole = std::ceil(seconds);
    return PlatformWait{std::chrono::seconds(qint64(whole)), whole == seconds};
}

} // namespace publish
