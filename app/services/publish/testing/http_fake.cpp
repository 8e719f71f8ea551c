/*
 * Runs a small HTTP/1.1 server inside the test process, plain or over TLS, that records requests
 * and sends scripted answers. Each accepted socket gets a Connection whose buffer `read` feeds
 * through `startRequest` and `takeBody`, until `finish` adds the request to the list. The handler
 * is asked as soon as the head is in, because its answer also decides whether the body is read to
 * the end. Everything is driven by socket signals, so the thread that owns the fake needs a
 * running event loop.
 */
#include "app/services/publish/testing/http_fake.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

namespace publish_testing {

QByteArray FakeRequest::header(const QByteArray& name) const
{
    // Names compare without regard to case; the first match wins, and a missing header gives an
    // empty value.
    const QByteArray wanted = name.toLower();
    for (const auto& [key, value] : headers)
        if (key.toLower() == wanted)
            return value;
    return {};
}

QByteArray FakeRequest::path() const
{
    // "/a?b=1" gives "/a".
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

namespace {

class Server : public QTcpServer {
public:
    QSslCertificate certificate;
    QSslKey key;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // Without a certificate the base class makes an ordinary socket, so one server class
        // covers both schemes.
        if (certificate.isNull()) {
            QTcpServer::incomingConnection(descriptor);
            return;
        }
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(key);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        QObject::connect(socket, &QSslSocket::sslErrors, socket, [socket](const QList<QSslError>&) {
            socket->ignoreSslErrors();
        });
        // The base class isn't called on this path, so the socket has to be queued here for
        // `nextPendingConnection` to hand it to `accept`.
        addPendingConnection(socket);
        socket->startServerEncryption();
    }
};

} // namespace

struct HttpFake::Impl {
    struct Connection {
        // The server owns the socket; this pointer turns null when the socket is destroyed.
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
        bool inBody = false;
        qint64 expected = 0;
        FakeRequest request;
        FakeAnswer answer;
        QCryptographicHash hash{QCryptographicHash::Sha256};
    };

    HttpFake* owner = nullptr;
    Server server;
    Handler handler;
    QList<FakeRequest> requests;
    QList<std::shared_ptr<Connection>> connections;

    void accept()
    {
        // One signal may stand for several waiting connections, so the queue is drained.
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            auto connection = std::make_shared<Connection>();
            connection->socket = socket;
            connections << connection;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, connection] { read(*connection); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, connection] {
                // A client that leaves in the middle of a body is still recorded, marked
                // incomplete. Outside a body there is nothing left to record.
                if (connection->inBody)
                    finish(*connection, false);
                connection->socket->deleteLater();
                connections.removeAll(connection);
            });
        }
    }

    void read(Connection& c)
    {
        if (!c.socket)
            return;
        c.buffer += c.socket->readAll();
        // One read may hold part of a request or several in a row. The loop goes on until the
        // buffer has no full head or the body needs more bytes, and the next `readyRead` picks up
        // from there.
        for (;;) {
            if (!c.inBody) {
                const qsizetype end = c.buffer.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                startRequest(c, c.buffer.left(end));
                // Drops the head and its four-byte blank-line ending, so the buffer now starts
                // with the body.
                c.buffer.remove(0, end + 4);
            }
            if (!takeBody(c))
                return;
        }
    }

    void startRequest(Connection& c, const QByteArray& head)
    {
        // Splitting at the line feed leaves a carriage return on each line, which `trimmed`
        // removes.
        const QList<QByteArray> lines = head.split('\n');
        c.request = FakeRequest();
        c.request.peer = c.socket->peerAddress();
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        c.request.method = first.value(0);
        c.request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                c.request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // A missing length reads as 0, so a request without one is complete as soon as its head is
        // in.
        c.expected = c.request.header("content-length").toLongLong();
        c.hash.reset();
        c.inBody = true;
        // The body hasn't been taken yet, so the handler sees the method, target, headers and
        // peer, but an empty body.
        c.answer = handler ? handler(c.request) : FakeAnswer();
    }

    // Consumes body bytes; true when the request was complete and answered.
    bool takeBody(Connection& c)
    {
        qint64 need = c.expected - c.request.bodyLength;
        // With a length of 5000 and dropAfter 1000, at most 1000 bytes are taken. A negative
        // dropAfter turns the cut off, and one at or past the full length lets the request
        // complete normally.
        if (c.answer.dropAfter >= 0)
            need = qMin(need, c.answer.dropAfter - c.request.bodyLength);
        const qint64 take = qMin<qint64>(need, c.buffer.size());
        if (take > 0) {
            const QByteArrayView piece(c.buffer.constData(), take);
            // The stored body stops at keepBody while the length and the hash cover all bytes
            // taken. With keepBody 1000 and 900 stored, a piece of 300 adds 100 to the body and
            // 300 to the length.
            if (c.request.body.size() < owner->keepBody)
                c.request.body += piece.first(qMin<qint64>(take, owner->keepBody - c.request.body.size()));
            if (owner->hashBodies)
                c.hash.addData(piece);
            c.request.bodyLength += take;
            c.buffer.remove(0, take);
        }
        if (c.answer.dropAfter >= 0 && c.request.bodyLength >= c.answer.dropAfter &&
            c.request.bodyLength < c.expected) {
            // Recorded before the abort: `finish` clears inBody, so the `disconnected` handler
            // that the abort sets off doesn't record the request twice.
            finish(c, false);
            // The head of an answer that never completes: the client sees the break
            // instead of silently sending the request again on a new connection.
            c.socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
            c.socket->flush();
            c.socket->abort();
            return false;
        }
        if (c.request.bodyLength < c.expected)
            return false;
        // The request is listed before its answer is written, so a client that has the answer can
        // count on finding it in `requests`.
        finish(c, true);
        // A silent answer sends nothing and leaves the connection open, so the client waits until
        // its own limit.
        if (c.answer.silent)
            return false;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(c.answer.status) + " Fake\r\n";
        bool typed = false;
        for (const auto& [key, value] : c.answer.headers) {
            out += key + ": " + value + "\r\n";
            typed = typed || key.toLower() == "content-type";
        }
        // JSON is the default type for a body when the handler named none.
        if (!typed && !c.answer.body.isEmpty())
            out += "Content-Type: application/json\r\n";
        out += "Content-Length: " + QByteArray::number(c.answer.body.size()) + "\r\n\r\n" + c.answer.body;
        c.socket->write(out);
        return true;
    }

    void finish(Connection& c, bool complete)
    {
        c.inBody = false;
        c.request.complete = complete;
        if (owner->hashBodies)
            c.request.sha256 = c.hash.result().toHex();
        requests << c.request;
    }
};

