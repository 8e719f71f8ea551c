#pragma once
// A small HTTP/1.1 server on the loopback interface over QTcpServer, parsed by Debian's
// http-parser; the render queue's control API and the OAuth sign-in's receiver use it.
// Unlike QHttpServer it lets its owner refuse a request on its request line and headers,
// before any of the body is read, and it holds every connection to its limits, so that
// idle, slow or many clients cannot keep a good one out:
// - a body (chunked ones included) over `maxBodyBytes` is answered 413;
// - the request line and headers over 80 KiB (the parser's limit) are answered 400;
// - a connection ready for a request (opened, or its previous answer written) that sends
//   no byte of it within `firstByteDeadline` is closed without an answer;
// - a begun request must arrive whole within `requestGrace` plus one second for every
//   `minBytesPerSecond` received (a rate floor), and within `requestDeadline` in any case,
//   all counted from the connection being ready; else it is answered 408 and closed;
//   a request that was read may wait for its answer as long as its owner likes;
// - a client that takes no answers is read no further once 1 MiB of them waits unsent; its
//   deadline then closes it;
// - at most `maxConnections` are open: a new client past that closes the connection that
//   was idle longest (no byte of a request), else the one whose request began longest
//   ago, so a flood of held connections costs a good client nothing; only when every
//   connection waits for its answer does the server stop accepting (further clients wait
//   in the system's queue) until one closes. The server therefore holds at most
//   `maxConnections` descriptors, and `kAcceptBatch` more just accepted, whatever clients
//   do; a failed accept (no descriptor left) pauses accepting for a moment instead of
//   retrying at once.
// The system queues up to `kListenBacklog` clients not yet accepted (sockets made with
// `listenOn`), so that a burst of connections is not answered by dropped handshakes, which
// a client retries only after a second or more; accepting takes up to `kAcceptBatch` of
// them at each turn of the event loop.
// The deadlines of a request never exceed `requestDeadline` (a short one is the server's
// only deadline). The render queue's control API uses 1 MiB bodies, 64 connections and a
// 10 s request deadline; the OAuth receiver 8 KiB, 16 and 10 s; both the first-byte
// deadline and grace of 2 s and a floor of 64 KiB/s.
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
    QByteArray target;       // the request target as sent, undecoded
    QUrl url;                // the request target as sent (path, query)
    QStringList segments;    // the path decoded and split at "/", empty parts dropped
    QUrlQuery query;
    std::optional<quint64> contentLength; // none for a chunked body or no body
    QHostAddress peer;       // the client's address
    int httpMajor = 1, httpMinor = 1;
    QList<QByteArray> hosts; // the value of every Host header, trimmed
    bool origin = false;     // an Origin header was sent (whatever its value, "null" too)
    bool upgrade = false;    // an Upgrade header was sent, or the method is CONNECT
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
    std::chrono::milliseconds firstByteDeadline{2000};
    std::chrono::milliseconds requestGrace{2000};
    qint64 minBytesPerSecond = 64 * 1024;
};

inline constexpr int kListenBacklog = 1024;
inline constexpr int kAcceptBatch = 16;

// A socket listening on `address` and `port` with the backlog above; null when it cannot bind.
std::unique_ptr<QTcpServer> listenOn(const QHostAddress& address, quint16 port);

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

    // The connections open now, and the bytes they hold (unparsed input, request lines,
    // headers and bodies, answers not yet taken): both stay within the limits above
    // whatever clients send.
    int openConnections() const { return int(_connections.size()); }
    qsizetype heldBytes() const;

private:
    friend class Connection;
    void accept(QTcpServer* listening);
    // Closes the connection idle longest, else the one whose request began longest ago;
    // false when every connection waits for its answer.
    bool evictOne();
    Connection* evictable() const;
    void connectionClosed(Connection* connection);
    void setAccepting(bool accepting);

    Limits _limits;
    Handlers _handlers;
    std::vector<std::unique_ptr<QTcpServer>> _listening;
    std::vector<Connection*> _connections;
    QTimer* _acceptRetry = nullptr;
};

} // namespace net::http
