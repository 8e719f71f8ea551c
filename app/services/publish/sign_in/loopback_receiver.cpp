/*
 * Listens for the browser's redirect and hands its answer to the waiting sign-in. start binds the
 * sockets, fills the receiver and gives the HTTP server two handlers: one refuses a request by its
 * peer and path, the other writes a page and queues the answer to the slot. The handlers hold a
 * plain pointer to the receiver, so the server is closed before the receiver goes. An answer with
 * a foreign state gets a page but leaves the sign-in waiting.
 */
#include "app/services/publish/sign_in/loopback_receiver.h"

#include "app/l10n/tr.h"
#include "app/services/publish/publish_errors.h"

#include <QLoggingCategory>

namespace publish {

Q_LOGGING_CATEGORY(lcOAuth, "clipforge.publish.oauth")

LoopbackBinder defaultLoopbackBind()
{
    return [](const QHostAddress& address, quint16 port, bool v6Only) -> std::unique_ptr<QTcpServer> {
        // QHostAddress::Any is the dual-stack any-address; AnyIPv6 takes IPv6 only.
        QHostAddress bindTo = address;
        if (address == QHostAddress(QHostAddress::AnyIPv6) && !v6Only)
            bindTo = QHostAddress(QHostAddress::Any);
        return net::http::listenOn(bindTo, port);
    };
}

LoopbackBinder& loopbackBind()
{
    static LoopbackBinder binder = defaultLoopbackBind();
    return binder;
}

bool isLocalAddress(const QHostAddress& address)
{
    if (address.isLoopback())
        return true;
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 0; i < 10; ++i)
        if (bytes[i] != 0)
            return false;
    return bytes[10] == 255 && bytes[11] == 255 && bytes[12] == 127;
}

namespace {

QByteArray page(const QString& text)
{
    return QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>Clipforge</title></head>"
                          "<body style=\"margin:0;background:#111;color:#eee;font-family:sans-serif;"
                          "display:flex;align-items:center;justify-content:center;height:100vh\">"
                          "<p>%1</p></body></html>")
        .arg(text.toHtmlEscaped())
        .toUtf8();
}

} // namespace

net::http::Limits receiverLimits()
{
    return {8 * 1024, std::chrono::seconds(10), 16};
}

bool LoopbackReceiver::ours(const OAuthCallback& answer) const
{
    // Only the answer to this sign-in's own request completes it; any page on this
    // computer could otherwise end the sign-in with a forged redirect.
    return answer.isAnswer() && answer.state() == _state;
}

net::http::Answer LoopbackReceiver::pageFor(const OAuthCallback& answer) const
{
    // The order of the branches matters: a foreign answer is sorted out first, so a code with the
    // wrong state never reads as done. The third branch is then this sign-in's own answer without
    // a code, and the last any request that is no answer.
    QString text;
    if (answer.isAnswer() && !ours(answer))
        text = l10n::tr(QStringLiteral("Этот ответ — от другой попытки входа. Вернитесь в Clipforge."),
                        QStringLiteral("This answer belongs to another sign-in attempt — return to Clipforge."));
    else if (!answer.code().isEmpty())
        text = l10n::tr(QStringLiteral("Готово — вернитесь в Clipforge, эту вкладку можно закрыть."),
                        QStringLiteral("Done — return to Clipforge, you can close this tab."));
    else if (answer.isAnswer())
        text = l10n::tr(QStringLiteral("Вход не состоялся — вернитесь в Clipforge."),
                        QStringLiteral("Sign-in did not happen — return to Clipforge."));
    else
        text = l10n::tr(QStringLiteral("Clipforge ждёт ответа площадки."),
                        QStringLiteral("Clipforge is waiting for the platform."));
    return {200, "text/html; charset=utf-8", page(text)};
}

LoopbackReceiver::~LoopbackReceiver()
{
    close();
}