HttpFake::HttpFake(Handler handler) : _impl(std::make_unique<Impl>())
{
    _impl->owner = this;
    _impl->handler = std::move(handler);
    QObject::connect(&_impl->server, &QTcpServer::newConnection, &_impl->server, [this] { _impl->accept(); });
}

HttpFake::~HttpFake()
{
    // Destroying the server also destroys its sockets, and a socket closing then would call
    // handlers that use Impl members already gone. Cutting the connections first prevents that.
    for (const auto& connection : _impl->connections)
        if (connection->socket)
            QObject::disconnect(connection->socket, nullptr, nullptr, nullptr);
}

void HttpFake::useTls(const QSslCertificate& certificate, const QSslKey& key)
{
    // The certificate is looked at for each new connection and by `url`, so set it before either
    // is used.
    _impl->server.certificate = certificate;
    _impl->server.key = key;
}

bool HttpFake::listen(const QHostAddress& address, quint16 port)
{
    return _impl->server.listen(address, port);
}

quint16 HttpFake::port() const
{
    return _impl->server.serverPort();
}

QUrl HttpFake::url(const QString& path) const
{
    const QString scheme = _impl->server.certificate.isNull() ? QStringLiteral("http") : QStringLiteral("https");
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port()).arg(path));
}

void HttpFake::setHandler(Handler handler)
{
    // Takes effect from the next request head; a request whose body is still arriving keeps the
    // answer it was given.
    _impl->handler = std::move(handler);
}

const QList<FakeRequest>& HttpFake::requests() const
{
    return _impl->requests;
}

void HttpFake::clear()
{
    _impl->requests.clear();
}

namespace {

bool runOpenssl(const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("openssl"), arguments);
    // A program that doesn't start, runs past 30 seconds, crashes or returns a nonzero code counts
    // as failure.
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TestCa makeTestCa(const QString& folder)
{
    TestCa out;
    // Each failure returns an empty result, so callers can test the certificates and skip their
    // TLS cases.
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        return out;
    QDir().mkpath(folder);
    QFile ext(QDir(folder).filePath(QStringLiteral("server.ext")));
    if (!ext.open(QIODevice::WriteOnly))
        return out;
    // TLS clients match the host against the alternative names, so the loopback address has to be
    // listed there as an IP entry.
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
    ext.close();
    // The order matters: the last step signs the request from the second with the key from the
    // first, and `&&` stops at the first failure. `-nodes` leaves the keys unencrypted, so they
    // load below without a passphrase.
    const bool made =
        runOpenssl(folder, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key",
                            "-out", "ca.pem", "-days", "2", "-subj", "/CN=Clipforge Test CA"}) &&
        runOpenssl(folder, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out",
                            "server.csr", "-subj", "/CN=127.0.0.1"}) &&
        runOpenssl(folder, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                            "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile",
                            "server.ext"});
    if (!made)
        return out;
    const QDir dir(folder);
    out.ca = QSslCertificate(readAll(dir.filePath(QStringLiteral("ca.pem"))));
    out.server = QSslCertificate(readAll(dir.filePath(QStringLiteral("server.pem"))));
    out.serverKey = QSslKey(readAll(dir.filePath(QStringLiteral("server.key"))), QSsl::Rsa);
    return out;
}

} // namespace publish_testing
