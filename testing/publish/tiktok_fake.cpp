/*
 * Answers sign-in, token, user, upload and status requests on one HttpFake by comparing the
 * request path with each known address in turn. The constructor installs the handler before it
 * listens, and the init answer points uploads back at the same fake. A test steers the answers
 * through the public fields, which are read anew at each request.
 */
#include "testing/publish/tiktok_fake.h"

#include <QRegularExpression>

namespace publish_testing {

TikTokFake::TikTokFake()
{
    http.setHandler([this](const FakeRequest& head) { return handle(head); });
    http.listen();
}

QString TikTokFake::base() const
{
    // Without the closing slash, so that a path beginning with one can be appended.
    return http.url(QStringLiteral("/")).toString().chopped(1);
}

FakeAnswer TikTokFake::handle(const FakeRequest& head)
{
    const QByteArray path = head.path();
    if (path == "/v2/auth/authorize/")
        return signInRedirect(head, "c1");
    if (path == "/v2/oauth/token/")
        return token;
    if (path == "/v2/user/info/")
        return user;
    if (path == "/v2/post/publish/inbox/video/init/")
        return init.value_or(FakeAnswer::of(200, R"({"data":{"publish_id":"p1","upload_url":")" +
                                                     http.url(QStringLiteral("/upload/1")).toEncoded() +
                                                     R"("},"error":{"code":"ok","message":""}})"));
    if (path.startsWith("/upload/")) {
        if (chunk)
            return *chunk;
        static const QRegularExpression range(QStringLiteral("^bytes \\d+-(\\d+)/(\\d+)$"));
        const QRegularExpressionMatch m = range.match(QString::fromLatin1(head.header("content-range")));
        // The end of a range is inclusive: bytes 5-9/10 gives 9 + 1 = 10, so 201; bytes 0-4/10
        // gives 206, as does a header that does not match.
        const bool last = m.hasMatch() && m.captured(1).toLongLong() + 1 == m.captured(2).toLongLong();
        return FakeAnswer::of(last ? 201 : 206);
    }
    if (path == "/v2/post/publish/status/fetch/") {
        if (status)
            return *status;
        const QString now = statuses.size() > 1 ? statuses.takeFirst()
                                                : statuses.value(0, QStringLiteral("PUBLISH_COMPLETE"));
        return FakeAnswer::of(200, R"({"data":{"status":")" + now.toUtf8() +
                                       R"(","fail_reason":"bad_format"},"error":{"code":"ok"}})");
    }
    return FakeAnswer::of(404);
}

} // namespace publish_testing
