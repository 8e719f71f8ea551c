/*
 * Uploads a video to TikTok as a draft in the user's inbox, using the user's own TikTok app
 * credentials. login obtains the stored secrets through OAuth with PKCE; check and publish each
 * begin by turning them into an access token with token(). publish then runs upload, which opens a
 * session and sends the file in ranges, and pollDraft, which reads the outcome. The publish id
 * ties these steps together: it is handed to the upload state before the first byte goes out, so
 * that a later repost can ask earlierDraft about it instead of sending the video twice.
 */
#include "app/services/publish/platforms/tiktok_publisher.h"
#include "app/services/publish/platforms/upload_stamp.h"

#include "app/l10n/tr.h"
#include "app/services/publish/sign_in/pkce.h"
#include "app/services/publish/publish_endpoint.h"
#include "app/services/publish/platforms/publish_json.h"
#include "app/services/publish/platforms/reply_errors.h"
#include "support/es_text.h"
#include "support/json.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrlQuery>
#include <qcoro/qcorotimer.h>

using namespace models;

namespace publish {

Q_LOGGING_CATEGORY(lcTikTok, "clipforge.publish.tiktok")

namespace {

using support::Json;

const QString kTikTok = QStringLiteral("TikTok");
const QString kPublishId = QStringLiteral("publish_id");

// Shared by both successful exits of publish, so a draft found again gives the same instructions
// as a new one. The user has to paste the caption because upload sends only source_info, with no
// text.
QString draftNote()
{
    return l10n::tr(QStringLiteral("Ролик в черновиках TikTok: откройте уведомление в приложении TikTok, вставьте подпись "
                                   "и опубликуйте."),
                    QStringLiteral("The video is in TikTok drafts: open the notification in the TikTok app, paste the "
                                   "caption and post it."));
}

} // namespace

TikTokPublisher::TikTokPublisher(Options options) : _options(std::move(options))
{
    // Both addresses are settled before anything is built from them: tokenUrl below is joined to
    // the resolved _options.api, so moving it up would tie sign-in to the unresolved value.
    _options.authorize = endpointOf(_options.authorize, "CF_TIKTOK_AUTHORIZE_URL", defaultAuthorize);
    _options.api = endpointOf(_options.api, "CF_TIKTOK_API_URL", defaultApi);
    // A caller can supply its own delay and so control the pauses of pollDraft; otherwise the
    // pause is a coroutine sleep, which does not block the thread.
    if (!_options.delay)
        _options.delay = [](std::chrono::milliseconds pause) -> QCoro::Task<void> { co_await QCoro::sleepFor(pause); };
    _signIn.name = kTikTok;
    _signIn.tokenUrl = QUrl(_options.api + QStringLiteral("/v2/oauth/token/"));
    _signIn.kept = {"refresh_token", "open_id"};
}

// These are the values a token refresh needs: token() puts the first two into the form itself, and
// the refresh token reaches that form as an argument from _signIn.
QStringList TikTokPublisher::secretKeys() const
{
    return {QStringLiteral("client_key"), QStringLiteral("client_secret"), QStringLiteral("refresh_token")};
}

// The digest is written as 64 hex characters, not as the base64url text that RFC 7636 defines for
// S256. login sends this value under the method name S256 all the same.
QString TikTokPublisher::challengeOf(const QString& verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256).toHex());
}

// Returns the chunk size and the number of chunks. The division rounds down and upload lets the
// last chunk run to the end of the file, so the remainder joins it: 25 MiB gives 10 MiB and 2
// chunks, sent as 0–10 and 10–25 MiB. A file under 5 MiB is one chunk of its own size.
std::pair<qint64, qint64> TikTokPublisher::chunking(qint64 size)
{
    if (size < 5 * MiB)
        return {size, 1};
    const qint64 chunk = 10 * MiB;
    // Between 5 and 10 MiB the division gives 0; qMax raises it to 1, otherwise upload's loop
    // would send nothing.
    return {chunk, qMax<qint64>(1, size / chunk)};
}

