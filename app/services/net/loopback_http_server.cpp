#include "app/services/net/loopback_http_server.h"

#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <utility>
#include <http_parser.h>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/ioctl.h>
#endif

Q_LOGGING_CATEGORY(lcHttp, "clipforge.net.server")

namespace net::http {

namespace {

// The socket keeps at most this much unread: a client that sends on while its request
// waits for an answer is held back by TCP instead of filling memory.
constexpr qint64 kReadBuffer = 64 * 1024;
// How long a refused connection stays open, its input discarded, so that the client can
// read the answer before the connection goes.
constexpr int kLingerMs = 1000;
// Answers a client has not taken yet: past this, no further request of its connection is
// read until it takes them.
constexpr qint64 kMaxUnsentBytes = 1 << 20;
// How long accepting pauses after an accept failed (typically: no descriptor left).
constexpr int kAcceptRetryMs = 1000;

using Clock = std::chrono::steady_clock;

QByteArray reason(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

Answer jsonError(int status, const char* text)
{
    return Answer{status, "application/json", QByteArray(R"({"error":")") + text + "\"}"};
}

} // namespace

class Connection : public QObject {
public:
    Connection(QTcpSocket* socket, Server& server) : QObject(socket), _socket(socket), _server(&server)
    {
        http_parser_init(&_parser, HTTP_REQUEST);
        _parser.data = this;
        _socket->setReadBufferSize(kReadBuffer);
        _deadline.setSingleShot(true);
        connect(&_deadline, &QTimer::timeout, this, &Connection::tooSlow);
        connect(_socket, &QTcpSocket::readyRead, this, &Connection::readMore);
        connect(_socket, &QTcpSocket::bytesWritten, this, &Connection::readMore);
        connect(_socket, &QTcpSocket::disconnected, _socket, &QObject::deleteLater);
        readyForRequest();
        // A connection that waited in Qt's queue may hold input, or have closed, while no
        // one listened to its signals.
        if (_socket->state() != QAbstractSocket::ConnectedState)
            _socket->deleteLater();
        else if (_socket->bytesAvailable() > 0)
            QTimer::singleShot(0, this, &Connection::readMore);
    }

    ~Connection() override
    {
        if (_server)
            _server->connectionClosed(this);
    }

    void detach() { _server = nullptr; }

    // How far the connection is, for choosing one to close when the server is full.
    enum class Stage { closing, idle, receiving, waiting };
    Stage stage() const
    {
        if (_closing)
            return Stage::closing;
        if (_waiting)
            return Stage::waiting;
        return _begun || _socket->bytesAvailable() > 0 || unreadBySystem() ? Stage::receiving : Stage::idle;
    }
    Clock::time_point readySince() const { return _readyAt; }

    // Whether the system holds bytes for this connection that Qt has not read yet (a
    // client whose request arrived with its connection, before the event loop saw it).
    bool unreadBySystem() const
    {
        const qintptr fd = _socket->socketDescriptor();
        if (fd < 0)
            return false;
#ifdef Q_OS_WIN
        u_long n = 0;
        return ::ioctlsocket(SOCKET(fd), FIONREAD, &n) == 0 && n > 0;
#else
        int n = 0;
        return ::ioctl(int(fd), FIONREAD, &n) == 0 && n > 0;
#endif
    }

    // Closes at once without an answer, to make room for a new client.
    void evict()
    {
        Server* server = std::exchange(_server, nullptr);
        _closing = true;
        _deadline.stop();
        if (server)
            server->connectionClosed(this);
        _socket->abort();
        _socket->deleteLater();
    }

    void answer(const Answer& answer)
    {
        if (!_waiting || !_server)
            return;
        _waiting = false;
        send(answer, _keepAlive);
        if (!_keepAlive) {
            finish(_server->limits().requestDeadline.count());
            return;
        }
        readyForRequest();
        // Go on with what the client sent meanwhile, outside the caller's stack.
        QTimer::singleShot(0, this, &Connection::readMore);
    }

    // Closes once the written answers went out, or after `ms` when the client does not
    // take them.
    void finish(qint64 ms)
    {
        _closing = true;
        _deadline.stop();
        _socket->flush();
        _socket->disconnectFromHost();
        QPointer<QTcpSocket> socket = _socket;
        QTimer::singleShot(std::chrono::milliseconds(ms), _socket, [socket] {
            if (socket && socket->state() != QAbstractSocket::UnconnectedState)
                socket->abort();
        });
    }

