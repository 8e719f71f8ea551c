/*
 * Turns bytes from local TCP clients into whole requests and sends the answers back. A connection
 * feeds what it reads to a callback parser, which fills the request and pauses itself at the end
 * of a message or on a refusal. What follows a pause is decided after the parser has returned, in
 * parsePending(). While a request waits for its answer nothing more is parsed, so requests sent
 * ahead keep their order; answer() starts the reading again.
 */
#include "app/services/promo/render/loopback_http_server.h"

#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <http_parser.h>

Q_LOGGING_CATEGORY(lcHttp, "clipforge.render.http")

namespace http {

namespace {

// The socket keeps at most this much unread: a client that sends on while its request
// waits for an answer is held back by TCP instead of filling memory.
constexpr qint64 kReadBuffer = 64 * 1024;
// How long a refused connection stays open, its input discarded, so that the client can
// read the answer before the connection goes.
constexpr int kLingerMs = 1000;

QByteArray reason(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

// Owned by its socket and deleted with it, which also clears the QPointer a late Responder holds.
class Connection : public QObject {
public:
    Connection(QTcpSocket* socket, Server& server) : QObject(socket), _socket(socket), _server(server)
    {
        http_parser_init(&_parser, HTTP_REQUEST);
        _parser.data = this;
        _socket->setReadBufferSize(kReadBuffer);
        connect(_socket, &QTcpSocket::readyRead, this, &Connection::readMore);
        connect(_socket, &QTcpSocket::disconnected, _socket, &QObject::deleteLater);
    }

    void answer(const Answer& answer)
    {
        if (!_waiting)
            return;
        _waiting = false;
        send(answer, _keepAlive);
        if (!_keepAlive) {
            _closing = true;
            _socket->disconnectFromHost(); // after the answer is written
            return;
        }
        // Go on with what the client sent meanwhile, outside the caller's stack.
        QTimer::singleShot(0, this, &Connection::readMore);
    }

private:
    static Connection& of(http_parser* p) { return *static_cast<Connection*>(p->data); }

    static int onMessageBegin(http_parser* p)
    {
        Connection& c = of(p);
        // A kept connection serves many requests, and serve() was given the last one by move, so
        // each starts from fresh fields.
        c._request = Request{};
        c._url.clear();
        c._field.clear();
        c._value.clear();
        c._expectContinue = false;
        return 0;
    }
    static int onUrl(http_parser* p, const char* at, size_t length)
    {
        // The parser passes a URL, header or body in pieces when it spans two reads, hence
        // append() here and in the callbacks below.
        of(p)._url.append(at, qsizetype(length));
        return 0;
    }
    static int onHeaderField(http_parser* p, const char* at, size_t length)
    {
        Connection& c = of(p);
        // A value seen before this name means that the previous header is finished; a name split
        // over two reads arrives with the value still null and is just extended.
        if (!c._value.isNull())
            c.headerDone();
        c._field.append(at, qsizetype(length));
        return 0;
    }
    static int onHeaderValue(http_parser* p, const char* at, size_t length)
    {
        Connection& c = of(p);
        // Non-null even when the header's value is empty, so that onHeaderField() still sees that
        // a value came.
        if (c._value.isNull())
            c._value = QByteArray("");
        c._value.append(at, qsizetype(length));
        return 0;
    }
    static int onHeadersComplete(http_parser* p)
    {
        Connection& c = of(p);
        // No further name follows the last header to finish it.
        if (!c._field.isEmpty())
            c.headerDone();
        RequestHead& head = c._request.head;
        head.method = http_method_str(http_method(p->method));
        const QUrl url = QUrl::fromEncoded(c._url);
        // "/jobs//7" gives "jobs" and "7".
        head.segments = url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
        head.query = QUrlQuery(url);
        // The parser marks a missing Content-Length with ULLONG_MAX.
        if (!(p->flags & F_CHUNKED) && p->content_length != ULLONG_MAX)
            head.contentLength = p->content_length;
        // The owner's check goes first, so its answer wins over the 413. A body of exactly the
        // limit passes.
        std::optional<Answer> refusal;
        if (c._server.handlers().checkHead)
            refusal = c._server.handlers().checkHead(head);
        if (!refusal && head.contentLength && *head.contentLength > quint64(c._server.maxBodyBytes()))
            refusal = Answer{413, "application/json", R"({"error":"body too large"})"};
        if (refusal) {
            // Only noted here: the pause ends http_parser_execute() early and parsePending() sends
            // it.
            c._refusal = refusal;
            http_parser_pause(p, 1);
        } else if (c._expectContinue) {
            // The client holds its body back for this line, so it goes out only once the head has
            // been accepted.
            c._socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        return 0;
    }
    static int onBody(http_parser* p, const char* at, size_t length)
    {
        Connection& c = of(p);
        // A chunked body announces no total, so the limit has to be kept while it grows. The sum
        // is tested before appending, so the body held stays within it.
        if (c._request.body.size() + qsizetype(length) > c._server.maxBodyBytes()) {
            c._refusal = Answer{413, "application/json", R"({"error":"body too large"})"};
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
        // Stops right after this request: of two sent in one go, the second stays in _pending
        // until the first is answered.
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
        _field.clear();
        _value = QByteArray();
    }

    void readMore()
    {
        if (_closing) {
            _socket->readAll(); // a refused body is dropped as it comes
            return;
        }
        // Leftovers in _pending go before new input. A handler that answers at once lets the loop
        // run on; one that answers later ends it, and answer() resumes it.
        while (!_waiting && !_closing) {
            if (_pending.isEmpty())
                _pending = _socket->read(kReadBuffer);
            if (_pending.isEmpty())
                return;
            parsePending();
        }
    }

    void parsePending()
    {
        const size_t parsed = http_parser_execute(&_parser, &settings(), _pending.constData(), size_t(_pending.size()));
        _pending.remove(0, qsizetype(parsed));
        const http_errno error = HTTP_PARSER_ERRNO(&_parser);
        // Lifts the pause so that the next call can carry on from here; the error was read first
        // because this clears it.
        if (error == HPE_PAUSED)
            http_parser_pause(&_parser, 0);
        if (_refusal) {
            refuse(*_refusal);
            return;
        }
        if (error != HPE_OK && error != HPE_PAUSED) {
            qCInfo(lcHttp) << "bad request:" << http_errno_description(error);
            refuse(Answer{400, "application/json", R"({"error":"bad request"})"});
            return;
        }
        if (_complete) {
            _complete = false;
            // Set before serve(), which may answer at once: answer() ignores a call while nothing
            // is waiting. Until an answer comes, no further request on this connection is parsed.
            _waiting = true;
            auto responder = std::make_shared<Responder>(this);
            _server.handlers().serve(std::move(_request), std::move(responder));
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
    }

    // Answers at once and closes; the rest of the request is never read into memory.
    void refuse(const Answer& answer)
    {
        _closing = true;
        _pending.clear();
        send(answer, false);
        // Unread input at closing can make TCP reset the connection and lose the answer, so what
        // has come is dropped here and the rest by readMore().
        _socket->readAll();
        QPointer<QTcpSocket> socket = _socket;
        QTimer::singleShot(kLingerMs, _socket, [socket] {
            if (socket)
                socket->disconnectFromHost();
        });
    }

    QTcpSocket* _socket;
    Server& _server;
    http_parser _parser;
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
};

Responder::Responder(Connection* connection) : _connection(connection) {}

void Responder::write(const Answer& answer)
{
    if (_written)
        return;
    _written = true;
    // Null once the client has gone and the socket, with its connection, was deleted.
    if (_connection)
        _connection->answer(answer);
}

Server::Server(qsizetype maxBodyBytes, Handlers handlers)
    : _maxBodyBytes(maxBodyBytes), _handlers(std::move(handlers))
{
}

Server::~Server() = default;

quint16 Server::listen()
{
    auto tcp = std::make_unique<QTcpServer>();
    if (!tcp->listen(QHostAddress::LocalHost, 0))
        return 0;
    connect(tcp.get(), &QTcpServer::newConnection, this, [this, server = tcp.get()] {
        // One signal can stand for several waiting clients.
        while (QTcpSocket* socket = server->nextPendingConnection())
            new Connection(socket, *this);
    });
    _tcp = std::move(tcp);
    return _tcp->serverPort();
}

} // namespace http
