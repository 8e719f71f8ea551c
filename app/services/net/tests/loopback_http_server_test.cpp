// The loopback server's limits: huge bodies are refused without being held, slow and idle
// clients are closed at their deadline, open connections stay under the cap, and a real
// request is still answered, also one whose answer comes long after it was read.
#include "app/services/net/loopback_http_server.h"
#include "testing/connection_crowd.h"
#include "testing/base/test_support.h"

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <sys/resource.h>
#include <vector>

using namespace net::http;
using testing_support::spinUntil;

namespace {

constexpr qsizetype kBody = 1024;
constexpr auto kDeadline = std::chrono::milliseconds(200);
constexpr int kCap = 4;

// A client on one connection that reads whatever the server sends.
struct RawClient {
    explicit RawClient(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(3000);
    }
    bool closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
    QByteArray received()
    {
        got += socket.readAll();
        return got;
    }
    bool answered()
    {
        const QByteArray r = received();
        const qsizetype end = r.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const qsizetype at = r.indexOf("Content-Length: ");
        return at >= 0 && r.size() >= end + 4 + r.mid(at + 16, r.indexOf('\r', at) - at - 16).toLongLong();
    }

    QTcpSocket socket;
    QByteArray got;
};

// Serves "/ok" at once and "/late" after five deadlines.
class LoopbackServer : public ::testing::Test {
protected:
    LoopbackServer()
        : server(Limits{kBody, kDeadline, kCap},
                 {nullptr, [](Request request, std::shared_ptr<Responder> responder) {
                      const Answer answer{200, "text/plain", "served " + request.head.url.path().toUtf8()};
                      if (request.head.url.path() == u"/late")
                          QTimer::singleShot(kDeadline * 5, [responder, answer] { responder->write(answer); });
                      else
                          responder->write(answer);
                  }})
    {
        port = server.listen();
    }

    // Spins until `done`, noting the most connections and held bytes seen meanwhile.
    bool watch(const std::function<bool()>& done)
    {
        return spinUntil([&] {
            mostOpen = std::max(mostOpen, server.openConnections());
            mostHeld = std::max(mostHeld, server.heldBytes());
            return done();
        });
    }

    Server server;
    quint16 port = 0;
    int mostOpen = 0;
    qsizetype mostHeld = 0;
};

} // namespace

TEST_F(LoopbackServer, HugeBodiesAreRefusedWithoutBeingHeld)
{
    ASSERT_NE(port, 0);
    struct Case {
        const char* name;
        QByteArray head;
        QByteArray chunk;
    };
    const QByteArray block(64 * 1024, 'x');
    const Case cases[] = {
        {"declared 100 GB", "POST /ok HTTP/1.1\r\nHost: x\r\nContent-Length: 107374182400\r\n\r\n", block},
        {"chunked without end", "POST /ok HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
         QByteArray::number(block.size(), 16) + "\r\n" + block + "\r\n"},
        {"endless header", "GET /ok HTTP/1.1\r\nHost: x\r\nX-Long: ", block},
    };
    for (const Case& c : cases) {
        mostHeld = 0;
        RawClient client(port);
        client.socket.write(c.head);
        // Sends on (up to 16 MiB) while the server has not answered.
        qint64 sent = 0;
        watch([&] {
            if (!client.answered() && sent < (qint64(16) << 20) && client.socket.bytesToWrite() < block.size()) {
                client.socket.write(c.chunk);
                sent += c.chunk.size();
            }
            return client.answered() || client.closed();
        });
        const QByteArray status = c.name == std::string("endless header") ? "HTTP/1.1 400 " : "HTTP/1.1 413 ";
        EXPECT_TRUE(client.received().startsWith(status)) << c.name << ": " << client.received().left(80).toStdString();
        EXPECT_LT(mostHeld, qsizetype(256 * 1024)) << c.name;
        EXPECT_TRUE(watch([&] { return client.closed(); })) << c.name;
    }

    // A body within the limit is served.
    RawClient fits(port);
    fits.socket.write("POST /ok HTTP/1.1\r\nHost: x\r\nContent-Length: 1024\r\n\r\n" + QByteArray(kBody, 'b'));
    ASSERT_TRUE(watch([&] { return fits.answered(); }));
    EXPECT_TRUE(fits.received().startsWith("HTTP/1.1 200 ")) << fits.received().toStdString();
}