std::unique_ptr<LoopbackReceiver> LoopbackReceiver::start(bool anyIfDenied, const QString& path, quint16 port,
                                                          std::shared_ptr<OAuthSlot> slot, const QString& state,
                                                          net::http::Limits limits)
{
    std::vector<std::unique_ptr<QTcpServer>> bound;
    bool anyAddress = false;
    // IPv4 loopback decides: the any-address is tried only when it fails, and a failed IPv6 bind
    // further down is ignored.
    if (std::unique_ptr<QTcpServer> v4 = loopbackBind()(QHostAddress(QHostAddress::LocalHost), port, false)) {
        // With port 0 the system picks the port, say 50123; IPv6 is then asked for that same one,
        // so a single redirect address fits both.
        const quint16 got = v4->serverPort();
        bound.push_back(std::move(v4));
        if (std::unique_ptr<QTcpServer> v6 = loopbackBind()(QHostAddress(QHostAddress::LocalHostIPv6), got, true))
            bound.push_back(std::move(v6));
    } else if (anyIfDenied && port != 0) {
        // Dual-stack first, plain IPv4 where that cannot be bound. Either one is reachable from
        // other machines, so _anyAddress switches on the peer check in checkHead.
        std::unique_ptr<QTcpServer> any = loopbackBind()(QHostAddress(QHostAddress::AnyIPv6), port, false);
        if (!any)
            any = loopbackBind()(QHostAddress(QHostAddress::AnyIPv4), port, false);
        if (any) {
            anyAddress = true;
            bound.push_back(std::move(any));
        }
    }
    if (bound.empty()) {
        if (port != 0)
            return nullptr;
        throw PublishError(l10n::tr(QStringLiteral("Не удалось открыть приём ответа на этом компьютере."),
                                    QStringLiteral("Could not open the answer receiver on this computer.")));
    }
    std::unique_ptr<LoopbackReceiver> receiver(new LoopbackReceiver);
    // The handlers keep this pointer. It stays right when the unique_ptr is moved to the caller,
    // since the object itself does not move.
    LoopbackReceiver* self = receiver.get();
    self->_path = path;
    self->_slot = std::move(slot);
    self->_state = state;
    self->_anyAddress = anyAddress;
    net::http::Server::Handlers handlers;
    // Refused on the request line and headers, before any body is read.
    handlers.checkHead = [self](const net::http::RequestHead& head) -> std::optional<net::http::Answer> {
        // Tested before the path, so another machine gets the same 403 whatever path it asks for.
        if (self->_anyAddress && !isLocalAddress(head.peer)) {
            qCWarning(lcOAuth) << "refused a sign-in request from" << head.peer.toString();
            return net::http::Answer{403, "text/plain", {}};
        }
        if (head.url.path() != self->_path)
            return net::http::Answer{404, "text/plain", {}};
        return std::nullopt;
    };
    handlers.serve = [self](net::http::Request request, std::shared_ptr<net::http::Responder> responder) {
        // The answer is read from the address alone; a request body plays no part.
        const OAuthCallback answer = OAuthCallback::fromUri(request.head.url);
        responder->write(self->pageFor(answer));
        // The sign-in goes on (and closes this receiver) only after the page went out.
        if (self->ours(answer) && self->_slot)
            QMetaObject::invokeMethod(
                self->_slot.get(), [slot = self->_slot, answer] { slot->complete(answer); }, Qt::QueuedConnection);
    };
    // Created after the fields above are set, because the handlers read them from the first
    // request on.
    self->_server = std::make_unique<net::http::Server>(limits, std::move(handlers));
    for (std::unique_ptr<QTcpServer>& server : bound)
        self->_server->serve(std::move(server));
    return receiver;
}

quint16 LoopbackReceiver::port() const
{
    return _server ? _server->port() : 0;
}

void LoopbackReceiver::close()
{
    if (!_server)
        return;
    _server->close();
    // release() leaves _server null, so a second close, such as the destructor's after an explicit
    // one, does nothing and port() gives 0. The deletion waits for the event loop, as the server's
    // own code may still be running further up the stack.
    _server.release()->deleteLater();
}

} // namespace publish
