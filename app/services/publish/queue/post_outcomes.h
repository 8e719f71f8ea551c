#pragma once
// The outcomes the posting queue writes on a placement. Their words are stored in the
// language-neutral forms of post_words.h. Pure functions of their inputs.
#include "app/models/placement.h"
#include "app/services/publish/publish_types.h"
#include "app/services/publish/queue/post_life.h"

#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>

namespace net {
class TransportError;
}

namespace publish::outcomes {

// Automatic tries of a failure that may be retried.
constexpr int maxAttempts = 10;

// A due post whose claim the store refused: why, and that the next check tries again (a
// form of post_words.h: it is shown, never stored).
QString claimProblem(const QString& reason);
// The stored form of what a transport failure (not a stop) says.
QString transportMessage(const net::TransportError& error);
// What a waiting outcome's overview row says (a form of post_words.h, never stored): the
// store's failure and the outcome.
QString unrecorded(const models::Placement& outcome, const QString& failure);

// Posted: published or scheduled, nothing of it may be out any more.
models::Placement posted(const models::Placement& p, const PublishResult& result, const QDateTime& now);
// A look-up: published, or asked again later.
models::Placement lookedUp(const models::Placement& p, const std::optional<PublishResult>& result, bool selfSchedules,
                           const QDateTime& now);
// Removed from the queue while nothing of it may be out: skipped, or a scheduled one
// counted as published with a "did not check" note.
models::Placement removed(const models::Placement& p, bool selfSchedules, const QDateTime& now);
// A failure before the point of no return: retried after `*retryIn` when it may be, else
// stopped with its message (a stored form, or a text).
models::Placement failed(const models::Placement& p, const QString& message, bool retryable,
                         std::optional<std::chrono::seconds> after, const QDateTime& now,
                         std::optional<std::chrono::milliseconds>* retryIn);
// A look-up that failed (its answer lost, refused, or not the platform's): the row as it
// was with the message, asked again after `after` or at the look-up's own pace, never left
// without a retry time.
models::Placement lookUpFailed(const models::Placement& p, const QString& message,
                               std::optional<std::chrono::seconds> after, bool selfSchedules, const QDateTime& now,
                               std::optional<std::chrono::milliseconds>* retryIn);
// A failure, a stop or a Remove once the post may be out: planned with an error that says
// so, `sent` kept, never retried by itself. `message` is the failure's stored form or text
// (empty for a stop);
// `afterPost` when it says already that the post may be out; `answered` when a stopped
// request had its answer.
models::Placement mayBeOut(const models::Placement& p, const PostLife& life, const QString& message, bool afterPost,
                           bool answered);

} // namespace publish::outcomes
