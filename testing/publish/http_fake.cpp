/*
 * Runs a scripted HTTP/1.1 server on the test's own event loop and makes short-lived certificates
 * for its TLS mode. Bytes from each socket gather in a buffer of that connection; once a head is
 * whole, the handler picks the answer, and that answer then steers how the body is taken in and
 * how the exchange ends. Each request is recorded when its body is complete, when the answer drops
 * it, or when the client leaves midway. Nothing moves unless Qt events are processed, so a test
 * that blocks the server's thread also stops the server.
 */
#include "testing/publish/http_fake.h"

#include "support/json.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <optional>

namespace publish_testing {

// Lowercases both sides, since header names ignore case. A header that is present but empty looks
// the same as an absent one.
QByteArray FakeRequest::header(const QByteArray& name) const
{
    const QByteArray wanted = name.toLower();
    for (const auto& [key, value] : headers)
        if (key.toLower() == wanted)
            return value;
    return {};
}

// Cuts at the first question mark: "/a?b=1" gives "/a".
QByteArray FakeRequest::path() const
{
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

// Plus signs become spaces before parsing because QUrlQuery leaves them alone. An encoded plus
// (%2B) is still escaped at this point and so survives: "a+b%2Bc" reads as "a b+c" through
// formValue(). Only the kept bytes are parsed, so a form longer than `keepBody` loses its end.
QUrlQuery FakeRequest::form() const
{
    return QUrlQuery(QString::fromUtf8(body).replace(u'+', u' '));
}

QString FakeRequest::formValue(const char* key) const
{
    return form().queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
}

support::Json FakeRequest::json() const
{
    return support::parseJson(body).value_or(support::Json());
}

FakeAnswer FakeAnswer::of(int status, QByteArray body, HeaderList headers)
{
    FakeAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.headers = std::move(headers);
    return answer;
}

// The address is joined as plain text, so `redirect_uri` must carry no query of its own and `code`
// must need no escaping.
FakeAnswer signInRedirect(const FakeRequest& head, const QByteArray& code)
{
    const QUrlQuery query(QUrl(QString::fromUtf8(head.target)));
    const QString back = query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded) +
                         QStringLiteral("?code=") + QString::fromUtf8(code) + QStringLiteral("&state=") +
                         query.queryItemValue(QStringLiteral("state"));
    return FakeAnswer::of(302, {}, {{"Location", back.toUtf8()}});
}

// Port 0 lets the system choose. The probe closes on return, so another process can take the port
// before the caller binds it. The result is 0 if the probe could not listen.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The pointer leads into this request's own list, so it is valid only while the request lives and
// its parts stay unchanged. Keep the request in a variable when it comes from a returned copy.
const FakePart* FakeRequest::part(const QByteArray& name) const
{
    for (const FakePart& p : parts)
        if (p.name == name)
            return &p;
    return nullptr;
}

namespace {

// Splits a multipart/form-data body into parts as it streams in.
class MultipartReader {
public:
    // The line end before a boundary belongs to the delimiter, so it never counts as part data.
    explicit MultipartReader(const QByteArray& boundary) : _delimiter("\r\n--" + boundary) {}

    // Pieces may be cut anywhere, even inside a delimiter or a part's headers. The loop goes on
    // until the pending bytes cannot settle the current state, and leaves them for the next call.
    void add(QByteArrayView bytes, QList<FakePart>& parts)
    {
        _pending.append(bytes);
        for (;;) {
            if (_state == State::data) {
                const qsizetype at = _pending.indexOf(_delimiter);
                if (at < 0) {
                    // The tail could be the start of a delimiter that the next piece completes, so
                    // it is held back. With the boundary "abc" the delimiter has 7 bytes, and up
                    // to 6 stay pending.
                    const qsizetype keep = qMin<qsizetype>(_pending.size(), _delimiter.size() - 1);
                    take(QByteArrayView(_pending).first(_pending.size() - keep), parts);
                    _pending.remove(0, _pending.size() - keep);
                    return;
                }
                take(QByteArrayView(_pending).first(at), parts);
                _pending.remove(0, at + _delimiter.size());
                _inPart = false;
                _state = State::afterDelimiter;
            }
            if (_state == State::afterDelimiter) {
                if (_pending.size() < 2)
                    return;
                // Two bytes after a delimiter decide what follows: "--" closes the body, anything
                // else is taken as the line end before a part's headers.
                _state = _pending.startsWith("--") ? State::done : State::headers;
                _pending.remove(0, 2);
            }
            if (_state == State::done) {
                // Bytes after the closing delimiter are no part's data and are dropped.
                _pending.clear();
                return;
            }
            const qsizetype end = _pending.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // take() adds to the last part in the list, so the caller must pass the same list each
            // time and leave its order alone.
            parts << partOf(_pending.left(end));
            _pending.remove(0, end + 4);
            _inPart = true;
            _state = State::data;
        }
    }

private:
    // The states run data, afterDelimiter, headers and back to data, until the closing delimiter
    // leads to done. Starting in data with no open part makes take() skip whatever precedes the
    // first delimiter.
    enum class State { data, afterDelimiter, headers, done };

