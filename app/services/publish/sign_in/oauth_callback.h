#pragma once
// The parameters of one OAuth redirect, gathered from the fragment, the query and a JSON
// "payload" parameter of the address (later sources win).
#include "app/models/text_map.h"

#include <QUrl>

namespace publish {

struct OAuthCallback {
    models::TextMap params;

    QString code() const { return params.value(QStringLiteral("code")); }
    QString state() const { return params.value(QStringLiteral("state")); }
    // "error_description" when present, else "error", else empty.
    QString error() const;
    // A code or an error is present.
    bool isAnswer() const { return !code().isEmpty() || !error().isEmpty(); }

    static OAuthCallback fromUri(const QUrl& address);
    bool operator==(const OAuthCallback&) const = default;
};

} // namespace publish
