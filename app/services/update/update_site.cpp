/*
 * Resolves the update site's address and fetches text from it. Each failure of a request is logged
 * and turned into an empty result, so callers test one optional and need no handler of their own
 * for network errors.
 */
#include "app/services/update/update_site.h"

#include "app/services/net/http_transport.h"
#include "app/services/update/update_log.h"

#include <QUrl>
#include <exception>

namespace update {

Q_LOGGING_CATEGORY(lcUpdate, "clipforge.update")

QString site()
{
    if (siteOverridden())
        return qEnvironmentVariable("CF_UPDATE_SITE");
    return QString::fromLatin1(productSite);
}

bool siteOverridden()
{
    return qEnvironmentVariableIsSet("CF_UPDATE_SITE");
}

// The arguments are taken by value because the coroutine goes on after its caller's temporaries
// are gone.
QCoro::Task<std::optional<QString>> fetchText(QUrl url, net::ExchangeWaits waits)
{
    net::HttpCallOptions options;
    options.waits = waits;
    options.redirects = net::Redirects::anyOrigin;
    try {
        const net::HttpReply reply = co_await net::httpCall(QStringLiteral("GET"), url, options);
        if (reply.status == 200)
            co_return reply.body;
        qCInfo(lcUpdate) << "request failed:" << url.toString() << reply.status;
    } catch (const std::exception& e) {
        // A transport failure, or an answer that is not UTF-8.
        qCInfo(lcUpdate) << "request failed:" << url.toString() << e.what();
    }
    co_return std::nullopt;
}

} // namespace update
