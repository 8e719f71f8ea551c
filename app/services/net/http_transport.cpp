/*
 * Turns a method, an address and options into an HTTP exchange, and its answer into a status,
 * headers and text. GET, HEAD and the empty PUT that asks how far an upload got go through
 * exchange(); the other requests become an UploadBody that a FileUploadRequest sends. Both ways
 * end in a RawAnswer, which replyOf decodes, except for callers of httpCallBytes, who get the
 * bytes. putResumable builds on both: it sends a file chunk by chunk, and the offset the server
 * acknowledges, not the count of bytes sent, decides where the next chunk starts.
 */
#include "app/services/net/http_transport.h"

#include "app/services/net/file_upload_request.h"
#include "app/services/net/transport_error.h"
#include "app/services/net/upload_body.h"
#include "support/json.h"
#include "support/utf8_text.h"

#include <QFileInfo>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <qcoro/qcorotimer.h>
#include <stdexcept>

using namespace models;

namespace net {

using namespace std::chrono_literals;

// Names match without regard to case. With repeated headers the first one wins, and an absent one
// gives a null string, which callers such as putResumable pass straight on to acknowledged().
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

// For callers that look up keys without checking first: a body that does not parse, or whose top
// level is an array or a plain value, gives an empty object.
support::Json HttpReply::map() const
{
    std::optional<support::Json> value = json();
    if (value && value->is_object())
        return std::move(*value);
    return support::Json::object();
}

// An explicit size is taken as it is; otherwise the rest of the file from the offset counts, read
// from disk at the time of the call. A file of 100 bytes with offset 30 gives 70; an offset past
// the end, or a missing file, gives 0.
qint64 UploadFile::sizeValue() const
{
    if (size)
        return *size;
    return qMax<qint64>(0, QFileInfo(file).size() - offset);
}

namespace {

QString lastComponent(const QString& path)
{
    // Both separators count, whichever comes last. Without one, lastIndexOf gives -1, so mid(0)
    // keeps the whole string.
    const qsizetype cut = qMax(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1);
}

} // namespace

QString UploadFile::sentName() const
{
    QString name = fileName.isEmpty() ? lastComponent(file) : fileName;
    // postMultipart puts the name between quotes on a header line; a quote would end the value
    // early and a line break would end the header.
    name.remove(u'"').remove(u'\r').remove(u'\n');
    return name;
}

UploadFile uploadFileOf(const QString& field, const QString& path)
{
    UploadFile part;
    part.field = field;
    part.file = path;
    part.fileName = lastComponent(path);
    part.contentType = mimeOf(path);
    return part;
}

// Goes by the suffix alone, in any case; the file is not opened, so it need not exist. An unknown
// suffix gets the generic binary type.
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
        // The space is exempt from percent encoding so that it can become '+' afterwards. A '+' in
        // the text is already %2B by then, so the two stay distinct: "a b+c" gives "a+b%2Bc".
        return text.toUtf8().toPercentEncoding(QByteArray(" ")).replace(' ', '+');
    };
    for (const auto& [key, value] : form)
        pairs << encode(key) + '=' + encode(value);
    return pairs.join('&');
}

// The parts are not searched for the boundary, so its 24 random characters out of 36 are what
// keeps it from turning up inside a file.
QString boundary()
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString out = QStringLiteral("cf-");
    for (int i = 0; i < 24; ++i)
        out += QLatin1Char(digits[QRandomGenerator::system()->bounded(36)]);
    return out;
}

// Gives the count of bytes held, which is also the offset of the next byte to send. The range
// names the last byte, inclusive, hence the one added: "bytes=0-99" gives 100. No range from byte
// 0, or a number too large for qint64, gives none, which the upload code takes as 0.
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

