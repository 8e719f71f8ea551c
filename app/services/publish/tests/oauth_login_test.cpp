// OAuth loopback sign-in: the receiver, pasted addresses, the redirect answer and the
// PKCE, state and token-expiry helpers. The browser is a stand-in xdg-open first on PATH.
#include "app/services/publish/sign_in/loopback_login.h"
#include "app/services/publish/sign_in/loopback_receiver.h"
#include "app/services/publish/sign_in/oauth_callback.h"
#include "app/services/publish/sign_in/pending_oauth.h"
#include "app/services/publish/sign_in/pkce.h"
#include "app/services/publish/publish_errors.h"
#include "testing/publish/http_fake.h"
#include "support/json.h"
#include "testing/connection_crowd.h"
#include "testing/base/test_support.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <algorithm>
#include <gtest/gtest.h>

using namespace models;
using namespace publish;

using publish_testing::FakeAnswer;
using publish_testing::FakeRequest;
using publish_testing::HttpFake;
using testing_support::await;

namespace {

struct Reply {
    int status = 0;
    QByteArray body;
};

// One GET with no proxy and no redirects; status 0 when it failed.
Reply get(const QUrl& url)
{
    QNetworkAccessManager manager;
    // A system proxy could otherwise take requests meant for the receiver on this computer.
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    // Qt 6 follows redirects by default; with the manual policy a caller sees the status the
    // server itself gave.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = manager.get(request);
    // Spinning keeps the event loop running, which the reply needs to finish and which a server
    // living in this thread needs to answer at all.
    testing_support::spinUntil([reply] { return reply->isFinished(); });
    // When no HTTP answer came, the attribute is an invalid QVariant and toInt() turns it into 0.
    Reply out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    delete reply;
    return out;
}

// `query` brings its own "?" and may be empty, which gives the bare redirect address. It has to be
// the last arg(): an escape in it such as %20 would be taken for a place marker by any arg() that
// followed.
QString callback(quint16 port, const QString& query, const QString& host = QStringLiteral("127.0.0.1"))
{
    return QStringLiteral("http://%1:%2/callback%3").arg(host).arg(port).arg(query);
}

// A stand-in browser opener first on PATH for the life of the fixture; `script` is the
// body of the shell script ("$1" is the address).
class BrowserStandIn {
public:
    // A null script writes no file, so the lookup of xdg-open finds nothing; an empty but non-null
    // one would still create an opener.
    explicit BrowserStandIn(const QByteArray& script)
    {
        _oldPath = qgetenv("PATH");
        if (!script.isNull())
            testing_support::writeFile(_dir.filePath("xdg-open"), "#!/bin/sh\n" + script + "\n", true);
        // Only the stand-in's folder: no real browser can be reached.
        qputenv("PATH", _dir.path().toLocal8Bit());
    }
    // PATH is put back before the members are destroyed, so it never points at the removed folder.
    ~BrowserStandIn() { qputenv("PATH", _oldPath); }

private:
    QTemporaryDir _dir;
    QByteArray _oldPath;
};

const QByteArray noBrowser; // no xdg-open at all
// Reports success without loading the address, which leaves the test itself to play the browser.
const QByteArray idleBrowser = "exit 0";

// A port that was free a moment ago.
quint16 freePort()
{
    QTcpServer probe;
    // Port 0 lets the system choose. The probe's destructor frees the port again on return, so
    // another process could still take it before the caller binds it.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// An authorize address for tests whose opener loads nothing. Both values go in through one arg()
// call, so a percent sign in the first is not read as a marker for the second.
QString anyAuthorize(const QString& redirect, const QString& state)
{
    return QStringLiteral("http://127.0.0.1:9/auth?redirect_uri=%1&state=%2").arg(redirect, state);
}

// Returns a shared copy of the current attempt, or null when none is under way. A test that keeps
// the copy can still read its redirect address and state after the sign-in has ended and the
// global one is cleared.
std::shared_ptr<const PendingOAuth> pending()
{
    return pendingOAuth().value();
}

// Runs the task to its end and gives the text of its PublishError; an empty string means that no
// such error came out.
QString messageOf(QCoro::Task<std::pair<OAuthCallback, QString>> task)
{
    const std::optional<PublishError> error = testing_support::errorOf<PublishError>(std::move(task));
    return error ? error->message() : QString();
}

} // namespace

// Follows the whole chain: the login starts the opener, the opener's curl loads the fake platform,
// the platform's 302 sends curl to the receiver, and the receiver's answer completes the awaited
// task.
TEST(OAuthLogin, BrowserRoundTripReturnsTheCodeAndRedirect)
{
    const QString curl = QStandardPaths::findExecutable("curl");
    if (curl.isEmpty())
        GTEST_SKIP() << "curl missing";
    // The platform's page: sends the browser back with a code and the request's state.
    HttpFake platform([](const FakeRequest& head) {
        const QUrlQuery query(QUrl(QString::fromUtf8(head.target)));
        FakeAnswer answer;
        answer.status = 302;
        answer.headers = {{"Location", (query.queryItemValue("redirect_uri", QUrl::FullyDecoded) +
                                        "?code=c&state=" + query.queryItemValue("state"))
                                           .toUtf8()}};
        return answer;
    });
    ASSERT_TRUE(platform.listen());
    // The trailing & leaves curl in the background, so the opener exits at once instead of lasting
    // as long as the sign-in. -L makes curl follow the 302 to the receiver as a browser would.
    BrowserStandIn browser("'" + curl.toUtf8() + "' --noproxy '*' -sL \"$1\" >/dev/null &");
    const QUrl auth = platform.url("/auth");
    const auto [answer, redirect] = await(runLoopbackLogin([&](const QString& uri, const QString& state) {
        return auth.toString() + "?redirect_uri=" + QString::fromUtf8(QUrl::toPercentEncoding(uri)) +
               "&state=" + state;
    }));
    EXPECT_EQ(answer.code(), "c");
    EXPECT_EQ(answer.state().size(), 43);
    EXPECT_TRUE(QRegularExpression("^http://127\\.0\\.0\\.1:\\d+/callback$").match(redirect).hasMatch()) << redirect.toStdString();
    EXPECT_EQ(pending(), nullptr);
}

TEST(OAuthLogin, NoBrowserOpenerFails)
{
    BrowserStandIn browser(noBrowser);
    EXPECT_EQ(messageOf(runLoopbackLogin(anyAuthorize)), "Could not open the browser to sign in.");
    EXPECT_EQ(pending(), nullptr);
}

// One attempt takes every request in turn, so each wrong one must leave the slot open for the
// next. Only the answer carrying the attempt's own state may close it.
TEST(OAuthLogin, ForgedAnswersAreRefusedAndTheRealOneCompletes)
{
    BrowserStandIn browser(idleBrowser);
    // The task runs up to its first suspension inside this call, so the pending attempt and its
    // port can be read straight away, before anything is awaited.
    auto task = runLoopbackLogin(anyAuthorize);
    const std::shared_ptr<const PendingOAuth> p = pending();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->listening);
    const quint16 port = QUrl(p->redirectUri).port();

