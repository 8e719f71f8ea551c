#pragma once
// The program's HTTP calls: one request with an optional JSON or form body, a multipart
// upload, a whole file as the body, and Google's chunked resumable upload, for the
// publishers, the Yandex Disk client, the update checker, the LM Studio client and the
// poster and image loader (through outside_fetch.h; downloads to a file: download.h). Every call opens and closes its own
// client; files are streamed from disk piece by piece, never read whole. GET and HEAD go
// through QNetworkAccessManager; every other request (a file body, a post, a sign-in) goes
// once on a connection of its own that counts what it wrote (file_upload_request.h;
// http_exchange.h says why, and holds the policies on deadlines, redirects, answer caps,
// error kinds and TLS roots).
//
// Results and errors: a call gives the server's answer whatever its status (only
// putResumable judges statuses). Transport failures throw TransportError by kind (a file
// that cannot be opened is one of kind io, thrown before anything is sent); a resumable
// upload the platform forgot throws UploadGone; an answer that is not UTF-8 throws
// std::runtime_error from httpCall. An answer larger than maxAnswerBytes (16 MiB) fails as
// a protocol error before it is held whole. A failure once the whole request was out is
// marked TransportError::afterSend (the server may have acted on it). A call given a
// CallStop ends with TransportError (stopped) as soon as it is stopped.
#include "app/models/text_map.h"
#include "app/services/net/http_exchange.h"
#include "support/json_text.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace net {

struct HttpReply {
    int status = 0;
    QString body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    bool sentWhole = true; // false: the answer came before the whole request went out

    // The first header of that name (any capitals); empty when absent.
    QString header(const QString& name) const;
    // The body as JSON; none when it is not JSON. Never throws.
    std::optional<support::Json> json() const;
    // `json` when it is an object, else an empty object.
    support::Json map() const;
};

// One file part of a multipart upload: a whole file or a window of it.
struct UploadFile {
    QString field;
    QString file;
    QString fileName; // empty: the last path component
    QString contentType;
    qint64 offset = 0;
    std::optional<qint64> size; // none: to the end of the file

    // The given size, or the file's current length less `offset`.
    qint64 sizeValue() const;
    // The name sent with the part: `fileName` or the last path component, without
    // double quotes, CR and LF.
    QString sentName() const;
};

// Bytes sent so far of the whole body, and its total.
using ByteProgress = std::function<void(qint64 sent, qint64 total)>;
// Waits before the next attempt of a resumable upload; a real timer when empty.
using Delay = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

struct HttpCallOptions {
    QList<QSslCertificate> context; // roots trusted besides the system's
    std::optional<models::TextMap> form;
    models::TextMap headers;
    std::optional<QByteArray> json; // a JSON text (support::dumpJson), sent as application/json; wins over form
    std::optional<QByteArray> body; // sent as it is (its type in `headers`); wins over both
    // How long each stage may stay silent: sending, waiting for the answer, reading it;
    // the whole answer may take twice that.
    std::chrono::milliseconds timeout{60000};
    std::optional<ExchangeWaits> waits; // a limit per stage; wins over `timeout`
    Redirects redirects = Redirects::sameOrigin;
    CallStop* stop = nullptr; // ends the call from outside
};

struct MultipartOptions {
    QList<QSslCertificate> context;
    models::TextMap fields;
    models::TextMap headers;
    CallStop* stop = nullptr; // ends the call from outside
};

struct ResumableOptions {
    bool resume = false; // ask first how far an earlier upload got
    Delay delay;
    CallStop* stop = nullptr; // ends the upload from outside, also between its chunks
    // Awaited before the first byte of every chunk that ends at the file's end (the request
    // that can complete the upload); what it throws ends the upload before that chunk goes.
    std::function<QCoro::Task<void>()> beforeLast;
};

QCoro::Task<HttpReply> httpCall(QString method, QUrl address, HttpCallOptions options = {});
// The same with the body as the bytes that came (a picture).
QCoro::Task<RawAnswer> httpCallBytes(QString method, QUrl address, HttpCallOptions options = {});
QCoro::Task<HttpReply> postMultipart(QUrl address, QList<UploadFile> files, ByteProgress progress,
                                     MultipartOptions options = {});
// A POST whose body is the whole file.
QCoro::Task<HttpReply> sendFile(QUrl address, QString file, models::TextMap headers, CallStop* stop = nullptr);
// A PUT whose body is `size` bytes of the file from `offset`, streamed from disk; waits
// 60 s for the connection and 600 s for the answer (1200 s for all of it).
QCoro::Task<HttpReply> putRange(QUrl address, QString file, qint64 offset, qint64 size, models::TextMap headers,
                                ByteProgress progress, CallStop* stop = nullptr);
// Sends the file to a resumable upload address in chunks of at most 8 MiB, resuming
// after up to five failures in a row (a broken chunk, or a 308 that took nothing) from
// what the platform acknowledged, which is bounded by the file. When all is acknowledged
// without a final answer it asks once, then throws TransportError (protocol).
QCoro::Task<HttpReply> putResumable(QUrl address, QString file, models::TextMap headers,
                                    ByteProgress progress, ResumableOptions options = {});

// A whole file as a part: the last path component as its name, the type by extension.
UploadFile uploadFileOf(const QString& field, const QString& path);
// The content type by extension (any capitals); application/octet-stream otherwise.
QString mimeOf(const QString& path);

// Pieces, public for their tests.
namespace http_detail {
constexpr qint64 chunkSize = 8 * 1024 * 1024;
// key=value pairs joined by "&"; a blank becomes "+", other bytes outside the unreserved
// set are percent-encoded.
QByteArray formEncode(const models::TextMap& form);
// "cf-" and 24 base-36 digits from the secure random source.
QString boundary();
// The number after "bytes=0-" plus 1; none when the header does not say.
std::optional<qint64> acknowledged(const QString& range);
} // namespace http_detail

} // namespace net
