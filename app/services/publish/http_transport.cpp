/*
 * Sends HTTP requests as coroutines along two paths. Small bodies held in memory go from httpCall
 * through requestOf and exchange to exchangeOnce, which runs one Qt request under phase deadlines
 * and a size cap. File bodies become an UploadBody that streamed hands to FileUploadRequest. Both
 * paths end in replyOf, which gives an HttpReply whatever the HTTP status, so callers check the
 * status themselves. putResumable sits on top of both: it sends chunks with streamed, asks for the
 * acknowledged offset with uploadStatus, and continues from there.
 */
#include "app/services/publish/http_transport.h"

#include "app/core/delete_later.h"
#include "app/services/publish/file_upload_request.h"
#include "app/services/publish/publish_errors.h"
#include "app/services/publish/upload_body.h"
#include "support/utf8_text.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTimer>
#include <qcoro/qcorotimer.h>
#include <stdexcept>

namespace publish {

using namespace std::chrono_literals;

// Compares names without regard to case and gives the first match. A missing header and one with
// an empty value both come back as an empty string, so callers test with isEmpty().
QString HttpReply::header(const QString& name) const
{
    const QByteArray wanted = name.toLatin1().toLower();
    for (const auto& [key, value] : headers)
        if (key.toLower() == wanted)
            return QString::fromUtf8(value);
    return {};
}

std::optional<support::Json> HttpReply::json() const
{
    return support::parseJson(body);
}

// Gives an empty object when the body does not parse or holds something other than an object, such
// as an array, so callers can look up keys without checking the type first.
support::Json HttpReply::map() const
{
    std::optional<support::Json> value = json();
    if (value && value->is_object())
        return std::move(*value);
    return support::Json::object();
}

// An explicit size is returned as it is, without a look at the file. Otherwise the part runs from
// offset to the end of the file: 1000 bytes with offset 300 give 700, and an offset past the end
// gives 0 rather than a negative length.
qint64 UploadFile::sizeValue() const
{
    if (size)
        return *size;
    return qMax<qint64>(0, QFileInfo(file).size() - offset);
}

namespace {

// Takes both separators, so a path that mixes them still splits at the last one. Without a
// separator both searches give -1, the cut lands at 0 and the whole path is returned.
QString lastComponent(const QString& path)
{
    const qsizetype cut = qMax(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1);
}

} // namespace

// The name is written between quotes in a part header by postMultipart. A quote would end the
// value early and a line break would start a new header line, so these characters are dropped.
QString UploadFile::sentName() const
{
    QString name = fileName.isEmpty() ? lastComponent(file) : fileName;
    name.remove(u'"').remove(u'\r').remove(u'\n');
    return name;
}

// Leaves offset and size at their defaults; callers that want only a window of the file set them
// afterwards.
UploadFile uploadFileOf(const QString& field, const QString& path)
{
    UploadFile part;
    part.field = field;
    part.file = path;
    part.fileName = lastComponent(path);
    part.contentType = mimeOf(path);
    return part;
}

// Goes by the extension alone, in any letter case; the file is not opened. An unknown or missing
// extension gives the generic binary type.
QString mimeOf(const QString& path)
{
    const QString lower = path.toLower();
    const auto ends = [&](const char* suffix) { return lower.endsWith(QLatin1String(suffix)); };
    if (ends(".mp4") || ends(".m4v"))
        return QStringLiteral("video/mp4");
    if (ends(".mov"))
        return QStringLiteral("video/quicktime");
    if (ends(".webm"))
        return QStringLiteral("video/webm");
    if (ends(".jpg") || ends(".jpeg"))
        return QStringLiteral("image/jpeg");
    if (ends(".png"))
        return QStringLiteral("image/png");
    return QStringLiteral("application/octet-stream");
}

namespace http_detail {

QByteArray formEncode(const TextMap& form)
{
    QByteArrayList pairs;
    const auto encode = [](const QString& text) {
        // Spaces are left out of the percent encoding and then turned into plus signs. The order
        // matters: a literal plus is already %2B by then, so "a b+c" becomes "a+b%2Bc" and stays
        // unambiguous.
        return text.toUtf8().toPercentEncoding(QByteArray(" ")).replace(' ', '+');
    };
    for (const auto& [key, value] : form)
        pairs << encode(key) + '=' + encode(value);
    return pairs.join('&');
}

// Appends 24 random characters out of 36 to the prefix. The text must not occur inside a part, and
// the length makes a chance match with file content negligible, so the files are not searched for
// it.
QString boundary()
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString out = QStringLiteral("cf-");
    for (int i = 0; i < 24; ++i)
        out += QLatin1Char(digits[QRandomGenerator::system()->bounded(36)]);
    return out;
}

// Turns the inclusive last byte of a Range answer into the count of bytes held, which is also the
// next offset: "bytes=0-99" gives 100. A range that does not start at 0, or a number too big for
// qint64, gives no value.
std::optional<qint64> acknowledged(const QString& range)
{
    static const QRegularExpression pattern(QStringLiteral("bytes=0-(\\d+)"));
    const QRegularExpressionMatch match = pattern.match(range);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 last = match.captured(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return last + 1;
}

} // namespace http_detail

namespace {

// For calls with a single timeout: the limit applies to each phase separately, so a slow exchange
// can take longer than the limit in total.
ExchangeWaits sameWaits(std::chrono::milliseconds limit)
{
    return {limit, limit, limit};
}

// Sorts Qt's errors into the kinds callers can tell apart: no connection or proxy trouble, a
// broken conversation, a timeout, and io for everything else, TLS failures included.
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

QNetworkRequest requestOf(const QUrl& address, const TextMap& headers,
                          const QList<QSslCertificate>& context)
{
    QNetworkRequest request(address);
    // setRawHeader replaces an earlier value of the same name, so headers set later by httpCall or
    // uploadStatus win over the caller's.
    for (const auto& [key, value] : headers)
        request.setRawHeader(key.toUtf8(), value.toUtf8());
    if (!context.isEmpty()) {
        // The extra certificates are added to the default set instead of replacing it, so servers
        // with ordinary certificates are still accepted.
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(context);
        request.setSslConfiguration(ssl);
    }
    // exchange() follows redirects itself (redirectTarget says which).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

// A port left out counts as the scheme's default, so an https address without a port equals the
// same one with port 443. A change from http to https is a different origin, because the schemes
// are compared too.
bool sameOrigin(const QUrl& a, const QUrl& b)
{
    const auto portOf = [](const QUrl& url) {
        return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOf(a) == portOf(b);
}

// Where a GET or HEAD goes next after this answer; none when the answer is the result.
// API requests carry credentials in a header (Authorization), in the query (an
// access_token) or in the path (a bot token), and Qt keeps raw headers across a redirect:
// so a redirect is followed only to the same scheme, host and port, and any other 3xx is
// the answer. This keeps a token with the host it was meant for (a MAX token goes to MAX
// hosts only).
std::optional<QUrl> redirectTarget(const QUrl& from, const QByteArray& verb, const HttpReply& reply)
{
    const bool redirect = reply.status == 301 || reply.status == 302 || reply.status == 303 ||
                          reply.status == 307 || reply.status == 308;
    const QString location = reply.header(QStringLiteral("location"));
    if (!redirect || location.isEmpty() || (verb != "GET" && verb != "HEAD"))
        return std::nullopt;
    // The location may be relative; it is resolved against the address that was just asked, which
    // after a hop is no longer the first one.
    const QUrl target = from.resolved(QUrl(location));
    if (!target.isValid() || !sameOrigin(from, target))
        return std::nullopt;
    return target;
}

// The answer with its body as text; throws std::runtime_error when it is not UTF-8.
HttpReply replyOf(RawAnswer answer)
{
    HttpReply out;
    out.status = answer.status;
    QString decodeError;
    std::optional<QString> text = support::decodeUtf8Strict(answer.body, &decodeError);
    // This is not a TransportError, so the retry in putResumable does not catch it and the upload
    // ends at once.
    if (!text)
        throw std::runtime_error("the answer is not valid UTF-8: " + decodeError.toStdString());
    out.body = std::move(*text);
    out.headers = std::move(answer.headers);
    return out;
}

// One request with a body of bytes (or none) on a client of its own; gives the answer
// whatever its status.
QCoro::Task<HttpReply> exchangeOnce(QNetworkRequest request, QByteArray verb, QByteArray data, ExchangeWaits waits)
{
    // Declared before the timer and the guard, so it is destroyed after them; the reply belongs to
    // this client and must stay valid until the guard has let go of it.
    std::unique_ptr<QNetworkAccessManager, DeleteLater> client(new QNetworkAccessManager);
    // Only GET and HEAD may go without a body. An empty PUT or POST still declares a length of 0,
    // which the status request in uploadStatus depends on.
    const bool bodyless = data.isEmpty() && (verb == "GET" || verb == "HEAD");
    if (!bodyless)
        request.setHeader(QNetworkRequest::ContentLengthHeader, data.size());
    // A byte array, even an empty one, would make Qt send "Content-Length: 0".
    QNetworkReply* reply = bodyless ? client->sendCustomRequest(request, verb)
                                    : client->sendCustomRequest(request, verb, data);
    // The answer is taken out of a small buffer as it comes, so a huge one never lands in
    // memory whole: past the cap the loop below ends the request.
    reply->setReadBufferSize(qint64(1) << 20);

    // The one thing the loop below waits on. Signal handlers only note what happened and restart
    // it with 0, so each event and the deadline alike end the same wait, and decisions are made in
    // a single place.
    std::unique_ptr<QTimer, DeleteLater> wake(new QTimer);
    wake->setSingleShot(true);
    qint64 sent = 0;
    qint64 received = 0;
    bool head = false;
    bool finished = false;
    QTimer* w = wake.get();
    QObject::connect(reply, &QNetworkReply::uploadProgress, w, [&sent, w](qint64 bytes, qint64) {
        sent = bytes;
        w->start(0);
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, w, [&received, w](qint64 bytes, qint64) {
        received = bytes;
        w->start(0);
    });
    QByteArray body;
    bool tooLarge = false;
    QObject::connect(reply, &QNetworkReply::readyRead, w, [&body, &tooLarge, reply, w] {
        // Once the cap is passed, later data is left unread and the collected body stays empty
        // until the loop ends the request.
        if (tooLarge)
            return;
        body += reply->readAll();
        if (body.size() > maxAnswerBytes) {
            tooLarge = true;
            body.clear();
        }
        w->start(0);
    });
    // A HEAD answer may declare the length of a body that is not sent, so that length must not
    // count against the cap.
    const bool headOnly = verb == "HEAD";
    QObject::connect(reply, &QNetworkReply::metaDataChanged, w, [&head, &tooLarge, headOnly, reply, w] {
        head = true;
        // A length declared past the cap fails before any of the body is read.
        if (!headOnly && reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxAnswerBytes)
            tooLarge = true;
        w->start(0);
    });
    QObject::connect(reply, &QNetworkReply::finished, w, [&finished, w] {
        finished = true;
        w->start(0);
    });
    // Whatever ends this frame: no callback may reach it any more, and an open request is
    // dropped.
    struct Guard {
        QNetworkReply* reply;
        QTimer* wake;
        ~Guard()
        {
            // Disconnecting has to come first: abort() emits finished, and the handlers write to
            // locals of this frame. The guard is declared after those locals, so its destructor
            // runs while they still exist.
            QObject::disconnect(reply, nullptr, wake, nullptr);
            if (!reply->isFinished())
                reply->abort();
        }
    } guard{reply, w};

    const qint64 total = data.size();
    qint64 seenSent = 0;
    qint64 seenReceived = 0;
    bool reading = false;
    // The deadline covers one phase at a time, not the whole exchange. It starts with waits.open
    // and is renewed by progress, so a long transfer that keeps moving does not time out.
    QDeadlineTimer deadline(waits.open);
    while (!finished) {
        w->start(int(qMax<qint64>(0, deadline.remainingTime())));
        co_await qCoro(w).waitForTimeout();
        if (finished)
            break;
        if (sent > seenSent) {
            seenSent = sent;
            // While bytes still go out, each step renews the open wait; the last one starts the
            // wait for the answer. With a body of 1000 bytes, a report of 400 gives waits.open and
            // a report of 1000 gives waits.response.
            deadline.setRemainingTime(sent >= total ? waits.response : waits.open);
        }
        // The first sight of the answer's headers switches to the body wait, once; after that only
        // received bytes renew it.
        if (head && !reading) {
            reading = true;
            deadline.setRemainingTime(waits.body);
        }
        if (received > seenReceived) {
            seenReceived = received;
            deadline.setRemainingTime(waits.body);
        }
        if (tooLarge)
            throw TransportError(TransportError::Kind::protocol, tooLargeMessage(request.url().host()));
        // Tested after the renewals above, so progress that arrived together with the wake-up
        // still counts.
        if (deadline.hasExpired())
            throw TransportError(TransportError::Kind::timeout,
                                 QStringLiteral("no answer in time from %1").arg(request.url().host()));
    }

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // An HTTP error such as 404 is an answer and passes through. An error without a status, or one
    // that is not about the status, is thrown: a connection lost halfway through a 200 answer must
    // not pass as a complete body.
    if (error != QNetworkReply::NoError && !(statusAttribute.isValid() && isStatusError(error)))
        throw TransportError(kindOf(error), reply->errorString());

    // Takes what arrived after the last readyRead.
    if (!tooLarge)
        body += reply->readAll();
    // The loop leaves on finished before it looks at tooLarge, so an answer that passes the cap
    // with its last bytes is caught only here.
    if (tooLarge || body.size() > maxAnswerBytes)
        throw TransportError(TransportError::Kind::protocol, tooLargeMessage(request.url().host()));
    RawAnswer answer;
    answer.status = statusAttribute.toInt();
    answer.body = std::move(body);
    for (const auto& pair : reply->rawHeaderPairs())
        answer.headers.append({pair.first, pair.second});
    co_return replyOf(std::move(answer));
}

// exchangeOnce, following the redirects redirectTarget allows (at most ten).
QCoro::Task<HttpReply> exchange(QNetworkRequest request, QByteArray verb, QByteArray data, ExchangeWaits waits)
{
    // The first request runs with hops at 0, so ten redirects are followed; when the eleventh
    // answer is again a redirect, it is returned as the result.
    for (int hops = 0;; ++hops) {
        HttpReply reply = co_await exchangeOnce(request, verb, data, waits);
        const std::optional<QUrl> next = redirectTarget(request.url(), verb, reply);
        if (!next || hops >= 10)
            co_return reply;
        // Headers, verb and data stay the same for the next hop, and each hop gets its full waits
        // again.
        request.setUrl(*next);
    }
}

// A file body on a connection of its own (file_upload_request.h says why).
QCoro::Task<HttpReply> streamed(QByteArray verb, QUrl address, TextMap headers, std::unique_ptr<UploadBody> body,
                                ExchangeWaits waits, ByteProgress progress, QList<QSslCertificate> context = {})
{
    FileUploadRequest::Options options;
    options.verb = std::move(verb);
    options.address = std::move(address);
    options.headers = std::move(headers);
    options.context = std::move(context);
    options.waits = waits;
    options.progress = std::move(progress);
    FileUploadRequest request(std::move(options), std::move(body));
    RawAnswer answer = co_await request.send();
    co_return replyOf(std::move(answer));
}

std::unique_ptr<UploadBody> fileWindow(const QString& path, qint64 offset, qint64 size)
{
    auto body = std::make_unique<UploadBody>();
    body->addFile(path, offset, size);
    return body;
}

// Refuses directories as well as missing paths. Upload functions call this before they build a
// body, so a wrong path fails without any request being sent.
void requireFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        throw TransportError(TransportError::Kind::io, QStringLiteral("file not found: %1").arg(path));
}

} // namespace

// Parameters are taken by value, as in the other coroutines here: the frame can outlive the
// caller's arguments, and a reference would dangle after the first suspension.
QCoro::Task<HttpReply> httpCall(QString method, QUrl address, HttpCallOptions options)
{
    const QByteArray verb = method.toUpper().toLatin1();
    QNetworkRequest request = requestOf(address, options.headers, options.context);
    QByteArray data;
    // The first one set wins: body, then json, then form. Raw bytes get no Content-Type here, so
    // the caller has to put it in the headers. With none of them set, the request goes out with
    // empty data.
    if (options.body) {
        data = *options.body;
    } else if (options.json) {
        request.setRawHeader("Content-Type", "application/json");
        data = support::dumpJson(*options.json);
    } else if (options.form) {
        request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
        data = http_detail::formEncode(*options.form);
    }
    co_return co_await exchange(request, verb, data, sameWaits(options.timeout));
}

QCoro::Task<HttpReply> postMultipart(QUrl address, QList<UploadFile> files, ByteProgress progress,
                                     MultipartOptions options)
{
    // All files are checked before the first byte goes out, so a missing second file does not
    // leave half an upload behind.
    for (const UploadFile& part : files)
        requireFile(part.file);
    const QByteArray mark = http_detail::boundary().toUtf8();
    auto body = std::make_unique<UploadBody>();
    for (const auto& [key, value] : options.fields)
        body->addBytes("--" + mark + "\r\nContent-Disposition: form-data; name=\"" + key.toUtf8() +
                       "\"\r\n\r\n" + value.toUtf8() + "\r\n");
    for (const UploadFile& part : files) {
        body->addBytes("--" + mark + "\r\nContent-Disposition: form-data; name=\"" +
                       part.field.toUtf8() + "\"; filename=\"" + part.sentName().toUtf8() +
                       "\"\r\nContent-Type: " + part.contentType.toUtf8() + "\r\n\r\n");
        // The window's length is settled here, before sending starts.
        body->addFile(part.file, part.offset, part.sizeValue());
        // This line break belongs to the next delimiter, not to the file; without it the following
        // boundary would not be recognised.
        body->addBytes("\r\n");
    }
    // The two trailing dashes mark the end of the form; a server would otherwise wait for a
    // further part.
    body->addBytes("--" + mark + "--\r\n");
    TextMap headers = options.headers;
    // Must name the same mark the body was built with, because the server finds the borders of the
    // parts by it.
    headers.set(QStringLiteral("content-type"), QStringLiteral("multipart/form-data; boundary=") + QString::fromLatin1(mark));
    co_return co_await streamed("POST", std::move(address), std::move(headers), std::move(body), {60s, 1800s, 1800s},
                                std::move(progress), std::move(options.context));
}

// Sends the bare file as the whole body, without multipart framing; a Content-Type has to come
// from the caller's headers.
QCoro::Task<HttpReply> sendFile(QUrl address, QString file, TextMap headers)
{
    requireFile(file);
    co_return co_await streamed("POST", std::move(address), std::move(headers),
                                fileWindow(file, 0, QFileInfo(file).size()), {60s, 3600s, 3600s}, {});
}

// Sends just the given window and adds no Content-Range of its own: the caller puts it into the
// headers and keeps it in step with offset and size.
QCoro::Task<HttpReply> putRange(QUrl address, QString file, qint64 offset, qint64 size, TextMap headers,
                                ByteProgress progress)
{
    requireFile(file);
    co_return co_await streamed("PUT", std::move(address), std::move(headers), fileWindow(file, offset, size),
                                {60s, 600s, 600s}, std::move(progress));
}

namespace {

// When done is set, the upload is complete and its reply is the final answer; otherwise offset is
// where to continue.
struct Status {
    std::optional<HttpReply> done;
    qint64 offset = 0;
};

// How far the platform got with the upload.
QCoro::Task<Status> uploadStatus(QUrl address, TextMap headers, qint64 total)
{
    QNetworkRequest request = requestOf(address, headers, {});
    request.setRawHeader("Content-Range", "bytes */" + QByteArray::number(total));
    const HttpReply reply = co_await exchange(request, "PUT", {}, sameWaits(60s));
    if (reply.status == 200 || reply.status == 201)
        co_return Status{reply, total};
    if (reply.status == 404 || reply.status == 410)
        throw UploadGone(reply.status);
    if (reply.status >= 500)
        throw TransportError(TransportError::Kind::protocol, QStringLiteral("HTTP %1").arg(reply.status));
    // Any other status counts as unfinished. A range of "bytes=0-99" continues at 100; no usable
    // range means starting again from 0.
    co_return Status{std::nullopt, http_detail::acknowledged(reply.header(QStringLiteral("range"))).value_or(0)};
}

QCoro::Task<void> realDelay(std::chrono::milliseconds wait)
{
    co_await QCoro::sleepFor(wait);
}

} // namespace

// Sends the file in consecutive chunks and lets the platform's acknowledgement, not the count of
// bytes sent, decide the next offset. Returns the final answer, or any unexpected status below 500
// as it is; throws UploadGone on 404 or 410, since the upload address no longer works.
QCoro::Task<HttpReply> putResumable(QUrl address, QString file, TextMap headers,
                                    ByteProgress progress, ResumableOptions options)
{
    requireFile(file);
    // Measured once; each Content-Range repeats this total, so the file must not change while the
    // upload runs.
    const qint64 total = QFileInfo(file).size();
    if (total == 0) {
        // Nothing to split: one PUT without a range is the whole upload.
        HttpReply reply = co_await streamed("PUT", address, headers, fileWindow(file, 0, 0), {60s, 600s, 600s}, {});
        if (reply.status == 404 || reply.status == 410)
            throw UploadGone(reply.status);
        co_return reply;
    }
    // Callers can pass a delay of their own to replace the real waiting between attempts.
    const Delay delay = options.delay ? options.delay : Delay(realDelay);
    // What the platform says it holds, within the file.
    const auto within = [total](qint64 offset) { return qBound<qint64>(0, offset, total); };
    qint64 offset = 0;
    if (options.resume) {
        const Status status = co_await uploadStatus(address, headers, total);
        if (status.done)
            co_return *status.done;
        offset = within(status.offset);
        if (progress)
            progress(offset, total);
    }
    // Transport failures and 308s that took nothing, in a row; the sixth ends the upload.
    int failures = 0;
    bool askedAtEnd = false;
    for (;;) {
        if (offset >= total) {
            // All bytes acknowledged and no final answer: ask once, then give up.
            if (askedAtEnd)
                throw TransportError(TransportError::Kind::protocol,
                                     QStringLiteral("the platform took the whole file but did not finish the upload"));
            askedAtEnd = true;
            const Status status = co_await uploadStatus(address, headers, total);
            if (status.done)
                co_return *status.done;
            offset = within(status.offset);
            continue;
        }
        const qint64 length = qMin(total - offset, http_detail::chunkSize);
        TextMap chunkHeaders = headers;
        // The end of the range is inclusive, hence the minus one: 30 bytes from offset 40 of a
        // 100-byte file read "bytes 40-69/100".
        chunkHeaders.set(QStringLiteral("Content-Range"),
                         QStringLiteral("bytes %1-%2/%3").arg(offset).arg(offset + length - 1).arg(total));
        const qint64 start = offset;
        ByteProgress chunkProgress;
        // Shifts the chunk's own count to a position in the whole file. The reference to progress
        // holds because this frame stays alive, suspended, while the chunk is sent.
        if (progress)
            chunkProgress = [&progress, start, total](qint64 sent, qint64) { progress(start + sent, total); };
        std::optional<HttpReply> reply;
        // A coroutine cannot await inside a catch block, so the error is kept here and the pause
        // and the status request happen after it.
        std::optional<TransportError> failure;
        try {
            reply = co_await streamed("PUT", address, chunkHeaders, fileWindow(file, offset, length),
                                      {60s, 600s, 600s}, chunkProgress);
            // A 5xx answer is turned into a failure so that it shares the retry path with lost
            // connections.
            if (reply->status >= 500)
                throw TransportError(TransportError::Kind::protocol, QStringLiteral("HTTP %1").arg(reply->status));
        } catch (const TransportError& e) {
            failure = e;
        }
        if (failure) {
            ++failures;
            if (failures >= 6)
                throw *failure;
            // The pause grows by three seconds with each failure: 3, 6, 9, 12 and 15 seconds
            // before the sixth failure throws.
            co_await delay(std::chrono::milliseconds(failures * 3000));
            const Status status = co_await uploadStatus(address, headers, total);
            if (status.done)
                co_return *status.done;
            // Part of the failed chunk may have been stored, so the next one starts at the offset
            // the platform reports, not at the old start.
            offset = within(status.offset);
            continue;
        }
        if (reply->status == 200 || reply->status == 201)
            co_return *reply;
        if (reply->status == 404 || reply->status == 410)
            throw UploadGone(reply->status);
        // Statuses such as 400 are not retried; the caller gets the reply and judges it.
        if (reply->status != 308)
            co_return *reply;
        // A 308 without a range means the platform holds no byte yet.
        const qint64 held = within(http_detail::acknowledged(reply->header(QStringLiteral("range"))).value_or(0));
        // The platform may keep less than was sent. With a chunk from 40 to 69 and "bytes=0-49",
        // held is 50: that is progress, so the failure count is cleared and the next chunk begins
        // at 50.
        if (held > start) {
            offset = held;
            failures = 0;
            continue;
        }
        ++failures;
        if (failures >= 6)
            throw TransportError(TransportError::Kind::protocol,
                                 QStringLiteral("the platform took no bytes of the last %1 chunks").arg(failures));
        co_await delay(std::chrono::milliseconds(failures * 3000));
        // Here held is at or below start, so the same bytes, or earlier ones the platform no
        // longer reports, are sent again.
        offset = held;
    }
}

} // namespace publish
