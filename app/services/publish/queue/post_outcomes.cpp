/*
 * Turns what happened to a post into the placement row to be stored. Each outcome function copies
 * the row it is given, changes the fields its case decides and returns the copy, so untouched
 * fields keep their old values and the writing is left to the caller. The current time comes in as
 * a parameter. A retry time stands only where another try is due, and the two failure functions
 * also hand that delay back through retryIn.
 */
#include "app/services/publish/queue/post_outcomes.h"

#include "app/l10n/tr.h"
#include "app/services/net/transport_error.h"
#include "app/services/publish/post_words.h"

using namespace models;
using namespace std::chrono_literals;

namespace publish::outcomes {

QString claimProblem(const QString& reason)
{
    return post_words::claimRefused(reason);
}

QString transportMessage(const net::TransportError& e)
{
    switch (e.kind()) {
    case net::TransportError::Kind::socket:
        return post_words::noConnection(e.message());
    case net::TransportError::Kind::timeout:
        return post_words::noAnswerInTime();
    case net::TransportError::Kind::protocol:
        return post_words::connectionBroke(e.message());
    // Neither kind has wording of its own here, so both leave the switch for the general form
    // below.
    case net::TransportError::Kind::io:
    case net::TransportError::Kind::stopped:
        break;
    }
    return post_words::connectionFailure(e.message());
}

QString unrecorded(const Placement& outcome, const QString& failure)
{
    return post_words::unrecorded(failure, outcome.error, outcome.status != PlacementStatus::planned);
}

Placement posted(const Placement& p, const PublishResult& result, const QDateTime& now)
{
    Placement out = p;
    out.status = result.scheduled ? PlacementStatus::scheduled : PlacementStatus::published;
    out.url = result.url;
    out.remoteId = result.videoId;
    // A scheduled post is not public yet, so publishedAt keeps what the row had until a look-up
    // finds the post out.
    if (!result.scheduled)
        out.publishedAt = now;
    out.pubNote = result.note;
    out.error.clear();
    out.attempts = 0;
    out.retryAt.reset();
    out.sent.clear();
    return out;
}

namespace {

// How long a look-up waits for its next question: a platform that publishes by itself is
// asked less often.
std::chrono::seconds lookUpPause(bool selfSchedules)
{
    return std::chrono::seconds(selfSchedules ? 600 : 120);
}

} // namespace

Placement lookedUp(const Placement& p, const std::optional<PublishResult>& result, bool selfSchedules,
                   const QDateTime& now)
{
    Placement out = p;
    out.error.clear();
    // No result means not out yet: the status stays, the attempt count goes back to 0 and the next
    // question is due in 600 or 120 seconds.
    if (!result) {
        out.attempts = 0;
        out.retryAt = now.addSecs(lookUpPause(selfSchedules).count());
        return out;
    }
    out.status = PlacementStatus::published;
    // An answer without a link must not wipe the one the row already has.
    if (!result->url.isEmpty())
        out.url = result->url;
    // A platform that publishes by itself is taken to have done so at the planned time, not at the
    // moment of asking.
    out.publishedAt = selfSchedules ? p.at : now;
    out.pubNote = result->note;
    out.retryAt.reset();
    return out;
}

Placement removed(const Placement& p, bool selfSchedules, const QDateTime& now)
{
    Placement out = p;
    if (out.status == PlacementStatus::scheduled) {
        out.status = PlacementStatus::published;
        out.publishedAt = selfSchedules ? out.at : now;
        out.pubNote = l10n::tr(QStringLiteral("Clipforge не проверял, вышел ли ролик."),
                               QStringLiteral("Clipforge did not check that the video is out."));
    } else {
        out.status = PlacementStatus::skipped; // `sent` stays: an earlier post may be out
    }
    out.error.clear();
    out.attempts = 0;
    out.retryAt.reset();
    return out;
}

Placement failed(const Placement& p, const QString& message, bool retryable, std::optional<std::chrono::seconds> after,
                 const QDateTime& now, std::optional<std::chrono::milliseconds>* retryIn)
{
    Placement out = p;
    const int attempt = p.attempts + 1;
    out.attempts = attempt;
    retryIn->reset();
    // The count includes this failure: with maxAttempts at 10, a row at 8 becomes 9 and is
    // retried, while a row at 9 becomes 10 and stops. Stopping leaves retryIn empty.
    if (!retryable || attempt >= maxAttempts) {
        out.error = retryable ? post_words::stoppedTrying(message, maxAttempts) : message;
        out.retryAt.reset();
        return out;
    }
    const std::chrono::milliseconds delay = after.value_or(5s);
    const QDateTime retryAt = now.addMSecs(delay.count());
    out.error = post_words::retrying(message, delay, retryAt, attempt, maxAttempts);
    out.retryAt = retryAt;
    *retryIn = delay;
    return out;
}

Placement lookUpFailed(const Placement& p, const QString& message, std::optional<std::chrono::seconds> after,
                       bool selfSchedules, const QDateTime& now, std::optional<std::chrono::milliseconds>* retryIn)
{
    Placement out = p;
    out.attempts = p.attempts + 1;
    out.error = message;
    // Unlike failed, no attempt limit applies: a look-up sends no post, so it may go on asking.
    const std::chrono::seconds delay = after.value_or(lookUpPause(selfSchedules));
    out.retryAt = now.addSecs(delay.count());
    *retryIn = delay;
    return out;
}

Placement mayBeOut(const Placement& p, const PostLife& life, const QString& message, bool afterPost, bool answered)
{
    Placement out = p;
    out.status = PlacementStatus::planned;
    out.attempts = p.attempts + 1;
    out.retryAt.reset();
    // A life that names no request must not erase the mark an earlier post left on the row.
    out.sent = life.sent.isEmpty() ? p.sent : life.sent;
    // The first match wins: a failure's message goes before a stop, and a Remove before whether an
    // answer came.
    if (!message.isEmpty())
        out.error = afterPost ? message : post_words::mayBeOut(message);
    else if (life.stop == PostLife::Stop::removed)
        out.error = post_words::removedWhileSending();
    else if (answered) // "sent" only once the platform answered: bytes handed over may wait in buffers
        out.error = post_words::stoppedAfterSent();
    else
        out.error = post_words::stoppedWhileSending();
    return out;
}

} // namespace publish::outcomes
