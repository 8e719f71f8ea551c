/*
 * Checks the OAuth records, the OAuth client and the account object against a loopback fake
 * instead of the real service. The record tests are pure: they pass a fixed time in and compare
 * the stored JSON. The client test talks to the fake over HTTP and changes its script and counters
 * between calls, so its steps depend on their order. The account tests add the application
 * settings, which carry state between an account that signs in and a later one that loads.
 */
#include "app/services/yandex/yandex_account.h"

#include "app/core/app_settings.h"
#include "app/services/yandex/tests/yandex_fake.h"
#include "support/json.h"
#include "testing/settings_in.h"
#include "testing/base/test_support.h"

#include <gtest/gtest.h>

using namespace core;
using namespace yandex;

using testing_support::await;
using yandex_testing::Answer;
using yandex_testing::Seen;
using yandex_testing::YandexFake;

namespace {

// Handed to the functions that take the current time, so expiry results don't depend on when the
// test runs.
const QDateTime kNow(QDate(2026, 3, 1), QTime(12, 0));

// An empty optional is left out of the stored JSON, so a token without refresh token or expiry is
// written with one key. Reading is lenient about the expiry alone: a bad time costs the time,
// while a missing access token costs the whole record.
TEST(YandexRecords, StoredTokenRoundTripsAndReadsExpiryLeniently)
{
    const YandexToken t{"a", "r", QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9, 123))};
    EXPECT_EQ(support::dumpJson(t.toJson()),
              R"({"access_token":"a","refresh_token":"r","expires_at":"2026-03-01T14:05:09.123"})");
    EXPECT_EQ(YandexToken::fromJson(t.toJson()), t);
    EXPECT_EQ(support::dumpJson(YandexToken{"a", {}, {}}.toJson()), R"({"access_token":"a"})");

    // One to six fraction digits are read and cut to milliseconds, so .1 gives 100 ms and .123456
    // gives 123 ms. Seven digits, or a time in another layout, give no expiry.
    const struct {
        const char* at;
        std::optional<QTime> time;
    } cases[] = {
        {"2026-03-01T14:05:09", QTime(14, 5, 9)},
        {"2026-03-01T14:05:09.1", QTime(14, 5, 9, 100)},
        {"2026-03-01T14:05:09.123456", QTime(14, 5, 9, 123)},
        {"2026-03-01T14:05:09.1234567", std::nullopt},
        {"2026-03-01 14:05", std::nullopt},
        {"soon", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = YandexToken::fromJson(support::Json{{"access_token", "a"}, {"expires_at", c.at}});
        // The token has to survive even where the expiry is unreadable, so this is asserted for
        // the rejected times too.
        ASSERT_TRUE(read) << c.at;
        EXPECT_EQ(read->expiresAt, c.time ? std::optional(QDateTime(QDate(2026, 3, 1), *c.time)) : std::nullopt) << c.at;
    }
    // An empty access token counts as none, and a JSON value that is not an object is refused
    // rather than throwing.
    EXPECT_FALSE(YandexToken::fromJson(support::Json{{"access_token", ""}}));
    EXPECT_FALSE(YandexToken::fromJson(support::Json::array()));
}

TEST(YandexRecords, TokenAnswerExpiryAndUser)
{
    // A lifetime of 0 seconds sets the expiry to kNow itself, which already counts as expiring
    // soon at kNow.
    const auto t = YandexToken::fromTokenResponse(support::Json{{"access_token", "a"}, {"expires_in", 0}}, kNow);
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->refreshToken);
    EXPECT_TRUE(t->expiringSoon(kNow));
    EXPECT_FALSE((YandexToken{"a", {}, kNow.addDays(4)}.expiringSoon(kNow)));
    // An unknown expiry is not treated as a near one; the account relies on this to leave such
    // tokens unrefreshed.
    EXPECT_FALSE((YandexToken{"a", {}, {}}.expiringSoon(kNow)));

    const YandexUser user{"ivan", "Ivan", std::nullopt};
    // Unlike the token's empty fields, a missing avatar is written out as null.
    EXPECT_EQ(support::dumpJson(user.toJson()), R"({"login":"ivan","display_name":"Ivan","avatar":null})");
    EXPECT_EQ(YandexUser::fromJson(support::Json::object()), (YandexUser{"", "", std::nullopt}));
    EXPECT_FALSE(user.avatarUrl("https://av"));
    // The avatar id may hold a slash, and it goes into the address as it stands.
    EXPECT_EQ(YandexUser({"", "", "x/1"}).avatarUrl("https://av").value_or(""), "https://av/get-yapic/x/1/islands-68");
}