QNetworkRequest requestOf(const QUrl& address, const TextMap& headers,
                          const QList<QSslCertificate>& context)
{
    QNetworkRequest request(address);
    for (const auto& [key, value] : headers)
        request.setRawHeader(key.toUtf8(), value.toUtf8());
    // Without extra certificates the request keeps Qt's default configuration, and the root list
    // is not built.
    if (!context.isEmpty())
        request.setSslConfiguration(tlsTrusting(context));
    return request;
}

// The answer with its body as text; throws std::runtime_error when it is not UTF-8.
HttpReply replyOf(RawAnswer answer)
{
    HttpReply out;
    out.status = answer.status;
    QString decodeError;
    // Strict decoding fails on a bad byte instead of replacing it. The exception is not a
    // TransportError, so the retry loop of putResumable does not catch it and the upload ends.
    std::optional<QString> text = support::decodeUtf8Strict(answer.body, &decodeError);
    if (!text)
        throw std::runtime_error("the answer is not valid UTF-8: " + decodeError.toStdString());
    out.body = std::move(*text);
    out.headers = std::move(answer.headers);
    out.sentWhole = answer.sentWhole;
    return out;
}

// The request on its own client with the policies of http_exchange.h; the body held whole
// up to the cap.
QCoro::Task<RawAnswer> exchangeWhole(QNetworkRequest request, ExchangeRequest how)
{
    // exchange() holds this sink by reference, so it has to live in this frame until the await is
    // over. The host only serves the error text and stays that of the first address, even after a
    // redirect.
    CappedBody body(request.url().host());
    RawAnswer answer = co_await exchange(request, std::move(how), body);
    // exchange() leaves the answer's body empty because the pieces went to the sink. The sink
    // clears itself at each new head, so only the last hop's body is here.
    answer.body = body.body();
    co_return answer;
}

QCoro::Task<HttpReply> exchangeText(QNetworkRequest request, ExchangeRequest how)
{
    RawAnswer answer = co_await exchangeWhole(std::move(request), std::move(how));
    co_return replyOf(std::move(answer));
}

// A body sent once on a connection of its own (http_exchange.h says why).
QCoro::Task<RawAnswer> streamedRaw(QByteArray verb, QUrl address, TextMap headers, std::unique_ptr<UploadBody> body,
                                   ExchangeWaits waits, ByteProgress progress, CallStop* stop,
                                   QList<QSslCertificate> context)
{
    FileUploadRequest::Options options;
    options.verb = std::move(verb);
    options.address = std::move(address);
    options.headers = std::move(headers);
    options.context = std::move(context);
    options.waits = waits;
    options.progress = std::move(progress);
    options.stop = stop;
    // The request lives in this coroutine's frame, so send() must be awaited here; handing its
    // task to the caller would destroy the request while it runs.
    FileUploadRequest request(std::move(options), std::move(body));
    co_return co_await request.send();
}

QCoro::Task<HttpReply> streamed(QByteArray verb, QUrl address, TextMap headers, std::unique_ptr<UploadBody> body,
                                ExchangeWaits waits, ByteProgress progress, CallStop* stop,
                                QList<QSslCertificate> context = {})
{
    RawAnswer answer = co_await streamedRaw(std::move(verb), std::move(address), std::move(headers), std::move(body),
                                            waits, std::move(progress), stop, std::move(context));
    co_return replyOf(std::move(answer));
}

// Empty data gives a body too, so a DELETE with nothing to send takes the same path as a POST.
std::unique_ptr<UploadBody> bytesOf(const QByteArray& data)
{
    auto body = std::make_unique<UploadBody>();
    body->addBytes(data);
    return body;
}

std::unique_ptr<UploadBody> fileWindow(const QString& path, qint64 offset, qint64 size)
{
    auto body = std::make_unique<UploadBody>();
    body->addFile(path, offset, size);
    return body;
}

// Called before anything is sent, so that a wrong path fails without traffic. A directory counts
// as not found.
void requireFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        throw TransportError(TransportError::Kind::io, QStringLiteral("file not found: %1").arg(path));
}

} // namespace

