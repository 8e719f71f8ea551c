#pragma once
// The values an OAuth sign-in sends along: the PKCE pair (RFC 7636, S256) and the state,
// both from the system's secure random source; and the two token-expiry helpers.
#include "app/models/text_map.h"
#include "support/json_text.h"

#include <QString>

namespace publish {

struct Pkce {
    QString verifier;  // 48 random bytes, base64url without padding (64 characters)
    QString challenge; // SHA-256 of the verifier, base64url without padding (43 characters)

    static Pkce generate();
    static QString challengeOf(const QString& verifier);
};

// 32 random bytes in base64url with everything but A-Z a-z 0-9 _ - removed.
QString randomState();

// When a token of this lifetime (seconds as a number or a text; 3600 otherwise) expires,
// less a minute, as milliseconds since the epoch in decimal text (the "expires_at" field).
QString expiresAt(const support::Json& lifetime);
// expiresAt of a token answer's "expires_in".
QString expiresAtOf(const support::Json& answer);
// "access_token" is not empty and now is before "expires_at".
bool tokenFresh(const models::TextMap& secrets);

} // namespace publish
