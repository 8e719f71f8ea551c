/*
 * Signs in to X with PKCE and posts one video with its text. The OAuth exchange is left to
 * _signIn, while login and token supply the address and form fields X wants. publish runs a fixed
 * chain: access token, initialize for a media id, append for the bytes, finalize to wait out
 * processing, then the tweet, which needs the finished media. api hands replies back unjudged, so
 * its callers turn refusals into error with the step that failed. The options are settled in the
 * constructor and only read after that.
 */
#include "app/services/publish/platforms/x_publisher.h"

#include "app/l10n/tr.h"
#include "app/services/publish/sign_in/pkce.h"
#include "app/services/publish/platforms/post_text.h"
#include "app/services/publish/publish_endpoint.h"
#include "app/services/publish/platforms/publish_json.h"
#include "app/services/publish/platforms/reply_errors.h"
#include "support/es_text.h"
#include "support/json.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUrlQuery>
#include <algorithm>
#include <cmath>
#include <qcoro/qcorotimer.h>

using namespace models;

namespace publish {

namespace {

using support::Json;

const QString kX = QStringLiteral("X");

QString stepName(XPublisher::Step step)
{
    switch (step) {
    case XPublisher::Step::account:
        return l10n::tr(QStringLiteral("прочитать аккаунт"), QStringLiteral("reading the account"));
    case XPublisher::Step::upload:
        return l10n::tr(QStringLiteral("загрузку ролика"), QStringLiteral("the video upload"));
    case XPublisher::Step::post:
        break;
    }
    return l10n::tr(QStringLiteral("пост"), QStringLiteral("the post"));
}

// An error entry or reason as text: a string as it is, anything else as JSON.
constexpr support::JsonTextRule errorEntryText{support::NumberForm::withFraction, support::JsonNull::word};

// X's explanation: `detail`, else `title`, else the first of `errors`.
QString errorText(const net::HttpReply& reply)
{
    const Json answer = reply.map();
    for (const char* key : {"detail", "title"}) {
        const QString text = memberText(answer, key);
        if (!text.isEmpty())
            return text;
    }
    // The first entry may be a string or an object, so errorEntryText renders either. A missing,
    // empty or null one falls back to replyBrief.
    const Json* errors = support::jsonMember(answer, "errors");
    if (!errors || !errors->is_array() || errors->empty())
        return replyBrief(reply);
    return errors->front().is_null() ? replyBrief(reply) : support::jsonValueText(errors->front(), errorEntryText);
}

// X's 429 names when its window opens again (x-rate-limit-reset, seconds since the epoch):
// a wait of 1 s to a day from now; 900 s when the header is absent, not a number, or names
// a moment outside that span (a minute of clock skew in the past counts as now). A
// Retry-After within a day wins as it is given; a longer one waits the same 900 s.
std::chrono::seconds rateLimitWait(const net::HttpReply& reply)
{
    constexpr std::chrono::seconds fallback(900);
    bool ok = false;
    const qint64 reset = reply.header(QStringLiteral("x-rate-limit-reset")).trimmed().toLongLong(&ok);
    if (!ok)
        return fallback;
    // A reset 30 s in the past gives -30, passes the check and becomes 1 s; 61 s in the past falls
    // back to 900 s; 120 s ahead waits 120 s.
    const qint64 wait = reset - QDateTime::currentSecsSinceEpoch();
    if (wait < -60 || wait > 86400)
        return fallback;
    return std::chrono::seconds(std::max<qint64>(wait, 1));
}

} // namespace

XPublisher::XPublisher(Options options) : _options(std::move(options))
{
    _options.authorize = endpointOf(_options.authorize, "CF_X_AUTHORIZE_URL", defaultAuthorize);
    _options.api = endpointOf(_options.api, "CF_X_API_URL", defaultApi);
    _options.site = endpointOf(_options.site, "CF_X_SITE_URL", defaultSite);
    if (!_options.delay)
        _options.delay = [](std::chrono::milliseconds pause) -> QCoro::Task<void> { co_await QCoro::sleepFor(pause); };
    _signIn.name = kX;
    // Built from the final api address, so the endpoints above must be settled first.
    _signIn.tokenUrl = QUrl(_options.api + QStringLiteral("/2/oauth2/token"));
    _signIn.kept = {"refresh_token"};
}

QStringList XPublisher::secretKeys() const
{
    return {QStringLiteral("client_id"), QStringLiteral("refresh_token")};
}

// The order of the checks decides the message. Payment comes before 429 and 403, so a 403 whose
// text mentions credits is reported as missing funds, not as a missing permission. Of the errors
// built here, only 429 and 5xx carry the retry flag.
PublishError XPublisher::error(const net::HttpReply& reply, Step step)
{
    const QString text = errorText(reply);
    if (reply.status == 401)
        return OwnAppSignIn::expired(kX);
    if (reply.status == 402 || text.toLower().contains(QStringLiteral("credit")))
        return PublishError(l10n::tr(QStringLiteral("X отказал по оплате: у приложения в консоли X нет средств на запросы API."),
                                     QStringLiteral("X refused for payment: the app has no funds for API requests in the X "
                                                    "console.")));
    if (reply.status == 429)
        return PublishError(l10n::tr(QStringLiteral("X просит подождать"), QStringLiteral("X asks to wait")), true,
                            retryAfterWithin(reply, std::chrono::hours(24)).value_or(rateLimitWait(reply)));
    if (reply.status == 403)
        return PublishError(l10n::tr(QStringLiteral("X не разрешил"), QStringLiteral("X did not allow")) + u' ' +
                            stepName(step) + QStringLiteral(": ") + text);
    if (reply.status >= 500)
        return PublishError(OwnAppSignIn::didNotAnswer(kX) + QStringLiteral(" (") + text + u')', true);
    return PublishError(l10n::tr(QStringLiteral("X отказал"), QStringLiteral("X refused")) + QStringLiteral(" (") +
                        stepName(step) + QStringLiteral("): ") + text);
}

// The caller's map is passed on by reference and must stay alive until the task ends; check and
// publish each pass a copy held in their own frame.
QCoro::Task<QString> XPublisher::token(TextMap& secrets, SecretsCallback onSecrets) const
{
    const QString clientId = secrets.value(QStringLiteral("client_id"));
    const OwnAppSignIn::RefreshForm form = [clientId](const QString& refresh) {
        return TextMap{{QStringLiteral("refresh_token"), refresh},
                       {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                       {QStringLiteral("client_id"), clientId}};
    };
    co_return co_await _signIn.token(secrets, onSecrets, form);
}

QCoro::Task<TextMap> XPublisher::login(PublishTarget target, TextMap secrets)
{
    const QString clientId = support::esTrim(secrets.value(QStringLiteral("client_id")));
    if (clientId.isEmpty())
        throw PublishError(l10n::tr(QStringLiteral("Нужен Client ID приложения X."), QStringLiteral("An X app Client ID is needed.")));
    // One pair serves both halves: the challenge goes into the browser address, the verifier only
    // into the later code exchange, where X matches the two. A second pair in between would make X
    // refuse the code.
    const Pkce pkce = Pkce::generate();
    const QString page = _options.authorize;
    const AuthorizeAddress authorize = [page, clientId, challenge = pkce.challenge](const QString& redirect,
                                                                                    const QString& state) {
        QUrl address(page);
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
        query.addQueryItem(QStringLiteral("client_id"), clientId);
        query.addQueryItem(QStringLiteral("redirect_uri"), redirect);
        // offline.access makes X issue a refresh token, without which token could not renew the
        // access later. media.write covers the upload calls, tweet.write the post.
        query.addQueryItem(QStringLiteral("scope"), QStringLiteral("tweet.read tweet.write users.read media.write offline.access"));
        query.addQueryItem(QStringLiteral("state"), state);
        query.addQueryItem(QStringLiteral("code_challenge"), challenge);
        query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
        address.setQuery(query);
        return address.toString(QUrl::FullyEncoded);
    };
    // Used once the browser has come back with a code. OAuth requires the redirect address here to
    // equal the one in the authorize request.
    const OwnAppSignIn::CodeForm form = [clientId, verifier = pkce.verifier](const QString& code, const QString& redirect) {
        return TextMap{{QStringLiteral("code"), code},
                       {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                       {QStringLiteral("client_id"), clientId},
                       {QStringLiteral("redirect_uri"), redirect},
                       {QStringLiteral("code_verifier"), verifier}};
    };
    co_return co_await _signIn.login(target, secrets, authorize, form);
}

// Arguments are taken by value, so they live in the coroutine's frame while the request runs.
// Without a body no JSON is set, as in the finalize and status calls.
QCoro::Task<net::HttpReply> XPublisher::api(QString method, QString path, QString token, std::optional<Json> body,
                                            net::CallStop* stop) const
{
    net::HttpCallOptions options;
    options.stop = stop;
    options.headers = TextMap{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}};
    if (body)
        options.json = support::dumpJson(*body);
    co_return co_await net::httpCall(method, QUrl(_options.api + path), options);
}

// Proves the sign-in by reading the account it belongs to. The token may be renewed on the way, so
// token works on a copy and gets `save`.
QCoro::Task<CheckResult> XPublisher::check(PublishTarget, TextMap secrets, SecretsCallback save)
{
    TextMap copy = secrets;
    const QString access = co_await token(copy, save);
    const net::HttpReply reply = co_await api(QStringLiteral("GET"), QStringLiteral("/2/users/me"), access);
    requirePlatformAnswer(reply, kX);
    if (reply.status != 200)
        throw error(reply, Step::account);
    const QString name = memberText(memberObject(reply.map(), "data"), "username");
    CheckResult result;
    result.message = l10n::tr(QStringLiteral("Аккаунт @") + name + QStringLiteral(". Каждый пост оплачивается в консоли X."),
                              QStringLiteral("Account @") + name + QStringLiteral(". Every post is billed in the X console."));
    // publish reads `username` from target.conn to build the post's link.
    result.fields = TextMap{{QStringLiteral("username"), name}, {QStringLiteral("title"), u'@' + name}};
    co_return result;
}

// Segments go one after another, numbered from 0. A 10 MiB file gives three: 4 MiB at offset 0, 4
// MiB at 4 MiB and 2 MiB at 8 MiB. A refused segment ends the upload. An empty file sends nothing.
QCoro::Task<void> XPublisher::append(QString file, QString mediaId, QString token, ProgressCallback onProgress,
                                     net::CallStop* stop) const
{
    const qint64 size = QFileInfo(file).size();
    const QUrl address(_options.api + QStringLiteral("/2/media/upload/") + mediaId + QStringLiteral("/append"));
    net::MultipartOptions options;
    options.headers = TextMap{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}};
    options.stop = stop;
    for (qint64 i = 0, offset = 0; offset < size; ++i, offset += segmentSize) {
        net::UploadFile part;
        part.field = QStringLiteral("media");
        part.file = file;
        part.fileName = QStringLiteral("chunk%1.mp4").arg(i);
        part.contentType = QStringLiteral("video/mp4");
        part.offset = offset;
        part.size = qMin(segmentSize, size - offset);
        options.fields = TextMap{{QStringLiteral("segment_index"), QString::number(i)}};
        net::ByteProgress progress;
        // `total` counts the request and need not equal the segment's length, so the sent share is
        // scaled to that length. Half of the second segment of a 10 MiB file gives (4 + 0.5 * 4) /
        // 10 = 0.6. The reference to onProgress holds because the request is awaited inside this
        // frame.
        if (onProgress)
            progress = [&onProgress, offset, length = *part.size, size](qint64 sent, qint64 total) {
                onProgress((double(offset) + double(sent) * double(length) / double(qMax<qint64>(1, total))) /
                           double(size));
            };
        const QList<net::UploadFile> parts{part};
        const net::HttpReply reply = co_await net::postMultipart(address, parts, progress, options);
        if (reply.status > 299)
            throw error(reply, Step::upload);
    }
}

// The finalize reply and the later STATUS replies are read the same way, so one loop judges both:
// check the reply, read the state, wait, ask again. A normal return means the media can be
// attached to a post; other outcomes leave by exception.
QCoro::Task<void> XPublisher::finalize(QString mediaId, QString token, net::CallStop* stop) const
{
    net::HttpReply reply = co_await api(QStringLiteral("POST"), QStringLiteral("/2/media/upload/") + mediaId +
                                                               QStringLiteral("/finalize"),
                                   token, std::nullopt, stop);
    for (int pass = 0;; ++pass) {
        requirePlatformAnswer(reply, kX);
        if (reply.status > 299)
            throw error(reply, Step::upload);
        // With the defaults, 200 waits of 3 s give X about ten minutes, unless X names other
        // waits. The retry uploads the file again, since no media id is stored.
        if (pass >= _options.passLimit)
            throw PublishError(l10n::tr(QStringLiteral("X всё ещё обрабатывает ролик — пост отправлю при повторе."),
                                        QStringLiteral("X is still processing the video — the post will go on retry.")),
                               true, std::chrono::seconds(300));
        // `info` refers into `answer`, so the parsed reply must stay alive for the whole pass.
        const Json answer = reply.map();
        const Json& info = memberObject(memberObject(answer, "data"), "processing_info");
        QString state = memberText(info, "state");
        // X leaves processing_info out when there is nothing to wait for, so no state counts as
        // done. States other than succeeded and failed lead to another wait.
        if (state.isEmpty())
            state = QStringLiteral("succeeded");
        if (state == u"succeeded")
            co_return;
        if (state == u"failed") {
            const Json* why = support::jsonMember(info, "error");
            throw PublishError(l10n::tr(QStringLiteral("X не смог обработать ролик"),
                                        QStringLiteral("X could not process the video")) +
                               QStringLiteral(": ") + (why ? support::jsonValueText(*why, errorEntryText) : QString()));
        }
        const Json* after = support::jsonMember(info, "check_after_secs");
        const std::optional<PlatformWait> given = after ? platformWaitOf(*after) : std::nullopt;
        const std::chrono::milliseconds wait = given ? std::chrono::milliseconds(given->wait) : _options.passStep;
        co_await _options.delay(wait);
        reply = co_await api(QStringLiteral("GET"), QStringLiteral("/2/media/upload?command=STATUS&media_id=") + mediaId,
                             token, std::nullopt, stop);
    }
}

// Whatever fails before the tweet leaves no public trace, as the media is attached to nothing yet.
// The upload-state callback stays unused: each attempt starts with a new media id and sends the
// whole file.
QCoro::Task<PublishResult> XPublisher::publish(PublishItem item, PublishTarget target, TextMap secrets,
                                               UploadStateCallback, ProgressCallback onProgress, SecretsCallback onSecrets)
{
    requireVideoFile(item);
    TextMap copy = secrets;
    const QString access = co_await token(copy, onSecrets);

    Json init = Json::object();
    init["media_type"] = "video/mp4";
    // This announced size must match the bytes append sends. append reads the size again, so the
    // file must not change in between.
    init["total_bytes"] = QFileInfo(item.file).size();
    init["media_category"] = "tweet_video";
    const net::HttpReply opened =
        co_await api(QStringLiteral("POST"), QStringLiteral("/2/media/upload/initialize"), access, init, target.stop);
    requirePlatformAnswer(opened, kX);
    if (opened.status != 200 && opened.status != 201 && opened.status != 202)
        throw error(opened, Step::upload);
    const QString mediaId = memberText(memberObject(opened.map(), "data"), "id");
    if (mediaId.isEmpty())
        throw PublishError(l10n::tr(QStringLiteral("X не дал номер загрузки."), QStringLiteral("X gave no upload id.")));
    co_await append(item.file, mediaId, access, onProgress, target.stop);
    co_await finalize(mediaId, access, target.stop);

    Json post = Json::object();
    post["text"] = support::toStd(postText(item, 280, support::esTrim(item.description).isEmpty()));
    post["media"] = Json::object();
    post["media"]["media_ids"] = Json::array({support::toStd(mediaId)});
    // The point of no return: the tweet puts the video out.
    net::CallStop* stop = target.stop;
    // sendPost gets a callable because a QCoro task starts running as soon as it is created; this
    // way the request begins only when sendPost calls it. The captures are copies, and `stop` is a
    // pointer owned by the caller.
    const PostRequest tweet = [this, access, post, stop] {
        return api(QStringLiteral("POST"), QStringLiteral("/2/tweets"), access, post, stop);
    };
    const net::HttpReply sent = co_await sendPost(target, PostStep::post, tweet);
    if (sent.status != 200 && sent.status != 201)
        throw error(sent, Step::post);
    // The tweet is out by now, so a reply without a usable id is no error: throwing would make a
    // finished post look failed. The result then has an empty link and a note.
    const QString id = postIdOf(memberObject(sent.map(), "data"), "id", PostIdForm::token);
    const QString user = target.conn.value(QStringLiteral("username"));
    // With user abc and id 5 the path is /abc/status/5; without a known name it is /i/status/5,
    // which X resolves by the id.
    const QString url = id.isEmpty() ? QString()
                                     : _options.site + u'/' + (user.isEmpty() ? QStringLiteral("i") : user) +
                                           QStringLiteral("/status/") + id;
    co_return PublishResult{url, id, false, id.isEmpty() ? withUnknownLink({}, QStringLiteral("X")) : QString()};
}

} // namespace publish
