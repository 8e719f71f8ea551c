// A request without body waits for its connection within the open wait and for the
// answer's head within the answer's own wait, which begins once the request went out.
#include "app/services/net/http_transport.h"
#include "app/services/net/transport_error.h"
#include "testing/base/test_support.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::await;
using testing_support::errorOf;

namespace {

// Answers each GET with "late" once `delay` passed after its head arrived.
class LateServer {
public:
    explicit LateServer(std::chrono::milliseconds delay) : _delay(delay)
    {
        _server.listen(QHostAddress::LocalHost);
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    QTimer::singleShot(_delay, socket, [socket] {
                        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlate");
                    });
                });
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/feed").arg(_server.serverPort())); }

private:
    std::chrono::milliseconds _delay;
    QTcpServer _server;
};

QCoro::Task<QByteArray> get(QUrl url)
{
    net::HttpCallOptions options;
    options.waits = net::ExchangeWaits{300ms, 1500ms, 1500ms};
    const net::RawAnswer answer = co_await net::httpCallBytes(QStringLiteral("GET"), url, options);
    co_return answer.body;
}

} // namespace

TEST(AnswerWait, AGetsAnswerHasItsOwnWaitAfterTheConnection)
{
    LateServer withinAnswerWait(700ms); // past the open wait, within the answer's
    EXPECT_EQ(await(get(withinAnswerWait.url())), "late");

    LateServer pastIt(2500ms);
    const std::optional<net::TransportError> error = errorOf<net::TransportError>(get(pastIt.url()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), net::TransportError::Kind::timeout);
}
