#pragma once
// A scripted HTTP/1.1 server for tests, on QTcpServer at 127.0.0.1 with a free port
// (TLS when given a certificate). A handler decides each answer from the request's head;
// the request is recorded once its body has arrived (large bodies as length and SHA-256;
// multipart bodies also part by part, streamed).
// An answer can drop the connection after some body bytes, break off, or never come.
#include "support/json_text.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <memory>
#include <utility>

namespace publish_testing {

constexpr qint64 MiB = 1024 * 1024;

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// One part of a multipart/form-data body.
struct FakePart {
    QByteArray name;
    QByteArray fileName;    // empty for a text field
    QByteArray contentType;
    qint64 size = 0;
    QByteArray value;       // the first 64 KiB
};

struct FakeRequest {
    QByteArray method;
    QByteArray target; // path and query as sent
    HeaderList headers;
    qint64 bodyLength = 0;
    QByteArray body;   // the first `HttpFake::keepBody` bytes
    QByteArray sha256; // hex digest of the whole body (when hashing is on)
    bool complete = false; // the whole body arrived
    QHostAddress peer;
    QList<FakePart> parts; // of a multipart/form-data body, in order

    // The first part of that name; null when absent.
    const FakePart* part(const QByteArray& name) const;

    // The first header of that name (any capitals); empty when absent.
    QByteArray header(const QByteArray& name) const;
    QByteArray path() const;
    // The kept body as an application/x-www-form-urlencoded form.
    QUrlQuery form() const;
    // One field of that form, decoded; empty when absent.
    QString formValue(const char* key) const;
    // The kept body as JSON; null when it is not JSON.
    support::Json json() const;
};

struct FakeAnswer {
    int status = 200;
    HeaderList headers;
    QByteArray body;
    qint64 dropAfter = -1; // close the connection once this many body bytes arrived
    bool silent = false;   // read the request, never answer
    bool cutShort = false; // after the whole request: the head and part of the body, then close
    bool hangUp = false;   // after the whole request: close without a byte of answer

    static FakeAnswer of(int status, QByteArray body = {}, HeaderList headers = {});
};

// An answer of that status with `body` (a JSON text, mostly).
inline FakeAnswer jsonAnswer(QByteArray body, int status = 200)
{
    return FakeAnswer::of(status, std::move(body));
}

// A platform's authorize page: sends the browser back to the request's redirect_uri with
// `code` and the request's state.
FakeAnswer signInRedirect(const FakeRequest& head, const QByteArray& code);

// A loopback port that was free a moment ago.
quint16 freePort();

class HttpFake {
public:
    using Handler = std::function<FakeAnswer(const FakeRequest& head)>;

    explicit HttpFake(Handler handler = {});
    ~HttpFake();

    // TLS with this certificate and key (before listen), sending `issuers` after it.
    void useTls(const QSslCertificate& certificate, const QSslKey& key, const QList<QSslCertificate>& issuers = {});
    bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 port() const;
    // http(s)://127.0.0.1:<port><path>
    QUrl url(const QString& path = QStringLiteral("/")) const;

    void setHandler(Handler handler);
    const QList<FakeRequest>& requests() const;
    // The requests that arrived whole and whose target starts with `prefix`.
    QList<FakeRequest> requestsTo(const QByteArray& prefix) const;
    void clear();

    qint64 keepBody = 1 << 20;
    bool hashBodies = true;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// A throw-away certificate authority and a server certificate for 127.0.0.1 signed by
// it, made with openssl in `folder`. Empty certificates when openssl is missing.
struct TestCa {
    QSslCertificate ca;
    QSslCertificate server;
    QSslKey serverKey;
    bool isValid() const { return !ca.isNull() && !server.isNull() && !serverKey.isNull(); }
};
TestCa makeTestCa(const QString& folder);

// A root authority, a subordinate authority signed by it, and a server certificate for
// 127.0.0.1 signed by the subordinate, made with openssl in `folder` (root.pem and
// sub.pem are left there); also an expired copy of the subordinate (its name and key).
// Empty certificates when openssl is missing.
struct TestChain {
    QSslCertificate root;
    QSslCertificate sub;
    QSslCertificate expiredSub;
    QSslCertificate server;
    QSslKey serverKey;
    bool isValid() const { return !root.isNull() && !sub.isNull() && !server.isNull() && !serverKey.isNull(); }
};
TestChain makeTestChain(const QString& folder);

} // namespace publish_testing
