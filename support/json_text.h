#pragma once
// nlohmann::ordered_json <-> Qt helpers. Every JSON file and body of the program goes
// through ordered_json so that key order and number forms survive a round trip; JSON text is
// read by the bounded reader of json_reader.h.
// This header only declares the type: code that builds or reads JSON values includes
// "support/json.h", which brings the whole library.
#include "support/json_reader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace support {

std::string toStd(const QString& s);
QString fromStd(const std::string& s);

// Compact (indent < 0) or indented text; invalid UTF-8 is replaced, never thrown.
QByteArray dumpJson(const Json& value, int indent = -1);

// Appends a member to an object under a key it does not hold yet (keys taken from a map),
// without the ordered map's search through every key before it. `object` is an object.
void appendMember(Json& object, const QString& key, Json value);

// The member of an object, or null when `object` is not an object or has no such key.
const Json* jsonMember(const Json& object, const char* key);

// Lenient field reads: the default when the key is missing or of another type.
QString jsonString(const Json& object, const char* key, const QString& fallback = {});
double jsonNumber(const Json& object, const char* key, double fallback = 0);
qint64 jsonInt(const Json& object, const char* key, qint64 fallback = 0);
bool jsonBool(const Json& object, const char* key, bool fallback = false);
QStringList jsonStringList(const Json& object, const char* key);

Json toJson(const QString& s);
Json toJson(const QStringList& list);

// How a floating-point number reads as text (number_text.h): the shortest form (1, 0.5,
// 1e-7, as numberToString) or the same digits with ".0" on a whole number (1.0, -0.0, as
// doubleToString).
enum class NumberForm { shortest, withFraction };
// What null reads as: the word "null", the empty text, or the caller's fallback.
enum class JsonNull { word, empty, fallback };

struct JsonTextRule {
    NumberForm numbers;
    JsonNull null;
};

// A JSON value as text: a string as it is, true or false, an integer in decimal (all 64
// bits, signed or not), a floating-point number in `rule.numbers`, null (and a discarded
// value) as `rule.null` says, an array or object as its compact JSON.
QString jsonValueText(const Json& value, JsonTextRule rule, const QString& fallback = {});

} // namespace support