    const QString otherAttempt = "This answer belongs to another sign-in attempt — return to Clipforge.";
    struct Case {
        QString query;
        int status;
        QString page;
    };
    // An error without a state is refused like a code with the wrong one; otherwise any local page
    // could end the sign-in by sending ?error=x. A bare visit is no answer at all and gets the
    // waiting page.
    const QList<Case> cases = {
        {"?error=x", 200, otherAttempt},
        {"?code=evil&state=other", 200, otherAttempt},
        {"", 200, "Clipforge is waiting for the platform."},
    };
    for (const Case& c : cases) {
        const Reply reply = get(callback(port, c.query));
        EXPECT_EQ(reply.status, c.status) << c.query.toStdString();
        EXPECT_TRUE(QString::fromUtf8(reply.body).contains(c.page)) << c.query.toStdString() << reply.body.toStdString();
        EXPECT_TRUE(p->slot->isOpen()) << c.query.toStdString();
    }
    // Browsers ask for this icon on their own, so the request must neither count as an answer nor
    // use up the slot.
    const Reply icon = get(QStringLiteral("http://127.0.0.1:%1/favicon.ico").arg(port));
    EXPECT_EQ(icon.status, 404);
    EXPECT_TRUE(icon.body.isEmpty());
    EXPECT_TRUE(p->slot->isOpen());

