#pragma once
// The update site and plain GET requests to it, through the program's HTTP stack
// (app/services/net): each stage within its limit, an answer of at most 16 MiB,
// redirects to other hosts followed without credentials.
//
// The site is the value of CF_UPDATE_SITE when that is set, else the product's https
// site. A request gives the body only for status 200 with valid UTF-8; everything else
// (no network, a time-out, another status, malformed UTF-8, an answer over the cap)
// gives nothing.
#include "app/services/net/http_exchange.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QUrl;

namespace update {

inline constexpr const char* productSite = "https://clipforge.norvik.app";

// The base address without a trailing slash; every path appended to it begins with "/".
QString site();
// True when the site comes from CF_UPDATE_SITE (tests, staging): then plain http is allowed.
bool siteOverridden();

// GET `url` with a fresh client that is closed when the request ends, within `waits`
// (connection, answer, body).
QCoro::Task<std::optional<QString>> fetchText(QUrl url, net::ExchangeWaits waits);

} // namespace update
