#pragma once
// The sign-in under way: its redirect address, whether a loopback receiver listens for
// it, its state, and the answer slot that the receiver, a pasted address or cancel
// completes once. `pendingOAuth()` is the program-wide value the connection screen
// observes.
#include "app/services/publish/sign_in/oauth_callback.h"

#include <QObject>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace publish {

// Completed once, with an answer or an error text; later completions are ignored.
class OAuthSlot : public QObject {
    Q_OBJECT
public:
    bool isOpen() const { return !_done; }
    void complete(const OAuthCallback& answer);
    void fail(const QString& error);

    // Waits until completed or `limit` passed; true when completed.
    QCoro::Task<bool> wait(std::chrono::milliseconds limit);

    const std::optional<OAuthCallback>& answer() const { return _answer; }
    const QString& error() const { return _error; }

Q_SIGNALS:
    void completed();

private:
    bool _done = false;
    std::optional<OAuthCallback> _answer;
    QString _error;
};

struct PendingOAuth {
    QString redirectUri;
    bool listening = false;
    QString state;
    std::shared_ptr<OAuthSlot> slot;

    // Hands a pasted address to the sign-in: none when it completed it, else a hint.
    std::optional<QString> paste(const QString& text) const;
    // Ends the sign-in with "Sign-in cancelled.".
    void cancel() const;
};

class PendingOAuthHolder : public QObject {
    Q_OBJECT
public:
    std::shared_ptr<const PendingOAuth> value() const { return _value; }
    void setValue(std::shared_ptr<const PendingOAuth> value);

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<const PendingOAuth> _value;
};

// The program-wide pending sign-in (none at start).
PendingOAuthHolder& pendingOAuth();

} // namespace publish
