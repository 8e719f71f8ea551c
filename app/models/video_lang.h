#pragma once
// The table of video languages.
#include <QList>
#include <QString>

namespace models {

struct VideoLang {
    QString code;
    QString nativeName; // the language's name in itself
    QString nameRu;     // Russian name in lower case, for Russian prompt texts
    QString nameEn;     // English name, for English prompt texts

    bool operator==(const VideoLang&) const = default;
};

// "ru" and "en", in this order.
const QList<VideoLang>& videoLangs();
// The row of exactly that code; for any other text a language whose four texts are that text.
VideoLang langOf(const QString& code);

} // namespace models
