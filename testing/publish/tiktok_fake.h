#pragma once
// TikTok's sign-in, API and upload address as the TikTok publisher sees them, on one
// HttpFake: the authorize page sends the browser back with a code, chunks are accepted
// with 206 and the last one with 201, and the draft status answers come from a script.
// Every request is recorded by the HttpFake.
#include "testing/publish/http_fake.h"

#include <QStringList>
#include <optional>

namespace publish_testing {

class TikTokFake {
public:
    TikTokFake();

    // The base address that stands for both TikTok hosts.
    QString base() const;
    QList<FakeRequest> to(const QByteArray& prefix) const { return http.requestsTo(prefix); }

    HttpFake http;
    FakeAnswer token = FakeAnswer::of(
        200, R"({"access_token":"a1","refresh_token":"r1","open_id":"o1","expires_in":86400})");
    FakeAnswer user = FakeAnswer::of(200, R"({"data":{"user":{"open_id":"o1","display_name":"Lab"}}})");
    std::optional<FakeAnswer> init;  // none: publish id "p1" and the fake's upload address
    std::optional<FakeAnswer> chunk; // none: 206, or 201 for the last byte range
    // One status per fetch, taken from the front; the last one repeats (PUBLISH_COMPLETE
    // when empty).
    QStringList statuses;
    std::optional<FakeAnswer> status; // wins over `statuses`

private:
    FakeAnswer handle(const FakeRequest& head);
};

} // namespace publish_testing
