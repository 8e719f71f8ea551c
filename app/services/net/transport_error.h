#pragma once
// The failures of the HTTP stack itself, by kind, decided once in the transport
// (http_exchange.h) so every client can word them: the publish queue, the update checker,
// the LM Studio client.
#include <QString>
#include <exception>
#include <string>

namespace net {

// A failure of the HTTP connection itself, by kind.
class TransportError : public std::exception {
public:
    enum class Kind {
        socket,   // no connection could be made (refused, unknown host, network down)
        timeout,  // a wait passed its limit
        protocol, // the connection broke or the HTTP exchange failed (also an answer over
                  // its cap, and "HTTP 503" of a resumable upload that gave up)
        io,       // any other input/output failure (TLS, a file that cannot be read or written)
        stopped,  // the caller stopped the call (CallStop)
    };
    // `afterSend`: the whole request had gone out (or the answer's head had come) when the
    // call failed, so the server may have acted on it. `answered`: the answer's head had
    // come, so the server did take the whole request (bytes handed to the socket may still
    // wait in its buffers unread).
    TransportError(Kind kind, QString message, bool afterSend = false, bool answered = false);

    Kind kind() const { return _kind; }
    bool afterSend() const { return _afterSend; }
    bool answered() const { return _answered; }
    const QString& message() const { return _message; }
    const char* what() const noexcept override { return _what.c_str(); }

private:
    Kind _kind;
    QString _message;
    bool _afterSend;
    bool _answered;
    std::string _what;
};

// The platform no longer knows a resumable upload (HTTP 404 or 410): start a new one.
class UploadGone : public std::exception {
public:
    explicit UploadGone(int status);
    int status() const { return _status; }
    // "upload session gone (HTTP <status>)".
    const char* what() const noexcept override { return _what.c_str(); }

private:
    int _status;
    std::string _what;
};

} // namespace net
