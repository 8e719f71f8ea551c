#include "app/services/net/http_exchange.h"

#include "app/core/delete_later.h"
#include "app/services/net/transport_error.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QSslCertificate>
#include <QSet>
#include <QSslConfiguration>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <optional>
#include <qcoro/qcorotimer.h>

using namespace core;

namespace net {

QString tooLargeMessage(const QString& host)
{
    return QStringLiteral("the answer from %1 is larger than 16 MiB").arg(host);
}

QSslConfiguration tlsTrusting(const QList<QSslCertificate>& extra)
{
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    if (extra.isEmpty())
        return ssl; // the system's roots, loaded as Qt needs them
    // A CA list of its own ends Qt's loading of the system roots, so the list holds them.
    static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    QList<QSslCertificate> roots = ssl.caCertificates();
    QSet<QSslCertificate> seen(roots.cbegin(), roots.cend());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto add = [&](const QSslCertificate& root) {
        if (!root.isNull() && !seen.contains(root)) {
            seen.insert(root);
            roots << root;
        }
    };
    for (const QSslCertificate& root : system)
        add(root);
    for (const QSslCertificate& root : extra)
        if (root.expiryDate() > now)
            add(root);
    ssl.setCaCertificates(roots);
    return ssl;
}

namespace {

QDeadlineTimer after(std::chrono::milliseconds wait)
{
    return wait == noLimit ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(wait);
}

} // namespace

void ExchangeDeadline::restart(std::chrono::milliseconds wait)
{
    _stage = after(wait);
}

void ExchangeDeadline::awaitAnswer()
{
    if (std::exchange(_answering, true))
        return;
    _answer = after(_answerWait);
}

int ExchangeDeadline::remainingMs() const
{
    const qint64 hour = 60 * 60 * 1000;
    const QDeadlineTimer nearer = qMin(_stage, _answer);
    return int(nearer.isForever() ? hour : qBound<qint64>(0, nearer.remainingTime(), hour));
}

void CallStop::stop()
{
    _stopped = true;
    Q_EMIT requested();
}

void CappedBody::head(int, qint64 declaredLength)
{
    _body.clear();
    // A length declared past the cap fails before any of the body is read.
    if (declaredLength > maxAnswerBytes)
        throw TransportError(TransportError::Kind::protocol, tooLargeMessage(_host));
}

void CappedBody::take(const QByteArray& piece)
{
    if (_body.size() + piece.size() > maxAnswerBytes) {
        _body.clear();
        throw TransportError(TransportError::Kind::protocol, tooLargeMessage(_host));
    }
    _body += piece;
}

namespace {

TransportError::Kind kindOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return TransportError::Kind::socket;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
        return TransportError::Kind::protocol;
    case QNetworkReply::TimeoutError:
        return TransportError::Kind::timeout;
    default:
        return TransportError::Kind::io;
    }
}

