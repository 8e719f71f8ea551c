#pragma once
// Release notes of one version, read from a changelog: a JSON object whose `versions` is
// a list of {version, date?, ru?, en?} with the notes as lists of texts.
//
// Every reader gives nothing when there are no notes for that version and language, or
// when the changelog is not of that form (an entry that is not an object, a notes member
// that is not a list, a `date` that is not a text).
#include "app/services/net/http_exchange.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace update {

struct WhatsNew {
    QStringList notes; // never empty
    bool operator==(const WhatsNew&) const = default;
};

// The notes of the first entry of exactly `version`, in `language` ("ru", else English).
// Later entries of the same version are not consulted.
std::optional<WhatsNew> parseWhatsNew(const QString& changelog, const QString& version,
                                      const QString& language);

// How long fetching the changelog may take: the connection, the answer, the body.
inline constexpr net::ExchangeWaits changelogWaits{std::chrono::seconds(10), std::chrono::seconds(15),
                                                  std::chrono::seconds(15)};

// The same from `<site>/changelog.json`.
QCoro::Task<std::optional<WhatsNew>> fetchWhatsNew(QString version, QString language, QString site,
                                                   net::ExchangeWaits waits = changelogWaits);

// The same from the changelog that ships with the program (the asset).
std::optional<WhatsNew> loadWhatsNew(const QString& version, const QString& language);

inline constexpr const char* changelogAsset = ":/assets/changelog.json";

} // namespace update