    // The real answer, through the IPv6 loopback server on the same port.
    const Reply done = get(callback(port, "?code=good&state=" + p->state, "[::1]"));
    EXPECT_EQ(done.status, 200);
    // The page text holds a dash outside ASCII, which a browser could garble without the declared
    // charset.
    EXPECT_TRUE(done.body.contains("charset=\"utf-8\"") && done.body.contains("<title>Clipforge</title>"));
    EXPECT_TRUE(QString::fromUtf8(done.body).contains("Done — return to Clipforge, you can close this tab."));
    const auto [answer, redirect] = await(std::move(task));
    EXPECT_EQ(answer.code(), "good");
    EXPECT_EQ(redirect, p->redirectUri);
    EXPECT_EQ(pending(), nullptr);
    // The receiver is closed.
    EXPECT_EQ(get(callback(port, "")).status, 0);
}

// Three attempts run one after another, each in its own scope: a refusal by the platform, a
// timeout and a cancel. Each can start only because the one before it has ended.
TEST(OAuthLogin, AnswersOfTheRightStateThatStillFail)
{
    BrowserStandIn browser(idleBrowser);
    {
        auto task = runLoopbackLogin(anyAuthorize);
        const quint16 port = QUrl(pending()->redirectUri).port();
        // The state matches, so this error does end the sign-in. The message shows the decoded
        // error_description, "User said no", in preference to the code access_denied.
        const Reply reply = get(callback(port, "?error=access_denied&error_description=User%20said%20no&state=" +
                                                   pending()->state));
        EXPECT_TRUE(QString::fromUtf8(reply.body).contains("Sign-in did not happen — return to Clipforge."));
        EXPECT_EQ(messageOf(std::move(task)), "The platform refused the sign-in: User said no");
    }
    {
        LoopbackLoginOptions options;
        options.limit = std::chrono::milliseconds(50);
        EXPECT_EQ(messageOf(runLoopbackLogin(anyAuthorize, options)),
                  "Sign-in did not finish in time — press “Connect” again.");
    }
    {
        auto task = runLoopbackLogin(anyAuthorize);
        pending()->cancel();
        EXPECT_EQ(messageOf(std::move(task)), "Sign-in cancelled.");
        EXPECT_EQ(pending(), nullptr);
    }
}

// A fixed port that is already in use does not fail the sign-in: the attempt goes on without a
// receiver and can be completed by pasting the address the browser ended on.
TEST(OAuthLogin, TakenFixedPortWaitsForAPastedAddress)
{
    BrowserStandIn browser(idleBrowser);
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    LoopbackLoginOptions options;
    options.port = squatter.serverPort();
    auto task = runLoopbackLogin(anyAuthorize, options);
    const std::shared_ptr<const PendingOAuth> p = pending();
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->listening);
    // The redirect address still names the taken port, since the platform has to send the browser
    // to the fixed address even when nobody here listens on it.
    EXPECT_EQ(p->redirectUri, callback(options.port, ""));

    const QString whole = "Paste the whole address — from the browser address bar after signing in.";
    const QString noAnswer = "This address holds no answer — copy the address the browser went to AFTER signing in.";
    const QString older = "This address is from another sign-in attempt. Copy the address after the latest one.";
    // The hints go by what was pasted: blank text or an address without parameters, an empty
    // fragment included, asks for the whole address; parameters without an answer get the second
    // hint; a code with a foreign state gets the third.
    const QList<std::pair<QString, QString>> hints = {
        {"", whole},
        {"   ", whole},
        {"http://127.0.0.1:1/callback", whole},
        {"http://127.0.0.1:1/callback#", whole},
        {"http://127.0.0.1:1/callback?scope=x", noAnswer},
        {"http://127.0.0.1:1/callback?code=x&state=older", older},
    };
    for (const auto& [text, hint] : hints)
        EXPECT_EQ(p->paste(text), hint) << text.toStdString();
    EXPECT_TRUE(p->slot->isOpen());

    // nullopt means accepted. Surrounding spaces are dropped, the fragment is read like a query,
    // and port 1 is not the attempt's port, so the state alone ties the address to this attempt.
    EXPECT_EQ(p->paste("  http://127.0.0.1:1/callback#code=pasted&state=" + p->state + "  "), std::nullopt);
    EXPECT_EQ(await(std::move(task)).first.code(), "pasted");
}

