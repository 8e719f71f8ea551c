#pragma once
// One HTTP exchange, with the policies that every client of the program shares, decided
// here once (http_transport.h, download.h and the clients build on it):
// - Deadlines per stage (ExchangeWaits): until the request is sent, until the answer's
//   head arrives, and between pieces of its body; each call names its own values. Besides,
//   the whole answer has a total that no piece restarts (a server that trickles its answer
//   ends there as one that went silent).
// - Redirects: a GET or HEAD follows at most ten. Within its own origin (scheme, host and
//   port) it goes on as it is. API requests carry credentials in a header, the query or
//   the path (a bot token), so by default another origin is not followed and the 3xx is
//   the answer. A call that carries no credential may allow other origins
//   (Redirects::anyOrigin): the next request then goes without the caller's headers and
//   without user information in the address, and never from https to http. Each hop has a
//   client of its own, so no cookie or cached authentication carries over either.
// - Answer caps: an API answer is held whole up to maxAnswerBytes (16 MiB); past that (or
//   a declared length past it) the call fails before more is read. Downloads stream to a
//   file instead (download.h).
// - Error kinds: TransportError by kind (transport_error.h). An HTTP status is an answer,
//   never an error.
// - Resends: QNetworkAccessManager sends a request again by itself when its connection
//   closes before any byte of the answer, and cannot say how much of it went out. So only
//   requests that change nothing go through it: GET and HEAD (http_transport.cpp), and the
//   empty PUT that asks a resumable upload how far it got. Every other request (a post, an
//   upload, a sign-in, any POST, PUT, PATCH or DELETE) goes on a connection of its own
//   (file_upload_request.h) that sends it once and counts the bytes written, so a failure
//   after the whole request is marked afterSend and the caller decides.
// - TLS: the system's roots, plus the roots a call adds (tlsTrusting).
#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <qcoro/qcorotask.h>
#include <utility>

class QNetworkRequest;
class QSslCertificate;
class QSslConfiguration;

namespace net {

constexpr std::chrono::milliseconds noLimit = std::chrono::milliseconds::max();

// `a` and `b` end to end; noLimit when either is.
constexpr std::chrono::milliseconds endToEnd(std::chrono::milliseconds a, std::chrono::milliseconds b)
{
    return a == noLimit || b == noLimit || a > noLimit - b ? noLimit : a + b;
}

// How long each stage of one exchange may take: until the body is sent (restarted by
// every piece that goes out), until the answer's head arrives, and until its body is read
// (restarted by every piece that comes in). `answer` bounds the whole answer from the
// moment the request is out (from the start for a request without body), however
// steadily its pieces come; by default the head's wait and one body wait end to end.
// `none` is no limit.
struct ExchangeWaits {
    static constexpr std::chrono::milliseconds none = noLimit;
    std::chrono::milliseconds open;
    std::chrono::milliseconds response;
    std::chrono::milliseconds body;
    std::chrono::milliseconds answer;

    constexpr ExchangeWaits(std::chrono::milliseconds open, std::chrono::milliseconds response,
                            std::chrono::milliseconds body, std::chrono::milliseconds answer)
        : open(open), response(response), body(body), answer(answer)
    {
    }
    constexpr ExchangeWaits(std::chrono::milliseconds open, std::chrono::milliseconds response,
                            std::chrono::milliseconds body)
        : ExchangeWaits(open, response, body, endToEnd(response, body))
    {
    }

    // The same limit for all three stages.
    static ExchangeWaits all(std::chrono::milliseconds limit) { return {limit, limit, limit}; }
};

// The deadline of one exchange: the current stage's wait, restarted as pieces come and
// go, and the answer's total, which nothing restarts once it runs.
class ExchangeDeadline {
public:
    explicit ExchangeDeadline(std::chrono::milliseconds answer) : _answerWait(answer) {}
    // The stage's wait runs again from now.
    void restart(std::chrono::milliseconds wait);
    // The answer's total runs from now, unless it already runs.
    void awaitAnswer();
    bool expired() const { return _stage.hasExpired() || _answer.hasExpired(); }
    // Until the nearer of the two, at most an hour: for the timer that wakes the waiter.
    int remainingMs() const;

private:
    std::chrono::milliseconds _answerWait;
    QDeadlineTimer _stage{QDeadlineTimer::Forever};
    QDeadlineTimer _answer{QDeadlineTimer::Forever};
    bool _answering = false;
};

// Which redirects a GET or HEAD follows (see above); none: every 3xx is the answer (the
// caller checks and follows it, outside_fetch.h).
enum class Redirects { sameOrigin, anyOrigin, none };

// The largest API answer held: a larger one fails as a protocol error before its body is
// held whole.
constexpr qint64 maxAnswerBytes = qint64(16) << 20;
// The error text of an answer over that size.
QString tooLargeMessage(const QString& host);

// An answer as it came.
struct RawAnswer {
    int status = 0;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    bool sentWhole = true; // false: it came before the whole request went out (a refusal)
};

// The TLS configuration of a call: the default one, trusting the system's roots and
// `extra` besides. Extra certificates that have expired are left out: trusted, they would
// be chosen over the newer issuer the server sends, and fail its chain.
QSslConfiguration tlsTrusting(const QList<QSslCertificate>& extra);

// Ends a call in flight from outside, as a stopped agent run does: the call throws
// TransportError (stopped) at once.
class CallStop : public QObject {
    Q_OBJECT
public:
    void stop();
    bool stopped() const { return _stopped; }

Q_SIGNALS:
    void requested();

private:
    bool _stopped = false;
};

// Where the body of each answer goes as it arrives; it may throw to end the exchange.
class AnswerSink {
public:
    virtual ~AnswerSink() = default;
    // A new answer's head (again after each redirect): its status and declared length,
    // -1 when none.
    virtual void head(int status, qint64 declaredLength) = 0;
    virtual void take(const QByteArray& piece) = 0;
};

// The answer body held whole, up to maxAnswerBytes.
class CappedBody final : public AnswerSink {
public:
    explicit CappedBody(QString host) : _host(std::move(host)) {}
    void head(int status, qint64 declaredLength) override;
    void take(const QByteArray& piece) override;
    QByteArray body() { return std::exchange(_body, {}); }

private:
    QString _host;
    QByteArray _body;
};

struct ExchangeRequest {
    QByteArray verb = "GET";
    QByteArray data; // the body; none for a bodyless GET or HEAD
    ExchangeWaits waits = ExchangeWaits::all(std::chrono::seconds(60));
    Redirects redirects = Redirects::sameOrigin;
    CallStop* stop = nullptr;
};

// Sends `request` and reads its answer into `sink`, following the redirects the policy
// allows; gives the final answer's status and headers (its body went to the sink).
QCoro::Task<RawAnswer> exchange(QNetworkRequest request, ExchangeRequest how, AnswerSink& sink);

} // namespace net
