#pragma once
// How a platform's answer reaches a failure message: in short when it is not the JSON
// the publisher reads, and as a retry when the platform throttles.
#include "app/services/net/http_transport.h"
#include "app/services/publish/publish_errors.h"

#include <QString>
#include <chrono>
#include <optional>

namespace publish {

// "HTTP <status>" and, after ": ", at most 200 characters of the answer's text with its
// markup removed and its white space collapsed; never a whole page.
QString replyBrief(const net::HttpReply& reply);
// The answer's Retry-After (seconds or an HTTP date) as a wait of 1 s to 1 h; none when
// it is absent or unreadable.
std::optional<std::chrono::seconds> retryAfterOf(const net::HttpReply& reply);
// For a 429: a retryable PublishError "<what>" after the server's wait (none: the queue's
// usual delay); none for any other status.
std::optional<PublishError> throttled(const net::HttpReply& reply, const QString& ru, const QString& en);

} // namespace publish
