/*
 * Posts a video in three steps: ask MAX for an upload slot, send the file to the slot's address,
 * then post a message that refers to the video by its token. The slot request and the plain reads
 * of checkPlain, chats and bot go through call, which adds the token header, the certificates and
 * the API version; the upload and the message fill in their own options. maxError turns a refused
 * answer into an error and decides whether it may be retried. The object holds only _options,
 * settled in the constructor, so the token comes in with each operation.
 */
#include "app/services/publish/platforms/max_publisher.h"

#include "app/l10n/tr.h"
#include "app/services/publish/platforms/post_text.h"
#include "app/services/publish/publish_errors.h"
#include "app/services/publish/platforms/reply_errors.h"
#include "app/services/publish/platforms/publish_json.h"
#include "support/json.h"

#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>
#include <qcoro/qcorotimer.h>

using namespace models;

namespace publish {

using namespace std::chrono_literals;

namespace {

const QStringList certificateAssets = {QStringLiteral(":/assets/certs/russian_trusted_root_ca.pem"),
                                       QStringLiteral(":/assets/certs/russian_trusted_sub_ca.pem")};

// Passes a message and nothing else, so unlike the 429 and 5xx branch of maxError it does not ask
// for a retry.
PublishError fail(const QString& ru, const QString& en)
{
    return PublishError(l10n::tr(ru, en));
}

} // namespace

QList<QSslCertificate> loadCertificates(const QStringList& paths)
{
    QList<QSslCertificate> out;
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // This constructor takes the first certificate it finds in the data, so each file should
        // hold exactly one.
        const QSslCertificate certificate(file.readAll(), QSsl::Pem);
        if (!certificate.isNull())
            out << certificate;
    }
    return out;
}

const QList<QSslCertificate>& maxSecurityContext()
{
    // Loaded on the first call and kept for the run; a file that could not be read then is not
    // tried again.
    static const QList<QSslCertificate> context = loadCertificates(certificateAssets);
    return context;
}

MaxPublisher::MaxPublisher() : MaxPublisher(Options()) {}

MaxPublisher::MaxPublisher(Options options) : _options(std::move(options))
{
    // An address given in the options wins over the environment variable, and the public address
    // is the last resort.
    if (_options.api.isEmpty())
        _options.api = qEnvironmentVariable("CF_MAX_API");
    if (_options.api.isEmpty())
        _options.api = QString::fromLatin1(publicApi);
    while (_options.api.endsWith(u'/'))
        _options.api.chop(1);
}

QUrl MaxPublisher::url(const QString& path, const TextMap& query) const
{
    QUrl out(_options.api + u'/' + path);
    QUrlQuery q;
    // Values are percent-encoded here because QUrlQuery leaves characters such as "+" as they are,
    // and many servers read that as a space: "a+b" goes out as "a%2Bb". Keys are added as given,
    // so they must be plain names.
    for (const auto& [key, value] : query)
        q.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    q.addQueryItem(QStringLiteral("v"), QString::fromLatin1(version));
    out.setQuery(q);
    return out;
}

QList<QSslCertificate> MaxPublisher::context() const
{
    // A list set in the options replaces the built-in certificates even when it is empty; only an
    // unset one falls back to them.
    return _options.context ? *_options.context : maxSecurityContext();
}

// Parameters come by value so that the coroutine frame owns them while the request is suspended.
// Only status 200 counts as success; another 2xx is thrown as an error too.
QCoro::Task<support::Json> MaxPublisher::call(QString method, QString path, QString token, TextMap query,
                                              net::CallStop* stop)
{
    net::HttpCallOptions options;
    options.context = context();
    options.stop = stop;
    options.headers.set(QStringLiteral("Authorization"), token);
    const QUrl address = url(path, query);
    const net::HttpReply reply = co_await net::httpCall(method, address, options);
    requirePlatformAnswer(reply, QStringLiteral("MAX"));
    if (reply.status != 200)
        throw maxError(reply);
    co_return reply.map();
}

