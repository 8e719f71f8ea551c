#pragma once
// The MAX publisher: posts a video to a MAX channel through the user's bot, which must be
// an administrator allowed to write there. The video goes to an upload address MAX hands
// out, then a message with the post text carries it, sent again while MAX still processes
// the video. The only secret is the bot token, sent as the Authorization header.
//
// Every MAX request trusts the system's roots and, besides them, the two national
// certificates (maxSecurityContext; net::tlsTrusting leaves out one that has expired);
// nothing else's TLS changes. The token and that trust go to the API address and to the
// upload address MAX hands out, which must be https (on any host): one that is not is
// refused before anything is sent.
//
// Errors: PublishError for everything the publisher understands; net::TransportError as the
// transport raises it (TLS failures included).
#include "app/services/net/http_transport.h"
#include "app/services/publish/publisher.h"
#include "support/json.h"

#include <QList>
#include <QSslCertificate>
#include <QStringList>
#include <chrono>
#include <optional>
#include <tuple>
#include <utility>

namespace publish {

class PublishError;

// One chat of the bot: id, title, type.
using MaxChat = std::tuple<QString, QString, QString>;

class MaxPublisher : public Publisher {
public:
    static constexpr const char* publicApi = "https://platform-api.max.ru";
    static constexpr const char* version = "1.2.5";

    struct Options {
        QString api;                            // empty: CF_MAX_API, else publicApi
        std::chrono::milliseconds waitStep{2000}; // while MAX processes the video
        int waitLimit = 30;
        net::Delay delay;                       // a real timer when empty
        std::optional<QList<QSslCertificate>> context; // none: maxSecurityContext()
    };

    MaxPublisher();
    explicit MaxPublisher(Options options);

    QString platform() const override { return QStringLiteral("max"); }
    QStringList secretKeys() const override { return {QStringLiteral("token")}; }

    QCoro::Task<CheckResult> check(PublishTarget target, models::TextMap secrets, SecretsCallback save) override;
    QCoro::Task<PublishResult> publish(PublishItem item, PublishTarget target, models::TextMap secrets,
                                       UploadStateCallback onUploadState, ProgressCallback onProgress,
                                       SecretsCallback onSecrets) override;

    // The chats the bot is a member of (at most 100).
    QCoro::Task<QList<MaxChat>> chats(QString token);
    // The bot's user name and display name.
    QCoro::Task<std::pair<QString, QString>> bot(QString token);

private:
    QUrl url(const QString& path, const models::TextMap& query = {}) const;
    QList<QSslCertificate> context() const;
    QCoro::Task<support::Json> call(QString method, QString path, QString token, models::TextMap query,
                                    net::CallStop* stop = nullptr);
    QCoro::Task<CheckResult> checkPlain(PublishTarget target, models::TextMap secrets);
    QCoro::Task<void> wait(int n);

    Options _options;
};

// The PublishError for a failed MAX answer.
PublishError maxError(const net::HttpReply& reply);

// The certificates of those PEM files that load; missing or broken ones are skipped.
QList<QSslCertificate> loadCertificates(const QStringList& paths);
// The two national certificates of the assets, read once per run, for MAX requests only.
const QList<QSslCertificate>& maxSecurityContext();

} // namespace publish
