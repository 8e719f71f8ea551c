// Credentials stay with their host: a redirect is followed only to the same scheme, host
// and port, or, for a call that allows other origins, without the caller's headers; over
// two fakes on loopback.
#include "app/services/net/http_transport.h"
#include "app/services/publish/platforms/max_publisher.h"
#include "app/services/publish/publish_errors.h"
#include "testing/publish/http_fake.h"
#include "testing/base/test_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace models;
using namespace publish;

using publish_testing::FakeAnswer;
using publish_testing::FakeRequest;
using publish_testing::HttpFake;
using testing_support::await;

namespace {

// Runs real HTTP calls through a pair of loopback servers and checks which Authorization headers
// arrive at the end of a 302. Each test walks the same table of hops, builds a fresh server pair
// per hop, sends a request to the first server and then reads the headers recorded at the target
// path. The tests differ in the caller: a plain GET with default options, a GET that allows any
// origin, and the MAX publisher's own check. Both servers must be listening before a request is
// sent, because the redirect address is built from their ports.
enum class Hop { sameOrigin, otherPort, otherHost, httpsToHttp };

// The follows flag is the expectation under the default redirect rule and for the publisher. The
// any-origin test works out its own expectation from hop instead.
struct HopCase {
    const char* name;
    Hop hop;
    bool follows;
};

const HopCase hopCases[] = {
    {"same origin", Hop::sameOrigin, true},
    {"other port", Hop::otherPort, false},
    {"other host", Hop::otherHost, false},
    {"https to http", Hop::httpsToHttp, false},
};

// The first server sends everything but /second to `target`; /second answers {}.
class RedirectPair {
public:
    // Both handlers capture this, so a pair has to stay where it was built while its servers can
    // still answer. The certificate is read only for the https hop, so an invalid one does no harm
    // in the other cases.
    RedirectPair(Hop hop, const publish_testing::TestCa& ca) : _hop(hop)
    {
        if (hop == Hop::httpsToHttp)
            first.useTls(ca.server, ca.serverKey);
        first.setHandler([this](const FakeRequest& r) { return answerOf(r); });
        second.setHandler([this](const FakeRequest& r) { return answerOf(r); });
    }

    bool listen()
    {
        if (!first.listen())
            return false;
        if (_hop == Hop::otherHost)
            return second.listen(QHostAddress(QStringLiteral("127.0.0.2")), first.port());
        return second.listen();
    }

    QUrl target() const
    {
        switch (_hop) {
        case Hop::sameOrigin:
            return first.url(QStringLiteral("/second"));
        case Hop::otherHost:
            return QUrl(QStringLiteral("http://127.0.0.2:%1/second").arg(first.port()));
        case Hop::otherPort:
        case Hop::httpsToHttp:
            return second.url(QStringLiteral("/second"));
        }
        // Reached by none of the listed hops, as each returns from the switch.
        return {};
    }

    // The Authorization headers /second saw, on either server.
    QList<QByteArray> tokensAtTarget() const
    {
        // Adds one entry per request, even when the header is absent. An empty list therefore
        // means the target was never reached, while a single empty entry means it was reached
        // without credentials.
        QList<QByteArray> out;
        for (const HttpFake* fake : {&first, &second})
            for (const FakeRequest& r : fake->requests())
                if (r.path() == "/second")
                    out << r.header("authorization");
        return out;
    }

    HttpFake first;
    HttpFake second;

private:
    // The target is computed per request, when the ports are known. Any path but /second
    // redirects, so the publisher's call is caught whatever path it asks for.
    FakeAnswer answerOf(const FakeRequest& r) const
    {
        if (r.path() == "/second")
            return FakeAnswer::of(200, R"({"user_id":5,"name":"Bot"})");
        return FakeAnswer::of(302, {}, {{"Location", target().toEncoded()}});
    }

    Hop _hop;
};

class CredentialRedirect : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        certs = new QTemporaryDir;
        ca = new publish_testing::TestCa(publish_testing::makeTestCa(certs->path()));
    }
    static void TearDownTestSuite()
    {
        delete ca;
        delete certs;
    }
    // Only the https hop needs a certificate; the other three still run over plain http without
    // one.
    bool skip(const HopCase& c) const { return c.hop == Hop::httpsToHttp && !ca->isValid(); }

    static QTemporaryDir* certs;
    static publish_testing::TestCa* ca;
};