QCoro::Task<void> MaxPublisher::wait(int n)
{
    // The pause grows by one step per attempt and stops growing at five: with the default 2000 ms
    // step it is 2, 4, 6, 8, then 10 s each time.
    const std::chrono::milliseconds pause = std::min(n, 5) * _options.waitStep;
    if (_options.delay)
        co_await _options.delay(pause);
    else
        co_await QCoro::sleepFor(pause);
}

QCoro::Task<CheckResult> MaxPublisher::check(PublishTarget target, TextMap secrets, SecretsCallback)
{
    // A check's failures are never retried.
    try {
        // The await has to stay inside the try, since this is where an exception from checkPlain
        // comes out.
        co_return co_await checkPlain(std::move(target), std::move(secrets));
    } catch (const PublishError& e) {
        // Rebuilt from the message alone, which drops the retry mark and the delay that maxError
        // sets for 429 and 5xx.
        throw PublishError(e.message());
    }
}

// Three reads in a row, each throwing on failure: the bot itself tests the token, the chat tests
// the id, and the bot's membership gives its rights.
QCoro::Task<CheckResult> MaxPublisher::checkPlain(PublishTarget target, TextMap secrets)
{
    const QString token = secrets.value(QStringLiteral("token")).trimmed();
    if (token.isEmpty())
        throw fail(QStringLiteral("Нет токена бота MAX."), QStringLiteral("No MAX bot token."));
    const QString chat = target.conn.value(QStringLiteral("chat_id")).trimmed();
    if (chat.isEmpty())
        throw fail(QStringLiteral("Не выбран канал MAX."), QStringLiteral("No MAX channel picked."));
    const QString get = QStringLiteral("GET");
    const support::Json me = co_await call(get, QStringLiteral("me"), token, TextMap());
    const support::Json info = co_await call(get, QStringLiteral("chats/") + chat, token, TextMap());
    const support::Json member = co_await call(get, QStringLiteral("chats/") + chat + QStringLiteral("/members/me"),
                                               token, TextMap());
    const QString type = memberText(info, "type");
    // The owner may write, and so may a bot in a chat whose type is not "channel". Otherwise the
    // bot must be an admin whose permissions list holds "write"; an admin without that list is
    // refused.
    bool allowed = support::jsonBool(member, "is_owner") || type != u"channel";
    if (!allowed && support::jsonBool(member, "is_admin")) {
        const support::Json* permissions = support::jsonMember(member, "permissions");
        if (permissions && permissions->is_array())
            for (const support::Json& p : *permissions)
                allowed = allowed || (p.is_string() && p.get<std::string>() == "write");
    }
    if (!allowed)
        throw fail(QStringLiteral("Бот в канале, но писать не может: дайте ему право администратора «писать»."),
                   QStringLiteral("The bot is in the channel but cannot write: give it the admin right to write."));
    QString title = memberText(info, "title");
    // The chat id stands in for a missing title, both in the message and in the stored field.
    if (title.isEmpty())
        title = chat;
    QString name = memberText(me, "name");
    if (name.isEmpty())
        name = memberText(me, "username");
    if (name.isEmpty())
        name = QStringLiteral("bot");
    CheckResult result;
    result.message = l10n::tr(name + QStringLiteral(" публикует в «") + title + u'»',
                              name + QStringLiteral(" posts to “") + title + u'”');
    result.fields.set(QStringLiteral("chat_type"), type);
    result.fields.set(QStringLiteral("title"), title);
    result.fields.set(QStringLiteral("link"), memberText(info, "link"));
    co_return result;
}

