#pragma once
// The render queue's HTTP API on 127.0.0.1, through which the agent's tools submit,
// follow and cancel jobs. Only a client of this machine that names this server is heard: a
// request with an Origin header (a web page's, "null" too), a Host other than
// "127.0.0.1:<port>", an Upgrade (WebSocket) or a target that is not a path (absolute-form,
// a proxy's or CONNECT's form) is refused (403, 400) before its token is looked at. Every
// path then begins with a secret token: a wrong one answers 404 "not found", and a body
// over the limit 413, all on the request's headers, before the body is read.
#include "app/services/net/loopback_http_server.h"

#include <QByteArray>
#include <QString>
#include <limits>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace promo {

class RenderQueue;

class RenderControlApi {
public:
    // Largest request body accepted; larger ones answer 413.
    static constexpr qsizetype maxBodyBytes = 1 << 20;
    // The server's limits: 1 MiB bodies; the first byte of a request within 2 s, the rest
    // at 64 KiB/s after a 2 s grace and within 10 s (a read request may then wait for its
    // answer, up to maxWaitSec); at most 64 open connections, the one idle longest closed
    // for a newcomer.
    static net::http::Limits defaultLimits() { return {maxBodyBytes, std::chrono::seconds(10), 64}; }
    // Longest wait of one GET jobs/<id>?wait=... request.
    static constexpr int maxWaitSec = 600;
    // Longest time limit a job may ask for (the longest a timer can run, about 24 days);
    // larger values are cut to it.
    static constexpr qint64 maxTimeoutSec = std::numeric_limits<int>::max() / 1000;

    explicit RenderControlApi(RenderQueue& queue, net::http::Limits limits = defaultLimits());
    ~RenderControlApi();

    // Binds on the first call; the base address, or the empty text when binding fails
    // (the next call tries again).
    QCoro::Task<QString> address();

    // 18 secure random bytes as unpadded base64url (24 characters).
    static QString newToken();
    // Compares in time that depends only on the lengths.
    static bool sameToken(const QByteArray& a, const QByteArray& b);
    // The answer that refuses a request not meant for this server on `port` (see above);
    // none for one to go on with.
    static std::optional<net::http::Answer> refusedHead(const net::http::RequestHead& head, quint16 port);

    class Server;
    struct Request;
    class Reply;

private:
    // Refuses a request with a wrong token on its headers, before its body is read.
    std::optional<net::http::Answer> _checkHead(const net::http::RequestHead& head) const;
    QCoro::Task<void> _serve(Request request, std::shared_ptr<Reply> reply);
    QCoro::Task<void> _route(const Request& request, Reply& reply, std::shared_ptr<bool> alive);
    QCoro::Task<void> _post(const Request& request, Reply& reply, std::shared_ptr<bool> alive);

    RenderQueue& _queue;
    net::http::Limits _limits;
    std::unique_ptr<Server> _server;
    QByteArray _token;
    quint16 _port = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace promo
