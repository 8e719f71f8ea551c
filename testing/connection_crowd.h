#pragma once
// Clients that hold connections to a loopback port, for the servers' fairness tests and
// benches: idle ones that never send a byte, and slow ones that send a byte a second.
// A connection the server closes is opened again a second later while the crowd lives,
// as a client holding connections would. And a good client whose answer time is taken.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace testing_support {

// Raises the soft limit of open descriptors to `wanted`; false when the hard limit is lower.
inline bool raiseDescriptorLimit(rlim_t wanted)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur >= wanted)
        return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted)
        return false;
    limit.rlim_cur = wanted;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

class ConnectionCrowd : public QObject {
public:
    static constexpr int kReopenMs = 1000;

    ConnectionCrowd(quint16 port, int idle, int slow, QHostAddress host = QHostAddress(QHostAddress::LocalHost))
        : _port(port), _host(std::move(host))
    {
        for (int i = 0; i < idle + slow; ++i)
            _clients.push_back(std::make_unique<Client>(Client{nullptr, i >= idle, 0}));
        for (const auto& client : _clients)
            open(*client);
        _drip.setInterval(1000);
        connect(&_drip, &QTimer::timeout, this, [this] {
            static const QByteArray request = "GET /slowly-arriving-request HTTP/1.1\r\nHost: x\r\n\r\n";
            for (const auto& client : _clients) {
                if (client->slow && client->socket && client->socket->state() == QAbstractSocket::ConnectedState)
                    client->socket->write(request.mid(client->sent++ % request.size(), 1));
            }
        });
        _drip.start();
    }

    ~ConnectionCrowd() override
    {
        _alive = false;
        for (const auto& client : _clients)
            if (client->socket)
                client->socket->abort();
    }

    // Connections open now (from the crowd's side), and how often one was opened again.
    int connected() const
    {
        int n = 0;
        for (const auto& client : _clients)
            n += client->socket && client->socket->state() == QAbstractSocket::ConnectedState;
        return n;
    }
    int reopened() const { return _reopened; }

private:
    struct Client {
        QTcpSocket* socket;
        bool slow;
        int sent;
    };

    void open(Client& client)
    {
        if (client.socket)
            client.socket->deleteLater();
        client.socket = new QTcpSocket(this);
        client.sent = 0;
        QTcpSocket* socket = client.socket;
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        connect(socket, &QTcpSocket::disconnected, this, [this, &client, socket] { reopenLater(client, socket); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, &client, socket] { reopenLater(client, socket); });
        socket->connectToHost(_host, _port);
    }

    void reopenLater(Client& client, QTcpSocket* socket)
    {
        if (!_alive || client.socket != socket)
            return;
        client.socket = nullptr;
        socket->deleteLater();
        QTimer::singleShot(kReopenMs, this, [this, &client] {
            if (_alive && !client.socket) {
                ++_reopened;
                open(client);
            }
        });
    }

    quint16 _port;
    QHostAddress _host;
    std::vector<std::unique_ptr<Client>> _clients;
    QTimer _drip;
    bool _alive = true;
    int _reopened = 0;
};

struct TimedAnswer {
    QByteArray bytes; // what came back; empty when nothing did within the limit
    qint64 ms = -1;   // from the connect to the whole answer
};

// Sends `request` (with "Connection: close") on a new connection and waits, at most
// `limit`, for the server to answer and close.
inline TimedAnswer timedRequest(quint16 port, const QByteArray& request, std::chrono::milliseconds limit,
                                const QHostAddress& host = QHostAddress(QHostAddress::LocalHost))
{
    QTcpSocket socket;
    QElapsedTimer clock;
    clock.start();
    TimedAnswer answer;
    // As a client in a process of its own: connected (the system completes the handshake
    // before the server accepts) and the request sent at once, before the event loop runs.
    socket.connectToHost(host, port);
    if (socket.waitForConnected(int(limit.count()))) {
        socket.write(request);
        socket.flush();
    }
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { answer.bytes += socket.readAll(); });
    const QDeadlineTimer deadline(limit);
    bool done = false;
    while (!done && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        done = !answer.bytes.isEmpty() && socket.state() == QAbstractSocket::UnconnectedState;
    }
    answer.bytes += socket.readAll();
    if (done)
        answer.ms = clock.elapsed();
    return answer;
}

} // namespace testing_support