// Sends nothing until the token, the chat and the file have been checked. Failures up to the
// message leave no post in the chat, as the upload alone publishes nothing.
QCoro::Task<PublishResult> MaxPublisher::publish(PublishItem item, PublishTarget target, TextMap secrets,
                                                 UploadStateCallback, ProgressCallback onProgress, SecretsCallback)
{
    const QString token = secrets.value(QStringLiteral("token")).trimmed();
    const QString chat = target.conn.value(QStringLiteral("chat_id")).trimmed();
    if (token.isEmpty() || chat.isEmpty())
        throw fail(QStringLiteral("Канал MAX не подключён."), QStringLiteral("The MAX channel is not connected."));
    requireVideoFile(item);
    TextMap uploadQuery;
    uploadQuery.set(QStringLiteral("type"), QStringLiteral("video"));
    const support::Json slot =
        co_await call(QStringLiteral("POST"), QStringLiteral("uploads"), token, uploadQuery, target.stop);
    const QUrl uploadUrl(memberText(slot, "url"));
    if (uploadUrl.isEmpty())
        throw fail(QStringLiteral("MAX не дал адреса загрузки."), QStringLiteral("MAX gave no upload address."));
    if (uploadUrl.scheme() != u"https" || uploadUrl.host().isEmpty())
        throw fail(QStringLiteral("MAX дал адрес загрузки не по https."),
                   QStringLiteral("MAX gave an upload address that is not https."));

    // Named: GCC 12 destroys a lambda temporary of a co_await expression twice.
    const net::ByteProgress progress = [onProgress](qint64 sent, qint64 total) {
        // An unknown or zero total reports 1.0 instead of dividing by zero; 5 of 20 bytes sent
        // reports 0.25.
        if (onProgress)
            onProgress(total == 0 ? 1.0 : double(sent) / double(total));
    };
    net::MultipartOptions uploadOptions;
    // The upload bypasses call, so the certificates, the token and the stop handle are set by
    // hand.
    uploadOptions.context = context();
    uploadOptions.headers.set(QStringLiteral("Authorization"), token);
    uploadOptions.stop = target.stop;
    QList<net::UploadFile> files;
    files << net::uploadFileOf(QStringLiteral("data"), item.file);
    const net::HttpReply uploaded = co_await net::postMultipart(uploadUrl, files, progress, uploadOptions);
    if (uploaded.status != 200)
        throw maxError(uploaded);
    // The key may come with the upload's answer or already with the slot; the upload's one is
    // preferred, which is why slot is kept until here.
    QString videoToken = memberText(uploaded.map(), "token");
    if (videoToken.isEmpty())
        videoToken = memberText(slot, "token");
    if (videoToken.isEmpty())
        throw fail(QStringLiteral("MAX не вернул ключ ролика."), QStringLiteral("MAX returned no video key."));

    // The body has the form {"text": …, "attachments": [{"type": "video", "payload": {"token":
    // …}}]}.
    support::Json message = support::Json::object();
    message["text"] = support::toStd(postText(item, 4000));
    support::Json attachment = support::Json::object();
    attachment["type"] = "video";
    attachment["payload"] = support::Json::object();
    attachment["payload"]["token"] = support::toStd(videoToken);
    message["attachments"] = support::Json::array();
    message["attachments"].push_back(attachment);
    net::HttpCallOptions send;
    send.context = context();
    send.headers.set(QStringLiteral("Authorization"), token);
    send.json = support::dumpJson(message);
    send.stop = target.stop;
    TextMap messageQuery;
    messageQuery.set(QStringLiteral("chat_id"), chat);
    // The lambda below copies the address and the options, so each repeat sends the same message.
    const QUrl messageUrl = url(QStringLiteral("messages"), messageQuery);
    // The point of no return: the message puts the video out.
    const PostRequest sendMessage = [messageUrl, send] { return net::httpCall(QStringLiteral("POST"), messageUrl, send); };
    net::HttpReply reply;
    // Only the "not ready" answer is repeated; any other refusal ends the loop at once. With the
    // default limit of 30 there are at most 31 sends and 30 pauses, 20 + 26 × 10 = 280 s of
    // waiting.
    for (int waits = 0;; ++waits) {
        reply = co_await sendPost(target, PostStep::messageWithVideo, sendMessage);
        if (reply.status == 200)
            break;
        const bool notReady = memberText(reply.map(), "code").contains(QStringLiteral("attachment.not.ready"));
        if (!notReady || waits >= _options.waitLimit)
            throw maxError(reply);
        co_await wait(waits + 1);
    }
    const support::Json answer = reply.map();
    // This reference may point into answer, so answer must be a named value that outlives it.
    const support::Json& sent = memberObject(answer, "message");
    PublishResult out;
    out.url = memberText(sent, "url");
    // The message is already out here, so a missing or odd id gives an empty videoId, and a
    // missing link only a note, never an error.
    out.videoId = postIdOf(memberObject(sent, "body"), "mid", PostIdForm::token);
    if (out.url.isEmpty())
        out.note = withUnknownLink({}, QStringLiteral("MAX"));
    co_return out;
}