    qsizetype heldBytes() const
    {
        return _pending.size() + _url.size() + _field.size() + _value.size() + _request.body.size()
            + qsizetype(_socket->bytesAvailable()) + qsizetype(_socket->bytesToWrite());
    }

private:
    static Connection& of(http_parser* p) { return *static_cast<Connection*>(p->data); }

    static int onMessageBegin(http_parser* p)
    {
        Connection& c = of(p);
        c._request = Request{};
        c._url.clear();
        c._field.clear();
        c._value.clear();
        c._expectContinue = false;
        return 0;
    }
    static int onUrl(http_parser* p, const char* at, size_t length)
    {
        of(p)._url.append(at, qsizetype(length));
        return 0;
    }
    static int onHeaderField(http_parser* p, const char* at, size_t length)
    {
        Connection& c = of(p);
        if (!c._value.isNull())
            c.headerDone();
        c._field.append(at, qsizetype(length));
        return 0;
    }
    static int onHeaderValue(http_parser* p, const char* at, size_t length)
    {
        Connection& c = of(p);
        if (c._value.isNull())
            c._value = QByteArray("");
        c._value.append(at, qsizetype(length));
        return 0;
    }
    static int onHeadersComplete(http_parser* p)
    {
        Connection& c = of(p);
        if (!c._field.isEmpty())
            c.headerDone();
        RequestHead& head = c._request.head;
        head.method = http_method_str(http_method(p->method));
        head.target = c._url;
        head.httpMajor = p->http_major;
        head.httpMinor = p->http_minor;
        head.upgrade = head.upgrade || p->upgrade;
        head.url = QUrl::fromEncoded(c._url);
        head.segments = head.url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
        head.query = QUrlQuery(head.url);
        head.peer = c._socket->peerAddress();
        if (!(p->flags & F_CHUNKED) && p->content_length != ULLONG_MAX)
            head.contentLength = p->content_length;
        std::optional<Answer> refusal;
        if (c._server->handlers().checkHead)
            refusal = c._server->handlers().checkHead(head);
        if (!refusal && head.contentLength && *head.contentLength > quint64(c._server->limits().maxBodyBytes))
            refusal = jsonError(413, "body too large");
        if (refusal) {
            c._refusal = refusal;
            http_parser_pause(p, 1);
        } else if (c._expectContinue) {
            c._socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        return 0;
    }
    static int onBody(http_parser* p, const char* at, size_t length)
    {
        Connection& c = of(p);
        if (c._request.body.size() + qsizetype(length) > c._server->limits().maxBodyBytes) {
            c._refusal = jsonError(413, "body too large");
            http_parser_pause(p, 1);
            return 0;
        }
        c._request.body.append(at, qsizetype(length));
        return 0;
    }
    static int onMessageComplete(http_parser* p)
    {
        Connection& c = of(p);
        c._complete = true;
        c._keepAlive = http_should_keep_alive(p) != 0;
        http_parser_pause(p, 1);
        return 0;
    }

    static const http_parser_settings& settings()
    {
        static const http_parser_settings s = [] {
            http_parser_settings v;
            http_parser_settings_init(&v);
            v.on_message_begin = onMessageBegin;
            v.on_url = onUrl;
            v.on_header_field = onHeaderField;
            v.on_header_value = onHeaderValue;
            v.on_headers_complete = onHeadersComplete;
            v.on_body = onBody;
            v.on_message_complete = onMessageComplete;
            return v;
        }();
        return s;
    }

    void headerDone()
    {
        if (_field.compare("expect", Qt::CaseInsensitive) == 0
            && _value.trimmed().compare("100-continue", Qt::CaseInsensitive) == 0)
            _expectContinue = true;
        RequestHead& head = _request.head;
        if (_field.compare("host", Qt::CaseInsensitive) == 0)
            head.hosts << _value.trimmed();
        else if (_field.compare("origin", Qt::CaseInsensitive) == 0)
            head.origin = true;
        else if (_field.compare("upgrade", Qt::CaseInsensitive) == 0)
            head.upgrade = true;
        _field.clear();
        _value = QByteArray();
    }

    void readyForRequest()
    {
        _begun = !_pending.isEmpty();
        _received = _pending.size();
        _readyAt = Clock::now();
        armDeadline();
    }

    // The first byte is due `firstByteDeadline` after the connection became ready; a begun
    // request is due after `requestGrace` and a second for every `minBytesPerSecond`
    // received; never later than `requestDeadline`.
    void armDeadline()
    {
        const Limits& limits = _server->limits();
        using std::chrono::milliseconds;
        milliseconds due = limits.requestDeadline;
        if (!_begun)
            due = std::min(due, limits.firstByteDeadline);
        else if (limits.minBytesPerSecond > 0)
            due = std::min(due, limits.requestGrace + milliseconds(_received * 1000 / limits.minBytesPerSecond));
        const auto spent = std::chrono::duration_cast<milliseconds>(Clock::now() - _readyAt);
        _deadline.start(std::max(milliseconds(0), due - spent));
    }

    // The request did not arrive whole in time: a begun one is answered 408.
    void tooSlow()
    {
        if (_waiting || _closing)
            return;
        qCDebug(lcHttp) << "closing a connection whose request did not arrive in time";
        if (_begun || _socket->bytesAvailable() > 0)
            refuse(jsonError(408, "request timeout"));
        else
            finish(kLingerMs);
    }

    void readMore()
    {
        if (_closing) {
            _socket->readAll(); // a refused body is dropped as it comes
            return;
        }
        if (!_server)
            return;
        // A client that sends requests and takes no answers is read no further (its
        // deadline then closes it), so that its answers never pile up here.
        while (!_waiting && !_closing && _socket->bytesToWrite() <= kMaxUnsentBytes) {
            if (_pending.isEmpty()) {
                _pending = _socket->read(kReadBuffer);
                if (_pending.isEmpty())
                    return;
                _received += _pending.size();
                _begun = true;
                armDeadline();
            }
            parsePending();
        }
    }

    void parsePending()
    {
        const size_t parsed = http_parser_execute(&_parser, &settings(), _pending.constData(), size_t(_pending.size()));
        _pending.remove(0, qsizetype(parsed));
        const http_errno error = HTTP_PARSER_ERRNO(&_parser);
        if (error == HPE_PAUSED)
            http_parser_pause(&_parser, 0);
        if (_refusal) {
            refuse(*_refusal);
            return;
        }
        if (error != HPE_OK && error != HPE_PAUSED) {
            qCInfo(lcHttp) << "bad request:" << http_errno_description(error);
            refuse(jsonError(400, "bad request"));
            return;
        }
        if (_complete) {
            _complete = false;
            _waiting = true;
            _deadline.stop(); // the owner may take its time to answer
            auto responder = std::make_shared<Responder>(this);
            _server->handlers().serve(std::move(_request), std::move(responder));
        }
    }

    void send(const Answer& answer, bool keepAlive)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reason(answer.status) + "\r\n";
        out += "Content-Type: " + answer.type + "\r\n";
        out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        out += answer.body;
        _socket->write(out);
        _socket->flush();
    }

