/*
 * Posts a video file to a VK community and manages the VK ID sign-in that it needs. login()
 * exchanges a browser sign-in for tokens, and token() later renews the access token from the
 * stored refresh token and reports the changed secrets through the callback. check() and publish()
 * both get their access token that way, test the granted scopes, then send their API methods
 * through api(), which turns VK's error answers into PublishError. Publishing has two steps:
 * video.save makes an entry and gives an upload address, then the file is sent to that address.
 * The address and entry ids are handed out through onUploadState in between, so that a later
 * attempt with the same file can pick them up instead of making a second entry.
 */
#include "app/services/publish/platforms/vk_video_publisher.h"
#include "app/services/publish/platforms/upload_stamp.h"

#include "app/l10n/tr.h"
#include "app/services/net/http_transport.h"
#include "app/services/publish/sign_in/loopback_login.h"
#include "app/services/publish/sign_in/pkce.h"
#include "app/services/publish/publish_endpoint.h"
#include "app/services/publish/platforms/post_text.h"
#include "app/services/publish/publish_errors.h"
#include "app/services/publish/platforms/reply_errors.h"
#include "app/services/publish/platforms/publish_json.h"
#include "support/es_text.h"
#include "support/json.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>

using namespace models;

namespace publish {

Q_LOGGING_CATEGORY(lcVkVideo, "clipforge.publish.vkvideo")

namespace {

using support::Json;
using support::jsonMember;

// Built for a 5xx answer to the file upload. The last argument is the same flag that the other 5xx
// errors here carry, which sets them apart from refusals such as an expired sign-in.
PublishError notAccepted()
{
    return publishError(QStringLiteral("VK не принял файл"), QStringLiteral("VK did not accept the file"), true);
}

// Picks the most telling reason available: the description first, then the bare error code, and a
// brief of the raw reply when the answer has neither, as with a body that is not the expected
// JSON.
QString tokenError(const Json& answer, const net::HttpReply& reply)
{
    QString why = memberText(answer, "error_description");
    if (why.isEmpty())
        why = memberText(answer, "error");
    return why.isEmpty() ? replyBrief(reply) : why;
}

// Shared by token() and api(), so throttling reads the same whether it comes from the sign-in
// server or from an API method. An empty result means the reply is not a throttling one and
// handling goes on.
std::optional<PublishError> vkThrottled(const net::HttpReply& reply)
{
    return throttled(reply, QStringLiteral("VK просит подождать"), QStringLiteral("VK asks to wait"));
}

// An unrecorded scope counts as not granted here, unlike in vkScopeProblem(), which lets it pass.
// For “wall” this means that publish() asks for no wall post unless the grant is known.
bool grants(const TextMap& secrets, const QString& scope)
{
    const std::optional<QSet<QString>> granted = vkGrants(secrets);
    return granted && granted->contains(scope);
}

} // namespace

// Keeps two cases apart: no “scope” secret gives nullopt (nothing is known about the grant), while
// a recorded one gives a set, which may be empty. Callers depend on the difference, so do not
// merge the two.
std::optional<QSet<QString>> vkGrants(const TextMap& secrets)
{
    if (!secrets.contains(QStringLiteral("scope")))
        return std::nullopt;
    // Spaces and commas both separate scopes, and runs of them count as one: “video, wall” gives
    // the two words video and wall, with no empty word between them.
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    QSet<QString> out;
    for (const QString& word : secrets.value(QStringLiteral("scope")).split(separators, Qt::SkipEmptyParts))
        out.insert(word);
    return out;
}

// Returns the text to show when the recorded grant lacks “video”, and nullopt when the scope is
// there or the grant is unknown. In the unknown case the request goes ahead and VK's own answer
// decides.
std::optional<QString> vkScopeProblem(const TextMap& secrets)
{
    const std::optional<QSet<QString>> granted = vkGrants(secrets);
    if (!granted || granted->contains(QStringLiteral("video")))
        return std::nullopt;
    const QString clientId = support::esTrim(secrets.value(QStringLiteral("client_id")));
    const QString email = QString::fromLatin1(VkPublisher::supportEmail);
    // The space belongs to the id, so the sentence reads well both ways: “that app 123 needs” with
    // an id and “that app needs” without one.
    const QString app = clientId.isEmpty() ? QString() : QStringLiteral(" ") + clientId;
    return l10n::tr(QStringLiteral("VK не выдал приложению доступ «Видео» (video): в VK ID это расширенный доступ, новым "
                                   "приложениям его не дают. Подтвердите профиль бизнеса в кабинете VK ID и напишите на ") +
                        email + QStringLiteral(", что приложению") + app +
                        QStringLiteral(" нужны доступы video и wall, чтобы публиковать свои ролики в своё сообщество. "
                                       "Когда VK их включит — «Подключить заново». До тех пор в VK выкладывайте вручную."),
                    QStringLiteral("VK did not grant the app the “Video” scope: in VK ID it is extended and new apps do "
                                   "not get it. Verify the business profile in the VK ID console and write to ") +
                        email + QStringLiteral(" that app") + app +
                        QStringLiteral(" needs the video and wall scopes to post your own videos to your community. "
                                       "When VK enables them — “Connect again”. Until then post to VK by hand."));
}

// The addresses are settled once, here. Paths are later joined to them by plain concatenation, for
// example id + “/oauth2/auth”, so they should carry no trailing slash.
VkPublisher::VkPublisher(Options options) : _options(std::move(options))
{
    _options.id = endpointOf(_options.id, "CF_VK_ID_URL", defaultId);
    _options.api = endpointOf(_options.api, "CF_VK_API", defaultApi);
    _options.site = endpointOf(_options.site, "CF_VK_VIDEO_SITE", defaultSite);
}

QStringList VkPublisher::secretKeys() const
{
    // The access token is not listed because token() can obtain a new one from the refresh token.
    return {QStringLiteral("client_id"), QStringLiteral("refresh_token")};
}

// Stores the scope problem next to the tokens, or removes an old one once the grant is good. Both
// login() and token() pass their new secrets through here, so the mark follows the latest grant
// and does not outlive a successful reconnect.
TextMap VkPublisher::markReady(TextMap secrets)
{
    if (const std::optional<QString> problem = vkScopeProblem(secrets))
        secrets.set(QStringLiteral("not_ready"), *problem);
    else
        secrets.remove(QStringLiteral("not_ready"));
    return secrets;
}

// Brings the forms a user may type to what the API takes: “-123”, “club123” and “public123” all
// become “123”, while a short name stays as it is. An empty field stays empty, and check() reports
// it.
QString VkPublisher::groupOf(const PublishTarget& target)
{
    const QString group = support::esTrim(target.conn.value(QStringLiteral("group_id")));
    if (group.startsWith(u'-'))
        return group.mid(1);
    // The pattern is anchored at both ends and wants digits after the prefix, so a short name such
    // as “clubhouse” is not cut.
    static const QRegularExpression prefixed(QStringLiteral("^(?:club|public)(\\d+)$"));
    const QRegularExpressionMatch m = prefixed.match(group);
    return m.hasMatch() ? m.captured(1) : group;
}

// Returns a usable access token, renewing it when the stored one is no longer fresh. On renewal
// the caller's map is updated too, so the caller must pass a copy it owns and read the scopes from
// that copy afterwards.
QCoro::Task<QString> VkPublisher::token(TextMap& secrets, SecretsCallback onSecrets) const
{
    if (tokenFresh(secrets))
        co_return secrets.value(QStringLiteral("access_token"));
    const QString refresh = support::esTrim(secrets.value(QStringLiteral("refresh_token")));
    if (refresh.isEmpty())
        throw publishError(QStringLiteral("VK не подключён — нажмите «Подключить»."),
                   QStringLiteral("VK is not connected — press “Connect”."));
    // device_id is the value that login() received with the authorization answer; it has to be
    // stored with the tokens because the renewal sends it again.
    net::HttpCallOptions options;
    options.form = TextMap{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                           {QStringLiteral("refresh_token"), refresh},
                           {QStringLiteral("client_id"), secrets.value(QStringLiteral("client_id"))},
                           {QStringLiteral("device_id"), secrets.value(QStringLiteral("device_id"))},
                           {QStringLiteral("state"), randomState()}};
    const net::HttpReply reply = co_await net::httpCall(QStringLiteral("POST"), QUrl(_options.id + QStringLiteral("/oauth2/auth")), options);
    // The order of these tests matters. Server trouble, throttling and answers that are not from
    // the platform are sorted out first, so that what remains can be read as a lapsed sign-in;
    // otherwise a short outage would tell the user to connect again.
    if (reply.status >= 500)
        throw publishError(QStringLiteral("VK ID не ответил"), QStringLiteral("VK ID did not answer"), true);
    if (std::optional<PublishError> wait = vkThrottled(reply))
        throw *wait;
    requirePlatformAnswer(reply, QStringLiteral("VK"));
    const Json answer = reply.map();
    const QString access = memberText(answer, "access_token");
    if (reply.status != 200 || access.isEmpty())
        throw publishError(QStringLiteral("Вход в VK истёк — подключите сообщество заново."),
                   QStringLiteral("The VK sign-in expired — connect the community again."));
    // The changes are made on a copy, so a failure before the end leaves the caller's map as it
    // was.
    TextMap renewed = secrets;
    renewed.set(QStringLiteral("access_token"), access);
    renewed.set(QStringLiteral("expires_at"), expiresAtOf(answer));
    // Both fields are replaced just when the answer carries them. Writing an empty value would
    // lose the refresh token still in use, or turn a known grant into an empty one.
    for (const char* key : {"refresh_token", "scope"}) {
        const QString value = memberText(answer, key);
        if (!value.isEmpty())
            renewed.set(QString::fromLatin1(key), value);
    }
    renewed = markReady(renewed);
    // The new secrets are handed over before the token is used, since the answer may have replaced
    // the refresh token and the stored one could then be out of date.
    if (onSecrets)
        onSecrets(renewed);
    secrets = renewed;
    co_return access;
}

// Runs the authorization code flow with PKCE: the browser gets the challenge, and the code that
// comes back is exchanged together with the verifier. The result is the given secrets plus the
// tokens, so client_id and the other entries stay.
QCoro::Task<TextMap> VkPublisher::login(PublishTarget, TextMap secrets)
{
    const QString clientId = support::esTrim(secrets.value(QStringLiteral("client_id")));
    if (clientId.isEmpty())
        throw publishError(QStringLiteral("Нужен ID приложения VK ID."), QStringLiteral("A VK ID app ID is needed."));
    const Pkce pkce = Pkce::generate();
    // Filled in by the address builder below, because the state value is made inside the loopback
    // login and the token exchange has to send it as well.
    QString sentState;
    const QString authorize = _options.id + QStringLiteral("/authorize");
    LoopbackLoginOptions login;
    login.host = QStringLiteral("localhost");
    login.port = _options.loginPort;
    login.path = QStringLiteral("/");
    login.anyIfDenied = true;
    // The lambda captures locals by reference. That holds because this coroutine's frame, with the
    // locals in it, stays alive while the login is awaited.
    const auto [answer, redirect] = co_await runLoopbackLogin(
        [&](const QString& redirectUri, const QString& state) {
            sentState = state;
            QUrl address(authorize);
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
            query.addQueryItem(QStringLiteral("client_id"), clientId);
            query.addQueryItem(QStringLiteral("redirect_uri"), redirectUri);
            query.addQueryItem(QStringLiteral("state"), state);
            query.addQueryItem(QStringLiteral("code_challenge"), pkce.challenge);
            query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
            // “video” is required for posting and “wall” decides whether a wall post is made. VK
            // may grant fewer than asked, which is why the scope in the token answer is stored and
            // tested later.
            query.addQueryItem(QStringLiteral("scope"), QStringLiteral("video wall groups"));
            address.setQuery(query);
            return address.toString(QUrl::FullyEncoded);
        },
        login);
    // Comes back with the redirect, next to the code. It is needed for the exchange and again for
    // later renewals, so it is stored below.
    const QString deviceId = answer.params.value(QStringLiteral("device_id"));
    net::HttpCallOptions options;
    // redirect is the address the login really used, and OAuth requires it to match the one in the
    // authorization request, so take it from the login's result and do not build it anew.
    options.form = TextMap{{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                           {QStringLiteral("code"), answer.code()},
                           {QStringLiteral("code_verifier"), pkce.verifier},
                           {QStringLiteral("client_id"), clientId},
                           {QStringLiteral("device_id"), deviceId},
                           {QStringLiteral("redirect_uri"), redirect},
                           {QStringLiteral("state"), sentState}};
    const net::HttpReply reply = co_await net::httpCall(QStringLiteral("POST"), QUrl(_options.id + QStringLiteral("/oauth2/auth")), options);
    const Json tokens = reply.map();
    const QString access = memberText(tokens, "access_token");
    // A 200 without an access token is a failure too, so an error reported in the body of a
    // successful reply is not stored as a sign-in.
    if (reply.status != 200 || access.isEmpty())
        throw PublishError(l10n::tr(QStringLiteral("VK ID не выдал токен"), QStringLiteral("VK ID issued no token")) +
                           QStringLiteral(": ") + tokenError(tokens, reply));
    TextMap out = secrets;
    out.set(QStringLiteral("access_token"), access);
    out.set(QStringLiteral("refresh_token"), memberText(tokens, "refresh_token"));
    out.set(QStringLiteral("expires_at"), expiresAtOf(tokens));
    out.set(QStringLiteral("device_id"), deviceId);
    out.set(QStringLiteral("scope"), memberText(tokens, "scope"));
    co_return markReady(out);
}

// Sends one API method as a form POST and returns its “response” member, or a null Json when the
// answer has none, so callers must check the shape they get. The secrets are not sent; they serve
// to explain an access error. stop, when given, can cut the request.
QCoro::Task<Json> VkPublisher::api(QString method, QString token, TextMap params, TextMap secrets,
                                   net::CallStop* stop) const
{
    // params was taken by value, so the token and version are added to this call's own copy and
    // not to the caller's map.
    params.set(QStringLiteral("access_token"), token);
    params.set(QStringLiteral("v"), QString::fromLatin1(version));
    net::HttpCallOptions options;
    options.form = params;
    options.stop = stop;
    const net::HttpReply reply = co_await net::httpCall(QStringLiteral("POST"), QUrl(_options.api + u'/' + method), options);
    if (reply.status >= 500)
        throw publishError(QStringLiteral("VK не ответил"), QStringLiteral("VK did not answer"), true);
    if (std::optional<PublishError> wait = vkThrottled(reply))
        throw *wait;
    requirePlatformAnswer(reply, QStringLiteral("VK"));
    const Json answer = reply.map();
    const Json* error = jsonMember(answer, "error");
    // VK reports API errors in the body, so the HTTP status does not settle the outcome. An
    // “error” member that is not an object is not treated as an API error here.
    if (!error || !error->is_object()) {
        const Json* response = jsonMember(answer, "response");
        co_return response ? *response : Json();
    }
    const Json* codeValue = jsonMember(*error, "error_code");
    // A missing or non-numeric code becomes 0, which matches none of the cases below and ends in
    // the general refusal with VK's text.
    const qint64 code = codeValue && codeValue->is_number() ? codeValue->get<qint64>() : 0;
    const QString text = memberText(*error, "error_msg");
    // Gives, for example, “code 15: Access denied”, so the number stays visible in messages that
    // explain the error in other words.
    const QString part = l10n::tr(QStringLiteral("код "), QStringLiteral("code ")) + QString::number(code) +
                         QStringLiteral(": ") + text;
    if (code == 5)
        throw publishError(QStringLiteral("Вход в VK истёк — подключите сообщество заново."),
                   QStringLiteral("The VK sign-in expired — connect the community again."));
    // These codes are handled as a request to wait: the error carries a delay of 300 seconds in
    // place of a final refusal.
    if (code == 6 || code == 9 || code == 10 || code == 29)
        throw PublishError(l10n::tr(QStringLiteral("VK просит подождать"), QStringLiteral("VK asks to wait")) +
                               QStringLiteral(" (") + text + QStringLiteral(")"),
                           true, std::chrono::seconds(300));
    // An access refusal has several possible causes. If the recorded grant lacks “video”, that is
    // the known cause and its instructions are shown; otherwise the message lists the candidates.
    if (code == 7 || code == 15 || code == 203 || code == 214) {
        if (const std::optional<QString> problem = vkScopeProblem(secrets))
            throw PublishError(*problem + QStringLiteral(" (") + part + QStringLiteral(")"));
        throw PublishError(l10n::tr(QStringLiteral("VK отказал в доступе (") + part +
                                        QStringLiteral("). Причины: VK не выдал доступ «Видео», вы не администратор или "
                                                       "редактор сообщества, или в сообществе выключен раздел «Видео»."),
                                    QStringLiteral("VK denied access (") + part +
                                        QStringLiteral("). Reasons: VK did not grant the “Video” scope, you are not an admin "
                                                       "or editor of the community, or its “Video” section is off.")));
    }
    throw PublishError(l10n::tr(QStringLiteral("VK отказал"), QStringLiteral("VK refused")) + QStringLiteral(" (") + part +
                       QStringLiteral(")"));
}

// Tests the connection without posting anything: it needs a token, a community, the video scope
// and the right to upload. It returns the community's number and title for the connection;
// publish() later reads the number from there.
QCoro::Task<CheckResult> VkPublisher::check(PublishTarget target, TextMap secrets, SecretsCallback save)
{
    // token() may renew the secrets and writes them back into this map, so the scope tests below
    // see the grant that belongs to the token in use.
    TextMap copy = secrets;
    const QString access = co_await token(copy, save);
    const QString group = groupOf(target);
    if (group.isEmpty())
        throw publishError(QStringLiteral("Не указано сообщество (номер или короткое имя)."),
                   QStringLiteral("No community given (number or short name)."));
    if (const std::optional<QString> problem = vkScopeProblem(copy))
        throw PublishError(*problem);
    TextMap params;
    params.set(QStringLiteral("group_id"), group);
    params.set(QStringLiteral("fields"), QStringLiteral("can_upload_video"));
    const Json response = co_await api(QStringLiteral("groups.getById"), access, params, copy);
    // Accepts two shapes of answer: a bare array of communities, or an object that holds the array
    // under “groups”.
    const Json* list = response.is_array() ? &response : jsonMember(response, "groups");
    if (!list || !list->is_array() || list->empty())
        throw publishError(QStringLiteral("Сообщество не найдено."), QStringLiteral("Community not found."));
    const Json& entry = list->front();
    // Either right is enough: an editor who may upload videos passes without being an
    // administrator.
    if (memberText(entry, "is_admin") != u"1" && memberText(entry, "can_upload_video") != u"1")
        throw publishError(QStringLiteral("Вы не администратор этого сообщества — VK не даст выложить в него видео."),
                   QStringLiteral("You are not an admin of this community — VK will not let you post videos to it."));
    const QString name = memberText(entry, "name");
    QString message = l10n::tr(QStringLiteral("Сообщество «") + name + QStringLiteral("»."),
                               QStringLiteral("Community «") + name + QStringLiteral("»."));
    // A missing “wall” scope is a remark and not an error, since the video can still be posted.
    // Nothing is said when the grant is unknown.
    const std::optional<QSet<QString>> granted = vkGrants(copy);
    if (granted && !granted->contains(QStringLiteral("wall")))
        message += l10n::tr(QStringLiteral(" Доступа «Стена» нет — ролики лягут в раздел «Видео» сообщества без записи на стене."),
                            QStringLiteral(" No “Wall” scope — videos go to the community videos without a wall post."));
    CheckResult result;
    result.message = message;
    // The numeric id is kept because a short name such as “myclub” cannot form an owner id,
    // whereas the number 123 gives the owner “-123”.
    result.fields.set(QStringLiteral("group_num"), memberText(entry, "id"));
    result.fields.set(QStringLiteral("title"), name);
    co_return result;
}

// Returns the link and id of the posted video. Checks that can fail without leaving a trace on VK
// (file, token, scope) come before video.save, which creates an entry in the community.
QCoro::Task<PublishResult> VkPublisher::publish(PublishItem item, PublishTarget target, TextMap secrets,
                                                UploadStateCallback onUploadState, ProgressCallback onProgress,
                                                SecretsCallback onSecrets)
{
    requireVideoFile(item);
    TextMap copy = secrets;
    const QString access = co_await token(copy, onSecrets);
    if (const std::optional<QString> problem = vkScopeProblem(copy))
        throw PublishError(*problem);
    // Prefers the number that check() found and falls back to what the user typed, for a
    // connection without a saved number.
    QString group = target.conn.value(QStringLiteral("group_num"));
    if (group.isEmpty())
        group = groupOf(target);
    const QString name = headOf(item.title.isEmpty() ? item.label : item.title, 128);
    const bool wall = grants(copy, QStringLiteral("wall"));
    // The stamp ties a saved upload address to the file it was made for. If the stamp no longer
    // matches, the address is ignored and a new entry is made.
    const QString stamp = fileStamp(item.file);
    // VK gives communities negative owner ids, hence the minus sign. Used when VK's answers name
    // no owner.
    const QString fallbackOwner = QStringLiteral("-") + group;

    // A saved address serves again only while no attempt may have put the video out
    // through it: one the user chose to send again (repost) is left alone, its entry too.
    std::optional<TextMap> state;
    if (!item.repost && !item.upload.value(QStringLiteral("upload_url")).isEmpty() &&
        item.upload.value(QStringLiteral("stamp")) == stamp)
        state = item.upload;
    const net::ByteProgress progress = onProgress ? net::ByteProgress([onProgress](qint64 sent, qint64 total) {
        // Turns bytes into a fraction: 5 of 20 gives 0.25. A total of zero or less reports 1.0,
        // which avoids the division by zero.
        onProgress(total <= 0 ? 1.0 : double(sent) / double(total));
    })
                                             : net::ByteProgress();
    const PostRefusal refusal = vkRefused;

    Json uploaded;
    // Two passes are enough. A saved address may fail in the first, and the second then works with
    // a new entry. A new entry either succeeds or throws, so the loop does not end without an
    // accepted upload.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool fresh = !state;
        if (fresh) {
            TextMap params;
            params.set(QStringLiteral("name"), name);
            params.set(QStringLiteral("description"), postText(item, 5000, false));
            params.set(QStringLiteral("group_id"), group);
            params.set(QStringLiteral("wallpost"), wall ? QStringLiteral("1") : QStringLiteral("0"));
            // VK makes the entry as it answers: a stop (Pause) cut here would leave it empty
            // and the Resume would make a second one. So a stop waits `saveGrace` for the
            // answer; the entry is kept, and the stop ends the post before the file goes. A
            // save still unanswered then is cut as any request.
            if (target.stop && target.stop->stopped())
                throw PublishStopped();
            // The save has a stop of its own, fired by the timer and not by the user's stop
            // directly. A stop request just starts the timer; if the answer arrives within the
            // grace time, the request completes normally.
            net::CallStop saveStop;
            QTimer grace;
            grace.setSingleShot(true);
            grace.setInterval(_options.saveGrace);
            QObject::connect(&grace, &QTimer::timeout, &saveStop, &net::CallStop::stop);
            if (target.stop)
                QObject::connect(target.stop, &net::CallStop::requested, &grace, qOverload<>(&QTimer::start));
            const Json response = co_await api(QStringLiteral("video.save"), access, params, copy, &saveStop);
            // A response that is not an object becomes an empty one, so it ends in the error about
            // the missing upload address below.
            const Json saved = response.is_object() ? response : Json::object();
            QString owner = memberText(saved, "owner_id");
            if (owner.isEmpty())
                owner = fallbackOwner;
            state = TextMap{{QStringLiteral("upload_url"), memberText(saved, "upload_url")},
                            {QStringLiteral("owner_id"), owner},
                            {QStringLiteral("video_id"), memberText(saved, "video_id")},
                            {QStringLiteral("stamp"), stamp}};
            if (state->value(QStringLiteral("upload_url")).isEmpty())
                throw publishError(QStringLiteral("VK не дал адреса загрузки."), QStringLiteral("VK gave no upload address."));
            // Must come before both the stop test and the upload: after this the entry exists on
            // VK, and without its saved ids a Resume would create another one.
            if (onUploadState)
                onUploadState(*state);
            if (target.stop && target.stop->stopped())
                throw PublishStopped(); // paused while VK answered: the kept entry serves the Resume
        }
        const QUrl address(state->value(QStringLiteral("upload_url")));
        const QList<net::UploadFile> files{net::uploadFileOf(QStringLiteral("video_file"), item.file)};
        net::MultipartOptions uploadOptions;
        // Unlike the save, the upload takes the user's stop directly, with no grace time.
        uploadOptions.stop = target.stop;
        // The point of no return: the file makes the video (and its wall post).
        const PostRequest send = [address, files, progress, uploadOptions] {
            return net::postMultipart(address, files, progress, uploadOptions);
        };
        const net::HttpReply reply = co_await sendPost(target, PostStep::videoFile, send, refusal);
        if (reply.status >= 500) // refused before the whole file went out
            throw notAccepted();
        // Done only with the JSON object VK answers an upload with (an HTML page is not).
        const std::optional<Json> parsed = reply.json();
        const bool object = parsed && parsed->is_object();
        const Json answer = object ? *parsed : Json::object();
        // All three conditions are needed: a 200 reply can still carry an “error” member, and that
        // means the file was refused.
        if (reply.status == 200 && object && !jsonMember(answer, "error")) {
            uploaded = answer;
            break;
        }
        // A failure on a new address is final, as an outdated address cannot be the cause. The
        // reason is the error's text, its JSON when it is not a string, or a brief of the reply
        // when there is no error member.
        if (fresh) {
            const Json* error = jsonMember(answer, "error");
            const QString why = error ? (error->is_string() ? support::fromStd(error->get<std::string>())
                                                            : support::fromStd(error->dump()))
                                      : replyBrief(reply);
            throw PublishError(l10n::tr(QStringLiteral("VK не принял файл"), QStringLiteral("VK did not accept the file")) +
                               QStringLiteral(": ") + why);
        }
        // The saved address is spent. No attempt that may have put the video out through it
        // is repeated by itself, so its entry is empty: it goes before a new one is made. A
        // delete VK refuses ends the attempt with what VK said, and no new entry follows.
        const QString entry = state->value(QStringLiteral("owner_id")) + u'_' + state->value(QStringLiteral("video_id"));
        TextMap params;
        params.set(QStringLiteral("owner_id"), state->value(QStringLiteral("owner_id")));
        params.set(QStringLiteral("video_id"), state->value(QStringLiteral("video_id")));
        // The refusal is kept as text and not passed on as it is, so that the code below can first
        // drop the saved address and then name the leftover entry to the user.
        std::optional<QString> refused;
        try {
            co_await api(QStringLiteral("video.delete"), access, params, copy, target.stop);
        } catch (const PublishError& e) {
            refused = e.message();
        }
        if (refused) {
            qCWarning(lcVkVideo) << "video.delete of a spent entry failed:" << *refused;
            // An empty map has no upload address, so the reuse test at the start fails next time
            // and the spent address is not tried again.
            if (onUploadState)
                onUploadState(TextMap()); // the next attempt makes a new entry
            throw PublishError(
                l10n::tr(QStringLiteral("VK не принял сохранённый адрес загрузки и не дал удалить пустую запись %1 (%2) — "
                                        "больше ничего не отправлено. Удалите её в видео сообщества и выложите снова."),
                         QStringLiteral("VK no longer takes the saved upload address and did not let Clipforge delete its "
                                        "empty entry %1 (%2) — nothing more was sent. Delete it in the community's videos "
                                        "and post again."))
                    .arg(entry, *refused));
        }
        // With no state left, the second pass counts as fresh and calls video.save again.
        state.reset();
    }

    // The owner comes from the upload answer, then from the entry's saved state, then from the
    // community number. state is set here, because the loop is left by break just after an upload
    // through it.
    QString owner = memberText(uploaded, "owner_id");
    if (owner.isEmpty())
        owner = state->value(QStringLiteral("owner_id"));
    if (owner.isEmpty())
        owner = fallbackOwner;
    // The upload answer comes first and the id from video.save second. If neither gives a numeric
    // id, the post still counts as done, but without a link.
    QString video = postIdOf(uploaded, "video_id", PostIdForm::number);
    if (video.isEmpty())
        video = postIdOf(state->value(QStringLiteral("video_id")), PostIdForm::number);
    // For owner “-123” and video “456” the address ends in “/video-123_456”.
    const QString url = video.isEmpty() ? QString() : _options.site + QStringLiteral("/video") + owner + u'_' + video;
    QString note =
        wall ? QString()
             : l10n::tr(QStringLiteral("Ролик в разделе «Видео» сообщества; записи на стене нет — у ключа VK нет доступа «Стена»."),
                        QStringLiteral("The video is in the community videos; no wall post — the VK key has no “Wall” scope."));
    // Added to the note about the missing wall post, so both remarks can reach the user. No error
    // is thrown at this point: VK has accepted the file, and a repeat would post the video twice.
    if (video.isEmpty())
        note = withUnknownLink(note, QStringLiteral("VK"));
    PublishResult result{url, video.isEmpty() ? QString() : owner + u'_' + video, false, note};
    co_return result;
}

} // namespace publish
