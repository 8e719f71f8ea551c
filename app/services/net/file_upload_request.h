#pragma once
// One HTTP/1.1 request whose body is an UploadBody, sent once on a connection of its own
// and written in 1 MiB pieces while the socket drains. It serves every request but GET
// and HEAD: it never sends a request again by itself and counts the bytes written, where
// QNetworkAccessManager may resend (http_exchange.h); and for file bodies it is fast, where
// QNetworkAccessManager writes an upload in 16 KiB pieces fetched from the caller's
// thread, which costs most of the bandwidth of a local link.
//
// The connection: plain TCP for http, TLS for https with the usual peer verification
// against the system's roots plus `context`; the application proxy applies (tunnelled).
// The request says "Connection: close" and follows no redirect. The answer's body may
// come with a Content-Length, chunked, or up to the end of the connection; interim 1xx
// answers are skipped. An answer that arrives before the whole body went out ends the
// request (the server refused it).
//
// Failures follow http_exchange.h: TransportError by kind (socket: no connection;
// timeout: a wait passed its limit; protocol: the connection broke or the answer is not
// HTTP; io: TLS, or the body could not be read; stopped: the CallStop ended it). A failure
// once the whole body was written or the answer's head came is marked afterSend. The
// answer is given whatever its status, with RawAnswer::sentWhole false when it came
// before the whole body was written.
#include "app/models/text_map.h"
#include "app/services/net/http_exchange.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace net {

class UploadBody;

class FileUploadRequest {
public:
    struct Options {
        QByteArray verb = "PUT";
        QUrl address;
        models::TextMap headers; // Host, Content-Length and Connection are the request's own
        QList<QSslCertificate> context; // roots trusted besides the system's
        ExchangeWaits waits{std::chrono::seconds(60), std::chrono::seconds(600), std::chrono::seconds(600)};
        // Body bytes written so far and the body's size; called from the awaiting
        // coroutine, so it may throw to stop the request.
        std::function<void(qint64 sent, qint64 total)> progress;
        CallStop* stop = nullptr; // ends the request at once, also while it waits for the answer
    };

    FileUploadRequest(Options options, std::unique_ptr<UploadBody> body);
    ~FileUploadRequest();

    // Sends the request once and reads its answer.
    QCoro::Task<RawAnswer> send();

private:
    Options _options;
    std::unique_ptr<UploadBody> _body;
};

namespace upload_detail {
// The request's head: request line, Host, the given headers (CR and LF removed), a
// User-Agent unless one is given, then Content-Length and Connection.
QByteArray headOf(const QByteArray& verb, const QUrl& address, const models::TextMap& headers, qint64 length);

// Reads one HTTP/1.1 answer as it arrives.
class AnswerReader {
public:
    // `host` names the server in the error of an answer over the cap.
    explicit AnswerReader(QString host = {}) : _host(std::move(host)) {}
    // Takes the next bytes; throws TransportError (protocol) on what is not HTTP.
    void add(const QByteArray& bytes);
    // The connection ended: a body that runs to the end is complete.
    void closed();
    bool hasHead() const { return _stage != Stage::head; }
    bool done() const { return _stage == Stage::done; }
    const RawAnswer& answer() const { return _answer; }

private:
    enum class Stage { head, length, chunkSize, chunkData, chunkEnd, trailer, toEnd, done };
    bool step(); // false when it needs more bytes
    void readHead(const QByteArray& head);
    bool takeBody(Stage next);
    void keepBody(qint64 more) const; // throws past maxAnswerBytes
    std::optional<QByteArray> line();

    QString _host;
    QByteArray _buffer;
    Stage _stage = Stage::head;
    qint64 _left = 0;
    RawAnswer _answer;
};
} // namespace upload_detail

} // namespace net