    // Counts every byte but keeps only the first 64 KiB. With 65,000 bytes held, a piece of 1,000
    // adds 536 to the value and 1,000 to the size.
    void take(QByteArrayView bytes, QList<FakePart>& parts)
    {
        if (!_inPart || parts.isEmpty())
            return;
        FakePart& part = parts.last();
        part.size += bytes.size();
        const qsizetype room = (64 << 10) - part.value.size();
        if (room > 0)
            part.value += bytes.first(qMin<qsizetype>(room, bytes.size()));
    }

    static QByteArray quoted(const QByteArray& line, const QByteArray& key)
    {
        const qsizetype at = line.indexOf(key + "=\"");
        if (at < 0)
            return {};
        const qsizetype start = at + key.size() + 2;
        return line.mid(start, line.indexOf('"', start) - start);
    }

    // Header names are matched in any capitals, while values are cut from the original line and
    // keep theirs. The 13 is the length of "content-type:".
    static FakePart partOf(const QByteArray& head)
    {
        FakePart part;
        for (const QByteArray& raw : head.split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line.toLower().startsWith("content-disposition:")) {
                part.name = quoted(line, "name");
                part.fileName = quoted(line, "filename");
            } else if (line.toLower().startsWith("content-type:")) {
                part.contentType = line.mid(13).trimmed();
            }
        }
        return part;
    }

    QByteArray _delimiter;
    QByteArray _pending = "\r\n"; // the first delimiter has no line end before it
    State _state = State::data;
    bool _inPart = false;
};

// Without a certificate it is a plain TCP server; with one, each connection becomes an encrypted
// socket. The rest of the code sees a QTcpSocket either way and reads decrypted bytes.
class Server : public QTcpServer {
public:
    QSslCertificate certificate;
    QSslKey key;
    QList<QSslCertificate> issuers;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (certificate.isNull()) {
            QTcpServer::incomingConnection(descriptor);
            return;
        }
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // The server's own certificate must come first, then its issuers, as TLS expects of a
        // chain.
        socket->setLocalCertificateChain(QList<QSslCertificate>{certificate} + issuers);
        socket->setPrivateKey(key);
        // The client is not asked for a certificate.
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        QObject::connect(socket, &QSslSocket::sslErrors, socket, [socket](const QList<QSslError>&) {
            socket->ignoreSslErrors();
        });
        addPendingConnection(socket);
        socket->startServerEncryption();
    }
};

} // namespace