// Without a fixed port a failed bind ends the sign-in, unlike the taken fixed port above: there is
// no known address to send the browser to.
TEST(OAuthLogin, FreePortThatCannotBindFails)
{
    BrowserStandIn browser(idleBrowser);
    const LoopbackBinder saved = loopbackBind();
    loopbackBind() = [](const QHostAddress&, quint16, bool) { return std::unique_ptr<QTcpServer>(); };
    const QString message = messageOf(runLoopbackLogin(anyAuthorize));
    // The binder is global, so it is restored as soon as the task is over; later tests need real
    // sockets.
    loopbackBind() = saved;
    EXPECT_EQ(message, "Could not open the answer receiver on this computer.");
    EXPECT_EQ(pending(), nullptr);
}

TEST(OAuthLogin, AnyAddressReceiverRefusesOtherMachines)
{
    BrowserStandIn browser(idleBrowser);
    const LoopbackBinder saved = loopbackBind();
    QList<QHostAddress> asked;
    // Refuses loopback addresses and passes the rest to the real binder, which forces the fallback
    // that anyIfDenied permits. The addresses are recorded to show the order in which they were
    // tried.
    loopbackBind() = [&](const QHostAddress& address, quint16 port, bool v6Only) {
        asked << address;
        if (address.isLoopback())
            return std::unique_ptr<QTcpServer>();
        return saved(address, port, v6Only);
    };
    LoopbackLoginOptions options;
    options.host = "localhost";
    options.path = "/";
    options.port = freePort();
    options.anyIfDenied = true;
    auto task = runLoopbackLogin(anyAuthorize, options);
    // Safe to restore this early because the binding is done before the task first suspends.
    loopbackBind() = saved;
    const std::shared_ptr<const PendingOAuth> p = pending();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->listening);
    // For the path "/" the redirect address ends at the port, with no slash, although the receiver
    // is then asked for "/?code=…".
    EXPECT_EQ(p->redirectUri, QStringLiteral("http://localhost:%1").arg(options.port));
    ASSERT_GE(asked.size(), 2);
    EXPECT_EQ(asked[1], QHostAddress(QHostAddress::AnyIPv6));

    EXPECT_EQ(get(QStringLiteral("http://127.0.0.1:%1/?code=c&state=%2").arg(options.port).arg(p->state)).status, 200);
    EXPECT_EQ(await(std::move(task)).first.code(), "c");
}

// The any-address receiver answers only peers on this computer (tests send nothing beyond
// the loopback interface, so the peer rule is checked on its own).
TEST(OAuthLogin, OnlyLoopbackPeersCountAsLocal)
{
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},     {"127.4.5.6", true},        {"::1", true},
        {"::ffff:127.0.0.1", true}, {"192.0.2.10", false},   {"10.1.2.3", false},
        {"::ffff:192.0.2.10", false}, {"2001:db8::1", false}, {"fe80::1", false},
    };
    for (const auto& [address, local] : cases)
        EXPECT_EQ(isLocalAddress(QHostAddress(QString::fromLatin1(address))), local) << address;
}

