#pragma once
// A small HTTP/1.1 server on the loopback interface over QTcpServer, parsed by Debian's
// http-parser; the render queue's control API and the OAuth sign-in's receiver use it.
// Unlike QHttpServer it lets its owner refuse a request on its request line and headers,
// before any of the body is read, and it holds every connection to its limits:
// - a body (chunked ones included) over `maxBodyBytes` is answered 413;
// - the request line and headers over 80 KiB (the parser's limit) are answered 400;
// - a request not received whole within `requestDeadline` of the connection being ready
//   for it (opened, or its previous answer written) is answered 408, or closed without an
//   answer when none of it came; a request that was read may wait for its answer as long
//   as its owner likes;
// - past `maxConnections` open connections the server stops accepting (further clients
//   wait in the system's queue, costing nothing here) until one closes; a failed accept
//   (no descriptor left) pauses accepting for a moment instead of retrying at once.
// A refused request is answered and its connection closed, the rest of its body unread.
// Requests of one connection are answered in order; an answer may be written later.
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTcpServer;
class QTimer;

namespace net::http {

class Connection;

// A request as far as its headers; the body follows in `Request`.
struct RequestHead {
    QByteArray method;       // "GET", "POST", ...
    QUrl url;                // the request target as sent (path, query)
    QStringList segments;    // the path decoded and split at "/", empty parts dropped
    QUrlQuery query;
    std::optional<quint64> contentLength; // none for a chunked body or no body
    QHostAddress peer;       // the client's address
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

struct Limits {
    qsizetype maxBodyBytes = 1 << 20;
    std::chrono::milliseconds requestDeadline{10000};
    int maxConnections = 64;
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

    Server(Limits limits, Handlers handlers);
    ~Server() override;

    // Listens on 127.0.0.1 with a free port; the port, or 0 when that fails.
    quint16 listen();
    // Serves the connections of a socket that is already listening (several may be given).
    void serve(std::unique_ptr<QTcpServer> listening);
    // The port of the first listening socket, 0 when none.
    quint16 port() const;
    // Stops listening and closes the open connections once their written answers went out.
    void close();

    const Limits& limits() const { return _limits; }
    const Handlers& handlers() const { return _handlers; }

    // The connections open now, and the request bytes they hold (unparsed input, request
    // lines, headers and bodies): both stay within the limits above whatever clients send.
    int openConnections() const { return int(_connections.size()); }
    qsizetype heldBytes() const;

private:
    friend class Connection;
    void accept(QTcpServer* listening);
    void connectionClosed(Connection* connection);
    void setAccepting(bool accepting);

    Limits _limits;
    Handlers _handlers;
    std::vector<std::unique_ptr<QTcpServer>> _listening;
    std::vector<Connection*> _connections;
    QTimer* _acceptRetry = nullptr;
};

} // namespace net::http
