#include "app/services/publish/queue/post_outcomes.h"

#include "app/l10n/tr.h"
#include "app/services/net/http_exchange.h"

using namespace models;
using namespace std::chrono_literals;

namespace publish::outcomes {

namespace {

qint64 secondsOf(std::chrono::milliseconds ms)
{
    return std::chrono::duration_cast<std::chrono::seconds>(ms).count();
}

QString checkTheChannel()
{
    return l10n::tr(QStringLiteral("проверьте канал, прежде чем публиковать снова."),
                    QStringLiteral("check the channel before posting again."));
}

} // namespace

QString interrupted()
{
    return l10n::tr(QStringLiteral("Программа остановилась во время публикации — проверьте канал, прежде чем публиковать снова"),
                    QStringLiteral("The app stopped while posting — check the channel before posting again"));
}

QString notConnected()
{
    return l10n::tr(QStringLiteral("Канал не подключён — выложите вручную или подключите его."),
                    QStringLiteral("The channel is not connected — post by hand or connect it."));
}

QString claimProblem(const QString& reason)
{
    return l10n::tr(QStringLiteral("Не выложен: проект не смог отметить, что пост уходит (%1). Clipforge попробует снова "
                                   "при следующей проверке."),
                    QStringLiteral("Not posted: the project could not note that the post is going out (%1). Clipforge "
                                   "tries again at the next check."))
        .arg(reason);
}

QString markRefused(const QString& reason)
{
    return l10n::tr(QStringLiteral("Проект не смог отметить, что ролик уходит, поэтому он не отправлен: "),
                    QStringLiteral("The project could not note that the video is going out, so it was not sent: ")) +
           reason;
}

QString uploadClosed()
{
    return l10n::tr(QStringLiteral("Площадка закрыла загрузку"), QStringLiteral("The platform closed the upload"));
}

QString transportMessage(const net::TransportError& e)
{
    switch (e.kind()) {
    case net::TransportError::Kind::socket:
        return l10n::tr(QStringLiteral("Нет связи с площадкой"), QStringLiteral("No connection to the platform")) +
               QStringLiteral(": ") + e.message();
    case net::TransportError::Kind::timeout:
        return l10n::tr(QStringLiteral("Площадка не ответила вовремя"), QStringLiteral("The platform did not answer in time"));
    case net::TransportError::Kind::protocol:
        return l10n::tr(QStringLiteral("Соединение оборвалось"), QStringLiteral("The connection broke")) +
               QStringLiteral(": ") + e.message();
    case net::TransportError::Kind::io:
    case net::TransportError::Kind::stopped:
        break;
    }
    return l10n::tr(QStringLiteral("Сбой связи"), QStringLiteral("Connection failure")) + QStringLiteral(": ") + e.message();
}

QString unrecorded(const Placement& outcome, const QString& failure)
{
    if (outcome.status != PlacementStatus::planned)
        return l10n::tr(QStringLiteral("Пост вышел, итог сохраняется в проект: "),
                        QStringLiteral("The post is out; its result is being saved to the project: ")) +
               failure;
    return l10n::tr(QStringLiteral("Проект не смог записать итог публикации: "),
                    QStringLiteral("The project could not record the outcome of the post: ")) +
           failure + QStringLiteral(" — ") + outcome.error;
}

Placement posted(const Placement& p, const PublishResult& result, const QDateTime& now)
{
    Placement out = p;
    out.status = result.scheduled ? PlacementStatus::scheduled : PlacementStatus::published;
    out.url = result.url;
    out.remoteId = result.videoId;
    if (!result.scheduled)
        out.publishedAt = now;
    out.pubNote = result.note;
    out.error.clear();
    out.attempts = 0;
    out.retryAt.reset();
    out.sent.clear();
    return out;
}

Placement lookedUp(const Placement& p, const std::optional<PublishResult>& result, bool selfSchedules,
                   const QDateTime& now)
{
    Placement out = p;
    out.error.clear();
    if (!result) {
        out.attempts = 0;
        out.retryAt = now.addSecs(selfSchedules ? 600 : 120);
        return out;
    }
    out.status = PlacementStatus::published;
    if (!result->url.isEmpty())
        out.url = result->url;
    out.publishedAt = selfSchedules ? p.at : now;
    out.pubNote = result->note;
    out.retryAt.reset();
    return out;
}

Placement removed(const Placement& p, bool selfSchedules, const QDateTime& now)
{
    Placement out = p;
    if (out.status == PlacementStatus::scheduled) {
        out.status = PlacementStatus::published;
        out.publishedAt = selfSchedules ? out.at : now;
        out.pubNote = l10n::tr(QStringLiteral("Clipforge не проверял, вышел ли ролик."),
                               QStringLiteral("Clipforge did not check that the video is out."));
    } else {
        out.status = PlacementStatus::skipped; // `sent` stays: an earlier post may be out
    }
    out.error.clear();
    out.attempts = 0;
    out.retryAt.reset();
    return out;
}

Placement failed(const Placement& p, const QString& message, bool retryable, std::optional<std::chrono::seconds> after,
                 const QDateTime& now, std::optional<std::chrono::milliseconds>* retryIn)
{
    Placement out = p;
    const int attempt = p.attempts + 1;
    out.attempts = attempt;
    retryIn->reset();
    if (!retryable || attempt >= maxAttempts) {
        out.error = retryable ? message + QStringLiteral(" — ") +
                                    l10n::tr(QStringLiteral("не вышло 10 раз подряд, остановился"),
                                             QStringLiteral("failed 10 times in a row, stopped"))
                              : message;
        out.retryAt.reset();
        return out;
    }
    const std::chrono::milliseconds delay = after.value_or(5s);
    const QDateTime retryAt = now.addMSecs(delay.count());
    const QString phrase =
        delay >= 60s ? l10n::tr(QStringLiteral("повторю в "), QStringLiteral("retry at ")) +
                           retryAt.toLocalTime().toString(QStringLiteral("HH:mm"))
                     : l10n::tr(QStringLiteral("повторю через %1 с"), QStringLiteral("retry in %1 s")).arg(secondsOf(delay));
    out.error = message + QStringLiteral(" — ") + phrase + QStringLiteral(" (") +
                l10n::tr(QStringLiteral("попытка %1 из %2"), QStringLiteral("attempt %1 of %2")).arg(attempt).arg(maxAttempts) +
                u')';
    out.retryAt = retryAt;
    *retryIn = delay;
    return out;
}

Placement mayBeOut(const Placement& p, const PostLife& life, const QString& message, bool afterPost, bool answered)
{
    Placement out = p;
    out.status = PlacementStatus::planned;
    out.attempts = p.attempts + 1;
    out.retryAt.reset();
    out.sent = life.sent.isEmpty() ? p.sent : life.sent;
    if (!message.isEmpty())
        out.error = afterPost ? message
                              : message + l10n::tr(QStringLiteral(" — ролик, возможно, уже вышел; "),
                                                   QStringLiteral(" — the video may already be out; ")) +
                                    checkTheChannel();
    else if (life.stop == PostLife::Stop::removed)
        out.error = l10n::tr(QStringLiteral("Убран из очереди во время отправки ролика — "),
                             QStringLiteral("Removed from the queue while the video was being sent — ")) +
                    checkTheChannel();
    else if (answered) // "sent" only once the platform answered: bytes handed over may wait in buffers
        out.error = l10n::tr(QStringLiteral("Публикация остановлена после отправки ролика — "),
                             QStringLiteral("Posting was stopped after the video was sent — ")) +
                    checkTheChannel();
    else
        out.error = l10n::tr(QStringLiteral("Публикация остановлена во время отправки ролика — "),
                             QStringLiteral("Posting was stopped while the video was being sent — ")) +
                    checkTheChannel();
    return out;
}

} // namespace publish::outcomes
