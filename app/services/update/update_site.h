#pragma once
// The update site and plain GET requests to it.
//
// The site is the value of CF_UPDATE_SITE when that is set, else the product's https
// site. A request gives the body only for status 200 with valid UTF-8; everything else
// (no network, a time-out, another status, malformed UTF-8) gives nothing.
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

// GET `url` with a fresh client that is closed when the request ends; `idleMs` without
// any progress ends the request.
QCoro::Task<std::optional<QString>> fetchText(QUrl url, int idleMs);

} // namespace update