TEST(YandexRecords, TokenFromRedirect)
{
    // No fragment, an empty one, one without a token, an empty token and a broken percent escape
    // all give no token.
    for (const char* none : {"https://x/cb", "a#", "https://x/#state=1", "https://x/#access_token=", "x#access_token=%zz"})
        EXPECT_FALSE(tokenFromRedirect(none, kNow)) << none;
    // The fragment is decoded as form data: %2B becomes a plus and a bare plus becomes a space, so
    // y0%2Bq+1 reads as "y0+q 1".
    const auto t = tokenFromRedirect("https://x/verification_code#access_token=y0%2Bq+1&token_type=bearer&expires_in=60", kNow);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->accessToken, "y0+q 1");
    EXPECT_EQ(t->expiresAt, kNow.addSecs(60));
    EXPECT_FALSE(t->refreshToken);
    // A lifetime that is not a number drops only the expiry, and the token is still returned.
    const auto noExpiry = tokenFromRedirect("#access_token=abc&expires_in=soon", kNow);
    ASSERT_TRUE(noExpiry);
    EXPECT_FALSE(noExpiry->expiresAt);
}

// The four service addresses share one server, which tells the services apart by path.
YandexUrls urlsOf(const YandexFake& fake)
{
    return {fake.base(), fake.base(), fake.base(), fake.base()};
}

TEST(YandexOAuthClient, DeviceFlowRefreshAndUserInfo)
{
    YandexFake fake;
    YandexOAuth oauth("cid", "secret", urlsOf(fake));
    const DeviceCode code = await(oauth.requestDeviceCode());
    EXPECT_EQ(code.userCode, "KQ7-TZ4");
    // The fake sends the interval in seconds, 0.05, and the client turns it into 50 ms.
    EXPECT_EQ(code.interval, std::chrono::milliseconds(50));
    const QUrlQuery sent(QString::fromUtf8(fake.seen.back().body));
    EXPECT_EQ(sent.queryItemValue("client_id"), "cid");
    EXPECT_TRUE(sent.queryItemValue("device_name").startsWith("Clipforge "));

    // The fake still has pending answers to give, and a pending answer ends the call with a
    // failure. Setting the counter to 0 makes the next poll succeed.
    EXPECT_TRUE(testing_support::failureOf(oauth.pollDeviceToken(code)));
    fake.pendingPolls = 0;
    EXPECT_EQ(await(oauth.pollDeviceToken(code)).accessToken, "good-token");

    // Two error shapes: a JSON answer is told by its error_description, while a plain body is told
    // with the endpoint and status in front.
    fake.script = [](const Seen& s) -> std::optional<Answer> {
        if (s.path == u"/token")
            return Answer{400, R"({"error":"expired_token","error_description":"Code expired"})"};
        if (s.path == u"/device/code")
            return Answer{403, "no such client"};
        return std::nullopt;
    };
    EXPECT_EQ(testing_support::errorOf<YandexOAuthError>(oauth.pollDeviceToken(code))->message(), "Code expired");
    EXPECT_EQ(testing_support::errorOf<YandexOAuthError>(oauth.requestDeviceCode())->message(),
              "device/code 403: no such client");

    // Refresh only with a refresh token and both client values.
    fake.seen.clear();
    // An empty script hands the requests back to the fake's built-in answers. The log was cleared
    // just before so that the check for no requests below covers the refused refreshes alone.
    fake.script = {};
    EXPECT_FALSE(await(YandexOAuth("cid", "", urlsOf(fake)).refresh({"a", "r", {}})));
    EXPECT_FALSE(await(oauth.refresh({"a", {}, {}})));
    EXPECT_TRUE(fake.seen.empty());
    // This works because pendingPolls is still 0: the fake serves refreshes from the same path as
    // polls and would otherwise answer "pending".
    EXPECT_EQ(await(oauth.refresh({"a", "r", {}}))->refreshToken.value_or(""), "r1");
    EXPECT_EQ(QUrlQuery(QString::fromUtf8(fake.seen.back().body)).queryItemValue("grant_type"), "refresh_token");

    fake.script = [](const Seen& s) -> std::optional<Answer> {
        // With no display_name the real name is used, and is_avatar_empty overrides the avatar id
        // that is sent along with it.
        if (s.path == u"/info")
            return Answer{200, R"({"login":"p","real_name":"Petr","is_avatar_empty":true,"default_avatar_id":"z"})"};
        return std::nullopt;
    };
    EXPECT_EQ(await(oauth.userInfo("t")), (YandexUser{"p", "Petr", std::nullopt}));
    EXPECT_EQ(fake.seen.back().auth, "OAuth t");
    EXPECT_EQ(oauth.implicitUrl(), fake.base() + "/authorize?response_type=token&client_id=cid&force_confirm=yes");
}

