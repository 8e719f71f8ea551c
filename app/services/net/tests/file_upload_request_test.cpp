// File bodies on a connection of their own, against the scripted fake and a raw server on
// 127.0.0.1.
#include "app/services/net/file_upload_request.h"
#include "app/services/net/http_transport.h"
#include "app/services/net/transport_error.h"
#include "testing/publish/http_fake.h"
#include "app/services/net/upload_body.h"
#include "testing/base/test_support.h"

#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace models;
using namespace net;

using publish_testing::FakeAnswer;
using publish_testing::FakeRequest;
using publish_testing::HttpFake;
using publish_testing::MiB;
using testing_support::await;
using testing_support::errorOf;

namespace {

// Tests the reading of raw HTTP answers, the writing of request heads, and whole uploads of file
// ranges. The first two work on bytes in memory. The upload tests write a patterned file to a
// temporary directory and send it over loopback, either to the scripted fake, whose recorded
// length and hash are compared with the file, or to a raw server that writes its answer byte for
// byte. Uploads start through putRange and sendFile, or through a local helper where a test has to
// choose the waits or the certificates.
QString patternFile(const QTemporaryDir& dir, qint64 size)
{
    // Left uninitialized because the loop assigns every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    // The multiplier alone would repeat every 256 bytes; adding i / 1021 shifts the pattern by one
    // every 1021 bytes. Byte 1021 is 218 where it would have been 217. A range read 256 bytes off
    // therefore hashes differently, which a plain repeating pattern would hide.
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + i / 1021) & 0xff);
    const QString path = dir.filePath(QStringLiteral("v.mp4"));
    testing_support::writeFile(path, bytes);
    return path;
}

// Hashes the slice on its own, as lowercase hex, the form the fake's sha256 is compared in.
QByteArray shaOf(const QString& path, qint64 offset, qint64 size)
{
    return QCryptographicHash::hash(testing_support::readFile(path).mid(offset, size), QCryptographicHash::Sha256)
        .toHex();
}

// The arguments come by value so that they live in the coroutine across its suspensions, and the
// request is a local that lasts until send() has finished. Unlike putRange it gives back the raw
// answer.
QCoro::Task<net::RawAnswer> upload(QUrl address, QString file, qint64 size, std::chrono::milliseconds wait,
                              QList<QSslCertificate> context = {})
{
    auto body = std::make_unique<net::UploadBody>();
    body->addFile(file, 0, size);
    net::FileUploadRequest::Options options;
    options.address = std::move(address);
    // One limit fills all three waits, so a test need not know which of them will expire.
    options.waits = {wait, wait, wait};
    options.context = std::move(context);
    net::FileUploadRequest request(std::move(options), std::move(body));
    co_return co_await request.send();
}

// Answers every request with scripted raw bytes: once its body arrived, or when `early`
// as soon as its head did (and then reads on until the client goes).
struct RawServer {
    QTcpServer server;
    QByteArray answer;
    // Read when a request's head completes, so a test may change it, and the answer, between
    // uploads.
    bool early = false;

    RawServer()
    {
        // Port 0 lets the system choose a free port, which url() then reads back.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* socket = server.nextPendingConnection())
                serve(socket);
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/up").arg(server.serverPort())); }

    void serve(QTcpSocket* socket)
    {
        // Each connection has its own buffer and count, shared with its lambda and freed with the
        // socket's connections. A count of -1 means the head is not complete yet; after that it is
        // the number of body bytes still to come.
        auto buffer = std::make_shared<QByteArray>();
        auto left = std::make_shared<qint64>(-1);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, left] {
            *buffer += socket->readAll();
            if (*left < 0) {
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                // The head may come in several reads; returning here keeps the buffer, so the next
                // read is appended to it.
                if (end < 0)
                    return;
                // The search runs on a lowercased copy, whose positions also fit the original; 15
                // is the length of "content-length:". Body bytes that came along with the head are
                // subtracted: a length of 10 with 4 bytes already past the blank line leaves 6.
                // The request has to declare its length.
                const qsizetype at = buffer->toLower().indexOf("content-length:");
                *left = buffer->mid(at + 15, buffer->indexOf('\r', at) - at - 15).trimmed().toLongLong() -
                        (buffer->size() - end - 4);
                // Happens once per connection, since the count is no longer negative on later
                // reads. The socket stays open.
                if (early)
                    socket->write(answer);
            } else {
                *left -= buffer->size();
            }
            // Only the count matters from here on. Without clearing, the next read would count the
            // same bytes again, and an 8 MiB body would pile up in memory.
            buffer->clear();
            // Also reached in the read that completed the head, when the whole body came with it.
            // disconnectFromHost() still sends the pending answer before it closes.
            if (*left <= 0 && !early) {
                socket->write(answer);
                socket->disconnectFromHost();
            }
        });
    }
};

} // namespace

