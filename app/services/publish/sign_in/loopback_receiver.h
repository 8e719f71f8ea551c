#pragma once
// The small HTTP server that receives an OAuth redirect on this computer: IPv4 loopback
// (plus IPv6 loopback on the same port when it binds), or, for a fixed port that loopback
// refuses, an any-address whose requests from other machines get 403. It completes the
// sign-in's slot only with an answer that carries the sign-in's own state. It runs on the
// program's loopback server (net/loopback_http_server.h) with receiverLimits().
#include "app/services/net/loopback_http_server.h"
#include "app/services/publish/sign_in/pending_oauth.h"

#include <QHostAddress>
#include <QTcpServer>
#include <functional>
#include <memory>

namespace publish {

// Binds one listening server: an address, a port and an IPv6-only flag (for the IPv6
// any-address). Null when the socket cannot be bound.
using LoopbackBinder = std::function<std::unique_ptr<QTcpServer>(const QHostAddress& address, quint16 port, bool v6Only)>;
// The one program-wide binder every receiver goes through; tests may replace it.
LoopbackBinder& loopbackBind();
LoopbackBinder defaultLoopbackBind();

// Loopback, or an IPv4-mapped IPv6 loopback address.
bool isLocalAddress(const QHostAddress& address);

// A redirect carries its answer in the address: a body over 8 KiB answers 413; a request's
// first byte is due within 2 s, the rest at 64 KiB/s after a 2 s grace and within 10 s;
// at most 16 connections are open at once, the one idle longest closed for a newcomer.
net::http::Limits receiverLimits();

class LoopbackReceiver {
public:
    ~LoopbackReceiver();

    // A listening receiver, or null when a fixed port cannot be bound (the user will paste
    // the address). Throws PublishError when a free port (0) cannot be opened.
    static std::unique_ptr<LoopbackReceiver> start(bool anyIfDenied, const QString& path, quint16 port,
                                                   std::shared_ptr<OAuthSlot> slot, const QString& state,
                                                   net::http::Limits limits = receiverLimits());

    quint16 port() const;
    bool anyAddress() const { return _anyAddress; }
    // The server, for its connection counts.
    const net::http::Server* server() const { return _server.get(); }
    // Closes the servers and drops open connections.
    void close();

private:
    LoopbackReceiver() = default;
    bool ours(const OAuthCallback& answer) const;
    net::http::Answer pageFor(const OAuthCallback& answer) const;

    std::unique_ptr<net::http::Server> _server;
    QString _path;
    std::shared_ptr<OAuthSlot> _slot;
    QString _state;
    bool _anyAddress = false;
};

} // namespace publish
