// The Yandex clients on the publishing transport: the token stays with its host across
// redirects, and a server that never answers ends the call within its deadline.
#include "testing/publish/http_fake.h"
#include "app/services/yandex/yandex_disk.h"
#include "app/services/yandex/yandex_oauth.h"
#include "testing/base/test_support.h"

#include <gtest/gtest.h>

using namespace yandex;
using publish_testing::FakeAnswer;
using publish_testing::FakeRequest;
using publish_testing::HttpFake;

namespace {

// The used space of 7 serves as a marker: reading it back shows that the redirect target's answer
// was the one used.
const char diskInfo[] = R"({"total_space":100,"used_space":7,"user":{"login":"ivan"}})";

// One redirect case: where the first server sends the client, and whether the client should go
// there.
struct YandexHop {
    const char* name;
    QString target; // %1: the first server's port, %2: the second's
    bool follows;
};

// Gives one entry per request to the path, so an empty list means the path was never asked for,
// not merely that it came without a token.
QList<QByteArray> authAt(const HttpFake& fake, const QByteArray& path)
{
    QList<QByteArray> out;
    for (const FakeRequest& r : fake.requests())
        if (r.path() == path)
            out << r.header("authorization");
    return out;
}

} // namespace

TEST(YandexTransport, DiskTokenFollowsRedirectsOnlyWithinItsOrigin)
{
    // Each refused case differs from the first server in one part only, the port or the host, so
    // either difference alone must stop the client.
    const YandexHop hops[] = {
        {"same origin", QStringLiteral("http://127.0.0.1:%1/moved"), true},
        {"other port", QStringLiteral("http://127.0.0.1:%2/moved"), false},
        {"other host", QStringLiteral("http://127.0.0.2:%1/moved"), false},
    };
    for (const YandexHop& hop : hops) {
        HttpFake first;
        HttpFake second;
        ASSERT_TRUE(first.listen());
        // The second server takes the first one's port on another loopback address, so only the
        // host tells them apart.
        ASSERT_TRUE(second.listen(QHostAddress(QStringLiteral("127.0.0.2")), first.port()));
        HttpFake third;
        ASSERT_TRUE(third.listen());
        // The placeholders are replaced by name. QString::arg() fills the lowest one present, so a
        // target holding only %2 would have received the first server's port.
        const QString target = QString(hop.target)
                                   .replace("%1", QString::number(first.port()))
                                   .replace("%2", QString::number(third.port()));
        // The three servers share this handler, so "/moved" would succeed on whichever one was
        // reached; only the client's own refusal can end the call with an error. The target is
        // captured by value.
        const auto handler = [target](const FakeRequest& r) {
            if (r.path() == "/moved")
                return FakeAnswer::of(200, diskInfo);
            return FakeAnswer::of(302, {}, {{"Location", target.toUtf8()}});
        };
        first.setHandler(handler);
        second.setHandler(handler);
        third.setHandler(handler);
        YandexDisk::Options options;
        options.baseUrl = first.url(QStringLiteral("/v1/disk")).toString();
        options.delay = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
        YandexDisk disk(QStringLiteral("tok"), options);
        if (hop.follows) {
            EXPECT_EQ(testing_support::await(disk.info()).usedSpace, 7) << hop.name;
            // Exactly one request reached the new path, and it still carried the token.
            EXPECT_EQ(authAt(first, "/moved"), QList<QByteArray>({"OAuth tok"})) << hop.name;
        } else {
            // The redirect is the answer (an unexpected status), and the token went nowhere.
            const auto error = testing_support::errorOf<YandexDiskError>(disk.info());
            ASSERT_TRUE(error) << hop.name;
            // The error keeps the redirect's own status, so a caller can tell it from a failure at
            // the target.
            EXPECT_EQ(error->status(), 302) << hop.name;
            EXPECT_TRUE(authAt(second, "/moved").isEmpty()) << hop.name;
            EXPECT_TRUE(authAt(third, "/moved").isEmpty()) << hop.name;
        }
    }
}

// The other server listens on its own port, which already makes it a different origin. Here a
// refused redirect shows up as no user, not as an exception as in the Disk client.
TEST(YandexTransport, UserInfoTokenDoesNotLeaveItsHost)
{
    HttpFake first;
    HttpFake other;
    ASSERT_TRUE(first.listen());
    ASSERT_TRUE(other.listen());
    first.setHandler([&](const FakeRequest&) {
        return FakeAnswer::of(302, {}, {{"Location", other.url(QStringLiteral("/info")).toEncoded()}});
    });
    // Would give a valid user if it were asked, so an empty result shows that the redirect was not
    // followed.
    other.setHandler([](const FakeRequest&) { return FakeAnswer::of(200, R"({"login":"p"})"); });
    const QString base = first.url(QString()).toString();
    YandexOAuth oauth(QStringLiteral("id"), QStringLiteral("secret"), YandexUrls{base, base, base, base});
    EXPECT_EQ(testing_support::await(oauth.userInfo(QStringLiteral("tok"))), std::nullopt);
    // Stronger than checking the header: no request arrived there at all.
    EXPECT_TRUE(other.requests().isEmpty());
}

TEST(YandexTransport, ASilentServerFailsWithinTheDeadline)
{
    // Takes the request and never answers, so only the client's own deadline can end the call.
    HttpFake silent([](const FakeRequest&) {
        FakeAnswer a;
        a.silent = true;
        return a;
    });
    ASSERT_TRUE(silent.listen());
    YandexDisk::Options options;
    options.baseUrl = silent.url(QStringLiteral("/v1/disk")).toString();
    options.delay = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
    // Short, to keep the test quick; the call has to fail by itself once this runs out.
    options.timeout = std::chrono::milliseconds(300);
    YandexDisk disk(QStringLiteral("tok"), options);
    const auto error = testing_support::errorOf<std::runtime_error>(disk.info());
    ASSERT_TRUE(error);
    // The message names the host without the port, so it stays the same whichever port the fake
    // was given.
    EXPECT_STREQ(error->what(), "Yandex.Disk: no answer in time from 127.0.0.1");
}