QTemporaryDir* CredentialRedirect::certs = nullptr;
publish_testing::TestCa* CredentialRedirect::ca = nullptr;

} // namespace

TEST_F(CredentialRedirect, BearerGetFollowsOnlyWithinItsOrigin)
{
    for (const HopCase& c : hopCases) {
        if (skip(c))
            continue;
        RedirectPair pair(c.hop, *ca);
        ASSERT_TRUE(pair.listen()) << c.name;
        net::HttpCallOptions options;
        options.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer t0k"));
        if (ca->isValid())
            options.context = {ca->ca};
        const net::HttpReply reply = await(net::httpCall(QStringLiteral("GET"), pair.first.url(QStringLiteral("/first")), options));
        if (c.follows) {
            EXPECT_EQ(reply.status, 200) << c.name;
            EXPECT_EQ(pair.tokensAtTarget(), QList<QByteArray>({"Bearer t0k"})) << c.name;
        } else {
            // The 3xx is the answer, and the other origin heard nothing.
            EXPECT_EQ(reply.status, 302) << c.name;
            // Shows that the caller gets the redirect itself, with its address intact, and not an
            // error made in its place.
            EXPECT_EQ(reply.header(QStringLiteral("location")), pair.target().toString()) << c.name;
            EXPECT_TRUE(pair.tokensAtTarget().isEmpty()) << c.name;
        }
    }
}

TEST_F(CredentialRedirect, AGetWithoutCredentialsFollowsAnyOriginWithoutTheCallersHeaders)
{
    for (const HopCase& c : hopCases) {
        if (skip(c))
            continue;
        RedirectPair pair(c.hop, *ca);
        ASSERT_TRUE(pair.listen()) << c.name;
        net::HttpCallOptions options;
        options.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer t0k"));
        options.redirects = net::Redirects::anyOrigin;
        if (ca->isValid())
            options.context = {ca->ca};
        const net::HttpReply reply =
            await(net::httpCall(QStringLiteral("GET"), pair.first.url(QStringLiteral("/first")), options));
        // Allowing any origin does not extend to leaving TLS, so this hop ends as it does under
        // the default rule.
        if (c.hop == Hop::httpsToHttp) {
            // Never down to plain http.
            EXPECT_EQ(reply.status, 302) << c.name;
            EXPECT_TRUE(pair.tokensAtTarget().isEmpty()) << c.name;
            continue;
        }
        EXPECT_EQ(reply.status, 200) << c.name;
        // Within the origin the request goes on as it is; elsewhere without the header.
        const QByteArray token = c.hop == Hop::sameOrigin ? QByteArray("Bearer t0k") : QByteArray();
        // For the two foreign origins this expects one empty entry, not an empty list: the request
        // must arrive, but bare.
        EXPECT_EQ(pair.tokensAtTarget(), QList<QByteArray>({token})) << c.name;
    }
}

TEST_F(CredentialRedirect, MaxTokenGoesToTheMaxHostOnly)
{
    for (const HopCase& c : hopCases) {
        if (skip(c))
            continue;
        RedirectPair pair(c.hop, *ca);
        ASSERT_TRUE(pair.listen()) << c.name;
        MaxPublisher::Options options;
        options.api = pair.first.url(QString()).toString();
        options.context = ca->isValid() ? QList<QSslCertificate>{ca->ca} : QList<QSslCertificate>{};
        MaxPublisher publisher(options);
        const PublishTarget target{{{QStringLiteral("chat_id"), QStringLiteral("-77")}}};
        const TextMap secrets{{{QStringLiteral("token"), QStringLiteral("max-secret")}}};
        // The check's verdict does not matter here, only where the token went.
        (void)testing_support::failureOf(publisher.check(target, secrets, {}));
        const QList<QByteArray> seen = pair.tokensAtTarget();
        // Looks at the first token only, so the check may make more than one call. The value is
        // expected without a Bearer prefix.
        if (c.follows)
            EXPECT_TRUE(!seen.isEmpty() && seen.first() == "max-secret") << c.name;
        else
            EXPECT_TRUE(seen.isEmpty()) << c.name;
    }
}
