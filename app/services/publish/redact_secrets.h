#pragma once
// Taking secrets out of a text before it is shown or logged. Failure texts quote what
// went wrong, and Qt's network errors quote the address, which for a Bot API holds the
// token ("/bot<token>/getMe"); an OAuth failure may echo the code or the client secret.
// Every failure text a screen shows or logs about a channel passes redactSecrets.
#include <QString>
#include <QStringList>

namespace publish {

// `text` with "…" in place of:
//   - each non-empty secret of `secrets`, raw and percent-encoded (any capitals),
//   - a bot token in an address ("bot<digits>:<token>", the colon also as %3A),
//   - the values of access_token, refresh_token, client_secret and code in a query, a
//     form or JSON ("code=abc", "\"code\":\"abc\"").
QString redactSecrets(QString text, const QStringList& secrets);

} // namespace publish