TEST_F(LoopbackServer, SlowAndIdleConnectionsAreClosedAtTheirDeadline)
{
    // Silent from the start: closed without an answer.
    RawClient silent(port);
    // Half a request line, then a byte at a time, never finishing: 408.
    RawClient slow(port);
    slow.socket.write("GET /o");
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, &slow.socket, [&] { slow.socket.write("k"); });
    drip.start(20);
    // Kept alive after an answered request, then idle: closed without a second answer.
    RawClient kept(port);
    kept.socket.write("GET /ok HTTP/1.1\r\nHost: x\r\n\r\n");

    ASSERT_TRUE(watch([&] { return silent.closed() && slow.closed() && kept.closed(); }));
    EXPECT_TRUE(silent.received().isEmpty());
    EXPECT_TRUE(slow.received().startsWith("HTTP/1.1 408 ")) << slow.received().toStdString();
    EXPECT_TRUE(kept.received().startsWith("HTTP/1.1 200 "));
    EXPECT_EQ(kept.received().count("HTTP/1.1"), 1);
    EXPECT_TRUE(watch([&] { return server.openConnections() == 0; }));

    // Once read, a request may wait for its answer far past the deadline.
    RawClient patient(port);
    patient.socket.write("GET /late HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(watch([&] { return patient.answered() || patient.closed(); }));
    EXPECT_TRUE(patient.received().contains("served /late")) << patient.received().toStdString();
}

