#pragma once
// The error contract of publishing. Every step that reaches the user throws a
// PublishError with a ready message; the transport throws TransportError and
// UploadGone as they come, and the publish queue words them; the queue's progress
// callback throws PublishStopped when the user stopped the running post.
#include <QString>
#include <chrono>
#include <exception>
#include <optional>
#include <string>

namespace publish {

class PublishError : public std::exception {
public:
    // `after`: how long to wait before the next attempt; none means the queue's default.
    explicit PublishError(QString message, bool retryable = false,
                          std::optional<std::chrono::seconds> after = std::nullopt);

    const QString& message() const { return _message; }
    bool retryable() const { return _retryable; }
    std::optional<std::chrono::seconds> after() const { return _after; }
    const char* what() const noexcept override { return _what.c_str(); }

private:
    QString _message;
    bool _retryable;
    std::optional<std::chrono::seconds> _after;
    std::string _what;
};

// The running post was stopped (removed from the queue, or the queue paused).
class PublishStopped : public std::exception {
public:
    const char* what() const noexcept override { return "stopped"; }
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

// A failure of the HTTP connection itself, by kind, so the queue can word it.
class TransportError : public std::exception {
public:
    enum class Kind {
        socket,   // no connection could be made (refused, unknown host, network down)
        timeout,  // a wait passed its limit
        protocol, // the connection broke or the HTTP exchange failed (also "HTTP 503"
                  // of a resumable upload that gave up)
        io,       // any other input/output failure (TLS, a file that cannot be read)
    };
    TransportError(Kind kind, QString message);

    Kind kind() const { return _kind; }
    const QString& message() const { return _message; }
    const char* what() const noexcept override { return _what.c_str(); }

private:
    Kind _kind;
    QString _message;
    std::string _what;
};

// A PublishError worded in the user's language.
PublishError publishError(const QString& ru, const QString& en, bool retryable = false);

// Throws the PublishError of a video file that is not there.
void requireVideoFile(const QString& file);

} // namespace publish
