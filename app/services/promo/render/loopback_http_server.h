#pragma once
// A small HTTP/1.1 server on 127.0.0.1 over QTcpServer, parsed by Debian's http-parser.
// Unlike QHttpServer it lets its owner refuse a request on its request line and headers,
// before any of the body is read, and it cuts a body (chunked ones included) at a limit;
// a refused request is answered and its connection closed, the rest of its body unread.
// Requests of one connection are answered in order; an answer may be written later.
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <functional>
#include <memory>
#include <optional>

class QTcpServer;

namespace http {

class Connection;

// A request as far as its headers; the body follows in `Request`.
struct RequestHead {
    QByteArray method;       // "GET", "POST", ...
    QStringList segments;    // the path decoded and split at "/", empty parts dropped
    QUrlQuery query;
    std::optional<quint64> contentLength; // none for a chunked body or no body
};

struct Request {
    RequestHead head;
    QByteArray body;
};

// An answer: status, content type and body.
struct Answer {
    int status = 200;
    QByteArray type = "application/json";
    QByteArray body;
};

// Writes the answer of one request, at most once; later calls and calls after the client
// went away do nothing.
class Responder {
public:
    explicit Responder(Connection* connection);
    void write(const Answer& answer);
    bool written() const { return _written; }

private:
    QPointer<Connection> _connection;
    bool _written = false;
};

class Server : public QObject {
    Q_OBJECT
public:
    struct Handlers {
        // Called when the headers are complete: an answer refuses the request unread.
        std::function<std::optional<Answer>(const RequestHead&)> checkHead;
        // Called with the whole request; answers through the responder, now or later.
        std::function<void(Request, std::shared_ptr<Responder>)> serve;
    };

    Server(qsizetype maxBodyBytes, Handlers handlers);
    ~Server() override;

    // Listens on 127.0.0.1 with a free port; the port, or 0 when that fails.
    quint16 listen();

    qsizetype maxBodyBytes() const { return _maxBodyBytes; }
    const Handlers& handlers() const { return _handlers; }

private:
    qsizetype _maxBodyBytes;
    Handlers _handlers;
    std::unique_ptr<QTcpServer> _tcp;
};

} // namespace http
