/*
 * Carries text and values between Qt and ordered JSON, with UTF-8 inside the JSON and QString
 * outside. The lenient field readers look their key up through jsonMember and test the type before
 * taking the value, so a non-object, a missing key and a wrong type all end in the fallback or an
 * empty list. jsonValueText turns a value of whatever type into one text.
 */
#include "support/json.h"

#include "support/number_text.h"

#include <cmath>

namespace support {

std::string toStd(const QString& s)
{
    const QByteArray utf8 = s.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

QString fromStd(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QByteArray dumpJson(const Json& value, int indent)
{
    const std::string s = value.dump(indent, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), qsizetype(s.size()));
}

void appendMember(Json& object, const QString& key, Json value)
{
    auto& members = static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>());
    // The ordered map is a vector underneath, and this appends to that vector directly. A key
    // already present would then stand twice in the object, and jsonMember would find the first
    // one.
    members.emplace_back(toStd(key), std::move(value));
}

// The pointer leads into `object` itself, so it goes stale when the object dies or its members are
// added to or removed.
const Json* jsonMember(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

QString jsonString(const Json& object, const char* key, const QString& fallback)
{
    const Json* v = jsonMember(object, key);
    return v && v->is_string() ? fromStd(v->get<std::string>()) : fallback;
}

double jsonNumber(const Json& object, const char* key, double fallback)
{
    const Json* v = jsonMember(object, key);
    return v && v->is_number() ? v->get<double>() : fallback;
}

qint64 jsonInt(const Json& object, const char* key, qint64 fallback)
{
    const Json* v = jsonMember(object, key);
    if (!v || !v->is_number())
        return fallback;
    if (v->is_number_integer())
        return v->get<qint64>();
    const double d = v->get<double>();
    // Converting a double outside the 64-bit range is undefined, and 9.2e18 lies just below 2^63.
    // So 1e19 and infinity give the fallback, while 3.9 becomes 3 and -3.9 becomes -3.
    if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
        return fallback;
    return qint64(d);
}

bool jsonBool(const Json& object, const char* key, bool fallback)
{
    const Json* v = jsonMember(object, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

QStringList jsonStringList(const Json& object, const char* key)
{
    QStringList out;
    const Json* v = jsonMember(object, key);
    if (v && v->is_array()) {
        for (const Json& item : *v) {
            // Items of other types are passed over: ["a", 1, "b"] gives a and b.
            if (item.is_string())
                out << fromStd(item.get<std::string>());
        }
    }
    return out;
}

Json toJson(const QString& s) { return Json(toStd(s)); }

Json toJson(const QStringList& list)
{
    Json out = Json::array();
    for (const QString& s : list)
        out.push_back(toStd(s));
    return out;
}

QString jsonValueText(const Json& value, JsonTextRule rule, const QString& fallback)
{
    if (value.is_null() || value.is_discarded()) {
        switch (rule.null) {
        case JsonNull::word:
            return QStringLiteral("null");
        case JsonNull::empty:
            return {};
        case JsonNull::fallback:
            return fallback;
        }
    }
    if (value.is_string())
        return fromStd(value.get_ref<const std::string&>());
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    // Must come before the integer test, which is true for unsigned numbers too:
    // 18446744073709551615 would otherwise print as -1.
    if (value.is_number_unsigned())
        return QString::number(value.get<quint64>());
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    if (value.is_number_float()) {
        const double number = value.get<double>();
        return rule.numbers == NumberForm::shortest ? numberToString(number) : doubleToString(number);
    }
    return QString::fromUtf8(dumpJson(value));
}

} // namespace support