// Fixture with a fresh fake and settings read from a temporary folder. Members are destroyed in
// reverse order, so the account goes before the server it talks to, and the folder goes last.
class Account : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings come first, because the tests write records through this shared instance
        // and the account reads them from it.
        AppSettings::instance().load(testing_support::settingsIn(_tmp.path()));
        account = std::make_unique<YandexAccount>(options());
    }
    YandexAccount::Options options() const
    {
        YandexAccount::Options o;
        o.urls = urlsOf(fake);
        o.disk.baseUrl = fake.diskUrl();
        // Returns at once, so the Disk client's pauses cost the test no time.
        o.disk.delay = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
        return o;
    }
    QTemporaryDir _tmp;

public:
    YandexFake fake;
    std::unique_ptr<YandexAccount> account;
};

TEST_F(Account, SignInKeepsTheRecordsAndLoadReadsThemBack)
{
    AppSettings& settings = AppSettings::instance();
    settings.setYandexClientId("cid");
    settings.setYandexClientSecret("sec");
    await(account->signIn({"good-token", "r", {}}));
    ASSERT_TRUE(account->signedIn());
    EXPECT_EQ(account->user(), (YandexUser{"ivan", "Ivan", "av1"}));
    EXPECT_EQ(account->rootLabel(), "disk:/Apps/Clipforge");
    EXPECT_EQ(account->diskInfo()->totalSpace, 1000);
    EXPECT_EQ(settings.yandexToken(), R"({"access_token":"good-token","refresh_token":"r"})");

    // A second account shares nothing with the first but the settings. Its token and user are
    // there as soon as load() returns; the Disk information arrives later, through the event loop.
    YandexAccount again(options());
    again.load();
    EXPECT_EQ(again.token(), account->token());
    EXPECT_EQ(again.user(), account->user());
    testing_support::spinUntil([&] { return again.diskInfo().has_value(); });

    account->signOut();
    // Without a stored app path the label falls back to the app folder's alias.
    EXPECT_EQ(account->rootLabel(), "app:/");
    EXPECT_TRUE(settings.yandexToken().isEmpty());
    EXPECT_TRUE(settings.yandexUser().isEmpty());
    EXPECT_TRUE(settings.yandexAppPath().isEmpty());
}

TEST_F(Account, UnreadableRecordsLoadSignedOut)
{
    AppSettings::instance().setYandexToken(R"({"access_token":"good-token"})");
    // Valid JSON, but not an object. One unreadable record is enough to load as signed out, even
    // beside a good token, and no request is sent.
    AppSettings::instance().setYandexUser("[1]");
    account->load();
    EXPECT_FALSE(account->signedIn());
    EXPECT_TRUE(fake.seen.empty());
}

TEST_F(Account, APastedNonTokenEndsSignedOut)
{
    // The fake accepts only its own token, so the Disk answers 401; the sign-in then completes
    // without an exception and leaves no records behind.
    await(account->signIn({"not a token", {}, {}}));
    EXPECT_FALSE(account->signedIn());
    EXPECT_FALSE(account->user());
    EXPECT_TRUE(AppSettings::instance().yandexToken().isEmpty());
    EXPECT_TRUE(AppSettings::instance().yandexUser().isEmpty());
    EXPECT_TRUE(AppSettings::instance().yandexAppPath().isEmpty());
    // Exactly one request shows that the refusal was not retried.
    EXPECT_EQ(fake.count("GET", "/v1/disk"), 1);
}

TEST_F(Account, RefreshOnlyWhenTheExpiryIsKnownAndNear)
{
    AppSettings::instance().setYandexClientId("cid");
    AppSettings::instance().setYandexClientSecret("sec");
    AppSettings::instance().setYandexAppPath("disk:/Apps/C");
    // An expiry that does not parse: never refreshed.
    AppSettings::instance().setYandexToken(R"({"access_token":"good-token","refresh_token":"r","expires_at":"tomorrow"})");
    account->load();
    // Waiting for the Disk information keeps the zero below from being checked before load() has
    // reached the server.
    ASSERT_TRUE(testing_support::spinUntil([&] { return account->diskInfo().has_value(); }));
    EXPECT_EQ(fake.count("POST", "/token"), 0);

    // Near: renewed and stored; the Disk is read with the new token.
    fake.token = "new-token";
    // Refreshes use the same path as device polls, so leftover pending answers would make the
    // renewal fail.
    fake.pendingPolls = 0;
    // Sixty seconds ahead counts as near. The real clock is used here because signIn() takes no
    // time argument.
    await(account->signIn({"good-token", "r", QDateTime::currentDateTime().addSecs(60)}));
    EXPECT_EQ(fake.count("POST", "/token"), 1);
    EXPECT_EQ(account->token()->accessToken, "new-token");
    EXPECT_TRUE(AppSettings::instance().yandexToken().contains("new-token"));
    EXPECT_TRUE(account->signedIn());
}

} // namespace
