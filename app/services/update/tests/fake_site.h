#pragma once
// A scripted update site on 127.0.0.1 (port 0). Each path answers with a status and a
// body; a route may leave out the length (the body then ends when the connection closes)
// or stop after some bytes and keep the connection open, which QHttpServer cannot do.
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace update_testing {

class FakeSite : public QObject {
public:
    struct Route {
        int status = 200;
        QByteArray body;
        bool noLength = false;
        qint64 stopAfter = -1; // bytes sent before the site falls silent; -1 sends all
        qint64 piece = 0;      // sends the body in pieces of this size, 5 ms apart
    };

    FakeSite()
    {
        _server.listen(QHostAddress::LocalHost, 0);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        });
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }
    QString url(const QString& path) const { return base() + path; }
    void route(const QString& path, Route r) { _routes[path] = std::move(r); }
    int hits(const QString& path) const { return _hits.value(path); }
    // Bytes written in answers to requests for `path`, headers included.
    qint64 served(const QString& path) const { return _served.value(path); }

private:
    void serve(QTcpSocket* socket)
    {
        QByteArray& request = _pending[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        const QString path = QString::fromLatin1(request.split(' ').value(1));
        _pending.remove(socket);
        ++_hits[path];
        connect(socket, &QTcpSocket::bytesWritten, this, [this, path](qint64 n) { _served[path] += n; });
        const Route r = _routes.value(path, Route{404, "not found"});
        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\nConnection: close\r\n";
        if (!r.noLength)
            head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        socket->write(head + "\r\n");
        if (r.stopAfter >= 0) {
            socket->write(r.body.left(r.stopAfter));
            return; // silent from here on, the connection stays open
        }
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (r.piece <= 0) {
            socket->write(r.body);
            socket->disconnectFromHost();
            return;
        }
        auto* pacer = new QTimer(socket);
        pacer->setInterval(5);
        auto sent = std::make_shared<qint64>(0);
        connect(pacer, &QTimer::timeout, socket, [socket, pacer, r, sent] {
            if (*sent >= r.body.size()) {
                pacer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(r.body.mid(*sent, r.piece));
            *sent += r.piece;
        });
        pacer->start();
    }

    QTcpServer _server;
    QHash<QString, Route> _routes;
    QHash<QString, int> _hits;
    QHash<QString, qint64> _served;
    QHash<QTcpSocket*, QByteArray> _pending;
};

} // namespace update_testing