QCoro::Task<QList<MaxChat>> MaxPublisher::chats(QString token)
{
    TextMap query;
    query.set(QStringLiteral("count"), QStringLiteral("100"));
    const support::Json answer = co_await call(QStringLiteral("GET"), QStringLiteral("chats"), token.trimmed(), query);
    QList<MaxChat> out;
    const support::Json* list = support::jsonMember(answer, "chats");
    // Entries that are not objects are skipped, and an answer without a list gives an empty
    // result. A numeric chat_id becomes decimal text, the form in which publish and checkPlain
    // take it.
    if (list && list->is_array())
        for (const support::Json& chat : *list)
            if (chat.is_object())
                out.append({memberText(chat, "chat_id"), memberText(chat, "title"), memberText(chat, "type")});
    co_return out;
}

QCoro::Task<std::pair<QString, QString>> MaxPublisher::bot(QString token)
{
    const support::Json me = co_await call(QStringLiteral("GET"), QStringLiteral("me"), token.trimmed(), TextMap());
    QString name = memberText(me, "name");
    if (name.isEmpty())
        name = memberText(me, "first_name");
    // The user name comes first in the pair; either part is empty when MAX does not give it.
    co_return std::pair{memberText(me, "username"), name};
}

// Statuses 401, 403, 404 and 413 get a fixed text that tells the user what to do, whatever the
// body says. Of the rest, 429 and 5xx are marked for retry, and the others are final.
PublishError maxError(const net::HttpReply& reply)
{
    const support::Json body = reply.map();
    const QString code = memberText(body, "code");
    QString message = memberText(body, "message");
    // A body without a message, such as a proxy's HTML page, is described by replyBrief instead.
    if (message.isEmpty())
        message = replyBrief(reply);
    message = message.trimmed();
    switch (reply.status) {
    case 401:
        return PublishError(l10n::tr(QStringLiteral("Токен бота MAX не подходит — проверьте его в подключении канала."),
                                     QStringLiteral("The MAX bot token does not work — check it in the channel connection.")));
    case 403:
        return PublishError(l10n::tr(QStringLiteral("У бота нет права публиковать в канале MAX: сделайте его администратором "
                                                    "с правом писать."),
                                     QStringLiteral("The bot cannot post in the MAX channel: make it an admin allowed to write.")));
    case 404:
        return PublishError(l10n::tr(QStringLiteral("Канал MAX не найден: проверьте, что бот в нём состоит."),
                                     QStringLiteral("MAX channel not found: check the bot is in it.")));
    case 413:
        return PublishError(l10n::tr(QStringLiteral("MAX не принял файл: слишком большой."),
                                     QStringLiteral("MAX rejected the file: too large.")));
    default:
        break;
    }
    // Code "busy" with message "try later" reads "MAX did not answer (busy try later)". Only 429
    // passes on the delay the reply asks for.
    if (reply.status == 429 || reply.status >= 500)
        return PublishError(l10n::tr(QStringLiteral("MAX не ответил"), QStringLiteral("MAX did not answer")) +
                                QStringLiteral(" (") + (code.isEmpty() ? QString() : code + u' ') + message + u')',
                            true, reply.status == 429 ? retryAfterOf(reply) : std::nullopt);
    return PublishError(l10n::tr(QStringLiteral("MAX отказал"), QStringLiteral("MAX refused")) + QStringLiteral(": ") +
                        (code.isEmpty() ? QString() : code + QStringLiteral(": ")) + message);
}

} // namespace publish
