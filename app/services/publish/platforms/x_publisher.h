#pragma once
// The X publisher ("x"): the user's own X app signed in with OAuth 2.0 and PKCE as a public
// client (client id alone) through the loopback receiver on a fixed port, the account
// check, and the post: the file goes to X's media upload in 4 MiB segments, each a window
// of the file streamed from disk, X's processing is followed as X asks, and a post with
// the text and the media follows. X publishes at once; nothing is kept between attempts.
//
// Errors: X's refusals are PublishErrors worded for the user (error); transport failures
// pass through. The publisher holds no mutable state.
#include "app/services/net/http_transport.h"
#include "app/services/publish/sign_in/own_app_sign_in.h"
#include "app/services/publish/publisher.h"
#include "support/json.h"

#include <chrono>

namespace publish {

class XPublisher : public Publisher {
public:
    static constexpr const char* defaultAuthorize = "https://x.com/i/oauth2/authorize";
    static constexpr const char* defaultApi = "https://api.x.com";
    static constexpr const char* defaultSite = "https://x.com";
    static constexpr qint64 segmentSize = 4 * 1024 * 1024;

    struct Options {
        // Empty: CF_X_AUTHORIZE_URL, CF_X_API_URL, CF_X_SITE_URL, else the defaults.
        QString authorize, api, site;
        std::chrono::milliseconds passStep{3000}; // while X names no wait of its own
        int passLimit = 200;
        net::Delay delay; // every wait for X's processing; a real timer when empty
    };

    // What was being done when X refused, as the message names it.
    enum class Step { account, upload, post };

    XPublisher() : XPublisher(Options()) {}
    explicit XPublisher(Options options);

    QString platform() const override { return QStringLiteral("x"); }
    QStringList secretKeys() const override;
    bool hasSignIn() const override { return true; }

    QCoro::Task<CheckResult> check(PublishTarget target, models::TextMap secrets, SecretsCallback save) override;
    QCoro::Task<models::TextMap> login(PublishTarget target, models::TextMap secrets) override;
    QCoro::Task<PublishResult> publish(PublishItem item, PublishTarget target, models::TextMap secrets,
                                       UploadStateCallback onUploadState, ProgressCallback onProgress,
                                       SecretsCallback onSecrets) override;

    // The channel's callback address (the TikTok publisher's rule).
    static QString redirectFor(const PublishTarget& target) { return OwnAppSignIn::redirectFor(target); }
    // The PublishError of a failed X reply.
    static PublishError error(const net::HttpReply& reply, Step step);

private:
    QCoro::Task<QString> token(models::TextMap& secrets, SecretsCallback onSecrets) const;
    QCoro::Task<net::HttpReply> api(QString method, QString path, QString token, std::optional<support::Json> body = {},
                                    net::CallStop* stop = nullptr) const;
    // Sends the file segment by segment to the media id.
    QCoro::Task<void> append(QString file, QString mediaId, QString token, ProgressCallback onProgress,
                             net::CallStop* stop) const;
    // Finalizes the media and waits while X processes it.
    QCoro::Task<void> finalize(QString mediaId, QString token, net::CallStop* stop) const;

    Options _options;
    OwnAppSignIn _signIn;
};

} // namespace publish
