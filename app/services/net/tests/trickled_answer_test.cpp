// An answer that trickles one byte at a time, each well within the wait between pieces,
// ends at the answer's total as a timeout, on every path: a GET, a post on the counted
// path, a download. An answer that ends within the total is read whole.
#include "app/services/net/download.h"
#include "app/services/net/http_transport.h"
#include "app/services/net/transport_error.h"
#include "testing/base/test_support.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

using namespace std::chrono_literals;
using testing_support::await;
using testing_support::errorOf;

namespace {

// Answers each request, once its head and declared body arrived, with a 200 of `size`
// bytes written one at a time every 50 ms.
class TricklingServer {
public:
    explicit TricklingServer(qint64 size) : _size(size)
    {
        _server.listen(QHostAddress::LocalHost);
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection())
                serve(socket);
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(_server.serverPort())); }

private:
    void serve(QTcpSocket* socket)
    {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto request = std::make_shared<QByteArray>();
        auto answering = std::make_shared<bool>(false);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request, answering] {
            *request += socket->readAll();
            if (*answering)
                return;
            const qsizetype end = request->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const qsizetype at = request->toLower().indexOf("content-length:");
            const qint64 length =
                at < 0 ? 0 : request->mid(at + 15, request->indexOf('\r', at) - at - 15).trimmed().toLongLong();
            if (request->size() - end - 4 < length)
                return;
            *answering = true;
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(_size) + "\r\n\r\n");
            auto* drip = new QTimer(socket);
            QObject::connect(drip, &QTimer::timeout, socket, [socket, drip, left = _size]() mutable {
                socket->write("x");
                if (--left == 0)
                    drip->stop();
            });
            drip->start(50);
        });
    }

    qint64 _size;
    QTcpServer _server;
};

// No piece is ever late; the whole answer is due within 1.5 s.
constexpr net::ExchangeWaits waits{3000ms, 3000ms, 3000ms, 1500ms};

QCoro::Task<QByteArray> call(QString verb, QUrl address)
{
    net::HttpCallOptions options;
    options.waits = waits;
    if (verb == u"POST")
        options.json = QByteArray("{\"post\":1}");
    const net::RawAnswer answer = co_await net::httpCallBytes(verb, address, options);
    co_return answer.body;
}

QCoro::Task<QByteArray> fetch(QString path, QUrl address)
{
    net::DownloadOptions options;
    options.waits = waits;
    co_await net::download(address, path, options);
    co_return testing_support::readFile(path);
}

} // namespace

TEST(TrickledAnswer, EndsAtTheAnswersTotalOnEveryPath)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("got.bin"));
    struct Path {
        const char* name;
        std::function<QCoro::Task<QByteArray>(QUrl)> run;
    };
    const Path paths[] = {
        {"GET", [](QUrl url) { return call(QStringLiteral("GET"), url); }},
        {"POST", [](QUrl url) { return call(QStringLiteral("POST"), url); }},
        {"download", [&file](QUrl url) { return fetch(file, url); }},
    };
    for (const Path& path : paths) {
        TricklingServer endless(200); // 10 s in all
        const std::optional<net::TransportError> error = errorOf<net::TransportError>(path.run(endless.url()));
        ASSERT_TRUE(error) << path.name;
        EXPECT_EQ(error->kind(), net::TransportError::Kind::timeout) << path.name;
        EXPECT_EQ(error->message(), QStringLiteral("no answer in time from 127.0.0.1")) << path.name;
        // The server had the request and began its answer: for a post, a lost answer.
        EXPECT_TRUE(error->afterSend()) << path.name;
        EXPECT_TRUE(error->answered()) << path.name;

        TricklingServer brief(4);
        EXPECT_EQ(await(path.run(brief.url())), "xxxx") << path.name;
    }
}
