#pragma once
// How a platform's answer reaches a failure message: in short when it is not the JSON
// the publisher reads, as a retry when the platform throttles, and as a lost answer when
// a post may be out.
#include "app/services/net/http_transport.h"
#include "app/services/publish/post_gate.h"
#include "app/services/publish/publish_errors.h"
#include "app/services/publish/publish_types.h"

#include <qcoro/qcorotask.h>
#include <QString>
#include <chrono>
#include <functional>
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
// The answer's Retry-After as given, at least 1 s; none when it is absent, unreadable or
// longer than `longest` (the caller then waits its own time).
std::optional<std::chrono::seconds> retryAfterWithin(const net::HttpReply& reply, std::chrono::seconds longest);
// For a 429: a retryable PublishError "<what>" after the server's wait (none: the queue's
// usual delay); none for any other status.
std::optional<PublishError> throttled(const net::HttpReply& reply, const QString& ru, const QString& en);

// Whether the answer is the platform's own: a JSON object. An HTML page (a proxy's, a
// captive portal's), an empty body, or text of another kind is not, whatever its status.
bool platformWrote(const net::HttpReply& reply);
// "The answer did not come from <platform> (HTTP <status>: <brief>) — a proxy or a network
// sign-in page may stand in the way.", retryable: a read that got it learnt nothing.
PublishError notFromPlatform(const net::HttpReply& reply, const QString& platform);
// The one check of every read (a look-up, a status, an account, a token, an upload
// address): returns when the answer is the platform's own, else throws notFromPlatform, so
// that no page is ever taken for a result. A 429 passes (the caller honours its wait), and
// so does a server error (5xx), which every caller retries in its own words.
// (A request that can make the post exist goes through sendPost, which words such an
// answer as one that may hide a post.)
void requirePlatformAnswer(const net::HttpReply& reply, const QString& platform);

// A request that can make the post exist (its point of no return, post_gate.h), made by
// `request` once the target's gate noted that the post may be out, and sent once. Once the
// whole request went out, an answer that did not come whole (over its cap, a broken
// connection, a deadline, not UTF-8) or that the platform did not write (not JSON, with a
// success or server status: a proxy's page) may hide a post that is out: it ends in
// lostAnswer. So does the platform's own 5xx: a server that failed once it had the whole
// post cannot say whether the post went out (errorAfterPost, with what it said). A refusal
// (4xx: a 429 says nothing was done; a 307 or 308, which asks for the same request
// elsewhere and is never followed) and an answer that came before the whole request went
// out put nothing out, and come back for the publisher to judge, as a success does. A
// request that failed before it was out fails as it came.
// `refused` names the answers besides a 4xx that the platform words as a refusal (VK's
// JSON error beside a 200); `answersJson` false for an upload whose answer is no JSON (a
// bare 201), where only a server status after the whole request may hide a post.
using PostRequest = std::function<QCoro::Task<net::HttpReply>()>;
using PostRefusal = std::function<bool(const net::HttpReply&)>;
QCoro::Task<net::HttpReply> sendPost(PublishTarget target, PostStep step, PostRequest request, PostRefusal refused,
                                     bool answersJson);
QCoro::Task<net::HttpReply> sendPost(PublishTarget target, PostStep step, PostRequest request, PostRefusal refused);
QCoro::Task<net::HttpReply> sendPost(PublishTarget target, PostStep step, PostRequest request);
// The gate's calls for an upload whose last part is one request of many (putResumable):
// before that part, and once it ended; nothing without a gate.
QCoro::Task<void> crossGate(PostGate* gate, PostStep step);
void gateEnded(PostGate* gate, bool mayHaveTaken);
// VK's refusal: an answer below 500 whose JSON holds an `error`.
bool vkRefused(const net::HttpReply& reply);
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