TEST(OAuthReceiver, HugeSlowAndIdleRequestsLeaveTheSignInAnswerable)
{
    auto slot = std::make_shared<OAuthSlot>();
    net::http::Limits limits = receiverLimits();
    // Shortened so that the slow and idle connections run into the deadline within the test.
    limits.requestDeadline = std::chrono::milliseconds(200);
    const std::unique_ptr<LoopbackReceiver> receiver =
        LoopbackReceiver::start(false, QStringLiteral("/callback"), 0, slot, QStringLiteral("S"), limits);
    ASSERT_NE(receiver, nullptr);
    const quint16 port = receiver->port();
    auto connected = [port] {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        // This blocks without running the event loop, yet it succeeds: the system completes the
        // connection from the listen queue before the receiver accepts it.
        socket->waitForConnected(3000);
        return socket;
    };
    auto closed = [](const std::unique_ptr<QTcpSocket>& s) { return s->state() == QAbstractSocket::UnconnectedState; };

    // A body declared at 100 GB, then sent on: refused on its headers, nothing of it held.
    const auto huge = connected();
    huge->write("POST /callback HTTP/1.1\r\nHost: x\r\nContent-Length: 107374182400\r\n\r\n");
    QByteArray hugeAnswer;
    qsizetype mostHeld = 0;
    EXPECT_TRUE(testing_support::spinUntil([&] {
        // Tops up the client's buffer only when it runs low, so the body keeps flowing without
        // piling up on this side. The peak is sampled on every round, as a single look at the end
        // could miss it.
        if (huge->bytesToWrite() < 65536)
            huge->write(QByteArray(65536, 'x'));
        mostHeld = std::max(mostHeld, receiver->server()->heldBytes());
        hugeAnswer += huge->readAll();
        return hugeAnswer.contains("\r\n\r\n");
    }));
    EXPECT_TRUE(hugeAnswer.startsWith("HTTP/1.1 413 ")) << hugeAnswer.toStdString();
    EXPECT_LT(mostHeld, qsizetype(256 * 1024));

    // Idle connections past the cap and a sender that never finishes its request line.
    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    // Twice the cap, so the receiver has to turn away or drop connections and still find room for
    // the browser.
    for (int i = 0; i < limits.maxConnections * 2; ++i)
        crowd.push_back(connected());
    const auto slow = connected();
    slow->write("GET /callback?code=slow");
    QTimer drip;
    // One byte every 20 ms against a 200 ms deadline: if each byte restarted the clock, it would
    // never run out. The 408 below shows that the deadline covers the request as a whole.
    QObject::connect(&drip, &QTimer::timeout, slow.get(), [&] { slow->write("w"); });
    drip.start(20);

    // The browser's redirect is still answered and completes the sign-in.
    const Reply page = get(callback(port, QStringLiteral("?code=c&state=S")));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("Done — return to Clipforge")) << page.body.toStdString();
    // An assertion rather than an expectation, because the next line dereferences the answer,
    // which may not exist while the slot is open.
    ASSERT_TRUE(testing_support::spinUntil([&] { return !slot->isOpen(); }));
    EXPECT_EQ(slot->answer()->code(), "c");

    QByteArray slowAnswer;
    EXPECT_TRUE(testing_support::spinUntil([&] {
        slowAnswer += slow->readAll();
        return closed(slow) && closed(huge) && std::all_of(crowd.begin(), crowd.end(), closed);
    }));
    EXPECT_LE(receiver->server()->openConnections(), limits.maxConnections);
    EXPECT_TRUE((slowAnswer + slow->readAll()).startsWith("HTTP/1.1 408 ")) << slowAnswer.toStdString();
}

