#pragma once
// The YouTube publisher ("youtube"): Google OAuth sign-in with PKCE through the loopback
// receiver, the channel check, the resumable upload (continued across stops and restarts
// while the file is unchanged), YouTube's own publish time for placements more than five
// minutes ahead, the poster as thumbnail, the later look-up and the move of a publish time.
//
// Errors: every refusal is a PublishError worded for the user (see `apiError`); transport
// failures and net::UploadGone of a continued session that cannot be recovered pass through.
// The publisher keeps no mutable state: every call works on the maps it is given.
#include "app/services/publish/publish_errors.h"
#include "app/services/publish/publisher.h"

#include <QDateTime>
#include <QUrl>
#include <QString>
#include <QStringList>
#include <functional>

namespace net {
struct HttpReply;
}

namespace publish {

class YoutubePublisher : public Publisher {
public:
    // Google's endpoints and YouTube's sites; each can be replaced by a CF_ variable.
    static constexpr const char* defaultAuthorize = "https://accounts.google.com/o/oauth2/v2/auth";
    static constexpr const char* defaultToken = "https://oauth2.googleapis.com/token";
    static constexpr const char* defaultApi = "https://www.googleapis.com";
    static constexpr const char* defaultUpload = "https://www.googleapis.com/upload";
    static constexpr const char* defaultSite = "https://www.youtube.com";
    static constexpr const char* defaultShortLink = "https://youtu.be";

    // Empty texts take CF_YOUTUBE_AUTHORIZE_URL, CF_YOUTUBE_TOKEN_URL, CF_YOUTUBE_API_URL,
    // CF_YOUTUBE_UPLOAD_URL, CF_YOUTUBE_SITE_URL, CF_YOUTUBE_SHORT_URL, else the defaults.
    struct Options {
        QString authorize, token, api, upload, site, shortLink;
        std::function<QDateTime()> now; // the wall clock when empty
    };

    explicit YoutubePublisher(Options options = {});

    QString platform() const override { return QStringLiteral("youtube"); }
    QStringList secretKeys() const override;
    bool canVerify() const override { return true; }
    bool hasSignIn() const override { return true; }

    QCoro::Task<CheckResult> check(PublishTarget target, models::TextMap secrets, SecretsCallback save) override;
    QCoro::Task<models::TextMap> login(PublishTarget target, models::TextMap secrets) override;
    QCoro::Task<PublishResult> publish(PublishItem item, PublishTarget target, models::TextMap secrets,
                                       UploadStateCallback onUploadState, ProgressCallback onProgress,
                                       SecretsCallback onSecrets) override;
    QCoro::Task<std::optional<PublishResult>> verify(PublishItem item, models::TextMap secrets, QString remoteId,
                                                     SecretsCallback onSecrets) override;
    // Throws the PublishError of `apiError` when YouTube refuses.
    QCoro::Task<void> reschedule(QString remoteId, QDateTime at, models::TextMap secrets,
                                 SecretsCallback onSecrets) override;

    // The leading tags whose comma-separated list (blanks quoted) fits 500 characters.
    static QStringList fitTags(const QStringList& tags);
    // The title (or label) cut to 100 characters.
    static QString titleOf(const PublishItem& item);
    // The description with "#Shorts" for a Short and the hashtag line, cut to 5000.
    static QString descriptionOf(const PublishItem& item);
    // UTC with milliseconds and "Z", as YouTube takes publish times.
    static QString isoUtc(const QDateTime& time);

    // The PublishError of a failed Data API reply.
    PublishError apiError(const net::HttpReply& reply) const;
    // "YouTube kept the video private: ..."
    static QString privateNote();

private:
    // A valid access token; a refresh renews `secrets` in place and tells `onSecrets`.
    QCoro::Task<QString> token(models::TextMap& secrets, SecretsCallback onSecrets) const;
    // Whether a session address is on the upload endpoint's origin (the token goes there).
    bool onUploadHost(const QUrl& address) const;
    QCoro::Task<net::HttpReply> putStatus(const QString& token, const QString& videoId, const QDateTime* at) const;
    // The file sent to the session at `address` (net::putResumable with `options`); a
    // transport failure after the chunk that completes the upload crossed the gate ends
    // that chunk as one that may have been taken.
    QCoro::Task<net::HttpReply> sendToSession(QUrl address, QString file, models::TextMap headers,
                                              std::function<void(qint64, qint64)> progress,
                                              PublishTarget target, bool resume,
                                              std::function<QCoro::Task<void>()> beforeLast) const;
    QCoro::Task<QString> thumbnailNote(const PublishItem& item, const QString& token, const QString& videoId) const;
    QString postUrl(const PublishItem& item, const QString& videoId) const;
    QDateTime now() const;

    Options _options;
};

// The local time of the next daily quota reset (midnight US Pacific time) after `time`.
QDateTime youtubeQuotaReset(const QDateTime& time);

namespace youtube_detail {
// -7 from 10:00 UTC on March's second Sunday to 09:00 UTC on November's first, else -8.
int offsetHours(const QDateTime& utc);
} // namespace youtube_detail

} // namespace publish