TEST(FileUploadAnswer, ReadsEveryFramingInAnyPieces)
{
    struct Case {
        const char* raw;
        // Set when only the end of the connection marks the end of the body, so done() has to stay
        // false until closed().
        bool closed;
        int status;
        QByteArray body;
    };
    // The chunk sizes are hex: 4, 6 and E (14) add up to the 24 bytes of the body. The last chunk
    // holds a blank line itself, so chunks must be counted and not searched for an end. The 100 is
    // passed over for the 308 after it, and the 204 is complete without any length.
    const QList<Case> cases = {
        {"HTTP/1.1 201 Created\r\nContent-Length: 5\r\nX-A: b\r\n\r\nhello", false, 201, "hello"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;x=y\r\nWiki\r\n6\r\npedia \r\nE\r\nin \r\n\r\nchunks."
         "\r\n0\r\nX-Trailer: 1\r\n\r\n",
         false, 200, "Wikipedia in \r\n\r\nchunks."},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 308 Resume\r\nContent-Length: 2\r\n\r\nok", false, 308, "ok"},
        {"HTTP/1.0 200 OK\r\nServer: x\r\n\r\nto the end", true, 200, "to the end"},
        {"HTTP/1.1 204 No Content\r\n\r\n", false, 204, ""},
        {"HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n", false, 503, ""},
    };
    for (const Case& c : cases) {
        const QByteArray raw(c.raw);
        // Once whole, then byte by byte, so that a cut falls inside every line ending, chunk size
        // and header.
        for (const qsizetype step : {raw.size(), qsizetype(1)}) {
            net::upload_detail::AnswerReader reader;
            for (qsizetype at = 0; at < raw.size(); at += step)
                reader.add(raw.mid(at, step));
            if (c.closed) {
                EXPECT_FALSE(reader.done()) << c.raw;
                reader.closed();
            }
            ASSERT_TRUE(reader.done()) << c.raw << " in pieces of " << step;
            EXPECT_EQ(reader.answer().status, c.status) << c.raw;
            EXPECT_EQ(reader.answer().body, c.body) << c.raw;
        }
    }
    net::upload_detail::AnswerReader first;
    first.add(cases[0].raw);
    ASSERT_EQ(first.answer().headers.size(), 2);
    EXPECT_EQ(first.answer().headers[1], (std::pair<QByteArray, QByteArray>("X-A", "b")));

    // A body cut short stays unfinished when the connection ends.
    net::upload_detail::AnswerReader cut;
    // Ten bytes are promised and four arrive.
    cut.add("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf");
    cut.closed();
    EXPECT_FALSE(cut.done());

    // In turn: no HTTP status line, a status that is no number, a negative length, a chunk size
    // that is not hex, and a chunk of 2 followed by "c" where its line ending belongs.
    for (const char* bad : {"SSH-2.0-OpenSSH_9.2\r\n\r\n", "HTTP/1.1 2x0 OK\r\n\r\n",
                            "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n",
                            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
                            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n"}) {
        net::upload_detail::AnswerReader reader;
        try {
            reader.add(bad);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const net::TransportError& e) {
            EXPECT_EQ(e.kind(), net::TransportError::Kind::protocol) << bad;
        }
    }
}

TEST(FileUploadHead, NamesTheTargetAndKeepsItsOwnFraming)
{
    const QByteArray head = net::upload_detail::headOf(
        "PUT", QUrl(QStringLiteral("http://127.0.0.1:8080/up/a%20b?x=1#frag")),
        TextMap{{QStringLiteral("Content-Range"), QStringLiteral("bytes 0-9/10")},
                {QStringLiteral("Content-Length"), QStringLiteral("99")},
                {QStringLiteral("X-Bad"), QStringLiteral("a\r\nInjected: 1")}},
        10);
    // The fragment is dropped and the escaped path stays as it is. The caller's Content-Length of
    // 99 gives way to the real 10, and CR and LF each become a space, so a value cannot start a
    // header line of its own.
    EXPECT_EQ(head, "PUT /up/a%20b?x=1 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nContent-Range: bytes 0-9/10\r\n"
                    "X-Bad: a  Injected: 1\r\nUser-Agent: Mozilla/5.0\r\nContent-Length: 10\r\n"
                    "Connection: close\r\n\r\n");
    // An address without a path asks for "/", and an IPv6 host keeps its brackets.
    EXPECT_TRUE(net::upload_detail::headOf("POST", QUrl(QStringLiteral("https://[::1]")), {}, 0)
                    .startsWith("POST / HTTP/1.1\r\nHost: [::1]\r\n"));
}

class FileUpload : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(fake.listen());
        // Bodies are checked by length and hash, so their bytes need not be kept.
        fake.keepBody = 0;
    }
    QTemporaryDir dir;
    HttpFake fake;
};

