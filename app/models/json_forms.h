#pragma once
// Lenient readers and compact writers of the JSON forms that records are stored in.
#include "app/models/text_map.h"
#include "support/json_text.h"

#include <QDateTime>
#include <QStringList>
#include <optional>

namespace models {

// A JSON array of texts; text that does not decode or is no array gives an empty list.
// Elements and members that are no text read as text: numbers with ".0" on whole floats,
// null as "null", arrays and objects as compact JSON.
QStringList textListFromJson(const QString& text);
// A JSON object of texts in member order; anything else gives an empty map.
TextMap textMapFromJson(const QString& text);

QString textListToJson(const QStringList& list);
QString textMapToJson(const TextMap& map);
support::Json textMapJson(const TextMap& map);

// Milliseconds since the epoch of a date-time (core::LocalTimes turns them back).
qint64 toMillis(const QDateTime& time);
// The same of a time that may be unset; none then.
std::optional<qint64> optionalMillis(const std::optional<QDateTime>& time);
// ISO 8601 local time without zone, with milliseconds: 2025-03-01T18:00:00.000.
QString isoLocal(const QDateTime& time);

} // namespace models
