/*
 * Uploads a video to YouTube through a resumable session and looks after it later. publish gets a
 * token, continues the stored session or opens a new one, sends the file through sendToSession,
 * brings the schedule in line and adds the thumbnail; verify and reschedule work afterwards on the
 * video's id. The session address, file size, file time and schedule pass from one attempt to the
 * next in the upload state. The post gate is crossed before the last part, because from there on a
 * video may exist, and gateEnded reports how that went.
 */
#include "app/services/publish/platforms/youtube_publisher.h"
#include "app/services/publish/post_gate.h"
#include "app/services/publish/platforms/upload_stamp.h"

#include "app/core/utils.h"
#include "app/l10n/tr.h"
#include "app/services/net/http_transport.h"
#include "app/services/publish/sign_in/loopback_login.h"
#include "app/services/publish/sign_in/pkce.h"
#include "app/services/publish/publish_endpoint.h"
#include "app/services/publish/platforms/post_text.h"
#include "app/services/publish/platforms/publish_json.h"
#include "app/services/publish/publish_errors.h"
#include "app/services/publish/platforms/reply_errors.h"
#include "support/es_text.h"
#include "support/json.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimeZone>
#include <QUrlQuery>
#include <memory>

using namespace core;
using namespace models;

namespace publish {

Q_LOGGING_CATEGORY(lcYoutube, "clipforge.publish.youtube")

namespace {

using support::Json;
using support::jsonMember;
using support::jsonString;

const QString kYoutube = QStringLiteral("YouTube");
// These names and kStampKey are the keys of the upload state that publish writes when it opens a
// session and reads back from item.upload. Changing one loses what earlier attempts stored.
const QString kSession = QStringLiteral("session");
const QString kSize = QStringLiteral("size");
const QString kPublishAt = QStringLiteral("publish_at");

// `path` may carry a query, so the two texts are joined first and parsed as one address.
QUrl at(const QString& base, const QString& path)
{
    return QUrl(base + path);
}

// A video id as one query value: a stored one comes from the project's database.
QString queryValue(const QString& text)
{
    // Encodes separators too: "a&b" becomes "a%26b" and cannot add a parameter of its own.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

PublishError notConnected()
{
    return publishError(QStringLiteral("YouTube не подключён — нажмите «Подключить»."),
                QStringLiteral("YouTube is not connected — press “Connect”."));
}

// The file's length and modification time, as the upload state keeps them.
std::pair<QString, QString> sizeAndTime(const QString& file)
{
    // Both values are kept as text, since publish compares them for exact equality with the stored
    // ones; any difference makes it open a new session.
    const QFileInfo info(file);
    return {QString::number(info.size()), QString::number(info.lastModified().toMSecsSinceEpoch())};
}

// Turns byte counts into a share from 0 to 1. The callback is copied into the lambda, so the
// result does not depend on the argument's lifetime. A total of zero or less reports 1.0 instead
// of dividing.
net::ByteProgress fractions(const Publisher::ProgressCallback& onProgress)
{
    if (!onProgress)
        return {};
    return [onProgress](qint64 sent, qint64 total) { onProgress(total <= 0 ? 1.0 : double(sent) / double(total)); };
}

// Midnight UTC on the n-th Sunday of the month. March 2025 begins on a Saturday, so its first
// Sunday is the 2nd and n = 2 gives the 9th.
QDateTime nthSunday(int year, int month, int n)
{
    QDate day(year, month, 1);
    while (day.dayOfWeek() != Qt::Sunday)
        day = day.addDays(1);
    return QDateTime(day.addDays(7 * (n - 1)), QTime(0, 0), Qt::UTC);
}

} // namespace

namespace youtube_detail {

// The Pacific offset from UTC, computed from the US daylight saving rule without a time zone
// database. Clocks change at 2:00 local time, which is 10:00 UTC on the second Sunday of March
// (still UTC-8) and 09:00 UTC on the first Sunday of November (still UTC-7). The start belongs to
// summer time, the end no longer does.
int offsetHours(const QDateTime& time)
{
    const QDateTime utc = time.toUTC();
    const int year = utc.date().year();
    const QDateTime start = nthSunday(year, 3, 2).addSecs(10 * 3600);
    const QDateTime end = nthSunday(year, 11, 1).addSecs(9 * 3600);
    return utc >= start && utc < end ? -7 : -8;
}

} // namespace youtube_detail

// Finds the next midnight in Pacific time. For 1 July 2025, 20:00 UTC, the Pacific clock shows
// 13:00, the next midnight there is 2 July 00:00, and with the offset of -7 that is 07:00 UTC.
// Exactly at midnight the result is the following one, a day later.
QDateTime youtubeQuotaReset(const QDateTime& time)
{
    const QDateTime utc = time.toUTC();
    // Labelled UTC but holding the Pacific clock reading, so that date() gives the Pacific day. It
    // is not a real moment.
    const QDateTime wall = utc.addSecs(qint64(youtube_detail::offsetHours(utc)) * 3600);
    const QDateTime midnight(wall.date().addDays(1), QTime(0, 0), Qt::UTC);
    // The offset is taken again at the midnight itself, because the clocks may change before it.
    // At 09:00 UTC on 9 March 2025 the offset is -8, but at the next midnight it is -7, so the
    // reset falls on 07:00 UTC, not 08:00. Adding 8 hours gives 08:00 UTC, which lies before both
    // change hours and so on the right side of them.
    const int offset = youtube_detail::offsetHours(midnight.addSecs(8 * 3600));
    return midnight.addSecs(-qint64(offset) * 3600).toLocalTime();
}

YoutubePublisher::YoutubePublisher(Options options) : _options(std::move(options))
{
    _options.authorize = endpointOf(_options.authorize, "CF_YOUTUBE_AUTHORIZE_URL", defaultAuthorize);
    _options.token = endpointOf(_options.token, "CF_YOUTUBE_TOKEN_URL", defaultToken);
    _options.api = endpointOf(_options.api, "CF_YOUTUBE_API_URL", defaultApi);
    _options.upload = endpointOf(_options.upload, "CF_YOUTUBE_UPLOAD_URL", defaultUpload);
    _options.site = endpointOf(_options.site, "CF_YOUTUBE_SITE_URL", defaultSite);
    _options.shortLink = endpointOf(_options.shortLink, "CF_YOUTUBE_SHORT_URL", defaultShortLink);
    // The clock can be replaced through the options; the schedule, quota and verify decisions read
    // it through now().
    if (!_options.now)
        _options.now = [] { return QDateTime::currentDateTime(); };
}

QStringList YoutubePublisher::secretKeys() const
{
    return {QStringLiteral("client_id"), QStringLiteral("refresh_token")};
}

QDateTime YoutubePublisher::now() const
{
    return _options.now();
}

// Keeps the leading tags that fit YouTube's 500-character limit, counted as one comma-separated
// list in which a tag with a space is quoted. "cat" costs 3, and "red fox" after it costs 7 + 2
// quotes + 1 comma, 13 in all. The first tag that does not fit ends the list; shorter ones behind
// it are not tried.
QStringList YoutubePublisher::fitTags(const QStringList& tags)
{
    QStringList kept;
    qsizetype cost = 0;
    for (const QString& tag : tags) {
        const qsizetype next = cost + tag.size() + (tag.contains(u' ') ? 2 : 0) + (kept.isEmpty() ? 0 : 1);
        if (next > 500)
            break;
        cost = next;
        kept << tag;
    }
    return kept;
}

QString YoutubePublisher::titleOf(const PublishItem& item)
{
    return headOf(item.title.isEmpty() ? item.label : item.title, 100);
}

// #Shorts is looked for without regard to case, the hashtag block as an exact text, so neither is
// added twice. A Short with an empty description becomes just "#Shorts", as the trim removes the
// blank lines. The cut to 5000 comes last, so a long description loses the added tags first.
QString YoutubePublisher::descriptionOf(const PublishItem& item)
{
    QString text = item.description;
    if (item.isShort && !text.toLower().contains(QStringLiteral("#shorts")))
        text = support::esTrim(text + QStringLiteral("\n\n#Shorts"));
    if (!item.hashtags.isEmpty() && !text.contains(item.hashtags))
        text += QStringLiteral("\n\n") + item.hashtags;
    return headOf(text, 5000);
}

// publish both sends this text and compares it with the stored one, so equal moments must give
// equal texts, such as 2025-07-01T07:00:00.000Z.
QString YoutubePublisher::isoUtc(const QDateTime& time)
{
    // Through the moment itself: a local time that does not exist converts as it is stored.
    return QDateTime::fromMSecsSinceEpoch(time.toMSecsSinceEpoch(), Qt::UTC).toString(Qt::ISODateWithMs);
}

QString YoutubePublisher::privateNote()
{
    return l10n::tr(QStringLiteral("YouTube оставил ролик приватным: у проекта Google Cloud нет аудита YouTube API. "
                                   "Откройте ролик в YouTube Studio."),
                    QStringLiteral("YouTube kept the video private: the Google Cloud project has no YouTube API audit. "
                                   "Open the video in YouTube Studio."));
}

// The order of the checks matters: YouTube reports an exhausted quota with status 403, so the
// reasons are tested before the general 403, which would make it a final refusal. Throttling, the
// two limits and 5xx carry the retry flag; the sign-in, 403 and the last message do not.
PublishError YoutubePublisher::apiError(const net::HttpReply& reply) const
{
    const Json answer = reply.map();
    const Json* error = jsonMember(answer, "error");
    QString reason;
    // Stays in use when the body has no `error` object. An object without a message gives the bare
    // status, such as "HTTP 400".
    QString message = replyBrief(reply);
    if (error && error->is_object()) {
        message = jsonString(*error, "message");
        if (message.isEmpty())
            message = QStringLiteral("HTTP %1").arg(reply.status);
        const Json* errors = jsonMember(*error, "errors");
        if (errors && errors->is_array() && !errors->empty())
            reason = jsonString(errors->front(), "reason");
    }
    if (std::optional<PublishError> wait = throttled(reply, QStringLiteral("YouTube просит подождать"),
                                                      QStringLiteral("YouTube asks to wait")))
        return *wait;
    if (reply.status == 401)
        return publishError(QStringLiteral("Вход в YouTube истёк — подключите канал заново."),
                    QStringLiteral("The YouTube sign-in expired — connect the channel again."));
    if (reason == u"quotaExceeded") {
        // Read once, so that the time shown and the wait come from the same moment. With 11 hours
        // left the wait is 39600 + 300 = 39900 s, five minutes past the reset.
        const QDateTime current = now();
        const QDateTime reset = youtubeQuotaReset(current);
        const QString hm = timeOfDayText(reset);
        return PublishError(
            l10n::tr(QStringLiteral("Квота YouTube API вашего проекта Google Cloud на сегодня кончилась — она обнуляется "
                                    "в полночь по тихоокеанскому времени, у вас в ") + hm + QStringLiteral("."),
                     QStringLiteral("The YouTube API quota of your Google Cloud project is used up for today — it resets "
                                    "at midnight Pacific Time, ") + hm + QStringLiteral(" your time.")),
            true, std::chrono::seconds(current.secsTo(reset) + 300));
    }
    if (reason == u"uploadLimitExceeded")
        return PublishError(l10n::tr(QStringLiteral("YouTube ограничил число загрузок на этот канал за сутки (это лимит "
                                                    "самого канала, не проекта)."),
                                     QStringLiteral("YouTube limited the number of uploads to this channel per day (a "
                                                    "limit of the channel itself, not of the project).")),
                            true, std::chrono::seconds(21600));
    if (reply.status == 403)
        return PublishError(l10n::tr(QStringLiteral("YouTube отказал"), QStringLiteral("YouTube refused")) +
                            QStringLiteral(": ") + message);
    if (reply.status >= 500)
        return PublishError(l10n::tr(QStringLiteral("YouTube не ответил"), QStringLiteral("YouTube did not answer")) +
                                QStringLiteral(" (") + message + QStringLiteral(")"),
                            true);
    return PublishError(l10n::tr(QStringLiteral("YouTube не принял ролик"), QStringLiteral("YouTube rejected the video")) +
                        QStringLiteral(": ") + message);
}

// Returns the stored access token while it is fresh, otherwise trades the refresh token for a new
// one. On renewal `secrets` is updated in place and onSecrets gets the same map. A failure throws
// before either happens, so the caller's map stays as it was.
QCoro::Task<QString> YoutubePublisher::token(TextMap& secrets, SecretsCallback onSecrets) const
{
    if (tokenFresh(secrets))
        co_return secrets.value(QStringLiteral("access_token"));
    const QString refresh = support::esTrim(secrets.value(QStringLiteral("refresh_token")));
    if (refresh.isEmpty())
        throw notConnected();
    TextMap form{{QStringLiteral("client_id"), secrets.value(QStringLiteral("client_id"))}};
    const QString clientSecret = secrets.value(QStringLiteral("client_secret"));
    if (!clientSecret.isEmpty())
        form.set(QStringLiteral("client_secret"), clientSecret);
    form.set(QStringLiteral("refresh_token"), refresh);
    form.set(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    net::HttpCallOptions options;
    options.form = form;
    const net::HttpReply reply = co_await net::httpCall(QStringLiteral("POST"), QUrl(_options.token), options);
    // Server failures and throttling are sorted out before the body is judged, so a passing outage
    // at Google does not tell the user to connect again.
    if (reply.status >= 500)
        throw publishError(QStringLiteral("Google не ответил"), QStringLiteral("Google did not answer"), true);
    if (std::optional<PublishError> wait = throttled(reply, QStringLiteral("Google просит подождать"),
                                                      QStringLiteral("Google asks to wait")))
        throw *wait;
    requirePlatformAnswer(reply, QStringLiteral("Google"));
    const Json answer = reply.map();
    const QString access = jsonString(answer, "access_token");
    if (reply.status != 200 || access.isEmpty())
        throw publishError(QStringLiteral("Доступ к YouTube отозван или истёк — подключите канал заново."),
                   QStringLiteral("YouTube access was revoked or expired — connect the channel again."));
    TextMap renewed = secrets;
    renewed.set(QStringLiteral("access_token"), access);
    renewed.set(QStringLiteral("expires_at"), expiresAtOf(answer));
    // Google often leaves the refresh token out of a renewal; the old one then stays valid and
    // must not be overwritten with an empty text.
    const QString newRefresh = jsonString(answer, "refresh_token");
    if (!newRefresh.isEmpty())
        renewed.set(QStringLiteral("refresh_token"), newRefresh);
    if (onSecrets)
        onSecrets(renewed);
    secrets = renewed;
    co_return access;
}

// Opens Google's consent page through the loopback receiver, then trades the code for tokens. The
// challenge sent to the page and the verifier sent with the code come from one Pkce pair, which
// lets Google match the two requests. The returned map keeps the other secrets as they were.
QCoro::Task<TextMap> YoutubePublisher::login(PublishTarget, TextMap secrets)
{
    const QString clientId = support::esTrim(secrets.value(QStringLiteral("client_id")));
    if (clientId.isEmpty())
        throw publishError(QStringLiteral("Нужен Client ID OAuth-клиента «Desktop app» из вашего проекта Google Cloud."),
                   QStringLiteral("A Client ID of a “Desktop app” OAuth client from your Google Cloud project is needed."));
    const Pkce pkce = Pkce::generate();
    const QString authorize = _options.authorize;
    // The lambda may capture by reference: the locals live in this coroutine's frame, and the call
    // is awaited in the same statement.
    const auto [answer, redirect] = co_await runLoopbackLogin([&](const QString& redirectUri, const QString& state) {
        QUrl address(authorize);
        QUrlQuery query(address);
        query.addQueryItem(QStringLiteral("client_id"), clientId);
        query.addQueryItem(QStringLiteral("redirect_uri"), redirectUri);
        query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
        query.addQueryItem(QStringLiteral("scope"), QStringLiteral("https://www.googleapis.com/auth/youtube.upload "
                                                                   "https://www.googleapis.com/auth/youtube"));
        query.addQueryItem(QStringLiteral("code_challenge"), pkce.challenge);
        query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
        // Google issues a refresh token only for offline access, and on a repeated sign-in only
        // when consent is asked again, hence both parameters.
        query.addQueryItem(QStringLiteral("access_type"), QStringLiteral("offline"));
        query.addQueryItem(QStringLiteral("prompt"), QStringLiteral("consent"));
        query.addQueryItem(QStringLiteral("state"), state);
        address.setQuery(query);
        return address.toString(QUrl::FullyEncoded);
    });

    TextMap form{{QStringLiteral("code"), answer.code()}, {QStringLiteral("client_id"), clientId}};
    const QString clientSecret = secrets.value(QStringLiteral("client_secret"));
    if (!clientSecret.isEmpty())
        form.set(QStringLiteral("client_secret"), clientSecret);
    // Must equal the redirect address used in the consent request, so it is taken from the login's
    // result.
    form.set(QStringLiteral("redirect_uri"), redirect);
    form.set(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    form.set(QStringLiteral("code_verifier"), pkce.verifier);
    net::HttpCallOptions options;
    options.form = form;
    const net::HttpReply reply = co_await net::httpCall(QStringLiteral("POST"), QUrl(_options.token), options);
    const Json tokens = reply.map();
    const QString access = jsonString(tokens, "access_token");
    const QString refresh = jsonString(tokens, "refresh_token");
    // An access token alone is not enough: without a refresh token the connection would end when
    // it expires. That case gets its own message below.
    if (reply.status == 200 && !access.isEmpty() && !refresh.isEmpty()) {
        TextMap out = secrets;
        out.set(QStringLiteral("access_token"), access);
        out.set(QStringLiteral("refresh_token"), refresh);
        out.set(QStringLiteral("expires_at"), expiresAtOf(tokens));
        co_return out;
    }
    if (reply.status == 200 && !access.isEmpty())
        throw publishError(QStringLiteral("Google не выдал постоянный ключ (refresh_token) — отзовите доступ приложения в "
                                  "аккаунте Google и подключите заново."),
                   QStringLiteral("Google issued no refresh_token — revoke the app access in your Google account and "
                                  "connect again."));
    QString why = jsonString(tokens, "error_description");
    if (why.isEmpty())
        why = jsonString(tokens, "error");
    if (why.isEmpty())
        why = replyBrief(reply);
    throw PublishError(l10n::tr(QStringLiteral("Google не выдал токен"), QStringLiteral("Google issued no token")) +
                       QStringLiteral(": ") + why);
}

QCoro::Task<CheckResult> YoutubePublisher::check(PublishTarget, TextMap secrets, SecretsCallback save)
{
    TextMap copy = secrets;
    const QString access = co_await token(copy, save);
    net::HttpCallOptions options;
    options.headers = bearerHeader(access);
    const net::HttpReply reply =
        co_await net::httpCall(QStringLiteral("GET"), at(_options.api, QStringLiteral("/youtube/v3/channels?part=snippet&mine=true")), options);
    requirePlatformAnswer(reply, kYoutube);
    if (reply.status != 200)
        throw apiError(reply);
    const Json answer = reply.map();
    const Json* items = jsonMember(answer, "items");
    // The sign-in can work for a Google account that has no channel; YouTube then answers 200 with
    // no items.
    if (!items || !items->is_array() || items->empty())
        throw publishError(QStringLiteral("У этого аккаунта Google нет канала YouTube — заведите его в YouTube Studio."),
                   QStringLiteral("This Google account has no YouTube channel — create one in YouTube Studio."));
    const Json& first = items->front();
    const QString id = jsonString(first, "id");
    const QString title = memberText(memberObject(first, "snippet"), "title");
    CheckResult result;
    result.message = l10n::tr(QStringLiteral("Канал «") + title +
                                  QStringLiteral("». Пока проект Google Cloud не прошёл аудит YouTube, загруженные ролики "
                                                 "остаются приватными."),
                              QStringLiteral("Channel “") + title +
                                  QStringLiteral("”. Until the Google Cloud project passes the YouTube audit, uploaded "
                                                 "videos stay private."));
    result.fields = TextMap{{QStringLiteral("channel_id"), id}, {QStringLiteral("title"), title}};
    co_return result;
}

QString YoutubePublisher::postUrl(const PublishItem& item, const QString& videoId) const
{
    return item.isShort ? _options.site + QStringLiteral("/shorts/") + videoId
                        : _options.shortLink + QStringLiteral("/") + videoId;
}

// Compares scheme, host and port, with a missing port read as the default, so an address with :443
// matches the same https host without it. The path is left out, since it differs between sessions.
// publish applies this to stored addresses as well as new ones.
bool YoutubePublisher::onUploadHost(const QUrl& address) const
{
    const QUrl upload(_options.upload);
    const int port = upload.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    return address.scheme().compare(upload.scheme(), Qt::CaseInsensitive) == 0 &&
           address.host().compare(upload.host(), Qt::CaseInsensitive) == 0 && address.port(port) == upload.port(port);
}

// A null `when` makes the video public now; otherwise it is private with a publish time, since
// YouTube accepts publishAt only for a private video. An update replaces the whole status part, so
// the made-for-kids answer is sent again.
QCoro::Task<net::HttpReply> YoutubePublisher::putStatus(const QString& token, const QString& videoId,
                                                   const QDateTime* when) const
{
    Json status = Json::object();
    status["privacyStatus"] = when ? "private" : "public";
    if (when)
        status["publishAt"] = support::toStd(isoUtc(*when));
    status["selfDeclaredMadeForKids"] = false;
    Json body = Json::object();
    body["id"] = support::toStd(videoId);
    body["status"] = status;
    net::HttpCallOptions options;
    options.headers = bearerHeader(token);
    options.json = support::dumpJson(body);
    co_return co_await net::httpCall(QStringLiteral("PUT"), at(_options.api, QStringLiteral("/youtube/v3/videos?part=status")),
                                options);
}

// Sends the file to an open session; with `resume` it goes on from what YouTube already holds.
// beforeLast runs before the part that completes the file. HTTP refusals come back as replies for
// publish to judge, while transport failures are reported to the gate and passed on.
QCoro::Task<net::HttpReply> YoutubePublisher::sendToSession(QUrl address, QString file, TextMap headers,
                                                             std::function<void(qint64, qint64)> progress,
                                                             PublishTarget target, bool resume,
                                                             std::function<QCoro::Task<void>()> beforeLast) const
{
    net::ResumableOptions options;
    options.resume = resume;
    options.stop = target.stop;
    options.beforeLast = std::move(beforeLast);
    std::optional<net::HttpReply> reply;
    try {
        reply = co_await net::putResumable(address, file, headers, progress, options);
    } catch (const net::TransportError& e) {
        // The gate takes it only from the chunk that crossed it: a lost part before the last
        // (and a status question that failed after it) put nothing out.
        gateEnded(target.gate, e.kind() != net::TransportError::Kind::stopped || e.afterSend());
        throw;
    }
    co_return std::move(*reply);
}

// Sets the poster once the video exists, so its failures become a note for the user instead of an
// error that would make the finished post look failed. An empty text means there is nothing to
// report: the poster was accepted, is missing, or the video is a Short.
QCoro::Task<QString> YoutubePublisher::thumbnailNote(const PublishItem& item, const QString& token,
                                                     const QString& videoId) const
{
    if (item.isShort || item.poster.isEmpty() || !QFileInfo::exists(item.poster))
        co_return QString();
    TextMap headers = bearerHeader(token);
    headers.set(QStringLiteral("Content-Type"), item.poster.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)
                                                    ? QStringLiteral("image/png")
                                                    : QStringLiteral("image/jpeg"));
    try {
        const net::HttpReply reply = co_await net::sendFile(
            at(_options.upload, QStringLiteral("/youtube/v3/thumbnails/set?videoId=") + queryValue(videoId)), item.poster, headers);
        if (reply.status == 200)
            co_return QString();
        qCWarning(lcYoutube) << "thumbnail refused with HTTP" << reply.status;
        co_return l10n::tr(QStringLiteral("Обложку YouTube не принял (нужен подтверждённый канал)."),
                           QStringLiteral("YouTube did not accept the thumbnail (a verified channel is needed)."));
    } catch (const std::exception& e) {
        qCWarning(lcYoutube) << "thumbnail failed:" << e.what();
    }
    co_return l10n::tr(QStringLiteral("Обложку загрузить не вышло."), QStringLiteral("The thumbnail could not be uploaded."));
}

QCoro::Task<PublishResult> YoutubePublisher::publish(PublishItem item, PublishTarget target, TextMap secrets,
                                                     UploadStateCallback onUploadState, ProgressCallback onProgress,
                                                     SecretsCallback onSecrets)
{
    requireVideoFile(item);
    TextMap copy = secrets;
    QString access = co_await token(copy, onSecrets);
    // A time within the next five minutes counts as now. At 12:00, a video planned for 12:04 goes
    // out public at once, one for 12:06 is scheduled.
    const bool scheduled = item.publishAt > now().addSecs(300);
    const QString publishAt = scheduled ? isoUtc(item.publishAt) : QString();

    const auto [size, stamp] = sizeAndTime(item.file);
    TextMap headers = bearerHeader(access);
    headers.set(QStringLiteral("Content-Type"), QStringLiteral("video/mp4"));
    const net::ByteProgress progress = fractions(onProgress);

    // The point of no return: the chunk that completes the upload makes the video. A
    // stored session goes on only from what YouTube says it holds (it answers complete
    // when it has every byte).
    PostGate* gate = target.gate;
    // Shared, because beforeLast is copied into the upload call and each copy must set the same
    // flag. It tells an UploadGone before the last part from one after it.
    const auto crossed = std::make_shared<bool>(false); // by this attempt
    const std::function<QCoro::Task<void>()> beforeLast = [gate, crossed] {
        *crossed = true;
        return crossGate(gate, PostStep::lastPart);
    };
    std::optional<net::HttpReply> reply;
    bool outScheduled = scheduled;
    bool continued = false;
    QString address = item.upload.value(kSession);
    // A session is continued only for the same file, by size and modification time, and only on
    // the upload host, since the bearer token goes out with it. Otherwise a new one is opened.
    if (!address.isEmpty() && item.upload.value(kSize) == size && item.upload.value(kStampKey) == stamp &&
        onUploadHost(QUrl(address))) {
        try {
            reply = co_await sendToSession(QUrl(address), item.file, headers, progress, target, true, beforeLast);
            continued = true;
        } catch (const net::UploadGone& gone) {
            if (*crossed) // the last part went: a new session could make a second video
                throw;
            qCInfo(lcYoutube) << "stored session gone:" << gone.what();
        }
        // YouTube held every byte of an earlier attempt's session: that video is out.
        if (continued && !*crossed && (reply->status == 200 || reply->status == 201)) {
            // No part was left to send, so beforeLast did not run; the gate is crossed and ended
            // here instead, as for an upload finished in this attempt.
            co_await crossGate(gate, PostStep::lastPart);
            gateEnded(gate, true);
        }
    }
    if (!reply) {
        Json snippet = Json::object();
        snippet["title"] = support::toStd(titleOf(item));
        snippet["description"] = support::toStd(descriptionOf(item));
        snippet["tags"] = support::toJson(fitTags(item.tags));
        snippet["categoryId"] = "28";
        Json status = Json::object();
        // A scheduled video must start private, or YouTube would not accept publishAt.
        status["privacyStatus"] = scheduled ? "private" : "public";
        if (scheduled)
            status["publishAt"] = support::toStd(publishAt);
        status["selfDeclaredMadeForKids"] = false;
        Json resource = Json::object();
        resource["snippet"] = snippet;
        resource["status"] = status;
        net::HttpCallOptions options;
        options.headers = bearerHeader(access);
        options.headers.set(QStringLiteral("X-Upload-Content-Length"), size);
        options.headers.set(QStringLiteral("X-Upload-Content-Type"), QStringLiteral("video/mp4"));
        options.json = support::dumpJson(resource);
        options.stop = target.stop;
        // This request carries only the description of the video. The file follows to the session
        // address that the reply gives in its location header.
        const net::HttpReply opened = co_await net::httpCall(
            QStringLiteral("POST"),
            at(_options.upload, QStringLiteral("/youtube/v3/videos?uploadType=resumable&part=snippet,status")), options);
        if (opened.status != 200) {
            requirePlatformAnswer(opened, kYoutube); // a page is no refusal
            throw apiError(opened);
        }
        address = opened.header(QStringLiteral("location"));
        if (address.isEmpty())
            throw publishError(QStringLiteral("YouTube не дал адреса загрузки."), QStringLiteral("YouTube gave no upload address."),
                               true);
        // The session address gets the token with every chunk: it must stay on the upload host.
        if (!onUploadHost(QUrl(address)))
            throw publishError(QStringLiteral("YouTube дал адрес загрузки на чужом сервере (") + QUrl(address).host() +
                                   QStringLiteral(") — ролик туда не отправлен."),
                               QStringLiteral("YouTube gave an upload address on another server (") +
                                   QUrl(address).host() + QStringLiteral(") — the video was not sent there."));
        // Stored before the first byte goes out, so an upload that breaks off at any later point
        // can be continued.
        if (onUploadState)
            onUploadState(TextMap{{kSession, address}, {kSize, size}, {kStampKey, stamp}, {kPublishAt, publishAt}});
        reply = co_await sendToSession(QUrl(address), item.file, headers, progress, target, false, beforeLast);
    }
    if (reply->status == 401) {
        // The access token expired during the upload: renewed once, the same session goes on
        // from what YouTube holds. A refused chunk put nothing out.
        gateEnded(gate, false);
        // Without these two entries token finds nothing fresh and must renew, even if the stored
        // expiry still lies ahead. A second 401 is not renewed again and ends in apiError.
        TextMap renewed = copy;
        renewed.remove(QStringLiteral("access_token"));
        renewed.remove(QStringLiteral("expires_at"));
        headers = bearerHeader(co_await token(renewed, onSecrets));
        headers.set(QStringLiteral("Content-Type"), QStringLiteral("video/mp4"));
        // The status update and the thumbnail below need the renewed token too.
        access = renewed.value(QStringLiteral("access_token"));
        reply = co_await sendToSession(QUrl(address), item.file, headers, progress, target, true, beforeLast);
    }
    // A refusal of the last part made no video.
    gateEnded(gate, reply->status < 400 || reply->status >= 500);
    // The gate has the outcome already, so throwing here cannot leave it open.
    if (reply->status != 200 && reply->status != 201)
        throw apiError(*reply);
    Json answer = reply->map();
    const QString videoId = jsonString(answer, "id");
    if (videoId.isEmpty())
        throw publishError(QStringLiteral("YouTube не вернул номер ролика."), QStringLiteral("YouTube returned no video id."));

    if (continued) {
        // The session holds the status it was opened with; bring it in line with now.
        const QString stored = item.upload.value(kPublishAt);
        // An empty stored time means that the session was opened as public, so the video is out
        // even if the item now has a later time.
        outScheduled = !stored.isEmpty();
        // If 10:00 was stored and the item now says 12:00, the video gets the new time. If the
        // item is no longer scheduled, or its time has come, publishAt is empty and the video is
        // made public. Equal times need no call.
        if (!stored.isEmpty() && stored != publishAt) {
            const net::HttpReply fixed = co_await putStatus(access, videoId, scheduled ? &item.publishAt : nullptr);
            if (fixed.status != 200)
                throw apiError(fixed);
            outScheduled = scheduled;
            // The privacy check below must see the status after this change; the upload's answer
            // still says private.
            if (!scheduled)
                answer = fixed.map();
        }
    }

    QStringList notes;
    const QString privacy = memberText(memberObject(answer, "status"), "privacyStatus");
    // Private is expected for a scheduled video. For one meant to be public it means that YouTube
    // held it back, and the user is told why.
    if (!outScheduled && !privacy.isEmpty() && privacy != u"public")
        notes << privateNote();
    const QString thumb = co_await thumbnailNote(item, access, videoId);
    if (!thumb.isEmpty())
        notes << thumb;
    co_return PublishResult{postUrl(item, videoId), videoId, outScheduled, notes.join(u' ')};
}

// Looks at a scheduled video again. No value means that nothing is decided yet, a result means the
// waiting is over, and a video that is gone is an error.
QCoro::Task<std::optional<PublishResult>> YoutubePublisher::verify(PublishItem item, TextMap secrets, QString remoteId,
                                                                   SecretsCallback onSecrets)
{
    if (remoteId.isEmpty())
        co_return std::nullopt;
    const QString access = co_await token(secrets, onSecrets);
    net::HttpCallOptions options;
    options.headers = bearerHeader(access);
    const net::HttpReply reply = co_await net::httpCall(
        QStringLiteral("GET"), at(_options.api, QStringLiteral("/youtube/v3/videos?part=status&id=") + queryValue(remoteId)), options);
    requirePlatformAnswer(reply, kYoutube); // a page is no word that the video is gone
    if (reply.status != 200)
        throw apiError(reply);
    const Json answer = reply.map();
    const Json* items = jsonMember(answer, "items");
    if (!items || !items->is_array() || items->empty())
        throw publishError(QStringLiteral("Ролика на YouTube больше нет — его удалили в YouTube Studio."),
                   QStringLiteral("The video is no longer on YouTube — it was deleted in YouTube Studio."));
    if (memberText(memberObject(items->front(), "status"), "privacyStatus") == u"public")
        co_return PublishResult{postUrl(item, remoteId), remoteId, false, {}};
    // YouTube gets 15 minutes past the planned time. For 12:00, a video still private at 12:10
    // gives no value; after 12:15 the result carries the note about the audit.
    if (now() > item.publishAt.addSecs(900))
        co_return PublishResult{postUrl(item, remoteId), remoteId, false, privateNote()};
    co_return std::nullopt;
}

// Sends private together with the new time in one update, so it cannot publish at once; putStatus
// with a null time does that. `when` lives in this coroutine's frame, so its address holds until
// the reply arrives.
QCoro::Task<void> YoutubePublisher::reschedule(QString remoteId, QDateTime when, TextMap secrets,
                                               SecretsCallback onSecrets)
{
    const QString access = co_await token(secrets, onSecrets);
    const net::HttpReply reply = co_await putStatus(access, remoteId, &when);
    requirePlatformAnswer(reply, kYoutube);
    if (reply.status != 200)
        throw apiError(reply);
}

} // namespace publish