// Picks the body, then the path by verb. The answer's bytes are not decoded, so this is the call
// for binary content; httpCall adds the UTF-8 check.
QCoro::Task<RawAnswer> httpCallBytes(QString method, QUrl address, HttpCallOptions options)
{
    ExchangeRequest how;
    how.verb = method.toUpper().toLatin1();
    TextMap headers = options.headers;
    // The first of body, json and form that is set wins, and the others are ignored. A raw body
    // gets no Content-Type here; the caller names it in the headers.
    if (options.body) {
        how.data = *options.body;
    } else if (options.json) {
        headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        how.data = *options.json;
    } else if (options.form) {
        headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
        how.data = http_detail::formEncode(*options.form);
    }
    // Explicit waits replace the timeout entirely; otherwise the timeout applies to each stage,
    // not to the call as a whole.
    how.waits = options.waits.value_or(ExchangeWaits::all(options.timeout));
    // Only what changes nothing may go where it could be resent (http_exchange.h).
    if (how.verb != "GET" && how.verb != "HEAD")
        co_return co_await streamedRaw(how.verb, std::move(address), std::move(headers), bytesOf(how.data), how.waits,
                                       {}, options.stop, std::move(options.context));
    // Redirects matter on this path only: nextRequest follows nothing but GET and HEAD.
    how.redirects = options.redirects;
    how.stop = options.stop;
    co_return co_await exchangeWhole(requestOf(address, headers, options.context), std::move(how));
}

QCoro::Task<HttpReply> httpCall(QString method, QUrl address, HttpCallOptions options)
{
    RawAnswer answer = co_await httpCallBytes(std::move(method), std::move(address), std::move(options));
    co_return replyOf(std::move(answer));
}

QCoro::Task<HttpReply> postMultipart(QUrl address, QList<UploadFile> files, ByteProgress progress,
                                     MultipartOptions options)
{
    // All files are checked before the body is built, so a missing last file does not leave a
    // half-sent form.
    for (const UploadFile& part : files)
        requireFile(part.file);
    const QByteArray mark = http_detail::boundary().toUtf8();
    auto body = std::make_unique<UploadBody>();
    for (const auto& [key, value] : options.fields)
        body->addBytes("--" + mark + "\r\nContent-Disposition: form-data; name=\"" + key.toUtf8() +
                       "\"\r\n\r\n" + value.toUtf8() + "\r\n");
    // Files are added as windows between small header pieces, after the plain fields.
    for (const UploadFile& part : files) {
        body->addBytes("--" + mark + "\r\nContent-Disposition: form-data; name=\"" +
                       part.field.toUtf8() + "\"; filename=\"" + part.sentName().toUtf8() +
                       "\"\r\nContent-Type: " + part.contentType.toUtf8() + "\r\n\r\n");
        body->addFile(part.file, part.offset, part.sizeValue());
        body->addBytes("\r\n");
    }
    // The two dashes after the boundary mark the end of the form; without them the server would
    // wait for another part.
    body->addBytes("--" + mark + "--\r\n");
    TextMap headers = options.headers;
    // Set after the caller's headers are copied, because the boundary has to be the one used in
    // the body.
    headers.set(QStringLiteral("content-type"), QStringLiteral("multipart/form-data; boundary=") + QString::fromLatin1(mark));
    // With three values, ExchangeWaits makes the answer's total the last two end to end: 1800 s +
    // 1800 s, one hour.
    co_return co_await streamed("POST", std::move(address), std::move(headers), std::move(body), {60s, 1800s, 1800s},
                                std::move(progress), options.stop, std::move(options.context));
}

QCoro::Task<HttpReply> sendFile(QUrl address, QString file, TextMap headers, CallStop* stop)
{
    requireFile(file);
    co_return co_await streamed("POST", std::move(address), std::move(headers),
                                fileWindow(file, 0, QFileInfo(file).size()), {60s, 3600s, 3600s}, {}, stop);
}