// With its own limits, a hundred idle and a hundred slow connections, each opened again
// when closed, keep no browser redirect from its answer and the sign-in from completing.
TEST(OAuthReceiver, ARedirectIsAnsweredWhileIdleAndSlowConnectionsAreHeld)
{
    // Skips instead of failing: running out of descriptors would look just like a receiver that
    // stopped answering.
    if (!testing_support::raiseDescriptorLimit(4096))
        GTEST_SKIP() << "fewer than 4096 descriptors allowed";
    auto slot = std::make_shared<OAuthSlot>();
    const std::unique_ptr<LoopbackReceiver> receiver =
        LoopbackReceiver::start(false, QStringLiteral("/callback"), 0, slot, QStringLiteral("S"));
    ASSERT_NE(receiver, nullptr);
    testing_support::ConnectionCrowd crowd(receiver->port(), 100, 100);
    // The condition is never true, so this spins for the full three seconds and gives the crowd
    // time to fill the receiver and reopen what it closes.
    testing_support::spinUntil([] { return false; }, 3000);
    // Requests without a query leave the slot open, so they can be repeated before the real answer
    // is sent.
    for (int i = 0; i < 5; ++i) {
        const auto page = testing_support::timedRequest(receiver->port(),
            "GET /callback HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", std::chrono::seconds(5));
        EXPECT_TRUE(page.bytes.startsWith("HTTP/1.1 200 ")) << i << ": " << page.bytes.toStdString();
    }
    const auto answer = testing_support::timedRequest(receiver->port(),
        "GET /callback?code=c&state=S HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", std::chrono::seconds(5));
    EXPECT_TRUE(answer.bytes.contains("Done — return to Clipforge")) << answer.bytes.toStdString();
    ASSERT_TRUE(testing_support::spinUntil([&] { return !slot->isOpen(); }));
    EXPECT_EQ(slot->answer()->code(), "c");
    EXPECT_LE(receiver->server()->openConnections(), receiverLimits().maxConnections);
}

TEST(OAuthLogin, RedirectAddressAndLocalAddresses)
{
    // Port 80 is left out as the default for http, and a path of "/" is left out as well; any
    // other port or path is kept.
    EXPECT_EQ(loopbackRedirect("127.0.0.1", 5123, "/callback"), "http://127.0.0.1:5123/callback");
    EXPECT_EQ(loopbackRedirect("localhost", 80, "/"), "http://localhost");
    EXPECT_EQ(loopbackRedirect("localhost", 8080, "/"), "http://localhost:8080");
    EXPECT_EQ(loopbackRedirect("127.0.0.1", 80, "/cb"), "http://127.0.0.1/cb");

    // "::" is the unspecified address rather than loopback, so it is not local, and neither is the
    // null address checked below.
    const QList<std::pair<QString, bool>> addresses = {
        {"127.0.0.1", true}, {"127.5.6.7", true}, {"::1", true}, {"::ffff:127.0.0.1", true},
        {"::ffff:10.0.0.1", false}, {"10.0.0.1", false}, {"192.0.2.2", false}, {"fe80::1", false},
        {"::", false},
    };
    for (const auto& [text, local] : addresses)
        EXPECT_EQ(isLocalAddress(QHostAddress(text)), local) << text.toStdString();
    EXPECT_FALSE(isLocalAddress(QHostAddress()));
}

