#pragma once
// The error contract of publishing. Every step that reaches the user throws a
// PublishError with a ready message; the transport throws net::TransportError and
// net::UploadGone as they come (app/services/net/transport_error.h), and the publish
// queue words them; the queue's progress callback throws PublishStopped when the user
// stopped the running post.
#include "app/services/net/transport_error.h"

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

    // A failure worded by one of the stored forms of post_words.h: its message is the form
    // in the interface language, and the store keeps the form.
    static PublishError worded(const QString& form, bool retryable = false);
    // A failure once the whole post had gone out, worded (a stored form, or a text) to say
    // that it may be out and the user should check the channel; never retryable.
    static PublishError afterPost(const QString& form);

    const QString& message() const { return _message; }
    // What a placement's row keeps of it: its stored form, else its message.
    const QString& stored() const { return _stored.isEmpty() ? _message : _stored; }
    bool retryable() const { return _retryable; }
    bool isAfterPost() const { return _afterPost; }
    std::optional<std::chrono::seconds> after() const { return _after; }
    const char* what() const noexcept override { return _what.c_str(); }

private:
    QString _message;
    bool _retryable;
    std::optional<std::chrono::seconds> _after;
    bool _afterPost = false;
    QString _stored;
    std::string _what;
};

// The running post was stopped (removed from the queue, or the queue paused).
class PublishStopped : public std::exception {
public:
    const char* what() const noexcept override { return "stopped"; }
};

// This machine's record of sent posts (or its allowances) could not take the post's entry
// before its point of no return: nothing was sent, and the post waits until the record
// takes a write. `reason`: why the write failed.
class RecordUnwritable : public std::exception {
public:
    explicit RecordUnwritable(QString reason) : _reason(std::move(reason)), _what(_reason.toStdString()) {}
    const QString& reason() const { return _reason; }
    const char* what() const noexcept override { return _what.c_str(); }

private:
    QString _reason;
    std::string _what;
};

// A PublishError worded in the user's language.
PublishError publishError(const QString& ru, const QString& en, bool retryable = false);

struct PublishItem;

// Throws the PublishError of a post whose video file was refused (PublishItem::fileError:
// no video file of the set) or is not there as a regular file.
void requireVideoFile(const PublishItem& item);

} // namespace publish
