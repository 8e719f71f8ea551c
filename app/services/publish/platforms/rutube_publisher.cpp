/*
 * Refuses to check or publish, since RuTube posts are made by hand, and fetches the site's list of
 * video categories. The constructor settles the site address once, categories builds its request
 * from it, and categoriesOf turns the JSON into id and name pairs.
 */
#include "app/services/publish/platforms/rutube_publisher.h"
#include "app/services/publish/platforms/reply_errors.h"

#include "app/l10n/tr.h"
#include "app/services/net/http_transport.h"
#include "app/services/publish/platforms/publish_json.h"
#include "app/services/publish/publish_errors.h"
#include "support/json.h"

using namespace models;

namespace publish {

namespace {

PublishError postedByHand()
{
    return PublishError(l10n::tr(QStringLiteral("RuTube публикуется вручную."), QStringLiteral("RuTube is posted by hand.")));
}

QList<std::pair<QString, QString>> categoriesOf(const net::HttpReply& reply)
{
    QList<std::pair<QString, QString>> out;
    const std::optional<support::Json> body = reply.json();
    if (!body)
        return out;
    // Accepts both shapes, a bare array or an object with the array under "results". Any other
    // shape gives an empty list, not an error.
    const support::Json* list = body->is_object() ? support::jsonMember(*body, "results") : &*body;
    if (!list || !list->is_array())
        return out;
    for (const support::Json& entry : *list)
        if (entry.is_object())
            out.append({memberText(entry, "id"), memberText(entry, "name")});
    return out;
}

} // namespace

RutubePublisher::RutubePublisher(QString siteAddress) : _site(std::move(siteAddress))
{
    if (_site.isEmpty())
        _site = qEnvironmentVariable("CF_RUTUBE_SITE");
    if (_site.isEmpty())
        _site = QString::fromLatin1(site);
    // Paths are appended with their own leading slash, so a trailing one here would double it.
    while (_site.endsWith(u'/'))
        _site.chop(1);
}

QCoro::Task<CheckResult> RutubePublisher::check(PublishTarget, TextMap, SecretsCallback)
{
    throw postedByHand();
    // Never reached, but it makes the function a coroutine: the error then travels in the task and
    // surfaces when the caller awaits it, not at the call itself.
    co_return {};
}

QCoro::Task<PublishResult> RutubePublisher::publish(PublishItem, PublishTarget, TextMap, UploadStateCallback,
                                                    ProgressCallback, SecretsCallback)
{
    throw postedByHand();
    co_return {};
}

QCoro::Task<QList<std::pair<QString, QString>>> RutubePublisher::categories()
{
    net::HttpCallOptions options;
    options.headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    const QUrl address(_site + QStringLiteral("/api/video/category/"));
    const net::HttpReply reply = co_await net::httpCall(QStringLiteral("GET"), address, options);
    // Only a server error is marked as worth retrying; a 404, for example, is not.
    if (reply.status != 200)
        throw PublishError(l10n::tr(QStringLiteral("RuTube не отдал список категорий (HTTP %1).").arg(reply.status),
                                    QStringLiteral("RuTube did not give its category list (HTTP %1).").arg(reply.status)),
                           reply.status >= 500);
    // requirePlatformAnswer would not do here: it demands a JSON object, while this list may be a
    // bare array.
    if (!reply.json()) // a JSON list or object, never a page
        throw notFromPlatform(reply, QStringLiteral("RuTube"));
    co_return categoriesOf(reply);
}

} // namespace publish
