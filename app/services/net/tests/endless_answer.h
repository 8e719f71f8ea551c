#pragma once
// A loopback server that answers every request with a 200 of `size` spaces, written
// 64 KiB at a time as the socket drains, so the server never holds the answer whole;
// with its length declared, or running to the end of the connection; it counts what it
// handed its sockets (served), to show a client hung up early. And the process's
// resident peak, to show a client did not hold such an answer either.
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <memory>

namespace net_testing {

class EndlessAnswer : public QObject {
public:
    EndlessAnswer(qint64 size, bool declared) : _size(size), _declared(declared)
    {
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection())
                serve(socket);
        });
    }
    bool listen() { return _server.listen(QHostAddress::LocalHost); }
    qint64 served() const { return _served; }
    QUrl url(const QString& path = QStringLiteral("/api")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()) + path);
    }

private:
    void serve(QTcpSocket* socket)
    {
        auto left = std::make_shared<qint64>(_size);
        const auto more = [this, socket, left] {
            while (*left > 0 && socket->bytesToWrite() < (qint64(1) << 20)) {
                const qint64 piece = qMin<qint64>(*left, 64 << 10);
                socket->write(QByteArray(piece, ' '));
                *left -= piece;
                _served += piece;
            }
        };
        const QByteArray length = _declared ? "Content-Length: " + QByteArray::number(_size) + "\r\n"
                                            : QByteArray("Connection: close\r\n");
        connect(socket, &QTcpSocket::readyRead, socket, [socket, more, length, started = false]() mutable {
            socket->readAll();
            if (started)
                return;
            started = true;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + length + "\r\n");
            more();
        });
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    qint64 _size;
    bool _declared;
    qint64 _served = 0;
    QTcpServer _server;
};

// The resident peak since the last reset, in bytes (Linux); -1 when unknown.
inline qint64 peakResident()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

inline void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace net_testing
