#pragma once
// A project's publishing channel. An immutable value saved through the project store.
#include "support/json_text.h"

#include <QString>

namespace models {

struct Channel {
    QString id;
    QString platform; // platform key
    QString name;
    QString url;
    QString videoTime = QStringLiteral("18:00"); // default time of main videos
    QString shortTime = QStringLiteral("19:00"); // default time of shorts

    // {"id","platform","name","url","video_time","short_time"}.
    support::Json toJson() const;
    // The platform's name in the interface language, " · " and the channel's name.
    QString label() const;

    bool operator==(const Channel&) const = default;
};

} // namespace models
