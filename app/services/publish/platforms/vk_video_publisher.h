#pragma once
// The VK Video publisher ("vkvideo"): VK ID sign-in with PKCE through the loopback
// receiver, the community check, and the post: `video.save` makes the entry (with a wall
// post when the app holds the wall scope) and hands out an upload address, which is kept
// and used again while the file is unchanged. VK publishes at once.
//
// The upload of the file is the post's point of no return (post_gate.h): once it went out
// whole, nothing of the post is sent again by itself, so a saved address that VK calls
// spent belongs to an entry that never got the video: that entry is deleted before a new
// one is made, and a delete VK refuses ends the attempt with what VK said. An attempt the
// user sends again after one that may have put the video out (PublishItem::repost) makes a
// new entry and leaves the old one alone.
//
// Errors: every refusal is a PublishError worded for the user (VK's rate limits wait
// 300 s); an upload whose answer is lost or that VK failed once the whole file went out is
// lostAnswer or errorAfterPost (reply_errors.h), never retried; other transport failures
// pass through. No mutable state.
#include "app/services/publish/publisher.h"
#include "support/json.h"

#include <QSet>
#include <chrono>

namespace publish {

class VkPublisher : public Publisher {
public:
    static constexpr const char* defaultId = "https://id.vk.com";
    static constexpr const char* defaultApi = "https://api.vk.com/method";
    static constexpr const char* defaultSite = "https://vkvideo.ru";
    static constexpr const char* version = "5.199";
    // VK's developer support, named in the missing-scope message; to be confirmed before
    // a release.
    static constexpr const char* supportEmail = "devsupport@corp.vk.com";

    // Empty texts take CF_VK_ID_URL, CF_VK_API and CF_VK_VIDEO_SITE, else the defaults.
    struct Options {
        QString id, api, site;
        quint16 loginPort = 80; // where VK ID sends the browser back
        // How long a stop waits for the answer of a video.save under way (see publish).
        std::chrono::milliseconds saveGrace{5000};
    };

    VkPublisher() : VkPublisher(Options()) {}
    explicit VkPublisher(Options options);

    QString platform() const override { return QStringLiteral("vkvideo"); }
    QStringList secretKeys() const override;
    bool hasSignIn() const override { return true; }

    QCoro::Task<CheckResult> check(PublishTarget target, models::TextMap secrets, SecretsCallback save) override;
    QCoro::Task<models::TextMap> login(PublishTarget target, models::TextMap secrets) override;
    QCoro::Task<PublishResult> publish(PublishItem item, PublishTarget target, models::TextMap secrets,
                                       UploadStateCallback onUploadState, ProgressCallback onProgress,
                                       SecretsCallback onSecrets) override;

    // `not_ready` set to the missing-scope message, or removed.
    static models::TextMap markReady(models::TextMap secrets);
    // The community: `group_id` trimmed, one leading "-" removed, or "club"/"public"
    // when only digits follow.
    static QString groupOf(const PublishTarget& target);

    // The `response` of a VK API method; VK's errors as PublishError.
    // `stop` ends the call from outside (the queue's Pause and Remove).
    QCoro::Task<support::Json> api(QString method, QString token, models::TextMap params, models::TextMap secrets,
                                   net::CallStop* stop = nullptr) const;

private:
    QCoro::Task<QString> token(models::TextMap& secrets, SecretsCallback onSecrets) const;

    Options _options;
};

// The granted scopes; none when the map holds no `scope`.
std::optional<QSet<QString>> vkGrants(const models::TextMap& secrets);
// The message that the video scope is missing; none when it is granted or unknown.
std::optional<QString> vkScopeProblem(const models::TextMap& secrets);

} // namespace publish
