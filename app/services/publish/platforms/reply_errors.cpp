/*
 * Turns HTTP answers into short texts, waits and errors that publishers can act on, and sends the
 * one request after which a post may exist. Reads pass through requirePlatformAnswer, which lets
 * only a JSON object, a 429 or a server error through. Posting goes through the longest sendPost
 * overload: it crosses the gate, runs the request, tells the gate whether the platform may have
 * taken the post, and then either hands the reply back or throws an after-post error. The shorter
 * overloads only fill in its defaults.
 */
#include "app/services/publish/platforms/reply_errors.h"

#include "app/l10n/tr.h"
#include "app/services/publish/post_gate.h"
#include "app/services/publish/post_words.h"
#include "support/json.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <stdexcept>

namespace publish {

QString answerBrief(const QString& body)
{
    // The \1 ties the closing tag to the one that opened, and the dot crosses line ends, so a
    // whole script or style block goes with its content. This has to run before the tag pattern,
    // which would strip only the two tags and leave the code between them as text.
    static const QRegularExpression hidden(QStringLiteral(R"(<(script|style)\b.*?</\1\s*>)"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tag(QStringLiteral(R"(<[^>]*>)"));
    QString text = body;
    text.remove(hidden);
    // A blank, not nothing, takes the tag's place so that neighbouring words stay apart:
    // "Error<br>502" becomes "Error 502". simplified then collapses the runs of blanks this
    // leaves.
    text.replace(tag, QStringLiteral(" "));
    text = text.simplified();
    constexpr qsizetype limit = 200;
    // The ellipsis counts towards the limit: a longer text keeps 199 characters plus the mark, and
    // one of exactly 200 stays whole.
    if (text.size() > limit)
        text = text.left(limit - 1) + u'…';
    return text;
}

QString replyBrief(const net::HttpReply& reply)
{
    const QString text = answerBrief(reply.body);
    const QString status = QStringLiteral("HTTP %1").arg(reply.status);
    return text.isEmpty() ? status : status + QStringLiteral(": ") + text;
}

namespace {

// The answer's Retry-After in seconds as given; none when it is absent or unreadable.
std::optional<qint64> retryAfterGiven(const net::HttpReply& reply)
{
    const QString value = reply.header(QStringLiteral("retry-after")).trimmed();
    if (value.isEmpty())
        return std::nullopt;
    bool ok = false;
    qint64 seconds = value.toLongLong(&ok);
    // Not a plain number, so it is tried as an HTTP date. The first 25 characters are "Wed, 21 Oct
    // 2015 07:28:00", which leaves out the zone name, and the C locale reads the English day and
    // month names whatever the user's language.
    if (!ok) {
        const QDateTime at = QLocale::c().toDateTime(value.left(25), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
        if (!at.isValid())
            return std::nullopt;
        QDateTime utc = at;
        // The parsed time carries no zone and would count as local. Setting the spec keeps the
        // clock reading and declares it UTC. A date already past gives a negative number, which
        // both callers raise to 1.
        utc.setTimeSpec(Qt::UTC);
        seconds = QDateTime::currentDateTimeUtc().secsTo(utc);
    }
    return seconds;
}

} // namespace

std::optional<std::chrono::seconds> retryAfterOf(const net::HttpReply& reply)
{
    const std::optional<qint64> seconds = retryAfterGiven(reply);
    if (!seconds)
        return std::nullopt;
    // Brings any number into range: 0 or a past date becomes 1 s, 120 stays, 7200 becomes 3600.
    return std::chrono::seconds(std::clamp<qint64>(*seconds, 1, 3600));
}

std::optional<std::chrono::seconds> retryAfterWithin(const net::HttpReply& reply, std::chrono::seconds longest)
{
    const std::optional<qint64> seconds = retryAfterGiven(reply);
    // Unlike retryAfterOf, a wait that is too long is dropped, not shortened: with a longest of 60
    // s, 90 gives none, while 0 gives 1 s.
    if (!seconds || *seconds > longest.count())
        return std::nullopt;
    return std::chrono::seconds(std::max<qint64>(*seconds, 1));
}

std::optional<PublishError> throttled(const net::HttpReply& reply, const QString& ru, const QString& en)
{
    if (reply.status != 429)
        return std::nullopt;
    return PublishError(l10n::tr(ru, en), true, retryAfterOf(reply));
}

bool platformWrote(const net::HttpReply& reply)
{
    const std::optional<support::Json> body = reply.json();
    return body && body->is_object();
}

PublishError notFromPlatform(const net::HttpReply& reply, const QString& platform)
{
    return PublishError(l10n::tr(QStringLiteral("Ответ пришёл не от %1 (%2) — на пути может стоять прокси или страница "
                                                "входа в сеть."),
                                 QStringLiteral("The answer did not come from %1 (%2) — a proxy or a network sign-in page "
                                                "may stand in the way."))
                            .arg(platform, replyBrief(reply)),
                        true);
}

void requirePlatformAnswer(const net::HttpReply& reply, const QString& platform)
{
    if (reply.status != 429 && reply.status < 500 && !platformWrote(reply))
        throw notFromPlatform(reply, platform);
}

PublishError lostAnswer()
{
    return PublishError::afterPost(post_words::answerLost());
}

PublishError errorAfterPost(const QString& said)
{
    return PublishError::afterPost(post_words::errorAfterPost(said));
}

QString withUnknownLink(const QString& note, const QString& platform)
{
    const QString unknown =
        l10n::tr(QStringLiteral("Ролик вышел, но %1 не сообщил номер поста — ссылка неизвестна."),
                 QStringLiteral("The video is out, but %1 did not give the post's number — the link is unknown."))
            .arg(platform);
    return note.isEmpty() ? unknown : note + u' ' + unknown;
}

QCoro::Task<net::HttpReply> sendPost(PublishTarget target, PostStep step, PostRequest request)
{
    return sendPost(std::move(target), step, std::move(request), PostRefusal(), true);
}

QCoro::Task<net::HttpReply> sendPost(PublishTarget target, PostStep step, PostRequest request, PostRefusal refused)
{
    return sendPost(std::move(target), step, std::move(request), std::move(refused), true);
}

QCoro::Task<void> crossGate(PostGate* gate, PostStep step)
{
    if (gate)
        co_await gate->cross(step);
}

void gateEnded(PostGate* gate, bool mayHaveTaken)
{
    if (gate)
        gate->ended(mayHaveTaken);
}

bool vkRefused(const net::HttpReply& reply)
{
    // Decided before the body is read: a server error that carries an error member still may hide
    // a post, so it must not count as a refusal.
    if (reply.status >= 500)
        return false;
    const support::Json body = reply.map(); // held: the member found lives in it
    const support::Json* error = support::jsonMember(body, "error");
    return error && !error->is_null();
}

QCoro::Task<net::HttpReply> sendPost(PublishTarget target, PostStep step, PostRequest request, PostRefusal refused,
                                     bool answersJson)
{
    PostGate* gate = target.gate;
    // The gate comes before the request: if crossing it throws, nothing has been sent.
    if (gate)
        co_await gate->cross(step);
    std::optional<net::HttpReply> reply;
    bool lost = false;
    try {
        reply = co_await request();
    } catch (const net::TransportError& e) {
        const bool whole = e.afterSend();
        if (gate)
            gate->ended(whole);
        // A request that did not go out whole cannot have made a post, so its error passes
        // unchanged. A stop passes unchanged too, even after the whole request, though the gate
        // has by then been told that the post may be out.
        if (!whole || e.kind() == net::TransportError::Kind::stopped)
            throw;
        lost = true;
    } catch (const std::runtime_error&) {
        lost = true; // the answer came but is not text
        if (gate)
            gate->ended(true);
    }
    if (lost)
        throw lostAnswer();
    // A redirect that keeps the request (307, 308) says it was not taken here; the
    // transport follows none, so nothing of the post is out.
    const bool redirected = reply->status == 307 || reply->status == 308;
    const bool refusal = !reply->sentWhole || redirected || (reply->status >= 400 && reply->status < 500) ||
                         (refused && refused(*reply));
    // The gate hears the outcome before any of the throws below, so no path leaves it waiting.
    if (gate)
        gate->ended(!refusal);
    if (refusal)
        co_return std::move(*reply);
    // 4xx answers have already gone back, so this catches a non-JSON 200 or 502. A non-JSON 302 is
    // not caught and returns to the publisher.
    if (answersJson && !reply->json() && (reply->status < 300 || reply->status >= 500))
        throw lostAnswer(); // not the platform's own answer: a proxy's page
    // Reached by a 5xx with a JSON body, or by any 5xx when the caller expects no JSON.
    if (reply->status >= 500)
        throw errorAfterPost(replyBrief(*reply));
    co_return std::move(*reply);
}

} // namespace publish
