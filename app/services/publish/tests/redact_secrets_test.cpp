// Secrets taken out of failure texts, and the Bot API addresses a bot token may go to.
#include "app/services/publish/publish_errors.h"
#include "app/services/publish/redact_secrets.h"
#include "app/services/publish/platforms/telegram_publisher.h"
#include "testing/publish/http_fake.h"
#include "publisher_fixture.h"
#include "testing/base/test_support.h"

using namespace models;
using namespace publish;

using publish_testing::FakeAnswer;
using publish_testing::FakeRequest;
using publish_testing::HttpFake;

namespace {

// Rows pair a text with its redacted form. Listed secrets go in plain and percent-encoded form,
// with hex digits of either case (%3A and %3a). Values are also cut by the name before them,
// listed or not: code=c-42 becomes code=…, while the name itself stays readable.
TEST(RedactSecrets, EverySecretFormAndNamedValueBecomesAnEllipsis)
{
    const QStringList secrets = {"123456:AAE-secret", "", "s3cr et", "cid"};
    // Some rows guard against cutting too much: authorization_code stays because there it is a
    // value, not a name, and error_code keeps its 400 although the name ends in "code".
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"POST /bot123456:AAE-secret/getMe", "POST /bot…/getMe"},
        {"/bot123456%3AAAE-secret/getMe and 123456%3aAAE-secret", "/bot…/getMe and …"},
        {"a s3cr%20et b s3cr et", "a … b …"},
        // A token that is not among the secrets, in an address.
        {"Error transferring http://127.0.0.1:9/bot987:XYZ_abc-1/getUpdates - server replied",
         "Error transferring http://127.0.0.1:9/bot…/getUpdates - server replied"},
        {"redirect?code=c-42&state=s1", "redirect?code=…&state=s1"},
        {"grant_type=authorization_code&client_secret=top&refresh_token=r1", "grant_type=authorization_code&client_secret=…&refresh_token=…"},
        {R"({"access_token":"a1","error_code":400,"code": "x"})", R"({"access_token":"…","error_code":400,"code": "…"})"},
        {"nothing secret", "nothing secret"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(redactSecrets(QString::fromUtf8(c.in), secrets), QString::fromUtf8(c.out)) << c.in;
    // The publisher's own redact takes a single token instead of a list and must leave the same
    // ellipsis.
    EXPECT_EQ(TelegramPublisher::redact("x 123456:AAE-secret y", "123456:AAE-secret"), "x … y");
}

TEST(BotApiAddress, HttpsAnywhereHttpOnlyOnThisComputerOrALocalNetwork)
{
    const struct {
        const char* address;
        bool allowed;
    } cases[] = {
        {"https://example.org", true},     {"https://api.telegram.org", true}, {"http://127.0.0.1:1", true},
        {"http://[::1]:1", true},          {"http://localhost:1", true},       {"http://10.1.2.3", true},
        {"http://172.31.0.1", true},       {"http://192.168.0.5", true},       {"http://[fd00::1]", true},
        {"http://172.32.0.1", false},      {"http://example.org", false},      {"http://10.0.0.1.example.org", false},
        {"ftp://127.0.0.1", false},        {"http://192.169.0.1", false},      {"", false},
        {"http://[2001:db8::1]", false},   {"javascript:alert(1)", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(botApiAllowed(QUrl(QString::fromUtf8(c.address))), c.allowed) << c.address;
}

// Adds nothing to the base, whose SetUp switches the texts to English; the refusal's wording is
// compared below.
class BotApiRefusal : public publish_testing::PublisherTest {};

TEST_F(BotApiRefusal, ThePublisherSendsNothingToAnAddressItMayNotUse)
{
    HttpFake fake([](const FakeRequest&) { return FakeAnswer::of(200, R"({"ok":true,"result":{"username":"b"}})"); });
    ASSERT_TRUE(fake.listen());
    TelegramPublisher publisher(fake.url("").toString());
    // The fake's address passes; a plain-http host elsewhere does not, before any request.
    EXPECT_EQ(testing_support::await(publisher.bot({}, "1:t")).first, "b");
    // The target's own "api" entry takes precedence over the address given to the constructor,
    // which the call with an empty target used.
    const PublishTarget elsewhere{{{"api", "http://example.org"}, {"chat", "@c"}}};
    const TextMap secrets{{"token", "1:t"}};
    // ASSERT_TRUE leaves only this lambda, before an empty optional is dereferenced. Not
    // retryable, since the same address would be refused again.
    const auto expectRefused = [](const std::optional<PublishError>& failure) {
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), "Use an https:// address (http:// only on this computer or the local network).");
        EXPECT_FALSE(failure->retryable());
    };
    expectRefused(testing_support::errorOf<PublishError>(publisher.bot(elsewhere, "1:t")));
    expectRefused(testing_support::errorOf<PublishError>(publisher.watch(elsewhere, "1:t", 0)));
    expectRefused(testing_support::errorOf<PublishError>(publisher.check(elsewhere, secrets, {})));
    // The one request is the first bot call; no refused call fell back to the constructor's
    // address.
    EXPECT_EQ(fake.requests().size(), 1);
}

} // namespace
