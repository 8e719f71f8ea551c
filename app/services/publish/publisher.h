#pragma once
// The contract every platform publisher fulfils. The publish queue creates each one once
// and registers it under `platform`.
//
// Errors: every failure the publisher understands is a PublishError (publish_errors.h);
// transport failures (net::TransportError, net::UploadGone) pass through as they come. The
// callbacks are called from the publisher's coroutine, never from a Qt slot, so the
// progress callback may throw PublishStopped to end the work.
//
// Each publisher sends the requests that can make its post exist through the target's
// gate (post_gate.h); that is all it says of its point of no return.
#include "app/services/publish/publish_types.h"

#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace publish {

class Publisher {
public:
    // The whole state of a resumable upload, whenever it changes.
    using UploadStateCallback = std::function<void(const models::TextMap&)>;
    // Upload progress from 0 to 1; may throw PublishStopped.
    using ProgressCallback = std::function<void(double)>;
    // Renewed secrets (the whole map).
    using SecretsCallback = std::function<void(const models::TextMap&)>;

    virtual ~Publisher() = default;

    // The platform key it is registered under.
    virtual QString platform() const = 0;
    // The secret fields that must all be non-empty for the channel to count as connected.
    virtual QStringList secretKeys() const = 0;
    // Whether a post taken but not out yet is looked up later with verify.
    virtual bool canVerify() const { return false; }
    // Whether the channel screen offers a Connect button that runs login, then check.
    virtual bool hasSignIn() const { return false; }

    // Checks that the connection works; `save` gets secrets renewed while checking.
    virtual QCoro::Task<CheckResult> check(PublishTarget target, models::TextMap secrets,
                                           SecretsCallback save) = 0;
    // Signs in interactively and gives the new secret map; the base gives them back.
    virtual QCoro::Task<models::TextMap> login(PublishTarget target, models::TextMap secrets);
    // Uploads and posts one video.
    virtual QCoro::Task<PublishResult> publish(PublishItem item, PublishTarget target,
                                               models::TextMap secrets, UploadStateCallback onUploadState,
                                               ProgressCallback onProgress,
                                               SecretsCallback onSecrets) = 0;
    // Whether an uploaded video is out; none means not yet. The base gives none.
    virtual QCoro::Task<std::optional<PublishResult>> verify(PublishItem item, models::TextMap secrets,
                                                             QString remoteId,
                                                             SecretsCallback onSecrets);
    // Moves the platform's own publishing time of an uploaded video (YouTube); the base
    // does nothing.
    virtual QCoro::Task<void> reschedule(QString remoteId, QDateTime at, models::TextMap secrets,
                                         SecretsCallback onSecrets);
};

} // namespace publish