struct HttpFake::Impl {
    // Lives as long as its socket and serves one request after another. startRequest() renews
    // everything about the request, but the buffer carries over, since it may already hold the
    // start of the next one.
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
        bool inBody = false;
        qint64 expected = 0;
        FakeRequest request;
        FakeAnswer answer;
        QCryptographicHash hash{QCryptographicHash::Sha256};
        std::optional<MultipartReader> multipart;
    };

    HttpFake* owner = nullptr;
    Server server;
    Handler handler;
    QList<FakeRequest> requests;
    QList<std::shared_ptr<Connection>> connections;

    // One signal may stand for several waiting sockets, so the queue is emptied. Both handlers
    // share ownership of the connection, which keeps it alive while they can still run.
    void accept()
    {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            auto connection = std::make_shared<Connection>();
            connection->socket = socket;
            connections << connection;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, connection] { read(*connection); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, connection] {
                // The client left before its body was whole; the request is still recorded, marked
                // incomplete.
                if (connection->inBody)
                    finish(*connection, false);
                // The socket is still sending this signal, so it must not be deleted on the spot.
                connection->socket->deleteLater();
                connections.removeAll(connection);
            });
        }
    }

    // One read can bring part of a head or several requests at once. The loop ends when more bytes
    // are needed or when takeBody() says the connection has no further answer to give.
    void read(Connection& c)
    {
        if (!c.socket)
            return;
        c.buffer += c.socket->readAll();
        for (;;) {
            if (!c.inBody) {
                const qsizetype end = c.buffer.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                startRequest(c, c.buffer.left(end));
                c.buffer.remove(0, end + 4);
            }
            if (!takeBody(c))
                return;
        }
    }

    void startRequest(Connection& c, const QByteArray& head)
    {
        const QList<QByteArray> lines = head.split('\n');
        c.request = FakeRequest();
        c.request.peer = c.socket->peerAddress();
        // value() gives an empty string for a missing word, so a malformed request line leaves the
        // method or target empty instead of reading out of range.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        c.request.method = first.value(0);
        c.request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            // Only the first colon splits, so "Host: localhost:80" keeps its port in the value.
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                c.request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // The body's length comes from Content-Length alone. Without that header it counts as 0
        // and the request is complete at once.
        c.expected = c.request.header("content-length").toLongLong();
        c.multipart.reset();
        const QByteArray type = c.request.header("content-type");
        const qsizetype b = type.indexOf("boundary=");
        if (type.toLower().startsWith("multipart/form-data") && b >= 0) {
            QByteArray boundary = type.mid(b + 9);
            if (boundary.startsWith('"'))
                boundary = boundary.mid(1, boundary.indexOf('"', 1) - 1);
            c.multipart.emplace(boundary);
        }
        c.hash.reset();
        c.inBody = true;
        // The handler sees the head only: body, parts and hash are still empty. With no handler
        // the answer is a 200 without a body.
        c.answer = handler ? handler(c.request) : FakeAnswer();
    }

    // Consumes body bytes; true when the request was complete and answered.
    bool takeBody(Connection& c)
    {
        // Never takes more than this request's body, nor more than the drop point allows. With
        // 1,000 bytes expected, `dropAfter` 300 and 200 already read, a buffer of 500 gives up
        // just 100, and the drop follows.
        qint64 need = c.expected - c.request.bodyLength;
        if (c.answer.dropAfter >= 0)
            need = qMin(need, c.answer.dropAfter - c.request.bodyLength);
        const qint64 take = qMin<qint64>(need, c.buffer.size());
        if (take > 0) {
            // This view points into the buffer, so every use of it must come before the bytes are
            // removed below.
            const QByteArrayView piece(c.buffer.constData(), take);
            // Only the kept copy is limited; the hash, the multipart reader and the length still
            // see the whole body.
            if (c.request.body.size() < owner->keepBody)
                c.request.body += piece.first(qMin<qint64>(take, owner->keepBody - c.request.body.size()));
            if (owner->hashBodies)
                c.hash.addData(piece);
            if (c.multipart)
                c.multipart->add(piece, c.request.parts);
            c.request.bodyLength += take;
            c.buffer.remove(0, take);
        }
        if (c.answer.dropAfter >= 0 && c.request.bodyLength >= c.answer.dropAfter &&
            c.request.bodyLength < c.expected) {
            // Recording comes first because it clears `inBody`: abort() raises the disconnected
            // signal, whose handler would otherwise record the request a second time.
            finish(c, false);
            // The head of an answer that never completes: the client sees the break
            // instead of silently sending the request again on a new connection.
            c.socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
            // abort() throws away unsent data, so the head has to be pushed out before it.
            c.socket->flush();
            c.socket->abort();
            return false;
        }
        if (c.request.bodyLength < c.expected)
            return false;
        // Recorded before the answer is written, so a client that has its answer can count on the
        // request being in the list.
        finish(c, true);
        // The socket stays open, leaving the client to run into its own timeout.
        if (c.answer.silent)
            return false;
        if (c.answer.hangUp) {
            c.socket->disconnectFromHost();
            return false;
        }
        if (c.answer.cutShort) {
            // The head promises 100 bytes and 6 follow. Unlike abort(), disconnectFromHost() sends
            // what is waiting before it closes.
            c.socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"ok\":");
            c.socket->disconnectFromHost();
            return false;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(c.answer.status) + " Fake\r\n";
        bool typed = false;
        for (const auto& [key, value] : c.answer.headers) {
            out += key + ": " + value + "\r\n";
            typed = typed || key.toLower() == "content-type";
        }
        // Bodies count as JSON unless the handler gave a type of its own.
        if (!typed && !c.answer.body.isEmpty())
            out += "Content-Type: application/json\r\n";
        // The length is added here, so a handler's headers should not include one.
        out += "Content-Length: " + QByteArray::number(c.answer.body.size()) + "\r\n\r\n" + c.answer.body;
        c.socket->write(out);
        return true;
    }

    // For an incomplete request the digest covers just the bytes that arrived.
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
    // The sockets belong to the server, which is destroyed after the lists of connections and
    // requests. Cutting their signals first keeps a closing socket from calling handlers that
    // would touch those lists.
    for (const auto& connection : _impl->connections)
        if (connection->socket)
            QObject::disconnect(connection->socket, nullptr, nullptr, nullptr);
}

void HttpFake::useTls(const QSslCertificate& certificate, const QSslKey& key, const QList<QSslCertificate>& issuers)
{
    _impl->server.certificate = certificate;
    _impl->server.key = key;
    _impl->server.issuers = issuers;
}

