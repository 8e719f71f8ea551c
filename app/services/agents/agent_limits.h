#pragma once
// Reading a finished run's last words: usage limits, missing sign-ins, reset times.
#include <QDateTime>
#include <QString>
#include <optional>

namespace agents {

bool looksLikeLimit(const QString& text);
bool looksLikeLogin(const QString& text);

// The local time at which a usage limit named in `text` resets ("resets 3pm",
// "resets at 4:05 PM"): today at that time when it is after `now`, else a day later.
std::optional<QDateTime> parseResetAt(const QString& text,
                                      const QDateTime& now = QDateTime::currentDateTime());

} // namespace agents
