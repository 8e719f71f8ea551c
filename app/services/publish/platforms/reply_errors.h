#pragma once
// How a platform's answer reaches a failure message: in short when it is not the JSON
// the publisher reads, as a retry when the platform throttles, and as a lost answer when
// a post may be out.
#include "app/services/net/http_transport.h"
#include "app/services/publish/publish_errors.h"

#include <qcoro/qcorotask.h>
#include <QString>
#include <chrono>
#include <optional>

namespace publish {

// At most 200 characters of an answer's text with its markup removed and its white space
// collapsed; never a whole page.
QString answerBrief(const QString& body);
// "HTTP <status>" and, after ": ", the answer's brief.
QString replyBrief(const net::HttpReply& reply);
// The answer's Retry-After (seconds or an HTTP date) as a wait of 1 s to 1 h; none when
// it is absent or unreadable.
std::optional<std::chrono::seconds> retryAfterOf(const net::HttpReply& reply);
// For a 429: a retryable PublishError "<what>" after the server's wait (none: the queue's
// usual delay); none for any other status.
std::optional<PublishError> throttled(const net::HttpReply& reply, const QString& ru, const QString& en);

// The request that puts a post out, on a platform that can neither resume nor recognise a
// repeated post (Telegram, MAX, VK Stories, X). Once the whole request went out, an answer
// that did not come whole (over its cap, a broken connection, a deadline, not UTF-8) or
// that the platform did not write (not JSON, with a success or server status: a proxy's
// page) may hide a post that is out: it ends in lostAnswer, which is not retried. So does
// the platform's own 5xx: a server that failed once it had the whole post cannot say
// whether the post went out; the user sees what it said and may send it again. Any other
// answer comes back for the publisher to judge (a 429 says nothing was done; a 5xx that
// came before the whole request went out refused it). A request that failed before it was
// out fails as it came.
QCoro::Task<net::HttpReply> postOnce(QCoro::Task<net::HttpReply> request);
// `note` followed (after a blank) by "The video is out, but <platform> did not give the
// post's number — the link is unknown.", for a post published without an id to link to.
QString withUnknownLink(const QString& note, const QString& platform);

// "The platform's answer was lost after the video was sent — check the channel before
// posting again.", not retryable.
PublishError lostAnswer();
// "The platform answered with an error after the whole post was sent (<said>) — check the
// channel before posting again.", not retryable.
PublishError errorAfterPost(const QString& said);

} // namespace publish