bool HttpFake::listen(const QHostAddress& address, quint16 port)
{
    return _impl->server.listen(address, port);
}

quint16 HttpFake::port() const
{
    return _impl->server.serverPort();
}

// The path goes in last, so percent escapes in it are not mistaken for place markers. It has to
// start with a slash.
QUrl HttpFake::url(const QString& path) const
{
    const QString scheme = _impl->server.certificate.isNull() ? QStringLiteral("http") : QStringLiteral("https");
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port()).arg(path));
}

// Applies from the next head on; a request whose body is still arriving keeps the answer it was
// given.
void HttpFake::setHandler(Handler handler)
{
    _impl->handler = std::move(handler);
}

const QList<FakeRequest>& HttpFake::requests() const
{
    return _impl->requests;
}

// Compares the whole target, query included, so "/upload" also finds "/uploads" and
// "/upload?id=1". Returns copies, which outlast clear().
QList<FakeRequest> HttpFake::requestsTo(const QByteArray& prefix) const
{
    QList<FakeRequest> out;
    for (const FakeRequest& r : _impl->requests)
        if (r.complete && r.target.startsWith(prefix))
            out << r;
    return out;
}

// A request still in progress is recorded afterwards and will appear in the emptied list.
void HttpFake::clear()
{
    _impl->requests.clear();
}

namespace {

// Blocks for up to 30 seconds. Running inside the folder lets the arguments use bare file names. A
// program that fails to start, crashes, runs too long or exits with a nonzero code counts as
// failure.
bool runOpenssl(const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("openssl"), arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// An unreadable file gives no bytes, which turn into a null certificate or key that isValid() can
// notice.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TestCa makeTestCa(const QString& folder)
{
    TestCa out;
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        return out;
    QDir().mkpath(folder);
    QFile ext(QDir(folder).filePath(QStringLiteral("server.ext")));
    if (!ext.open(QIODevice::WriteOnly))
        return out;
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
    // Closing writes the text to disk before openssl reads the file.
    ext.close();
    // Each command needs files from those before it, so the chain stops at the first failure. The
    // keys are written without a passphrase (-nodes), which lets QSslKey load them directly.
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

TestChain makeTestChain(const QString& folder)
{
    TestChain out;
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        return out;
    QDir().mkpath(folder);
    const QDir dir(folder);
    QFile sub(dir.filePath(QStringLiteral("sub.ext")));
    QFile server(dir.filePath(QStringLiteral("server.ext")));
    if (!sub.open(QIODevice::WriteOnly) || !server.open(QIODevice::WriteOnly))
        return out;
    // Marks the subordinate as an authority allowed to sign certificates; without this, clients
    // would reject the server certificate it issues.
    sub.write("basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n");
    sub.close();
    server.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
    server.close();
    // The subordinate's one signing request is signed twice, which gives the valid and the expired
    // certificate the same name and key. The negative day count puts the end of the second in the
    // past.
    const bool made =
        runOpenssl(folder, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "root.key", "-out",
                            "root.pem", "-days", "2", "-subj", "/CN=Clipforge Test Root"}) &&
        runOpenssl(folder, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "sub.key", "-out", "sub.csr",
                            "-subj", "/CN=Clipforge Test Sub"}) &&
        runOpenssl(folder, {"x509", "-req", "-in", "sub.csr", "-CA", "root.pem", "-CAkey", "root.key",
                            "-CAcreateserial", "-out", "sub.pem", "-days", "2", "-extfile", "sub.ext"}) &&
        runOpenssl(folder, {"x509", "-req", "-in", "sub.csr", "-CA", "root.pem", "-CAkey", "root.key",
                            "-CAcreateserial", "-out", "sub_expired.pem", "-days", "-1", "-extfile", "sub.ext"}) &&
        runOpenssl(folder, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
                            "-subj", "/CN=127.0.0.1"}) &&
        runOpenssl(folder, {"x509", "-req", "-in", "server.csr", "-CA", "sub.pem", "-CAkey", "sub.key",
                            "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"});
    if (!made)
        return out;
    out.root = QSslCertificate(readAll(dir.filePath(QStringLiteral("root.pem"))));
    out.sub = QSslCertificate(readAll(dir.filePath(QStringLiteral("sub.pem"))));
    // isValid() does not look at this certificate, so a test that relies on it has to check it
    // separately.
    out.expiredSub = QSslCertificate(readAll(dir.filePath(QStringLiteral("sub_expired.pem"))));
    out.server = QSslCertificate(readAll(dir.filePath(QStringLiteral("server.pem"))));
    out.serverKey = QSslKey(readAll(dir.filePath(QStringLiteral("server.key"))), QSsl::Rsa);
    return out;
}

} // namespace publish_testing