    // Answers at once and closes; the rest of the request is never read into memory.
    void refuse(const Answer& answer)
    {
        _closing = true;
        _deadline.stop();
        _pending.clear();
        _url.clear();
        _request = Request{};
        send(answer, false);
        _socket->readAll();
        QPointer<Connection> self = this;
        QTimer::singleShot(kLingerMs, this, [self] {
            if (self)
                self->finish(kLingerMs);
        });
    }

    QTcpSocket* _socket;
    Server* _server;
    http_parser _parser;
    QTimer _deadline;
    QByteArray _pending;
    QByteArray _url;
    QByteArray _field;
    QByteArray _value;
    Request _request;
    std::optional<Answer> _refusal;
    bool _expectContinue = false;
    bool _complete = false;
    bool _waiting = false;
    bool _keepAlive = true;
    bool _closing = false;
    bool _begun = false; // some of the awaited request has arrived
    Clock::time_point _readyAt;
    qint64 _received = 0; // bytes of the awaited request so far
};

Responder::Responder(Connection* connection) : _connection(connection) {}

void Responder::write(const Answer& answer)
{
    if (_written)
        return;
    _written = true;
    if (_connection)
        _connection->answer(answer);
}

Server::Server(Limits limits, Handlers handlers) : _limits(limits), _handlers(std::move(handlers))
{
    _acceptRetry = new QTimer(this);
    _acceptRetry->setSingleShot(true);
    _acceptRetry->setInterval(kAcceptRetryMs);
    connect(_acceptRetry, &QTimer::timeout, this, [this] {
        if (int(_connections.size()) < _limits.maxConnections)
            setAccepting(true);
    });
}

Server::~Server()
{
    for (Connection* connection : _connections)
        connection->detach();
    _connections.clear();
}

std::unique_ptr<QTcpServer> listenOn(const QHostAddress& address, quint16 port)
{
    auto tcp = std::make_unique<QTcpServer>();
    tcp->setListenBacklogSize(kListenBacklog);
    if (!tcp->listen(address, port))
        return nullptr;
    return tcp;
}

quint16 Server::listen()
{
    std::unique_ptr<QTcpServer> tcp = listenOn(QHostAddress(QHostAddress::LocalHost), 0);
    if (!tcp)
        return 0;
    serve(std::move(tcp));
    return port();
}

void Server::serve(std::unique_ptr<QTcpServer> listening)
{
    QTcpServer* tcp = listening.get();
    // Qt accepts ahead into a list of its own: a few at a time keep the descriptors held
    // near the cap.
    tcp->setMaxPendingConnections(kAcceptBatch);
    connect(tcp, &QTcpServer::newConnection, this, [this, tcp] { accept(tcp); });
    connect(tcp, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
        // Qt has paused accepting; try again in a moment rather than at once.
        qCWarning(lcHttp) << "accepting a connection failed:" << error;
        _acceptRetry->start();
    });
    _listening.push_back(std::move(listening));
    if (int(_connections.size()) >= _limits.maxConnections)
        tcp->pauseAccepting();
}

quint16 Server::port() const
{
    return _listening.empty() ? 0 : _listening.front()->serverPort();
}

void Server::close()
{
    _acceptRetry->stop();
    for (const std::unique_ptr<QTcpServer>& tcp : _listening)
        tcp->close();
    for (Connection* connection : std::vector<Connection*>(_connections))
        connection->finish(kLingerMs);
}

qsizetype Server::heldBytes() const
{
    qsizetype held = 0;
    for (const Connection* connection : _connections)
        held += connection->heldBytes();
    return held;
}

void Server::accept(QTcpServer* listening)
{
    while (listening->hasPendingConnections()) {
        if (int(_connections.size()) >= _limits.maxConnections && !evictOne())
            break;
        QTcpSocket* socket = listening->nextPendingConnection();
        if (!socket)
            break;
        socket->setParent(this);
        _connections.push_back(new Connection(socket, *this));
    }
    // Taking a connection makes Qt listen again; full of connections that all wait for
    // their answers, it must not.
    if (int(_connections.size()) >= _limits.maxConnections && !evictable()) {
        qCInfo(lcHttp) << "at" << _limits.maxConnections << "open connections waiting for answers: accepting paused";
        setAccepting(false);
    }
}

Connection* Server::evictable() const
{
    Connection* victim = nullptr;
    for (Connection* c : _connections) {
        const Connection::Stage stage = c->stage();
        if (stage == Connection::Stage::waiting)
            continue;
        if (!victim || stage < victim->stage()
            || (stage == victim->stage() && c->readySince() < victim->readySince()))
            victim = c;
    }
    return victim;
}

bool Server::evictOne()
{
    Connection* victim = evictable();
    if (!victim)
        return false;
    qCDebug(lcHttp) << "full: closing the connection idle or begun longest ago";
    victim->evict();
    return true;
}

void Server::connectionClosed(Connection* connection)
{
    const auto at = std::find(_connections.begin(), _connections.end(), connection);
    if (at == _connections.end())
        return;
    _connections.erase(at);
    if (int(_connections.size()) < _limits.maxConnections && !_acceptRetry->isActive()) {
        setAccepting(true);
        for (const std::unique_ptr<QTcpServer>& tcp : _listening)
            if (tcp->hasPendingConnections())
                QMetaObject::invokeMethod(this, [this, tcp = tcp.get()] { accept(tcp); }, Qt::QueuedConnection);
    }
}

void Server::setAccepting(bool accepting)
{
    for (const std::unique_ptr<QTcpServer>& tcp : _listening) {
        if (!tcp->isListening())
            continue;
        if (accepting)
            tcp->resumeAccepting();
        else
            tcp->pauseAccepting();
    }
}

} // namespace net::http