// Turns a reply into an error, or nullopt for success. The order of tests matters: specific codes
// come first, since the status tests at the end would swallow them under a general message. A
// retryable error may also carry the pause to wait before the next attempt.
std::optional<PublishError> TikTokPublisher::apiError(const net::HttpReply& reply)
{
    const Json answer = reply.map();
    // error points into answer, so answer has to stay a named local for as long as error is read.
    const Json* error = support::jsonMember(answer, "error");
    const bool described = error && error->is_object();
    const QString code = described ? memberText(*error, "code") : QString();
    const QString text = described ? memberText(*error, "message") : replyBrief(reply);
    // Status 200 alone is not success: a 200 whose error code is neither empty nor "ok" goes on to
    // the tests below. A 200 with no error object at all counts as success.
    if (reply.status == 200 && (code.isEmpty() || code == u"ok"))
        return std::nullopt;
    if (reply.status == 401 || code == u"access_token_invalid")
        return OwnAppSignIn::expired(kTikTok);
    if (code == u"scope_not_authorized")
        return PublishError(l10n::tr(QStringLiteral("Приложению TikTok не выдан доступ video.upload — включите Content "
                                                    "Posting API в его настройках и подключите заново."),
                                     QStringLiteral("The TikTok app has no video.upload scope — enable the Content Posting "
                                                    "API in its settings and connect again.")));
    // Retryable, but only after 10800 seconds (3 hours), because the user has to post pending
    // drafts before TikTok accepts another one.
    if (code == u"spam_risk_too_many_pending_share")
        return PublishError(l10n::tr(QStringLiteral("В черновиках TikTok уже 5 роликов за сутки — опубликуйте их в "
                                                    "приложении, и я повторю."),
                                     QStringLiteral("TikTok already holds 5 drafts in 24 hours — post them in the app and "
                                                    "I will retry.")),
                            true, std::chrono::seconds(10800));
    // The wait named in the reply wins; without one, 120 seconds are used.
    if (reply.status == 429 || code == u"rate_limit_exceeded")
        return PublishError(l10n::tr(QStringLiteral("TikTok просит подождать"), QStringLiteral("TikTok asks to wait")), true,
                            retryAfterOf(reply).value_or(std::chrono::seconds(120)));
    // Whatever is left below 500, including a 200 with an unknown code, is a refusal that shows
    // TikTok's code and text. From 500 up the service is taken to be failing, and the error is
    // marked retryable.
    if (reply.status < 500)
        return PublishError(l10n::tr(QStringLiteral("TikTok отказал"), QStringLiteral("TikTok refused")) +
                            QStringLiteral(": ") + code + u' ' + text);
    return PublishError(OwnAppSignIn::didNotAnswer(kTikTok) + QStringLiteral(" (") + text + u')', true);
}

