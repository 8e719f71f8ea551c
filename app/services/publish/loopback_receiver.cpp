/*
 * Runs a small HTTP server on this computer that receives the browser redirect at the end of an
 * OAuth sign-in. start() binds the listening sockets, fills in the expected path, state and slot,
 * and only then hands the sockets to the server. Each request is checked for sender, path and
 * state and answered with a short page; a matching answer completes the shared OAuthSlot through
 * the event loop. close() stops listening, and the destructor calls it too.
 */
#include "app/services/publish/loopback_receiver.h"

#include "app/l10n/tr.h"
#include "app/services/publish/publish_errors.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QLoggingCategory>
#include <QTcpSocket>

namespace publish {

Q_LOGGING_CATEGORY(lcOAuth, "clipforge.publish.oauth")

LoopbackBinder defaultLoopbackBind()
{
    // Gives a server that is already listening, or null when the address or port cannot be taken.
    return [](const QHostAddress& address, quint16 port, bool v6Only) -> std::unique_ptr<QTcpServer> {
        // QHostAddress::Any is the dual-stack any-address; AnyIPv6 takes IPv6 only.
        QHostAddress bindTo = address;
        if (address == QHostAddress(QHostAddress::AnyIPv6) && !v6Only)
            bindTo = QHostAddress(QHostAddress::Any);
        auto server = std::make_unique<QTcpServer>();
        if (!server->listen(bindTo, port))
            return nullptr;
        return server;
    };
}

// Returns a reference to one shared binder, so assigning to it changes how later start() calls
// open their sockets.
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
    // A dual-stack socket shows an IPv4 client as a mapped IPv6 address: ten zero bytes, two bytes
    // of 255, then the four IPv4 bytes. Byte 12 is therefore the first IPv4 number, and 127 there
    // means loopback.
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

// start() sets the fields before any socket is bound, so no request can meet them half filled.
class LoopbackReceiver::Server : public QAbstractHttpServer {
public:
    QString path;
    bool anyAddress = false;
    std::shared_ptr<OAuthSlot> slot;
    QString state;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        using Status = QHttpServerResponder::StatusCode;
        QHttpServerResponder responder = makeResponder(request, socket);
        // Sockets bound to every interface can be reached from other machines, so the sender is
        // checked here; loopback sockets need no such check. It comes before the path check, so a
        // refused sender gets 403 for any path.
        if (anyAddress && !isLocalAddress(request.remoteAddress())) {
            qCWarning(lcOAuth) << "refused a sign-in request from" << request.remoteAddress().toString();
            responder.write(Status::Forbidden);
            return true;
        }
        if (request.url().path() != path) {
            responder.write(Status::NotFound);
            return true;
        }
        const OAuthCallback answer = OAuthCallback::fromUri(request.url());
        // Only the answer to this sign-in's own request completes it; any page on this
        // computer could otherwise end the sign-in with a forged redirect.
        const bool ours = answer.isAnswer() && answer.state() == state;
        QString text;
        // The order of the branches matters: an answer with a foreign state may carry a code too
        // and must not be shown as done.
        if (answer.isAnswer() && !ours)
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
        responder.write(page(text), "text/html; charset=utf-8");
        // Pushes the page out before the queued call below can lead to closing the socket. That
        // call holds its own copy of slot, which keeps it alive until then.
        socket->flush();
        // The sign-in goes on (and closes this receiver) only after the page went out.
        if (ours && slot)
            QMetaObject::invokeMethod(
                slot.get(), [slot = slot, answer] { slot->complete(answer); }, Qt::QueuedConnection);
        return true;
    }

    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
    }
};

LoopbackReceiver::~LoopbackReceiver()
{
    close();
}

std::unique_ptr<LoopbackReceiver> LoopbackReceiver::start(bool anyIfDenied, const QString& path, quint16 port,
                                                          std::shared_ptr<OAuthSlot> slot, const QString& state)
{
    std::vector<std::unique_ptr<QTcpServer>> bound;
    bool anyAddress = false;
    if (std::unique_ptr<QTcpServer> v4 = loopbackBind()(QHostAddress(QHostAddress::LocalHost), port, false)) {
        // With port 0 the system picks a free port. IPv6 must then use that same number, because
        // the browser may resolve localhost to either address. A failed IPv6 bind is accepted, and
        // IPv4 alone is enough.
        const quint16 got = v4->serverPort();
        bound.push_back(std::move(v4));
        if (std::unique_ptr<QTcpServer> v6 = loopbackBind()(QHostAddress(QHostAddress::LocalHostIPv6), got, true))
            bound.push_back(std::move(v6));
    } else if (anyIfDenied && port != 0) {
        // Reached only for a fixed port that loopback refused. The dual-stack address is tried
        // first, then IPv4 alone for systems without IPv6.
        std::unique_ptr<QTcpServer> any = loopbackBind()(QHostAddress(QHostAddress::AnyIPv6), port, false);
        if (!any)
            any = loopbackBind()(QHostAddress(QHostAddress::AnyIPv4), port, false);
        if (any) {
            anyAddress = true;
            bound.push_back(std::move(any));
        }
    }
    if (bound.empty()) {
        // A taken fixed port gives null, so the caller can react to it; when even a free port
        // cannot be opened, there is nothing else to try and this throws.
        if (port != 0)
            return nullptr;
        throw PublishError(l10n::tr(QStringLiteral("Не удалось открыть приём ответа на этом компьютере."),
                                    QStringLiteral("Could not open the answer receiver on this computer.")));
    }
    std::unique_ptr<LoopbackReceiver> receiver(new LoopbackReceiver);
    receiver->_server = std::make_unique<Server>();
    receiver->_server->path = path;
    receiver->_server->anyAddress = anyAddress;
    receiver->_server->slot = std::move(slot);
    receiver->_server->state = state;
    receiver->_anyAddress = anyAddress;
    for (std::unique_ptr<QTcpServer>& server : bound) {
        // The server object becomes the parent and owner, which is why the unique_ptr lets go of
        // the socket on the next line.
        server->setParent(receiver->_server.get());
        receiver->_server->bind(server.release());
    }
    return receiver;
}

// All sockets share one port, so the first one speaks for them. Gives 0 after close().
quint16 LoopbackReceiver::port() const
{
    if (!_server || _server->servers().isEmpty())
        return 0;
    return _server->servers().first()->serverPort();
}

void LoopbackReceiver::close()
{
    if (!_server)
        return;
    for (QTcpServer* server : _server->servers()) {
        server->close();
        // disconnectFromHost() still sends pending data before it closes, so a page being written
        // is not cut off.
        for (QTcpSocket* socket : server->findChildren<QTcpSocket*>())
            socket->disconnectFromHost();
    }
    // release() leaves _server null, which makes a second close() do nothing. Deletion waits for
    // the event loop, since this may be called while the server or one of its sockets is still
    // handling an event.
    _server.release()->deleteLater();
}

} // namespace publish