// Sends one window and nothing more: the Content-Range header is up to the caller, and there is no
// retry.
QCoro::Task<HttpReply> putRange(QUrl address, QString file, qint64 offset, qint64 size, TextMap headers,
                                ByteProgress progress, CallStop* stop)
{
    requireFile(file);
    co_return co_await streamed("PUT", std::move(address), std::move(headers), fileWindow(file, offset, size),
                                {60s, 600s, 600s}, std::move(progress), stop);
}

namespace {

// Either `done` holds the final answer of a finished upload, or `offset` says how many bytes the
// server holds.
struct Status {
    std::optional<HttpReply> done;
    qint64 offset = 0;
};

// How far the platform got with the upload.
QCoro::Task<Status> uploadStatus(QUrl address, TextMap headers, qint64 total, CallStop* stop)
{
    QNetworkRequest request = requestOf(address, headers, {});
    // The star in place of a range makes this a question: it carries no bytes and only names the
    // file's size.
    request.setRawHeader("Content-Range", "bytes */" + QByteArray::number(total));
    ExchangeRequest how;
    how.verb = "PUT";
    how.stop = stop;
    // The empty PUT changes nothing, so it may go where Qt could resend it. A PUT is not
    // redirected by nextRequest, so a 308 arrives here as an answer.
    const HttpReply reply = co_await exchangeText(request, how);
    if (reply.status == 200 || reply.status == 201)
        co_return Status{reply, total};
    // The upload's address is no longer known to the server, so no offset could continue it;
    // UploadGone lets the caller tell this from a failure worth retrying.
    if (reply.status == 404 || reply.status == 410)
        throw UploadGone(reply.status);
    if (reply.status >= 500)
        throw TransportError(TransportError::Kind::protocol, QStringLiteral("HTTP %1").arg(reply.status));
    // A 308 with "bytes=0-99" gives offset 100; without a range the server holds nothing and the
    // upload starts at 0.
    co_return Status{std::nullopt, http_detail::acknowledged(reply.header(QStringLiteral("range"))).value_or(0)};
}

void throwIfStopped(const CallStop* stop)
{
    if (stop && stop->stopped())
        throw TransportError(TransportError::Kind::stopped, QStringLiteral("the request was stopped"));
}

QCoro::Task<void> realDelay(std::chrono::milliseconds wait)
{
    co_await QCoro::sleepFor(wait);
}

} // namespace

