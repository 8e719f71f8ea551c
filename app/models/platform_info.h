#pragma once
// The table of publishing platforms.
#include <QList>
#include <QString>

namespace models {

struct PlatformInfo {
    QString id; // platform key
    QString nameRu;
    QString nameEn;
    QString studioUrl; // the platform's page the placement dialog opens; may be empty

    // The name in the interface language.
    QString name() const;
    // False for "vkstories" only: a story carries no text.
    bool hasText() const { return id != u"vkstories"; }

    bool operator==(const PlatformInfo&) const = default;
};

// The nine rows in table order.
const QList<PlatformInfo>& platforms();
// The row of exactly that key; for any other text a row whose key and names are that
// text and whose studio page is empty.
PlatformInfo platformOf(const QString& key);

} // namespace models