TEST(OAuthCallbackRead, SourcesAndLaterOnesWin)
{
    struct Case {
        const char* address;
        QString code, state, error;
        bool isAnswer;
    };
    // Each field is settled on its own. A payload beats the query and the query beats the
    // fragment, so ?code=q#code=f&state=fs gives code q with state fs. A null in the payload
    // overrides nothing, a number is read as text, and broken JSON is ignored. The error text
    // prefers error_description, and an address with only a scope is no answer.
    const QList<Case> cases = {
        {"http://h/cb?code=q&state=s", "q", "s", "", true},
        {"http://h/cb#code=f&state=s", "f", "s", "", true},
        {"http://h/cb?code=q#code=f&state=fs", "q", "fs", "", true},
        {"http://h/cb?payload=%7B%22code%22%3A%22p%22%2C%22state%22%3A%22ps%22%7D&code=q", "p", "ps", "", true},
        {"http://h/cb?payload=%7B%22code%22%3Anull%2C%22state%22%3A7%7D&code=q", "q", "7", "", true},
        {"http://h/cb?payload=%7Bbroken&code=q", "q", "", "", true},
        {"http://h/cb?error=denied&error_description=No%20thanks", "", "", "No thanks", true},
        {"http://h/cb?error=denied", "", "", "denied", true},
        {"http://h/cb?scope=a%20b", "", "", "", false},
        {"http://h/cb", "", "", "", false},
    };
    for (const Case& c : cases) {
        const OAuthCallback answer = OAuthCallback::fromUri(QUrl(c.address));
        EXPECT_EQ(answer.code(), c.code) << c.address;
        EXPECT_EQ(answer.state(), c.state) << c.address;
        EXPECT_EQ(answer.error(), c.error) << c.address;
        EXPECT_EQ(answer.isAnswer(), c.isAnswer) << c.address;
    }
}

TEST(OAuthValues, PkceAndState)
{
    // RFC 7636, appendix B.
    EXPECT_EQ(Pkce::challengeOf("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // The unpadded base64url alphabet, whose characters need no escaping in a query.
    const QRegularExpression url64("^[A-Za-z0-9_-]+$");
    const Pkce a = Pkce::generate();
    const Pkce b = Pkce::generate();
    EXPECT_EQ(a.verifier.size(), 64);
    // A SHA-256 digest has 256 bits; at 6 bits a character that takes 43 characters without
    // padding.
    EXPECT_EQ(a.challenge.size(), 43);
    EXPECT_TRUE(url64.match(a.verifier).hasMatch());
    EXPECT_EQ(a.challenge, Pkce::challengeOf(a.verifier));
    EXPECT_NE(a.verifier, b.verifier);
    const QString s1 = randomState();
    EXPECT_EQ(s1.size(), 43);
    EXPECT_TRUE(url64.match(s1).hasMatch());
    EXPECT_NE(s1, randomState());
}

TEST(OAuthValues, TokenExpiry)
{
    // The expected seconds are the lifetime less a 60-second margin: 3600 gives 3540 and the
    // quoted "7200" gives 7140. Null and unreadable text count as 3600. The fraction of 90.9 is
    // dropped before the margin, leaving 30.
    const struct {
        const char* lifetime;
        qint64 seconds;
    } cases[] = {{"3600", 3540}, {"\"7200\"", 7140}, {"null", 3540}, {"\"soon\"", 3540}, {"90.9", 30}};
    for (const auto& c : cases) {
        // The clock is read on both sides of the call, so the result is checked without assuming
        // how long the call takes.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const qint64 at = expiresAt(*support::parseJson(QByteArray(c.lifetime))).toLongLong();
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        EXPECT_GE(at, before + c.seconds * 1000) << c.lifetime;
        EXPECT_LE(at, after + c.seconds * 1000) << c.lifetime;
    }

    const QString later = QString::number(QDateTime::currentMSecsSinceEpoch() + 60000);
    const QString earlier = QString::number(QDateTime::currentMSecsSinceEpoch() - 1000);
    // Fresh needs both a non-empty token and a numeric expiry still ahead; a missing or unreadable
    // expiry counts as expired. An expiry just under a minute away is still fresh, so the margin
    // is taken once, when the expiry is computed, and not again here.
    const QList<std::pair<TextMap, bool>> secrets = {
        {{{"access_token", "t"}, {"expires_at", later}}, true},
        {{{"access_token", "t"}, {"expires_at", earlier}}, false},
        {{{"access_token", "t"}}, false},
        {{{"access_token", "t"}, {"expires_at", "soon"}}, false},
        {{{"access_token", ""}, {"expires_at", later}}, false},
        {{{"expires_at", later}}, false},
    };
    for (const auto& [map, fresh] : secrets)
        EXPECT_EQ(tokenFresh(map), fresh) << map.value("expires_at").toStdString();
}