TEST_F(FileUpload, RangeArrivesExactlyWithProgressToTheTotalWhateverTheStatus)
{
    // The odd sizes keep the range off any round boundary. It starts at 1000 and holds 2097157
    // bytes, so its last byte is 2098156 of 3145745, as the Content-Range below says.
    const QString file = patternFile(dir, 3 * MiB + 17);
    const qint64 offset = 1000;
    const qint64 size = 2 * MiB + 5;
    for (const int status : {201, 404, 503}) {
        // Forgets the previous pass, so that exactly one request is expected each time.
        fake.clear();
        fake.setHandler([status](const FakeRequest&) { return FakeAnswer::of(status, "{\"s\":1}"); });
        QList<qint64> sent;
        const net::HttpReply reply =
            await(net::putRange(fake.url(QStringLiteral("/up?n=1")), file, offset, size,
                           TextMap{{QStringLiteral("Content-Range"), QStringLiteral("bytes 1000-2098156/3145745")}},
                           [&](qint64 bytes, qint64 total) {
                               EXPECT_EQ(total, size);
                               sent << bytes;
                           }));
        EXPECT_EQ(reply.status, status);
        EXPECT_EQ(reply.body, QStringLiteral("{\"s\":1}"));
        EXPECT_EQ(reply.header(QStringLiteral("content-type")), QStringLiteral("application/json"));
        ASSERT_EQ(fake.requests().size(), 1);
        const FakeRequest& seen = fake.requests()[0];
        EXPECT_EQ(seen.method, "PUT");
        EXPECT_EQ(seen.target, "/up?n=1");
        EXPECT_EQ(seen.header("content-range"), "bytes 1000-2098156/3145745");
        EXPECT_EQ(seen.header("host"), "127.0.0.1:" + QByteArray::number(fake.port()));
        EXPECT_EQ(seen.bodyLength, size);
        EXPECT_EQ(seen.sha256, shaOf(file, offset, size));
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_EQ(sent.last(), size);
        // Reports may repeat a value but never go back.
        EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));
    }
}

