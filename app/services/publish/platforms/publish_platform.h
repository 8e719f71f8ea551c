#pragma once
// The constant table of what Clipforge can do on each platform: whether it posts there,
// whether the platform puts an upload out at the set time by itself, and the texts the
// connection screen shows (setup steps, limits, why it is posted by hand).
#include <QList>
#include <QString>

namespace publish {

struct PublishPlatform {
    QString key;
    bool canPost = false;
    bool selfSchedules = false;
    QString setupRu, setupEn;
    QString limitsRu, limitsEn;
    QString manualWhyRu, manualWhyEn;

    // The field in the interface language.
    QString setup() const;
    QString limits() const;
    QString manualWhy() const;

    bool operator==(const PublishPlatform&) const = default;
};

// The nine rows in table order.
const QList<PublishPlatform>& publishPlatforms();
// The row of exactly that key; null for any other text (also other capitals).
const PublishPlatform* publishPlatform(const QString& key);

} // namespace publish
