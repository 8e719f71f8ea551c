/*
 * Runs one browser sign-in from the random state to the answer. The receiver and the pending
 * sign-in share one slot, and the coroutine waits on that slot, whichever route fills it. judge
 * turns the result into an answer or a message, and a message is thrown only after the pending
 * sign-in and the receiver are cleared away.
 */
#include "app/services/publish/sign_in/loopback_login.h"

#include "app/core/platform/system_open.h"
#include "app/l10n/tr.h"
#include "app/services/publish/sign_in/loopback_receiver.h"
#include "app/services/publish/sign_in/pending_oauth.h"
#include "app/services/publish/sign_in/pkce.h"
#include "app/services/publish/publish_errors.h"

#include <variant>

namespace publish {

QString loopbackRedirect(const QString& host, quint16 port, const QString& path)
{
    QString out = QStringLiteral("http://") + host;
    if (port != 80)
        out += QStringLiteral(":") + QString::number(port);
    if (path != u"/")
        out += path;
    return out;
}

namespace {

// The answer, or the failure message.
std::variant<OAuthCallback, QString> judge(const OAuthSlot& slot, bool answered, const QString& state)
{
    if (!answered)
        return l10n::tr(QStringLiteral("Вход не завершён за отведённое время — нажмите «Подключить» ещё раз."),
                        QStringLiteral("Sign-in did not finish in time — press “Connect” again."));
    if (!slot.error().isEmpty())
        return slot.error();
    // Relies on the two checks above: the wait was answered and the slot holds no error, so its
    // answer is dereferenced without a test.
    const OAuthCallback& answer = *slot.answer();
    if (!answer.error().isEmpty())
        return l10n::tr(QStringLiteral("Площадка отказала во входе: "), QStringLiteral("The platform refused the sign-in: ")) +
               answer.error();
    // The receiver compares the state too, but this check covers an answer that reached the slot
    // another way.
    if (answer.state() != state)
        return l10n::tr(QStringLiteral("Ответ площадки не совпал с запросом (state) — вход отменён."),
                        QStringLiteral("The answer did not match the request (state) — sign-in cancelled."));
    if (answer.code().isEmpty())
        return l10n::tr(QStringLiteral("Площадка не прислала код входа."), QStringLiteral("The platform sent no sign-in code."));
    return answer;
}

} // namespace

QCoro::Task<std::pair<OAuthCallback, QString>> runLoopbackLogin(AuthorizeAddress authorize,
                                                               LoopbackLoginOptions options)
{
    const QString state = randomState();
    auto slot = std::make_shared<OAuthSlot>();
    std::unique_ptr<LoopbackReceiver> receiver =
        LoopbackReceiver::start(options.anyIfDenied, options.path, options.port, slot, state);
    // With port 0 the real port is known only once the receiver listens, so the redirect address
    // is built after the start. Without a receiver the fixed port is used as given.
    const quint16 port = options.port == 0 && receiver ? receiver->port() : options.port;
    const QString redirect = loopbackRedirect(options.host, port, options.path);
    auto pending = std::make_shared<const PendingOAuth>(PendingOAuth{redirect, bool(receiver), state, slot});
    pendingOAuth().setValue(pending);

    // A failure is held here instead of thrown at once, so that the clean-up below runs for it
    // too.
    std::variant<OAuthCallback, QString> outcome;
    if (!platform::openUrlInBrowser(authorize(redirect, state))) {
        outcome = l10n::tr(QStringLiteral("Не удалось открыть браузер для входа."),
                           QStringLiteral("Could not open the browser to sign in."));
    } else {
        const bool answered = co_await slot->wait(options.limit);
        outcome = judge(*slot, answered, state);
    }

    // Another sign-in may have put its own entry here during the wait; only this one's is cleared.
    if (pendingOAuth().value() == pending)
        pendingOAuth().setValue(nullptr);
    if (receiver)
        receiver->close();
    if (const QString* failure = std::get_if<QString>(&outcome))
        throw PublishError(*failure);
    // The redirect goes back with the code because OAuth's code exchange has to repeat the address
    // used in the request.
    co_return std::make_pair(std::get<OAuthCallback>(outcome), redirect);
}

} // namespace publish
