/*
 * Carries the result of one browser sign-in from whoever delivers it to the task that waits for
 * it. The first `complete` or `fail` on the slot settles it and wakes the waiter. `paste` checks a
 * hand-copied address before it reaches the slot, and the holder tells its observers when another
 * sign-in takes over.
 */
#include "app/services/publish/sign_in/pending_oauth.h"

#include "app/l10n/tr.h"
#include "support/es_text.h"

#include <qcoro/qcorosignal.h>

namespace publish {

void OAuthSlot::complete(const OAuthCallback& answer)
{
    if (_done)
        return;
    // The state is set before the signal, so whoever it wakes already finds the answer.
    _done = true;
    _answer = answer;
    Q_EMIT completed();
}

void OAuthSlot::fail(const QString& error)
{
    if (_done)
        return;
    _done = true;
    _error = error;
    Q_EMIT completed();
}

QCoro::Task<bool> OAuthSlot::wait(std::chrono::milliseconds limit)
{
    // A completion before this call has already sent its signal, so waiting for another would only
    // run into the limit.
    if (_done)
        co_return true;
    co_await qCoro(this, &OAuthSlot::completed, limit);
    // A timeout leaves the slot open, and a later answer can still complete it.
    co_return _done;
}

std::optional<QString> PendingOAuth::paste(const QString& text) const
{
    const QString trimmed = support::esTrim(text);
    const QUrl address(trimmed, QUrl::StrictMode);
    // A bare code such as "abc" parses as a relative URL, so a query or a fragment is required
    // too.
    const bool usable = !trimmed.isEmpty() && address.isValid() &&
                        (address.hasQuery() || !address.fragment().isEmpty());
    if (!usable)
        return l10n::tr(QStringLiteral("Вставьте адрес целиком — из адресной строки браузера после входа."),
                        QStringLiteral("Paste the whole address — from the browser address bar after signing in."));
    const OAuthCallback answer = OAuthCallback::fromUri(address);
    if (!answer.isAnswer())
        return l10n::tr(QStringLiteral("В этом адресе нет ответа площадки — скопируйте адрес, на который браузер перешёл ПОСЛЕ входа."),
                        QStringLiteral("This address holds no answer — copy the address the browser went to AFTER signing in."));
    // Refused addresses leave the slot untouched, so the user can paste again.
    if (answer.state() != state)
        return l10n::tr(QStringLiteral("Этот адрес — от другой попытки входа. Скопируйте адрес после последнего входа."),
                        QStringLiteral("This address is from another sign-in attempt. Copy the address after the latest one."));
    slot->complete(answer);
    return std::nullopt;
}

void PendingOAuth::cancel() const
{
    slot->fail(l10n::tr(QStringLiteral("Вход отменён."), QStringLiteral("Sign-in cancelled.")));
}

void PendingOAuthHolder::setValue(std::shared_ptr<const PendingOAuth> value)
{
    // Compares pointers, not contents: an equal but separate object still emits `changed`.
    if (value == _value)
        return;
    _value = std::move(value);
    Q_EMIT changed();
}

PendingOAuthHolder& pendingOAuth()
{
    static PendingOAuthHolder holder;
    return holder;
}

} // namespace publish
