/*
 * Sends one upload over a plain or TLS socket and parses the answer itself. send() builds the
 * head, connects the socket's signals to lambdas that move bytes and update shared locals, then
 * loops as a coroutine: each turn reads those locals and decides whether to finish, throw, report
 * progress or sleep. A single-shot timer joins the two sides, as the callbacks start it to wake
 * the loop. AnswerReader is a state machine fed from readyRead, and PiecePool supplies the buffers
 * for the body.
 */
#include "app/services/net/file_upload_request.h"

#include "app/core/delete_later.h"
#include "app/services/net/transport_error.h"
#include "app/services/net/upload_body.h"
#include "support/system_reason.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <array>
#include <qcoro/qcorotimer.h>

using namespace core;
using namespace models;

namespace net {

namespace {

constexpr qint64 kPiece = qint64(1) << 20;
// Bytes waiting in the socket before the next piece is read from the file.
constexpr qint64 kHighWater = qint64(2) << 20;
// Bounds unfinished text in the reader's buffer, be it the head or a single line, so a server that
// sends no line end cannot make it grow forever.
constexpr qsizetype kMaxHead = 64 << 10;

[[noreturn]] void notHttp(const char* what)
{
    throw TransportError(TransportError::Kind::protocol, QStringLiteral("the answer is not HTTP: %1").arg(QLatin1String(what)));
}

TransportError::Kind kindOf(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::SocketAccessError:
    case QAbstractSocket::SocketResourceError:
    case QAbstractSocket::ProxyAuthenticationRequiredError:
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError:
        return TransportError::Kind::socket;
    case QAbstractSocket::RemoteHostClosedError:
        return TransportError::Kind::protocol;
    case QAbstractSocket::SocketTimeoutError:
        return TransportError::Kind::timeout;
    default:
        return TransportError::Kind::io; // TLS and the rest
    }
}

// Turns each CR and LF into a space, so a name or value cannot start a header line of its own:
// "a\r\nb" goes out as "a", two spaces and "b".
QByteArray headerText(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('\r', ' ').replace('\n', ' ');
    return bytes;
}

// Repeats the read because a device may return less than asked for. A result below `size` means
// the device ended or failed first.
qint64 readFully(QIODevice& device, char* data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 got = device.read(data + done, size - done);
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

// Buffers for the body's pieces. The socket keeps a written piece by reference until it
// has sent it, and refilling a piece it still holds would copy the piece first: the next
// piece is a buffer the socket let go of, else a new one in the place of the oldest.
class PiecePool {
public:
    // A detached buffer has no other holder, so resizing and refilling it copies nothing for the
    // socket. When none is free, the assignment below drops just the pool's reference; the
    // socket's own reference keeps the old bytes alive. With 1 MiB pieces and a 2 MiB mark the
    // pool has 4 slots.
    QByteArray& next(qint64 size)
    {
        for (QByteArray& piece : _pieces) {
            if (piece.isDetached()) {
                piece.resize(size);
                return piece;
            }
        }
        QByteArray& piece = _pieces[_turn++ % _pieces.size()];
        piece = QByteArray(size, Qt::Uninitialized);
        return piece;
    }

private:
    std::array<QByteArray, kHighWater / kPiece + 2> _pieces; // as many as the socket holds
    size_t _turn = 0;
};

// Bytes the socket still holds, encrypted or not.
qint64 queuedIn(QTcpSocket* socket)
{
    // Under TLS, data waits first as plain bytes and then as encrypted ones. Counting one stage
    // alone would let fill() queue more than the high-water mark intends.
    qint64 queued = socket->bytesToWrite();
    if (auto* ssl = qobject_cast<QSslSocket*>(socket))
        queued += ssl->encryptedBytesToWrite();
    return queued;
}

} // namespace

namespace upload_detail {

QByteArray headOf(const QByteArray& verb, const QUrl& address, const TextMap& headers, qint64 length)
{
    // Redundant slashes and dot segments go, as Qt's own client sends the path.
    QByteArray target = address.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment |
                                          QUrl::NormalizePathSegments);
    if (!target.startsWith('/'))
        target.prepend('/');
    QByteArray host = address.host(QUrl::FullyEncoded).toLatin1();
    // QUrl returns an IPv6 host without its brackets, and without them the port could not be told
    // apart: ::1 with port 8080 becomes [::1]:8080.
    if (host.contains(':'))
        host = '[' + host + ']';
    if (address.port() >= 0)
        host += ':' + QByteArray::number(address.port());
    QByteArray head = verb + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    bool named = false;
    for (const auto& [key, value] : headers) {
        const QByteArray name = headerText(key);
        const QByteArray lower = name.toLower();
        // These headers decide where the message ends and where it goes. A second copy from the
        // caller could contradict the ones written here, so they are dropped in any letter case.
        if (lower == "host" || lower == "content-length" || lower == "connection" || lower == "transfer-encoding")
            continue;
        named = named || lower == "user-agent";
        head += name + ": " + headerText(value) + "\r\n";
    }
    if (!named)
        head += "User-Agent: Mozilla/5.0\r\n"; // what QNetworkAccessManager sends
    head += "Content-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
    return head;
}

// One piece may hold the head, several chunks and the trailer, so steps run until one needs more
// bytes. Whatever follows a finished answer is ignored.
void AnswerReader::add(const QByteArray& bytes)
{
    if (_stage == Stage::done)
        return;
    _buffer += bytes;
    while (step()) {
    }
}

// The other stages stay as they are, so done() remains false for an answer cut short and send()
// can report the broken connection.
void AnswerReader::closed()
{
    if (_stage == Stage::toEnd)
        _stage = Stage::done;
}

std::optional<QByteArray> AnswerReader::line()
{
    const qsizetype end = _buffer.indexOf("\r\n");
    if (end < 0) {
        if (_buffer.size() > kMaxHead)
            notHttp("a line without end");
        return std::nullopt;
    }
    QByteArray out = _buffer.left(end);
    _buffer.remove(0, end + 2);
    return out;
}

// Moves what is there of the current body part and returns true once the part is complete. With 10
// bytes left and 4 in the buffer it takes 4, leaves `_left` at 6 and returns false. The cap is
// checked before the body grows.
bool AnswerReader::takeBody(Stage next)
{
    const qint64 take = qMin<qint64>(_left, _buffer.size());
    keepBody(take);
    _answer.body += QByteArrayView(_buffer).first(take);
    _buffer.remove(0, take);
    _left -= take;
    if (_left > 0)
        return false;
    _stage = next;
    return true;
}

// Returns true when it consumed something and the next stage may go on with the same buffer.
bool AnswerReader::step()
{
    switch (_stage) {
    case Stage::head: {
        const qsizetype end = _buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (_buffer.size() > kMaxHead)
                notHttp("a head without end");
            return false;
        }
        const QByteArray head = _buffer.left(end);
        _buffer.remove(0, end + 4);
        // For an interim answer readHead() leaves the stage at head, so the next step looks for
        // another head right behind this one.
        readHead(head);
        return true;
    }
    case Stage::length:
        return takeBody(Stage::done);
    case Stage::chunkData:
        return takeBody(Stage::chunkEnd);
    case Stage::chunkSize: {
        const std::optional<QByteArray> text = line();
        if (!text)
            return false;
        bool ok = false;
        // The size is hexadecimal, and an extension after a semicolon is cut off: "1a;x=y" gives
        // 26.
        const qint64 size = text->split(';').value(0).trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            notHttp("a bad chunk size");
        _left = size;
        _stage = size == 0 ? Stage::trailer : Stage::chunkData;
        return true;
    }
    case Stage::chunkEnd: {
        const std::optional<QByteArray> text = line();
        if (!text)
            return false;
        // The line break that closes the chunk's data reads as an empty line; any text before it
        // means the data ran past the announced size.
        if (!text->isEmpty())
            notHttp("a chunk longer than its size");
        _stage = Stage::chunkSize;
        return true;
    }
    // Trailer lines are read and dropped; the empty line ends the answer.
    case Stage::trailer: {
        const std::optional<QByteArray> text = line();
        if (!text)
            return false;
        if (text->isEmpty())
            _stage = Stage::done;
        return true;
    }
    // No length was announced, so the buffer is moved to the body and more is awaited; closed() is
    // what completes this stage.
    case Stage::toEnd:
        keepBody(_buffer.size());
        _answer.body += _buffer;
        _buffer.clear();
        return false;
    case Stage::done:
        return false;
    }
    return false;
}

