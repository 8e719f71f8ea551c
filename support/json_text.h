#pragma once
// nlohmann::ordered_json <-> Qt helpers. Every JSON file and body of the program goes
// through ordered_json so that key order and number forms survive a round trip.
// This header only declares the type: code that builds or reads JSON values includes
// "support/json.h", which brings the whole library.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace support {

using Json = nlohmann::ordered_json;

std::string toStd(const QString& s);
QString fromStd(const std::string& s);

// Parses JSON text; nullopt (and `error` set) when it is not valid JSON.
std::optional<Json> parseJson(const QByteArray& text, QString* error = nullptr);
std::optional<Json> parseJson(const QString& text, QString* error = nullptr);
std::optional<Json> readJsonFile(const QString& path, QString* error = nullptr);

// Compact (indent < 0) or indented text; invalid UTF-8 is replaced, never thrown.
QByteArray dumpJson(const Json& value, int indent = -1);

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

} // namespace support
