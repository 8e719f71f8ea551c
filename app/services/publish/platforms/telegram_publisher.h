#pragma once
// The Telegram publisher: posts a video through the user's own bot (an administrator of a
// channel or supergroup) with its caption and cover, and a long post text as a reply to it.
// The only secret is the bot token. The channel screen also uses `bot` (the bot's name when
// a token is entered), `watch` (a long poll that finds the chats the bot was added to) and
// telegramAddToChannelUrl.
//
// Errors: PublishError for everything the publisher understands; net::TransportError as the
// transport raises it. The bot token is part of every Bot API address, so every text that
// leaves this publisher (errors of both kinds, log lines) has it replaced by "…".
#include "app/services/publish/publisher.h"
#include "support/json.h"

#include <QList>
#include <QUrl>
#include <optional>
#include <utility>

namespace net {
struct HttpReply;
}

namespace publish {

class PublishError;

// One chat seen in an update.
struct TelegramChat {
    QString id;
    QString title;
    QString username;
    std::optional<bool> canPost; // none: the update was a post in the channel
    bool removed = false;        // the bot left or was removed
    bool operator==(const TelegramChat&) const = default;
};

class TelegramPublisher : public Publisher {
public:
    static constexpr const char* publicApi = "https://api.telegram.org";
    static constexpr qint64 coverLimit = 5242880; // 5 MiB, exclusive

    // `api`: the public Bot API address; empty: CF_TELEGRAM_API, else publicApi. The bot
    // size limit holds for this address only.
    explicit TelegramPublisher(QString api = {});

    QString platform() const override { return QStringLiteral("telegram"); }
    QStringList secretKeys() const override { return {QStringLiteral("token")}; }

    QCoro::Task<CheckResult> check(PublishTarget target, models::TextMap secrets, SecretsCallback save) override;
    QCoro::Task<PublishResult> publish(PublishItem item, PublishTarget target, models::TextMap secrets,
                                       UploadStateCallback onUploadState, ProgressCallback onProgress,
                                       SecretsCallback onSecrets) override;

    // The chats of one batch of updates and the offset to pass next (0 the first time).
    QCoro::Task<std::pair<QList<TelegramChat>, qint64>> watch(PublishTarget target, QString token,
                                                              qint64 offset);
    // The bot's user name and first name.
    QCoro::Task<std::pair<QString, QString>> bot(PublishTarget target, QString token);

    // The chat as the Bot API takes it: a numeric id as is, a link or bare name as "@name".
    static QString chatParam(const QString& text);
    // The text with the token, raw or percent-encoded, replaced by "…" (redactSecrets).
    static QString redact(QString text, const QString& token);

private:
    QString base(const PublishTarget& target) const;
    QCoro::Task<support::Json> call(PublishTarget target, QString token, QString method, models::TextMap params);
    QCoro::Task<CheckResult> checkPlain(PublishTarget target, QString token);
    QCoro::Task<PublishResult> publishPlain(PublishItem item, PublishTarget target, QString token,
                                            ProgressCallback onProgress);
    QCoro::Task<std::pair<QList<TelegramChat>, qint64>> watchPlain(PublishTarget target, QString token,
                                                                   qint64 offset);

    QString _api;
};

// The public link to a post; empty unless a channel or supergroup post can be linked.
QString telegramPostUrl(const QString& type, const QString& username, qint64 chatId, qint64 messageId);
// The link that lets the user add the bot to a channel as an administrator.
QString telegramAddToChannelUrl(const QString& botUserName);
// The PublishError for a failed Bot API answer.
PublishError telegramError(const net::HttpReply& reply);

// Whether the bot token may go to this Bot API address: https to any host; http only to
// this computer or a private network, named by an IP literal (127.0.0.0/8, ::1, 10.0.0.0/8,
// 172.16.0.0/12, 192.168.0.0/16, fc00::/7) or as `localhost`. The publisher refuses any
// other address with a PublishError (not retryable) before it sends anything.
bool botApiAllowed(const QUrl& address);
// What botApiAllowed asks for, in the interface language (the refusal's message).
QString botApiRule();

} // namespace publish