// Errors that stand for an HTTP status the server sent: the answer is given back.
bool isStatusError(QNetworkReply::NetworkError error)
{
    // 400 comes as ProtocolInvalidOperationError.
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           error == QNetworkReply::ProtocolInvalidOperationError ||
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

int defaultPort(const QUrl& url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

bool isWeb(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

QString headerOf(const RawAnswer& answer, const QByteArray& name)
{
    for (const auto& [key, value] : answer.headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(value);
    return {};
}

// The request that follows this answer; none when the answer is the result (see the
// header for the rules).
std::optional<QNetworkRequest> nextRequest(const QNetworkRequest& request, const ExchangeRequest& how,
                                           const RawAnswer& answer)
{
    const int status = answer.status;
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    const QString location = headerOf(answer, "location");
    if (!redirect || location.isEmpty() || how.redirects == Redirects::none || (how.verb != "GET" && how.verb != "HEAD"))
        return std::nullopt;
    const QUrl from = request.url();
    QUrl target = from.resolved(QUrl(location));
    if (!target.isValid())
        return std::nullopt;
    if (sameOrigin(from, target)) {
        QNetworkRequest next = request;
        next.setUrl(target);
        return next;
    }
    const bool downgrade = from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
                           target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
    if (how.redirects != Redirects::anyOrigin || downgrade || !isWeb(target))
        return std::nullopt;
    target.setUserInfo(QString());
    QNetworkRequest next(target);
    next.setSslConfiguration(request.sslConfiguration());
    next.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return next;
}

// One request on a client of its own; the answer's body goes to `sink` piece by piece,
// read out of a small buffer as it comes, so a huge one never lands in memory whole.
// `deadline` spans the redirects: the answer's total runs from the first request.
QCoro::Task<RawAnswer> exchangeOnce(QNetworkRequest request, const ExchangeRequest& how, AnswerSink& sink,
                                    ExchangeDeadline& deadline)
{
    std::unique_ptr<QNetworkAccessManager, DeleteLater> client(new QNetworkAccessManager);
    const QByteArray& verb = how.verb;
    const bool bodyless = how.data.isEmpty() && (verb == "GET" || verb == "HEAD");
    if (!bodyless)
        request.setHeader(QNetworkRequest::ContentLengthHeader, how.data.size());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A byte array, even an empty one, would make Qt send "Content-Length: 0".
    QNetworkReply* reply = bodyless ? client->sendCustomRequest(request, verb)
                                    : client->sendCustomRequest(request, verb, how.data);
    // Qt holds at most this much unread, so each readAll() below takes at most 1 MiB; the
    // sink caps what it keeps (CappedBody: maxAnswerBytes; a download: its expected size).
    reply->setReadBufferSize(qint64(1) << 20);

    std::unique_ptr<QTimer, DeleteLater> wake(new QTimer);
    wake->setSingleShot(true);
    QTimer* w = wake.get();
    qint64 sent = 0;
    qint64 received = 0;
    bool head = false;
    bool finished = false;
    const auto wakeUp = [w] { w->start(0); };
    QObject::connect(reply, &QNetworkReply::uploadProgress, w, [&sent, w](qint64 bytes, qint64) {
        sent = bytes;
        w->start(0);
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, w, [&received, w](qint64 bytes, qint64) {
        received = bytes;
        w->start(0);
    });
    // A request without body is out once it was written: the open wait (the connection)
    // gives way to the answer's own wait.
    bool requestOut = false;
    QObject::connect(reply, &QNetworkReply::requestSent, w, [&requestOut, w] {
        requestOut = true;
        w->start(0);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, w, wakeUp);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, w, [&head, w] {
        head = true;
        w->start(0);
    });
    QObject::connect(reply, &QNetworkReply::finished, w, [&finished, w] {
        finished = true;
        w->start(0);
    });
    if (how.stop)
        QObject::connect(how.stop, &CallStop::requested, w, wakeUp);
    // Whatever ends this frame: no callback may reach it any more, and an open request is
    // dropped.
    struct Guard {
        QNetworkReply* reply;
        QTimer* wake;
        CallStop* stop;
        ~Guard()
        {
            QObject::disconnect(reply, nullptr, wake, nullptr);
            if (stop)
                QObject::disconnect(stop, nullptr, wake, nullptr);
            if (!reply->isFinished())
                reply->abort();
        }
    } guard{reply, w, how.stop};

    const auto status = [reply] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };
    const qint64 total = how.data.size();
    qint64 seenSent = 0;
    qint64 seenReceived = 0;
    bool reading = false;
    deadline.restart(how.waits.open);
    // A failure once the request was out may come after the server acted on it.
    const auto sentWhole = [&] { return head || (total > 0 && sent >= total); };
    if (total == 0)
        deadline.awaitAnswer(); // nothing to send: the answer is due from the start
    QVariant statusAttribute;
    try {
        for (;;) {
            if (how.stop && how.stop->stopped())
                throw TransportError(TransportError::Kind::stopped, QStringLiteral("the request was stopped"));
            if (sent > seenSent) {
                seenSent = sent;
                deadline.restart(sent >= total ? how.waits.response : how.waits.open);
            }
            if (total == 0 && requestOut && !head) {
                requestOut = false;
                deadline.restart(how.waits.response);
            }
            if (sentWhole())
                deadline.awaitAnswer();
            if ((head || finished) && !reading && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
                reading = true;
                deadline.restart(how.waits.body);
                const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
                sink.head(status(), verb == "HEAD" || !length.isValid() ? -1 : length.toLongLong());
            }
            if (reading && reply->bytesAvailable() > 0)
                sink.take(reply->readAll());
            if (received > seenReceived) {
                seenReceived = received;
                deadline.restart(how.waits.body);
            }
            if (finished)
                break;
            if (deadline.expired())
                throw TransportError(TransportError::Kind::timeout,
                                     QStringLiteral("no answer in time from %1").arg(request.url().host()));
            // Woken by every signal above; the timer only marks the deadline.
            w->start(deadline.remainingMs());
            co_await qCoro(w).waitForTimeout();
        }

        statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QNetworkReply::NetworkError error = reply->error();
        if (error != QNetworkReply::NoError && !(statusAttribute.isValid() && isStatusError(error)))
            throw TransportError(kindOf(error), reply->errorString());
        if (reading && reply->bytesAvailable() > 0)
            sink.take(reply->readAll());
    } catch (const TransportError& e) {
        if (e.afterSend() || !sentWhole())
            throw;
        throw TransportError(e.kind(), e.message(), true, head);
    }
    RawAnswer answer;
    answer.status = statusAttribute.toInt();
    for (const auto& pair : reply->rawHeaderPairs())
        answer.headers.append({pair.first, pair.second});
    co_return answer;
}

} // namespace

QCoro::Task<RawAnswer> exchange(QNetworkRequest request, ExchangeRequest how, AnswerSink& sink)
{
    ExchangeDeadline deadline(how.waits.answer);
    for (int hops = 0;; ++hops) {
        RawAnswer answer = co_await exchangeOnce(request, how, sink, deadline);
        const std::optional<QNetworkRequest> next = nextRequest(request, how, answer);
        if (!next || hops >= 10)
            co_return answer;
        request = *next;
    }
}

} // namespace net