TEST_F(LoopbackServer, IdleCrowdStaysUnderTheCapAndTheRealRequestIsAnswered)
{
    // Idle clients four times the cap; every other one goes away while it waits its turn.
    std::vector<std::unique_ptr<RawClient>> crowd;
    for (int i = 0; i < kCap * 4; ++i) {
        crowd.push_back(std::make_unique<RawClient>(port));
        if (i % 2 == 1)
            crowd.back()->socket.abort();
    }
    RawClient real(port);
    real.socket.write("GET /ok HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(watch([&] { return real.answered(); }));
    EXPECT_TRUE(real.received().contains("served /ok")) << real.received().toStdString();
    EXPECT_LE(mostOpen, kCap); // the connections idle longest were closed for the newcomers
    EXPECT_TRUE(watch([&] {
        return std::all_of(crowd.begin(), crowd.end(), [](const auto& c) { return c->closed(); });
    }));
    EXPECT_TRUE(watch([&] { return server.openConnections() == 0; }));
}

TEST_F(LoopbackServer, AcceptingResumesAfterTheDescriptorLimit)
{
    std::vector<std::unique_ptr<RawClient>> waiting;
    for (int i = 0; i < 3; ++i) {
        waiting.push_back(std::make_unique<RawClient>(port));
        waiting.back()->socket.write("GET /ok HTTP/1.1\r\nHost: x\r\n\r\n");
        waiting.back()->socket.flush();
    }
    // No descriptor left for a while: every accept fails.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit none = saved;
    // The listing counts the descriptor it reads the folder with, closed again after it.
    none.rlim_cur = rlim_t(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size() - 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    spinUntil([] { return false; }, 300);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    // Then every waiting client is answered.
    EXPECT_TRUE(watch([&] {
        return std::all_of(waiting.begin(), waiting.end(), [](const auto& c) { return c->answered(); });
    }));
    for (const auto& c : waiting)
        EXPECT_TRUE(c->received().contains("served /ok")) << c->received().toStdString();
}

// A thousand idle and two hundred slow connections, each opened again when closed, keep
// no good client out: the newcomer closes the connection idle longest, and the slow ones
// go at their rate floor.
TEST(LoopbackServerFairness, AGoodClientIsAnsweredWhileIdleAndSlowConnectionsAreHeld)
{
    if (!testing_support::raiseDescriptorLimit(4096))
        GTEST_SKIP() << "fewer than 4096 descriptors allowed";
    const Limits limits; // the defaults: 64 connections, first byte in 2 s
    Server server(limits, {nullptr, [](Request, std::shared_ptr<Responder> r) { r->write({200, "text/plain", "ok"}); }});
    const quint16 port = server.listen();
    ASSERT_NE(port, 0);
    testing_support::ConnectionCrowd crowd(port, 1000, 200);
    int mostOpen = 0;
    // Until the crowd is in and the server has closed some of it (idle ones at their first
    // byte's deadline, slow ones at their floor), and the crowd opened them again.
    spinUntil([&] {
        mostOpen = std::max(mostOpen, server.openConnections());
        return false;
    }, 3000);
    EXPECT_TRUE(spinUntil([&] {
        mostOpen = std::max(mostOpen, server.openConnections());
        return crowd.reopened() > 0;
    }));
    for (int i = 0; i < 10; ++i) {
        const auto answer = testing_support::timedRequest(port, "GET /x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                                                          std::chrono::seconds(5));
        EXPECT_TRUE(answer.bytes.startsWith("HTTP/1.1 200 ")) << i << ": " << answer.bytes.toStdString();
        mostOpen = std::max(mostOpen, server.openConnections());
    }
    EXPECT_LE(mostOpen, limits.maxConnections);
}

// A client sends a thousand requests for 64 KiB answers at once and takes none of them: the
// server stops reading its requests while the answers wait, and its deadline closes it.
TEST(LoopbackServerAnswers, AClientThatTakesNoAnswersHoldsNoPileOfThem)
{
    int served = 0;
    Server server(Limits{kBody, kDeadline, kCap}, {nullptr, [&served](Request, std::shared_ptr<Responder> r) {
                                                       ++served;
                                                       r->write({200, "text/plain", QByteArray(64 * 1024, 'a')});
                                                   }});
    const quint16 port = server.listen();
    ASSERT_NE(port, 0);
    RawClient client(port);
    client.socket.setReadBufferSize(1024); // reads no further than this: the answers stay unsent
    QByteArray requests;
    for (int i = 0; i < 1000; ++i)
        requests += "GET /big HTTP/1.1\r\nHost: x\r\n\r\n";
    client.socket.write(requests);
    qsizetype mostHeld = 0;
    const auto held = [&] { mostHeld = std::max(mostHeld, server.heldBytes()); };
    ASSERT_TRUE(spinUntil([&] { return held(), served > 0; }));
    EXPECT_TRUE(spinUntil([&] { return held(), server.openConnections() == 0; }));
    EXPECT_LT(mostHeld, qsizetype(4) << 20);
    EXPECT_LT(served, 1000);
}

TEST(LoopbackServerSockets, ServesGivenSocketsAndCloses)
{
    auto first = std::make_unique<QTcpServer>();
    ASSERT_TRUE(first->listen(QHostAddress::LocalHost, 0));
    const quint16 port = first->serverPort();
    Server server(Limits{}, {nullptr, [](Request, std::shared_ptr<Responder> r) { r->write({200, "text/plain", "hi"}); }});
    server.serve(std::move(first));
    EXPECT_EQ(server.port(), port);
    RawClient client(port);
    client.socket.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(spinUntil([&] { return client.answered(); }));
    server.close();
    EXPECT_TRUE(spinUntil([&] { return client.closed(); }));
    QTcpSocket after;
    after.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(after.waitForConnected(1000));
}
