#include "app/services/update/update_site.h"

#include "app/core/delete_later.h"
#include "app/services/update/update_log.h"
#include "support/utf8_text.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <memory>
#include <qcoro/qcoronetworkreply.h>

Q_LOGGING_CATEGORY(lcUpdate, "clipforge.update")

namespace update {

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

QCoro::Task<std::optional<QString>> fetchText(QUrl url, int idleMs)
{
    const std::unique_ptr<QNetworkAccessManager, DeleteLater> net(new QNetworkAccessManager);
    QNetworkRequest request(url);
    request.setTransferTimeout(idleMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = net->get(request);
    co_await reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        qCInfo(lcUpdate) << "request failed:" << url.toString() << status << reply->errorString();
        co_return std::nullopt;
    }
    co_return support::decodeUtf8Strict(reply->readAll());
}

} // namespace update