TEST_F(FileUpload, BrokenConnectionsTimeoutsAndStopsFail)
{
    const QString file = patternFile(dir, 3 * MiB);
    fake.setHandler([](const FakeRequest&) {
        FakeAnswer a;
        // The connection goes after 1 MiB of the 3 MiB body.
        a.dropAfter = MiB;
        return a;
    });
    const std::optional<net::TransportError> dropped =
        errorOf<net::TransportError>(net::putRange(fake.url(), file, 0, 3 * MiB, {}, {}));
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->kind(), net::TransportError::Kind::protocol);
    EXPECT_FALSE(fake.requests().value(0).complete);

    fake.setHandler([](const FakeRequest&) {
        FakeAnswer a;
        a.silent = true;
        return a;
    });
    const std::optional<net::TransportError> silent =
        errorOf<net::TransportError>(upload(fake.url(), file, 3 * MiB, std::chrono::milliseconds(800)));
    // ASSERT, because the optional is dereferenced next.
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->kind(), net::TransportError::Kind::timeout);
    EXPECT_TRUE(silent->afterSend());
    EXPECT_FALSE(silent->answered()); // handed over whole, never answered

    // The answer's head came, its body never does: the server had the request.
    RawServer headOnly;
    headOnly.early = true;
    // One body byte of the promised 100, on a connection left open: only the wait can end this.
    headOnly.answer = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{";
    const std::optional<net::TransportError> cut =
        errorOf<net::TransportError>(upload(headOnly.url(), file, 3 * MiB, std::chrono::milliseconds(800)));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->kind(), net::TransportError::Kind::timeout);
    EXPECT_TRUE(cut->answered());

    // A progress callback that throws stops the upload with its error.
    struct Stopped {};
    // Replaces the silent handler. Stopped is local to this test, so catching it proves the
    // callback's own exception came through.
    fake.setHandler({});
    EXPECT_TRUE(errorOf<Stopped>(net::putRange(fake.url(), file, 0, 3 * MiB, {}, [](qint64, qint64) { throw Stopped(); })));

    quint16 freed = 0;
    {
        // Listening once finds a port, and leaving the scope closes it again, so the connection
        // below is refused.
        HttpFake gone;
        ASSERT_TRUE(gone.listen());
        freed = gone.port();
    }
    const std::optional<net::TransportError> refused =
        errorOf<net::TransportError>(net::putRange(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(freed)), file, 0, 10, {}, {}));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), net::TransportError::Kind::socket);
}

TEST(FileUploadRaw, ChunkedAnswersAndEarlyRefusals)
{
    QTemporaryDir dir;
    const QString file = patternFile(dir, 8 * MiB);
    RawServer raw;
    // The two chunks, of 3 and 5 bytes, split the JSON in the middle of a string.
    raw.answer = "HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n{\"a\r\n5\r\n\":1}\n\r\n0\r\n\r\n";
    EXPECT_EQ(await(net::sendFile(raw.url(), file, {})).body, QStringLiteral("{\"a\":1}\n"));

    // The server refuses at the head and keeps reading: its answer ends the upload.
    raw.early = true;
    raw.answer = "HTTP/1.1 413 Too Large\r\nContent-Length: 3\r\n\r\nbig";
    const net::RawAnswer refused = await(upload(raw.url(), file, 8 * MiB, std::chrono::milliseconds(10000)));
    EXPECT_EQ(refused.status, 413);
    EXPECT_EQ(refused.body, "big");
}

TEST(FileUploadTls, ExtraRootsComeFromTheContext)
{
    QTemporaryDir dir;
    const publish_testing::TestCa ca = publish_testing::makeTestCa(dir.filePath(QStringLiteral("ca")));
    if (!ca.isValid())
        GTEST_SKIP() << "openssl missing";
    HttpFake fake([](const FakeRequest&) { return FakeAnswer::of(200, "{}"); });
    fake.useTls(ca.server, ca.serverKey);
    ASSERT_TRUE(fake.listen());
    const QString file = patternFile(dir, 3 * MiB + 1);
    // The fake's certificate comes from a test authority that is not in the context, so the upload
    // fails before any request is recorded.
    const std::optional<net::TransportError> untrusted =
        errorOf<net::TransportError>(upload(fake.url(), file, 3 * MiB + 1, std::chrono::milliseconds(5000)));
    ASSERT_TRUE(untrusted);
    EXPECT_EQ(untrusted->kind(), net::TransportError::Kind::io);
    EXPECT_TRUE(fake.requests().isEmpty());

    // Only the added root differs from the failed attempt.
    const net::RawAnswer trusted = await(upload(fake.url(), file, 3 * MiB + 1, std::chrono::milliseconds(5000), {ca.ca}));
    EXPECT_EQ(trusted.status, 200);
    ASSERT_EQ(fake.requests().size(), 1);
    EXPECT_EQ(fake.requests()[0].sha256, shaOf(file, 0, 3 * MiB + 1));
}
