#pragma once
// The TikTok publisher ("tiktok"): the user's own TikTok app signed in with PKCE through
// the loopback receiver on a fixed port, the account check, and the video sent to the
// user's TikTok inbox as a draft: an upload is opened, the file goes in chunks streamed
// from disk by byte range, and the draft's status is polled. No text goes to TikTok; the
// result is scheduled with a note that the user finishes the post in the TikTok app.
//
// The last chunk makes the draft: it is the post's point of no return (post_gate.h), and
// its lost answer or server error is never sent again (lostAnswer, errorAfterPost). Once
// TikTok took it, the draft's status is only read; a status that cannot be read still
// gives the draft's result. The publish id and the file's stamp go to the upload state as
// soon as the upload is opened, so an attempt the user sends again after one that may have
// made the draft (PublishItem::repost) asks TikTok about that draft first and makes no
// second one when TikTok holds it.
//
// Errors: TikTok's refusals are PublishErrors worded for the user (apiError); transport
// failures pass through. The publisher holds no mutable state.
#include "app/services/net/http_transport.h"
#include "app/services/publish/sign_in/own_app_sign_in.h"
#include "app/services/publish/publisher.h"
#include "support/json.h"

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace publish {

class TikTokPublisher : public Publisher {
public:
    static constexpr const char* defaultAuthorize = "https://www.tiktok.com/v2/auth/authorize/";
    static constexpr const char* defaultApi = "https://open.tiktokapis.com";
    static constexpr qint64 MiB = 1024 * 1024;

    struct Options {
        QString authorize, api; // empty: CF_TIKTOK_AUTHORIZE_URL, CF_TIKTOK_API_URL, else the defaults
        std::chrono::milliseconds pollStep{3000};
        int pollLimit = 100;
        net::Delay delay; // every pause between polls; a real timer when empty
    };

    TikTokPublisher() : TikTokPublisher(Options()) {}
    explicit TikTokPublisher(Options options);

    QString platform() const override { return QStringLiteral("tiktok"); }
    QStringList secretKeys() const override;
    bool hasSignIn() const override { return true; }

    QCoro::Task<CheckResult> check(PublishTarget target, models::TextMap secrets, SecretsCallback save) override;
    QCoro::Task<models::TextMap> login(PublishTarget target, models::TextMap secrets) override;
    QCoro::Task<PublishResult> publish(PublishItem item, PublishTarget target, models::TextMap secrets,
                                       UploadStateCallback onUploadState, ProgressCallback onProgress,
                                       SecretsCallback onSecrets) override;

    // The channel's sign-in port (53682 unless set) and redirect address; X's are the same.
    static quint16 portOf(const PublishTarget& target) { return OwnAppSignIn::portOf(target); }
    static QString redirectFor(const PublishTarget& target) { return OwnAppSignIn::redirectFor(target); }
    // TikTok's code challenge: SHA-256 of the verifier in 64 lower-case hex digits.
    static QString challengeOf(const QString& verifier);
    // The chunk size and count announced for a file of `size` bytes: 10 MiB chunks from
    // 5 MiB on (the last takes the rest), else one chunk of the whole file.
    static std::pair<qint64, qint64> chunking(qint64 size);
    // The PublishError of a TikTok reply; none when it is a success.
    static std::optional<PublishError> apiError(const net::HttpReply& reply);
    // One chunk, bytes [start, end) of a file of `total` bytes, PUT to the upload address
    // without Authorization; `sent` hears the bytes of this chunk sent so far.
    static QCoro::Task<net::HttpReply> putChunk(QUrl address, QString file, qint64 start, qint64 end, qint64 total,
                                           net::ByteProgress sent, net::CallStop* stop = nullptr);

private:
    // The final status and fail reason of a draft; an empty status after pollLimit polls.
    struct DraftStatus {
        QString status;
        QString reason;
    };

    QCoro::Task<QString> token(models::TextMap& secrets, SecretsCallback onSecrets) const;
    QCoro::Task<net::HttpReply> api(QString path, QString token, std::optional<support::Json> body,
                                    net::CallStop* stop = nullptr) const;
    // Opens the upload (`opened` hears its publish id) and sends every chunk, the last one
    // through the target's gate; gives the publish id.
    QCoro::Task<QString> upload(QString file, QString token, ProgressCallback onProgress, PublishTarget target,
                                std::function<void(QString)> opened) const;
    QCoro::Task<DraftStatus> pollDraft(QString token, QString publishId, net::CallStop* stop) const;
    // The draft of an earlier upload as TikTok holds it (polled to its end while TikTok
    // works on it); none when TikTok does not hold it whole.
    QCoro::Task<std::optional<DraftStatus>> earlierDraft(QString token, QString publishId, net::CallStop* stop) const;

    Options _options;
    OwnAppSignIn _signIn;
};

} // namespace publish