void AnswerReader::keepBody(qint64 more) const
{
    if (_answer.body.size() + more > maxAnswerBytes)
        throw TransportError(TransportError::Kind::protocol, tooLargeMessage(_host));
}

void AnswerReader::readHead(const QByteArray& head)
{
    // Splitting at LF leaves a CR at the end of the lines, which the trimming below removes.
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    bool ok = false;
    const int status = first.value(1).toInt(&ok);
    if (!first.value(0).startsWith("HTTP/1.") || !ok || status < 100 || status > 999)
        notHttp("a bad status line");
    if (status < 200)
        return; // an interim answer: the final one follows
    _answer.status = status;
    _answer.headers.clear();
    bool chunked = false;
    std::optional<qint64> length;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray text = lines[i].trimmed();
        const qsizetype colon = text.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = text.left(colon).trimmed();
        const QByteArray value = text.mid(colon + 1).trimmed();
        _answer.headers.append({name, value});
        const QByteArray lower = name.toLower();
        if (lower == "transfer-encoding")
            chunked = value.toLower().contains("chunked");
        else if (lower == "content-length") {
            length = value.toLongLong(&ok);
            if (!ok || *length < 0)
                notHttp("a bad Content-Length");
            keepBody(*length); // a length declared past the cap fails before the body
        }
    }
    // These statuses carry no body whatever their headers say, so waiting for one would hang.
    // Chunked coding comes before Content-Length, as HTTP/1.1 requires when both are present.
    if (status == 204 || status == 304)
        _stage = Stage::done;
    else if (chunked)
        _stage = Stage::chunkSize;
    else if (length) {
        _left = *length;
        _stage = _left == 0 ? Stage::done : Stage::length;
    } else
        _stage = Stage::toEnd;
}

} // namespace upload_detail

