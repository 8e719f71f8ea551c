#pragma once
// The RuTube publisher. RuTube videos are posted by hand: the publisher holds RuTube's
// place in the queue's registry, names the secret that no screen fills (so a RuTube
// channel never counts as connected) and reads RuTube's video categories for the channel
// screen.
//
// Errors: categories throws PublishError for a refused request and net::TransportError as the
// transport raises it; check and publish always fail with a PublishError.
#include "app/services/publish/publisher.h"

#include <QList>
#include <utility>

namespace publish {

class RutubePublisher : public Publisher {
public:
    static constexpr const char* site = "https://rutube.ru";

    // `site`: the RuTube site address; empty: CF_RUTUBE_SITE, else `site`.
    explicit RutubePublisher(QString siteAddress = {});

    QString platform() const override { return QStringLiteral("rutube"); }
    QStringList secretKeys() const override { return {QStringLiteral("cookies")}; }

    QCoro::Task<CheckResult> check(PublishTarget target, models::TextMap secrets, SecretsCallback save) override;
    QCoro::Task<PublishResult> publish(PublishItem item, PublishTarget target, models::TextMap secrets,
                                       UploadStateCallback onUploadState, ProgressCallback onProgress,
                                       SecretsCallback onSecrets) override;

    // RuTube's video categories (id, name) in the order of the answer.
    QCoro::Task<QList<std::pair<QString, QString>>> categories();

private:
    QString _site;
};

} // namespace publish
