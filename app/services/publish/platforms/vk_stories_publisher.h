#pragma once
// The VK Stories publisher: posts a video's first 15 seconds, cut to a vertical 720×1280
// frame, as a story of a VK community, with a button that leads to the community. The
// only secret is a community access key with the stories right.
//
// Errors: PublishError for everything the publisher understands (VK's rate limits are
// retried after 300 s); net::TransportError as the transport raises it.
#include "app/services/net/http_transport.h"
#include "app/services/publish/publisher.h"
#include "support/json.h"

namespace publish {

class VkStoriesPublisher : public Publisher {
public:
    static constexpr const char* publicApi = "https://api.vk.com/method";
    static constexpr const char* publicSite = "https://vk.com";
    static constexpr const char* version = "5.199";

    // Empty addresses: CF_VK_API and CF_VK_SITE, else the public ones.
    explicit VkStoriesPublisher(QString api = {}, QString site = {});

    QString platform() const override { return QStringLiteral("vkstories"); }
    QStringList secretKeys() const override { return {QStringLiteral("token")}; }

    QCoro::Task<CheckResult> check(PublishTarget target, models::TextMap secrets, SecretsCallback save) override;
    QCoro::Task<PublishResult> publish(PublishItem item, PublishTarget target, models::TextMap secrets,
                                       UploadStateCallback onUploadState, ProgressCallback onProgress,
                                       SecretsCallback onSecrets) override;

    // The button kind sent for a connection's `button`: one of VK's nine, else "watch".
    static QString buttonOf(const QString& button);

private:
    struct Group {
        QString id;
        QString name;
        QString screenName;
    };

    // The `response` of a VK API method.
    QCoro::Task<support::Json> call(QString method, QString key, models::TextMap params, net::CallStop* stop = nullptr);
    // One API request as it was answered.
    QCoro::Task<net::HttpReply> send(QString method, QString key, models::TextMap params, net::CallStop* stop);
    // The `response` of an answer; throws its error.
    static support::Json responseOf(const net::HttpReply& reply);
    QCoro::Task<Group> group(QString key);

    QString _api;
    QString _site;
};

} // namespace publish