// Each turn of the loop either sends one chunk from `offset` or, at the end of the file, asks for
// the final answer. After a failed chunk the server is asked for the offset before the next try.
// The file's size is read once, so the file must not change while the upload runs.
QCoro::Task<HttpReply> putResumable(QUrl address, QString file, TextMap headers,
                                    ByteProgress progress, ResumableOptions options)
{
    requireFile(file);
    const qint64 total = QFileInfo(file).size();
    if (total == 0) {
        // Nothing to split: one PUT without a range is the whole upload.
        if (options.beforeLast)
            co_await options.beforeLast();
        HttpReply reply =
            co_await streamed("PUT", address, headers, fileWindow(file, 0, 0), {60s, 600s, 600s}, {}, options.stop);
        if (reply.status == 404 || reply.status == 410)
            throw UploadGone(reply.status);
        co_return reply;
    }
    const Delay delay = options.delay ? options.delay : Delay(realDelay);
    // What the platform says it holds, within the file.
    const auto within = [total](qint64 offset) { return qBound<qint64>(0, offset, total); };
    qint64 offset = 0;
    if (options.resume) {
        const Status status = co_await uploadStatus(address, headers, total, options.stop);
        if (status.done)
            co_return *status.done;
        offset = within(status.offset);
        if (progress)
            progress(offset, total);
    }
    // Transport failures and 308s that took nothing, in a row; the sixth ends the upload.
    int failures = 0;
    // Stays set for the whole upload: if the server then names an earlier offset, the rest is sent
    // again, but reaching the end a second time throws without asking.
    bool askedAtEnd = false;
    for (;;) {
        if (offset >= total) {
            // All bytes acknowledged and no final answer: ask once, then give up.
            if (askedAtEnd)
                throw TransportError(TransportError::Kind::protocol,
                                     QStringLiteral("the platform took the whole file but did not finish the upload"));
            askedAtEnd = true;
            const Status status = co_await uploadStatus(address, headers, total, options.stop);
            if (status.done)
                co_return *status.done;
            offset = within(status.offset);
            continue;
        }
        const qint64 length = qMin(total - offset, http_detail::chunkSize);
        TextMap chunkHeaders = headers;
        // The range's end is inclusive: offset 100 and length 50 of 250 bytes gives "bytes
        // 100-149/250".
        chunkHeaders.set(QStringLiteral("Content-Range"),
                         QStringLiteral("bytes %1-%2/%3").arg(offset).arg(offset + length - 1).arg(total));
        const qint64 start = offset;
        ByteProgress chunkProgress;
        // Turns the chunk's count into one for the whole file: 40 bytes into a chunk that starts
        // at 100 report 140. `progress` is held by reference, which works because this frame waits
        // for the chunk. After a failure the reported value may go back.
        if (progress)
            chunkProgress = [&progress, start, total](qint64 sent, qint64) { progress(start + sent, total); };
        // Runs before each try of the chunk that ends the file, so it may run more than once.
        if (offset + length == total && options.beforeLast)
            co_await options.beforeLast();
        std::optional<HttpReply> reply;
        // A coroutine cannot co_await inside a catch block, so the error is kept here and the wait
        // and the query follow after it.
        std::optional<TransportError> failure;
        try {
            reply = co_await streamed("PUT", address, chunkHeaders, fileWindow(file, offset, length),
                                      {60s, 600s, 600s}, chunkProgress, options.stop);
            // A server error is thrown as a transport failure so that it shares the retry path
            // below.
            if (reply->status >= 500)
                throw TransportError(TransportError::Kind::protocol, QStringLiteral("HTTP %1").arg(reply->status));
        } catch (const TransportError& e) {
            // A stop is the caller's wish, not a failure to retry.
            if (e.kind() == TransportError::Kind::stopped)
                throw;
            failure = e;
        }
        if (failure) {
            ++failures;
            if (failures >= 6)
                throw *failure;
            // The waits grow by 3 s: 3, 6, 9, 12 and 15 s, 45 s in all before the sixth failure
            // throws.
            co_await delay(std::chrono::milliseconds(failures * 3000));
            // The delay knows nothing of the stop, so a stop during it is noticed only here,
            // before another request goes out.
            throwIfStopped(options.stop);
            // A broken connection does not tell how much of the chunk arrived, so the server's
            // count replaces the local one. Progress found this way does not reset `failures`;
            // only a 308 that moves past the chunk's start does.
            const Status status = co_await uploadStatus(address, headers, total, options.stop);
            if (status.done)
                co_return *status.done;
            offset = within(status.offset);
            continue;
        }
        if (reply->status == 200 || reply->status == 201)
            co_return *reply;
        if (reply->status == 404 || reply->status == 410)
            throw UploadGone(reply->status);
        // Any other status, such as 400, is the caller's to judge and is not retried.
        if (reply->status != 308)
            co_return *reply;
        // A 308 without a range means the platform holds no byte yet.
        const qint64 held = within(http_detail::acknowledged(reply->header(QStringLiteral("range"))).value_or(0));
        // The server may keep just part of a chunk: of bytes 100-149 it may hold 120 in all, and
        // the next chunk then starts at 120.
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
        throwIfStopped(options.stop);
        // Here the server holds no more than at the chunk's start and perhaps less, so sending
        // resumes from its count, even if that means going back.
        offset = held;
    }
}

} // namespace net