// Delegates the refresh to _signIn and adds only TikTok's form fields. secrets is a reference used
// across suspension points, so the caller's map must live until this task ends; check and publish
// keep it as a local in their own coroutine frames.
QCoro::Task<QString> TikTokPublisher::token(TextMap& secrets, SecretsCallback onSecrets) const
{
    const TextMap app{{QStringLiteral("client_key"), secrets.value(QStringLiteral("client_key"))},
                      {QStringLiteral("client_secret"), secrets.value(QStringLiteral("client_secret"))}};
    const OwnAppSignIn::RefreshForm form = [app](const QString& refresh) {
        TextMap out = app;
        out.set(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
        out.set(QStringLiteral("refresh_token"), refresh);
        return out;
    };
    co_return co_await _signIn.token(secrets, onSecrets, form);
}

// Checks the app credentials before the sign-in begins, then gives _signIn two builders: one for
// the address of the consent page, one for the form that exchanges the code. Both capture by
// value, so they do not depend on this function's locals.
QCoro::Task<TextMap> TikTokPublisher::login(PublishTarget target, TextMap secrets)
{
    const QString key = support::esTrim(secrets.value(QStringLiteral("client_key")));
    const QString secret = support::esTrim(secrets.value(QStringLiteral("client_secret")));
    if (key.isEmpty() || secret.isEmpty())
        throw PublishError(l10n::tr(QStringLiteral("Нужны Client key и Client secret вашего приложения TikTok."),
                                    QStringLiteral("The Client key and Client secret of your TikTok app are needed.")));
    // The challenge in the page address and the verifier in the code form must come from this one
    // pair, or TikTok cannot match the exchange to the sign-in.
    const Pkce pkce = Pkce::generate();
    const QString challenge = challengeOf(pkce.verifier);
    const QString page = _options.authorize;
    const AuthorizeAddress authorize = [page, key, challenge](const QString& redirect, const QString& state) {
        QUrl address(page);
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("client_key"), key);
        query.addQueryItem(QStringLiteral("scope"), QStringLiteral("user.info.basic,video.upload"));
        query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
        query.addQueryItem(QStringLiteral("redirect_uri"), redirect);
        query.addQueryItem(QStringLiteral("state"), state);
        query.addQueryItem(QStringLiteral("code_challenge"), challenge);
        query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
        address.setQuery(query);
        return address.toString(QUrl::FullyEncoded);
    };
    // The redirect is passed in here just as it is to the address builder, since OAuth requires
    // the same redirect_uri in both requests.
    const OwnAppSignIn::CodeForm form = [key, secret, verifier = pkce.verifier](const QString& code,
                                                                                const QString& redirect) {
        return TextMap{{QStringLiteral("client_key"), key},
                       {QStringLiteral("client_secret"), secret},
                       {QStringLiteral("code"), code},
                       {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                       {QStringLiteral("redirect_uri"), redirect},
                       {QStringLiteral("code_verifier"), verifier}};
    };
    co_return co_await _signIn.login(target, secrets, authorize, form);
}

// The presence of a body picks the method: any Json, even an empty object, makes a POST, while
// nullopt makes a GET. requirePlatformAnswer sees the reply first; callers still have to run
// apiError on what is returned.
QCoro::Task<net::HttpReply> TikTokPublisher::api(QString path, QString token, std::optional<Json> body,
                                                 net::CallStop* stop) const
{
    const QString method = body ? QStringLiteral("POST") : QStringLiteral("GET");
    net::HttpCallOptions options;
    options.headers = bearerHeader(token);
    options.stop = stop;
    if (body)
        options.json = support::dumpJson(*body);
    net::HttpReply reply = co_await net::httpCall(method, QUrl(_options.api + path), options);
    requirePlatformAnswer(reply, kTikTok);
    co_return reply;
}

// Proves the stored secrets work by refreshing the token and reading the account's display name,
// which goes into both the message and the title field.
QCoro::Task<CheckResult> TikTokPublisher::check(PublishTarget, TextMap secrets, SecretsCallback save)
{
    TextMap copy = secrets;
    const QString access = co_await token(copy, save);
    const net::HttpReply reply =
        co_await api(QStringLiteral("/v2/user/info/?fields=open_id,display_name"), access, std::nullopt);
    if (std::optional<PublishError> error = apiError(reply))
        throw *error;
    const QString name = memberText(memberObject(memberObject(reply.map(), "data"), "user"), "display_name");
    CheckResult result;
    result.message = l10n::tr(QStringLiteral("Аккаунт «") + name +
                                  QStringLiteral("». Ролики приходят в черновики приложения TikTok — опубликуйте их из "
                                                 "уведомления."),
                              QStringLiteral("Account “") + name +
                                  QStringLiteral("”. Videos arrive as drafts in the TikTok app — post them from the "
                                                 "notification."));
    result.fields = TextMap{{QStringLiteral("title"), name}};
    co_return result;
}

// end is exclusive, while Content-Range names the last byte inclusively, hence the minus one. With
// start 0, end 100 and total 100 the header reads "bytes 0-99/100" and 100 bytes are sent.
QCoro::Task<net::HttpReply> TikTokPublisher::putChunk(QUrl address, QString file, qint64 start, qint64 end, qint64 total,
                                                 net::ByteProgress sent, net::CallStop* stop)
{
    const TextMap headers{{QStringLiteral("Content-Type"), QStringLiteral("video/mp4")},
                          {QStringLiteral("Content-Range"),
                           QStringLiteral("bytes %1-%2/%3").arg(start).arg(end - 1).arg(total)}};
    co_return co_await net::putRange(address, file, start, end - start, headers, std::move(sent), stop);
}

// Opens an upload session, reports its publish id through opened, sends the chunks in order and
// returns the id. opened is called without a test, so it must not be empty.
QCoro::Task<QString> TikTokPublisher::upload(QString file, QString token, ProgressCallback onProgress,
                                             PublishTarget target, std::function<void(QString)> opened) const
{
    const qint64 size = QFileInfo(file).size();
    const auto [chunk, count] = chunking(size);
    Json source = Json::object();
    source["source"] = "FILE_UPLOAD";
    source["video_size"] = size;
    source["chunk_size"] = chunk;
    source["total_chunk_count"] = count;
    Json body = Json::object();
    body["source_info"] = source;
    const net::HttpReply initReply =
        co_await api(QStringLiteral("/v2/post/publish/inbox/video/init/"), token, body, target.stop);
    if (std::optional<PublishError> error = apiError(initReply))
        throw *error;
    // answer is kept as a local because data may refer into it.
    const Json answer = initReply.map();
    const Json& data = memberObject(answer, "data");
    const QString address = memberText(data, "upload_url");
    const QString publishId = memberText(data, "publish_id");
    if (address.isEmpty() || publishId.isEmpty())
        throw PublishError(l10n::tr(QStringLiteral("TikTok не дал адреса загрузки."),
                                    QStringLiteral("TikTok gave no upload address.")));
    // Called before any chunk is sent, so the id is already recorded if the transfer breaks off or
    // the outcome of the last chunk stays unknown.
    opened(publishId);
    net::CallStop* stop = target.stop;
    for (qint64 i = 0; i < count; ++i) {
        const qint64 start = i * chunk;
        // The last chunk ends at the file size rather than at start + chunk, which picks up the
        // remainder that chunking rounded away.
        const qint64 end = i == count - 1 ? size : start + chunk;
        net::ByteProgress sent;
        // bytes counts within the current chunk, so start is added to get progress over the whole
        // file: in a 25 MiB file, 5 MiB into the second chunk gives (10 + 5) / 25 = 0.6. The size
        // test avoids dividing by zero.
        if (onProgress)
            sent = [&onProgress, start, size](qint64 bytes, qint64) {
                onProgress(size <= 0 ? 1.0 : double(start + bytes) / double(size));
            };
        // The request is wrapped as a callable so that sendPost can start it itself; earlier
        // chunks call it directly, because they cannot create a draft yet.
        const PostRequest put = [address, file, start, end, size, sent, stop] {
            return putChunk(QUrl(address), file, start, end, size, sent, stop);
        };
        net::HttpReply reply;
        if (i == count - 1) // the point of no return: the last chunk makes the draft (a bare 201)
            reply = co_await sendPost(target, PostStep::lastPart, put, PostRefusal(), false);
        else
            reply = co_await put();
        // 201 and 206 are the only accepted answers, for middle and last chunks alike. Any other
        // status ends the upload, and it is marked retryable only from 500 up.
        if (reply.status != 201 && reply.status != 206)
            throw PublishError(l10n::tr(QStringLiteral("TikTok не принял часть ролика (HTTP "),
                                        QStringLiteral("TikTok rejected a part of the video (HTTP ")) +
                                   QString::number(reply.status) + u')',
                               reply.status >= 500);
    }
    co_return publishId;
}

// Asks for the status until it is one of three final ones. The pause comes before every query but
// the first, so a pollLimit of 3 means three queries and two pauses. Running out of queries is not
// an error: it returns a default DraftStatus, which publish reports as a delivered draft. An API
// error ends the polling at once, even a retryable one.
QCoro::Task<TikTokPublisher::DraftStatus> TikTokPublisher::pollDraft(QString token, QString publishId,
                                                                     net::CallStop* stop) const
{
    Json body = Json::object();
    body["publish_id"] = support::toStd(publishId);
    for (int n = 0; n < _options.pollLimit; ++n) {
        if (n > 0)
            co_await _options.delay(_options.pollStep);
        const net::HttpReply reply = co_await api(QStringLiteral("/v2/post/publish/status/fetch/"), token, body, stop);
        if (std::optional<PublishError> error = apiError(reply))
            throw *error;
        const Json answer = reply.map();
        const Json& data = memberObject(answer, "data");
        const QString status = memberText(data, "status");
        if (status == u"SEND_TO_USER_INBOX" || status == u"PUBLISH_COMPLETE" || status == u"FAILED")
            co_return DraftStatus{status, memberText(data, "fail_reason")};
    }
    co_return DraftStatus{};
}

// Decides whether a repost can rely on a draft from an earlier attempt. nullopt tells publish to
// upload again; a value means TikTok has or had the video in hand.
QCoro::Task<std::optional<TikTokPublisher::DraftStatus>> TikTokPublisher::earlierDraft(QString token, QString publishId,
                                                                                    net::CallStop* stop) const
{
    Json body = Json::object();
    body["publish_id"] = support::toStd(publishId);
    const net::HttpReply reply = co_await api(QStringLiteral("/v2/post/publish/status/fetch/"), token, body, stop);
    if (std::optional<PublishError> error = apiError(reply)) {
        // A retryable error leaves it unknown whether the draft exists, so it is thrown: returning
        // nullopt here would start a second upload and could make a duplicate. Other errors are
        // read as the id being of no use.
        if (error->retryable())
            throw *error;
        qCInfo(lcTikTok) << "TikTok does not know the earlier draft:" << error->what();
        co_return std::nullopt;
    }
    const Json answer = reply.map();
    const QString status = memberText(memberObject(answer, "data"), "status");
    if (status == u"SEND_TO_USER_INBOX" || status == u"PUBLISH_COMPLETE")
        co_return DraftStatus{status, {}};
    // The wait can still end in FAILED, which is why publish tests the returned status and not
    // just its presence.
    if (status.startsWith(u"PROCESSING_")) // TikTok holds the video and works on it
        co_return co_await pollDraft(token, publishId, stop);
    co_return std::nullopt;
}

// Refreshes the token, looks for an earlier draft if this is a repost, uploads, then reads the
// status. Errors up to the end of the upload reach the caller; after that, only a stop or a FAILED
// status does.
QCoro::Task<PublishResult> TikTokPublisher::publish(PublishItem item, PublishTarget target, TextMap secrets,
                                                    UploadStateCallback onUploadState, ProgressCallback onProgress,
                                                    SecretsCallback onSecrets)
{
    requireVideoFile(item);
    TextMap copy = secrets;
    const QString access = co_await token(copy, onSecrets);
    const QString stamp = fileStamp(item.file);
    // Holds onUploadState by reference, which works because the parameter lives in this
    // coroutine's frame until the task ends. A missing callback is simply skipped.
    const auto keep = [&onUploadState](const TextMap& state) {
        if (onUploadState)
            onUploadState(state);
    };

    // Sent again by the user's choice after an attempt that may have made the draft: TikTok
    // is asked first whether it holds that draft.
    const QString earlier = item.repost && item.upload.value(kStampKey) == stamp ? item.upload.value(kPublishId) : QString();
    // earlier is set only for a repost whose saved stamp equals the stamp of the current file, so
    // a different file does not pick up an old draft. A draft still unsettled after polling also
    // returns here, without a second upload.
    if (!earlier.isEmpty()) {
        const std::optional<DraftStatus> there = co_await earlierDraft(access, earlier, target.stop);
        if (there && there->status != u"FAILED")
            co_return PublishResult{QString(), earlier, true, draftNote()};
    }
    // The id is saved together with the stamp because the repost test above needs both.
    const std::function<void(QString)> opened = [keep, stamp](const QString& publishId) {
        keep(TextMap{{kPublishId, publishId}, {kStampKey, stamp}});
    };
    const QString publishId = co_await upload(item.file, access, onProgress, target, opened);
    // TikTok took the whole video: its status is only read, never a reason to send it again.
    DraftStatus draft;
    // Holds the reason the status could not be read; it ends up in the note, and the publish still
    // counts as done.
    QString unread;
    try {
        draft = co_await pollDraft(access, publishId, target.stop);
    } catch (const PublishError& e) {
        unread = e.message();
    } catch (const net::TransportError& e) {
        // A stop is passed on, so a cancelled task does not end as a success with a note.
        if (e.kind() == net::TransportError::Kind::stopped)
            throw;
        unread = e.message();
    }
    // Stands outside the try block, so this error is not caught there and turned into a note. The
    // saved state is cleared before the throw, so a later repost does not ask about a draft known
    // to have failed.
    if (draft.status == u"FAILED") {
        keep(TextMap());
        throw PublishError(l10n::tr(QStringLiteral("TikTok не обработал ролик"),
                                    QStringLiteral("TikTok could not process the video")) +
                           QStringLiteral(": ") + draft.reason);
    }
    QString note = draftNote();
    // arg applies to the translated sentence alone, before it is appended to the note.
    if (!unread.isEmpty())
        note += u' ' + l10n::tr(QStringLiteral("(Состояние черновика прочитать не вышло: %1.)"),
                                QStringLiteral("(Its processing status could not be read: %1.)"))
                           .arg(unread);
    co_return PublishResult{QString(), publishId, true, note};
}

} // namespace publish