FileUploadRequest::FileUploadRequest(Options options, std::unique_ptr<UploadBody> body)
    : _options(std::move(options)), _body(std::move(body))
{
}

// Defined here because unique_ptr needs the complete UploadBody to delete it, and the header only
// declares that class.
FileUploadRequest::~FileUploadRequest() = default;

QCoro::Task<RawAnswer> FileUploadRequest::send()
{
    UploadBody& body = *_body;
    if (!body.open(QIODevice::ReadOnly))
        throw TransportError(TransportError::Kind::io, support::systemReasonIn(body.errorString()));
    const QUrl& address = _options.address;
    const QString host = address.host();
    const bool tls = address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const quint16 port = quint16(address.port(tls ? 443 : 80));
    // Taken after the open and announced as Content-Length, so the body must then deliver exactly
    // this many bytes.
    const qint64 total = body.size();
    const QByteArray head = upload_detail::headOf(_options.verb, address, _options.headers, total);
    const ExchangeWaits waits = _options.waits;

    std::unique_ptr<QTcpSocket, DeleteLater> socket(tls ? new QSslSocket : new QTcpSocket);
    // The loop's one alarm clock: it runs for the time left until the deadline, and a callback
    // restarts it with 0 to end the sleep early.
    std::unique_ptr<QTimer, DeleteLater> wake(new QTimer);
    wake->setSingleShot(true);
    QTcpSocket* s = socket.get();
    QTimer* w = wake.get();
    s->setReadBufferSize(kPiece); // the answer is read as it comes, a piece at a time

    upload_detail::AnswerReader reader(host);
    std::optional<TransportError> failure;
    qint64 queued = 0;   // body bytes handed to the socket
    qint64 written = 0;  // head and body bytes the socket wrote
    qint64 received = 0; // answer bytes read
    bool closed = false;
    PiecePool pieces;

    // Keeps the socket's buffer topped up until the body is out or an answer came.
    const auto fill = [&] {
        // Stops at the high-water mark, so memory use does not follow the file's size. For a 5 MiB
        // body the first call queues two 1 MiB pieces if none drains meanwhile, and bytesWritten
        // brings in the rest. An answer's head also stops it, since the server has already
        // decided.
        while (!failure && queued < total && !reader.hasHead() && queuedIn(s) < kHighWater) {
            QByteArray& piece = pieces.next(qMin(kPiece, total - queued));
            // A short read cannot keep the announced Content-Length, so the request fails instead
            // of sending a shortened body.
            if (readFully(body, piece.data(), piece.size()) != piece.size()) {
                const QString why = support::systemReasonIn(body.errorString());
                failure.emplace(TransportError::Kind::io,
                                why.isEmpty() ? QStringLiteral("the upload body could not be read") : why);
                return;
            }
            s->write(piece);
            queued += piece.size();
        }
    };
    const auto start = [&] {
        s->write(head);
        fill();
        w->start(0);
    };
    // Under TLS the head waits for the handshake to finish, not just for the TCP connection.
    if (tls)
        QObject::connect(static_cast<QSslSocket*>(s), &QSslSocket::encrypted, w, start);
    else
        QObject::connect(s, &QTcpSocket::connected, w, start);
    // For QSslSocket this signal counts plain bytes too, so the sum can be compared with the sizes
    // of head and body.
    QObject::connect(s, &QIODevice::bytesWritten, w, [&](qint64 bytes) {
        written += bytes;
        fill();
        w->start(0);
    });
    QObject::connect(s, &QIODevice::readyRead, w, [&] {
        const QByteArray bytes = s->readAll();
        if (failure)
            return; // the request ends at the next turn; what still comes is dropped
        received += bytes.size();
        // Qt does not support exceptions that leave a slot, so the error is stored and the loop
        // throws it on its next turn.
        try {
            reader.add(bytes);
        } catch (const TransportError& e) {
            failure = e;
        }
        w->start(0);
    });
    QObject::connect(s, &QAbstractSocket::disconnected, w, [&] {
        closed = true;
        w->start(0);
    });
    QObject::connect(s, &QAbstractSocket::errorOccurred, w, [&](QAbstractSocket::SocketError error) {
        // A close by the server is the normal end after "Connection: close", so it is no failure
        // here. The loop lets the reader judge whether the answer was complete.
        if (error == QAbstractSocket::RemoteHostClosedError)
            closed = true;
        else if (!failure)
            failure.emplace(kindOf(error), s->errorString());
        w->start(0);
    });
    if (_options.stop)
        QObject::connect(_options.stop, &CallStop::requested, w, [w] { w->start(0); });
    // Whatever ends this frame: no callback may reach it any more.
    struct Guard {
        QTcpSocket* socket;
        QTimer* wake;
        CallStop* stop;
        // The lambdas capture locals of this frame by reference. The guard is declared after those
        // locals and so is destroyed before them, and it disconnects before abort(), whose own
        // signals would otherwise still reach the lambdas.
        ~Guard()
        {
            QObject::disconnect(socket, nullptr, wake, nullptr);
            if (stop)
                QObject::disconnect(stop, nullptr, wake, nullptr);
            socket->abort();
        }
    } guard{s, w, _options.stop};

    if (tls) {
        auto* ssl = static_cast<QSslSocket*>(s);
        // Has to be set before the connection starts, because the handshake uses it.
        ssl->setSslConfiguration(tlsTrusting(_options.context));
        ssl->connectToHostEncrypted(host, port);
    } else {
        s->connectToHost(host, port);
    }

    qint64 reported = 0;
    qint64 seenReceived = 0;
    bool heard = false;
    ExchangeDeadline deadline(waits.answer);
    deadline.restart(waits.open);
    // A failure once the body was out may come after the server acted on it.
    const auto sentWhole = [&] { return reader.hasHead() || written >= head.size() + total; };
    if (total == 0)
        deadline.awaitAnswer(); // no body: the answer is due from the start
    try {
        for (;;) {
            // Tested first, so a complete answer wins over a stop, a socket error or a close
            // noticed in the same turn.
            if (reader.done())
                break;
            if (_options.stop && _options.stop->stopped())
                throw TransportError(TransportError::Kind::stopped, QStringLiteral("the request was stopped"));
            if (failure)
                throw *failure;
            if (closed) {
                // May complete a body that runs to the end of the connection; in any other
                // unfinished stage the answer is truncated and the throw below follows.
                reader.closed();
                if (reader.done())
                    break;
                throw TransportError(TransportError::Kind::protocol,
                                     reader.hasHead() || queued >= total
                                         ? QStringLiteral("the connection to %1 closed before the answer ended").arg(host)
                                         : QStringLiteral("the connection to %1 broke while sending").arg(host));
            }
            // `written` includes the head, so it is subtracted: with a 200-byte head and a
            // 1000-byte body, 150 written gives 0 and 700 gives 500.
            const qint64 sent = qBound<qint64>(0, written - head.size(), total);
            if (sent > reported) {
                reported = sent;
                if (_options.progress)
                    _options.progress(sent, total);
                // Each advance renews the wait, so a slow upload that keeps moving does not expire
                // on it. Once the body is out, the wait for the response takes over.
                deadline.restart(sent >= total ? waits.response : waits.open);
            }
            if (sentWhole())
                deadline.awaitAnswer();
            if (reader.hasHead() && !heard) {
                heard = true;
                deadline.restart(waits.body);
            }
            // Further answer bytes renew the body's wait only after the final head; interim
            // answers do not.
            if (received > seenReceived) {
                seenReceived = received;
                if (heard)
                    deadline.restart(waits.body);
            }
            if (deadline.expired())
                throw TransportError(TransportError::Kind::timeout, QStringLiteral("no answer in time from %1").arg(host));
            // The state was checked just above, and the callbacks run from the event loop while
            // the coroutine is suspended here. Each wake-up goes through all the checks again,
            // whatever caused it.
            w->start(deadline.remainingMs());
            co_await qCoro(w).waitForTimeout();
        }
    } catch (const TransportError& e) {
        // Errors already marked, or raised before the request was fully out, pass unchanged. The
        // others are rebuilt with the mark and with whether a head had come, so the caller can
        // tell that the server may have acted.
        if (e.afterSend() || !sentWhole())
            throw;
        throw TransportError(e.kind(), e.message(), true, reader.hasHead());
    }
    RawAnswer answer = reader.answer();
    answer.sentWhole = written >= head.size() + total;
    if (_options.progress && reported < total)
        _options.progress(total, total);
    co_return answer;
}

} // namespace net
