/*
 * Posts videos to Telegram through a bot, checks that the bot may post, and watches for chats the
 * bot is added to. The public check, publish and watch take the token and run their Plain
 * counterparts inside redacted, because the token is part of every request address and could turn
 * up in an error text. Ordinary methods go through call, which unwraps the JSON answer, while the
 * video goes through sendPost, since that message is what creates the post. base picks and vets
 * the server address for each request, and telegramError turns a failed answer into a message and
 * a retry decision.
 */
#include "app/services/publish/platforms/telegram_publisher.h"

#include "app/l10n/tr.h"
#include "app/services/net/http_transport.h"
#include "app/services/publish/platforms/publish_json.h"
#include "app/services/publish/platforms/post_text.h"
#include "app/services/publish/publish_errors.h"
#include "app/services/publish/redact_secrets.h"
#include "app/services/publish/platforms/reply_errors.h"
#include "app/services/publish/platforms/upload_copies.h"
#include "support/json.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QLoggingCategory>
#include <cmath>
#include <stdexcept>

using namespace models;

namespace publish {

Q_LOGGING_CATEGORY(lcTelegram, "clipforge.publish.telegram")

using namespace std::chrono_literals;

namespace {

constexpr const char* linkHost = "https://t.me";

QString trimmedToken(const TextMap& secrets)
{
    return secrets.value(QStringLiteral("token")).trimmed();
}

// All three must hold: status 200, an ok member, and a real boolean true. A text "true" does not
// count.
bool answerOk(const net::HttpReply& reply, const support::Json& body)
{
    const support::Json* ok = support::jsonMember(body, "ok");
    return reply.status == 200 && ok && ok->is_boolean() && ok->get<bool>();
}

PublishError noToken()
{
    return PublishError(l10n::tr(QStringLiteral("Нет токена бота."), QStringLiteral("No bot token.")));
}

// The error with the token taken out of every text it carries; a check's failures are
// never retried.
template <typename T>
QCoro::Task<T> redacted(QCoro::Task<T> task, QString token, bool retryable = true)
{
    try {
        co_return co_await std::move(task);
    } catch (const PublishError& e) {
        // An error raised after the post may be out has to stay of that kind, or the queue could
        // take it for an ordinary failure and post the video twice.
        if (e.isAfterPost())
            throw PublishError::afterPost(TelegramPublisher::redact(e.stored(), token));
        // With retryable false the error loses both its retry mark and its wait, even if it came
        // from a 429.
        throw PublishError(TelegramPublisher::redact(e.message(), token), retryable && e.retryable(),
                           retryable ? e.after() : std::nullopt);
    } catch (const net::TransportError& e) {
        // Kind, afterSend and answered are carried over unchanged, as sendPost and other callers
        // decide by them; only the text differs.
        throw net::TransportError(e.kind(), TelegramPublisher::redact(e.message(), token), e.afterSend(), e.answered());
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(
            TelegramPublisher::redact(QString::fromUtf8(e.what()), token).toStdString());
    }
}

// The reply with the token taken out of its body before any of it is cut short for a
// message (a cut could leave a piece of the token that no longer matches it).
net::HttpReply withoutToken(net::HttpReply reply, const QString& token)
{
    reply.body = TelegramPublisher::redact(std::move(reply.body), token);
    return reply;
}

} // namespace

TelegramPublisher::TelegramPublisher(QString api) : _api(std::move(api))
{
    if (_api.isEmpty())
        _api = qEnvironmentVariable("CF_TELEGRAM_API");
    if (_api.isEmpty())
        _api = QString::fromLatin1(publicApi);
    // Method paths start with a slash. publishPlain also compares this address with the one from
    // base, which is trimmed the same way, so a trailing slash here would make equal addresses
    // differ.
    while (_api.endsWith(u'/'))
        _api.chop(1);
}

QString TelegramPublisher::redact(QString text, const QString& token)
{
    return redactSecrets(std::move(text), {token});
}

// Brings what the user typed to the form the Bot API takes. A number such as -1001234567890 stays
// as it is, "name" becomes "@name", and a t.me link to a post in that channel becomes "@name" as
// well. Empty input gives a lone "@", which checkPlain relies on to notice that no channel was
// given.
QString TelegramPublisher::chatParam(const QString& text)
{
    const QString chat = text.trimmed();
    bool numeric = !chat.isEmpty();
    // Only ASCII digits count, since isDigit also accepts digits of other scripts. A minus is
    // allowed at the first place alone and only with something after it, so "-" is not a number.
    for (qsizetype i = 0; i < chat.size() && numeric; ++i)
        numeric = chat[i].isDigit() ? chat[i].unicode() < 128 : (i == 0 && chat[i] == u'-' && chat.size() > 1);
    if (numeric)
        return chat;
    const QString prefix = QString::fromLatin1(linkHost) + u'/';
    if (chat.startsWith(prefix)) {
        const QString rest = chat.mid(prefix.size());
        // Without a further slash indexOf gives -1, and left then returns the whole rest, so a
        // link with or without a post number works.
        return u'@' + rest.left(rest.indexOf(u'/'));
    }
    return chat.startsWith(u'@') ? chat : u'@' + chat;
}

// The address in the channel's connection wins over the publisher's own. It is vetted here on each
// use, whichever of the two it is, so every request that carries the token passes the check.
QString TelegramPublisher::base(const PublishTarget& target) const
{
    QString api = target.conn.value(QStringLiteral("api")).trimmed();
    while (api.endsWith(u'/'))
        api.chop(1);
    if (api.isEmpty())
        api = _api;
    // The token is part of every address: it goes nowhere the user could not mean.
    if (!botApiAllowed(QUrl(api)))
        throw PublishError(botApiRule());
    return api;
}

// Runs one Bot API method and returns its result as an object. The stop signal of the target can
// end it. Errors leave here with the token still possible in transport texts, which is why the
// public entry points wrap it in redacted.
QCoro::Task<support::Json> TelegramPublisher::call(PublishTarget target, QString token, QString method,
                                                   TextMap params)
{
    net::HttpCallOptions options;
    options.form = params;
    options.stop = target.stop;
    const net::HttpReply reply = co_await net::httpCall(
        QStringLiteral("POST"), QUrl(base(target) + QStringLiteral("/bot") + token + u'/' + method), options);
    // A page from a proxy ends here, while a 429 or 5xx passes on to telegramError below, which
    // knows the wait and the wording.
    requirePlatformAnswer(withoutToken(reply, token), QStringLiteral("Telegram"));
    const support::Json body = reply.map();
    if (!answerOk(reply, body))
        throw telegramError(withoutToken(reply, token));
    const support::Json* result = support::jsonMember(body, "result");
    if (result && result->is_object())
        co_return *result;
    // Callers read members by name, so a result that is no object is wrapped: true becomes
    // {"value": true}, and a missing result becomes {"value": null}.
    support::Json wrapped = support::Json::object();
    wrapped["value"] = result ? *result : support::Json();
    co_return wrapped;
}

// The final false makes every failure final: a check is started by a person, who sees the answer
// and tries again.
QCoro::Task<CheckResult> TelegramPublisher::check(PublishTarget target, TextMap secrets, SecretsCallback)
{
    const QString token = trimmedToken(secrets);
    return redacted(checkPlain(std::move(target), token), token, false);
}

QCoro::Task<CheckResult> TelegramPublisher::checkPlain(PublishTarget target, QString token)
{
    if (token.isEmpty())
        throw noToken();
    const QString chat = chatParam(target.conn.value(QStringLiteral("chat")));
    // chatParam turns an empty field into a lone "@", so this is the test for no channel given.
    if (chat == u"@")
        throw PublishError(l10n::tr(QStringLiteral("Не указан канал (@имя или номер)."),
                                    QStringLiteral("No channel given (@name or number).")));
    // getMe comes first because its id is needed to ask about the bot's own membership, and a
    // wrong token shows up here before the channel is blamed.
    const support::Json me = co_await call(target, token, QStringLiteral("getMe"), {});
    TextMap params;
    params.set(QStringLiteral("chat_id"), chat);
    const support::Json info = co_await call(target, token, QStringLiteral("getChat"), params);
    // The same parameters are used again: chat_id is still set, so getChatMember gets both the
    // chat and the bot's id.
    params.set(QStringLiteral("user_id"), memberText(me, "id"));
    const support::Json member = co_await call(target, token, QStringLiteral("getChatMember"), params);
    const QString status = memberText(member, "status");
    const QString type = memberText(info, "type");
    // The creator may always post. An administrator needs the can_post_messages right in a channel
    // only; in other chats being administrator is enough. A plain member is turned down
    // everywhere.
    const bool canPost = status == u"creator" ||
                         (status == u"administrator" &&
                          (type != u"channel" || support::jsonBool(member, "can_post_messages")));
    if (!canPost)
        throw PublishError(l10n::tr(QStringLiteral("Бот есть, но публиковать не может: сделайте его администратором "
                                                   "канала с правом «Публикация сообщений»."),
                                    QStringLiteral("The bot is there but cannot post: make it a channel admin with "
                                                   "“Post messages”.")));
    QString title = memberText(info, "title");
    if (title.isEmpty())
        title = chat;
    const QString botName = memberText(me, "username");
    CheckResult result;
    result.message = l10n::tr(u'@' + botName + QStringLiteral(" публикует в «") + title + u'»',
                              u'@' + botName + QStringLiteral(" posts to “") + title + u'”');
    // publishPlain looks for chat_id and chat_type under these same names in the connection. The
    // numeric id keeps pointing to the chat when its public name changes.
    result.fields.set(QStringLiteral("chat_id"), memberText(info, "id"));
    result.fields.set(QStringLiteral("chat_type"), type);
    result.fields.set(QStringLiteral("username"), memberText(info, "username"));
    result.fields.set(QStringLiteral("title"), title);
    co_return result;
}

QCoro::Task<PublishResult> TelegramPublisher::publish(PublishItem item, PublishTarget target, TextMap secrets,
                                                      UploadStateCallback, ProgressCallback onProgress,
                                                      SecretsCallback)
{
    const QString token = trimmedToken(secrets);
    return redacted(publishPlain(std::move(item), std::move(target), token, std::move(onProgress)), token);
}

// Prepares the file and the text, sends the video as the one step that makes the post, then adds
// the long text as a second message if the caption could not hold it. Failures before the video
// message leave nothing in the channel; once it is out, a failed second message becomes a note on
// a successful result.
QCoro::Task<PublishResult> TelegramPublisher::publishPlain(PublishItem item, PublishTarget target,
                                                           QString token, ProgressCallback onProgress)
{
    if (token.isEmpty())
        throw noToken();
    // The id found by a check is preferred; the text the user typed serves only when no id is
    // stored.
    QString chat = target.conn.value(QStringLiteral("chat_id"));
    if (chat.isEmpty())
        chat = chatParam(target.conn.value(QStringLiteral("chat")));
    requireVideoFile(item);
    QString file = item.file;
    const qint64 size = QFileInfo(file).size();
    // The size limit applies only while the connection uses the publisher's own address. A
    // connection that names another server skips both the refusal and the compression.
    if (base(target) == _api && size > UploadCopies::sizeLimit) {
        if (target.conn.value(QStringLiteral("fit")) != u"1") {
            // Bytes are shown as binary megabytes, rounded: 60000000 bytes read as 57 MB.
            const QString mb = QString::number(std::llround(double(size) / 1048576.0));
            throw PublishError(l10n::tr(QStringLiteral("Ролик ") + mb +
                                            QStringLiteral(" МБ, а бот может отправить в Telegram не больше 50 МБ. "
                                                           "Выложите его в канал вручную или включите в подключении "
                                                           "канала «Ужимать до 50 МБ»."),
                                        QStringLiteral("The video is ") + mb +
                                            QStringLiteral(" MB, and a bot can send at most 50 MB to Telegram. Post it "
                                                           "to the channel by hand or turn on “Compress to 50 MB” in "
                                                           "the channel connection.")));
        }
        // From here on file is the fitted copy, so the probe below measures what is really
        // uploaded. The user's original in item.file stays the source.
        file = co_await UploadCopies::fitVideo(file, UploadCopies::deliveryFolder(item.setDir, platform()),
                                               QStringLiteral("publish:") + item.setDir, item.duration);
    }
    const std::optional<VideoInfo> info = co_await UploadCopies::probeVideo(file);

    const QString text = postText(item, 4096);
    // Two limits are at work: 1024 characters for a caption and 4096 for a message. A text of
    // exactly 1024 travels whole with the video. One of 3000 is sent in full as a second message,
    // and the video gets a short caption.
    const bool isShort = text.size() <= 1024;
    QString caption = text;
    if (!isShort) {
        caption = postText(item, 1024, true);
        // Keeps only the first paragraph of the shortened text, as the full text follows in its
        // own message. Without a blank line the whole shortened text stays.
        const qsizetype paragraphEnd = caption.indexOf(QStringLiteral("\n\n"));
        if (paragraphEnd >= 0)
            caption.truncate(paragraphEnd);
    }
    net::MultipartOptions options;
    options.fields.set(QStringLiteral("chat_id"), chat);
    options.fields.set(QStringLiteral("supports_streaming"), QStringLiteral("true"));
    options.fields.set(QStringLiteral("caption"), caption);
    options.stop = target.stop;
    // A failed probe does not stop the post: the size and length fields are simply left out.
    if (info) {
        options.fields.set(QStringLiteral("width"), QString::number(info->width));
        options.fields.set(QStringLiteral("height"), QString::number(info->height));
        options.fields.set(QStringLiteral("duration"), QString::number(std::llround(info->duration)));
    }
    QList<net::UploadFile> files;
    files << net::uploadFileOf(QStringLiteral("video"), file);
    const QFileInfo poster(item.poster);
    if (!item.poster.isEmpty() && poster.isFile() && poster.size() < coverLimit) {
        files << net::uploadFileOf(QStringLiteral("cover"), item.poster);
        options.fields.set(QStringLiteral("cover"), QStringLiteral("attach://cover"));
    }
    // A named callback: GCC 12 destroys a lambda temporary of a co_await expression twice.
    const net::ByteProgress progress = [onProgress](qint64 sent, qint64 total) {
        // The callback may be empty, and a total of 0 reports as finished, which avoids dividing
        // by zero.
        if (onProgress)
            onProgress(total == 0 ? 1.0 : double(sent) / double(total));
    };
    // The address is built before sendPost crosses the gate, so an address that base rejects fails
    // while nothing has been sent or noted.
    const QUrl address(base(target) + QStringLiteral("/bot") + token + QStringLiteral("/sendVideo"));
    // The point of no return: the video message makes the post.
    const PostRequest sendVideo = [address, files, progress, options] {
        return net::postMultipart(address, files, progress, options);
    };
    // Telegram's own refusal (its JSON with `ok` false, below a server error) sent no message.
    const PostRefusal refusal = [](const net::HttpReply& r) {
        if (r.status >= 500)
            return false;
        const support::Json body = r.map(); // held: the member found lives in it
        const support::Json* ok = support::jsonMember(body, "ok");
        return ok && ok->is_boolean() && !ok->get<bool>();
    };
    // A refusal comes back as a reply, not as an exception, so the result still needs the answerOk
    // test below. Answers that may hide a post have already been thrown by sendPost.
    const net::HttpReply reply = co_await sendPost(target, PostStep::videoMessage, sendVideo, refusal);
    const support::Json body = reply.map();
    if (!answerOk(reply, body))
        throw telegramError(withoutToken(reply, token));
    // result and sentChat are references into body, which therefore has to live as long as they
    // are used.
    const support::Json& result = memberObject(body, "result");
    const support::Json& sentChat = memberObject(result, "chat");
    // Without a usable message id the post is out all the same, but has no link.
    const QString messageText = postIdOf(result, "message_id", PostIdForm::number);
    // An empty or unreadable id becomes 0, which stands for "no id" from here on: no reply link in
    // the second message, no post address, and a note that the link is unknown.
    const qint64 messageId = messageText.toLongLong();

    QString note;
    if (!isShort) {
        support::Json replyTo = support::Json::object();
        replyTo["message_id"] = messageId;
        support::Json preview = support::Json::object();
        preview["is_disabled"] = true;
        std::exception_ptr failure;
        // Nothing may escape from this block: the video is already out, and an error would make
        // the whole post look failed and invite a second one.
        try {
            TextMap params;
            params.set(QStringLiteral("chat_id"), chat);
            params.set(QStringLiteral("text"), text);
            // The text is tied to the video as a reply when the id is known; otherwise it is sent
            // as a message of its own.
            if (messageId > 0)
                params.set(QStringLiteral("reply_parameters"), QString::fromUtf8(support::dumpJson(replyTo)));
            params.set(QStringLiteral("link_preview_options"), QString::fromUtf8(support::dumpJson(preview)));
            co_await call(target, token, QStringLiteral("sendMessage"), params);
        } catch (const std::exception& e) {
            failure = std::current_exception();
            // The log is written here, before the outer redacted wrapper sees anything, so the
            // token has to be taken out on the spot.
            qCWarning(lcTelegram).noquote() << "the long post text was not sent:" << redact(QString::fromUtf8(e.what()), token);
        }
        if (failure)
            note = l10n::tr(QStringLiteral("Ролик вышел, а длинный текст поста отправить не удалось — добавьте его вручную."),
                            QStringLiteral("The video is out, but the long post text could not be sent — add it by hand."));
    }
    // The answer's own chat type is preferred, and the stored one fills in if it is absent, since
    // telegramPostUrl gives no address without a type.
    QString type = memberText(sentChat, "type");
    if (type.isEmpty())
        type = target.conn.value(QStringLiteral("chat_type"));
    PublishResult out;
    out.url = telegramPostUrl(type, memberText(sentChat, "username"), support::jsonInt(sentChat, "id"), messageId);
    out.videoId = messageText;
    // Both notes can apply at once; withUnknownLink then appends its sentence to the one about the
    // missing text.
    out.note = messageId > 0 ? note : withUnknownLink(note, QStringLiteral("Telegram"));
    co_return out;
}

QCoro::Task<std::pair<QList<TelegramChat>, qint64>> TelegramPublisher::watch(PublishTarget target, QString token,
                                                                             qint64 offset)
{
    // Trimmed here because this token comes straight from the caller, not through trimmedToken.
    // The address and the redaction must use the same text, or the redaction would not match.
    token = token.trimmed();
    return redacted(watchPlain(std::move(target), token, offset), token);
}

// One round of long polling. It returns the chats seen and the offset to pass to the next round;
// calling again with the old offset would bring the same updates back.
QCoro::Task<std::pair<QList<TelegramChat>, qint64>> TelegramPublisher::watchPlain(PublishTarget target,
                                                                                  QString token, qint64 offset)
{
    net::HttpCallOptions options;
    TextMap form;
    form.set(QStringLiteral("offset"), QString::number(offset));
    // Telegram may hold the request for 20 s while there is nothing new, so the transport's limit
    // of 40 s has to stay well above this, or a quiet round would end as a timeout.
    form.set(QStringLiteral("timeout"), QStringLiteral("20"));
    form.set(QStringLiteral("allowed_updates"), QStringLiteral("[\"my_chat_member\",\"channel_post\"]"));
    options.form = form;
    options.timeout = 40s;
    const net::HttpReply reply = co_await net::httpCall(
        QStringLiteral("POST"), QUrl(base(target) + QStringLiteral("/bot") + token + QStringLiteral("/getUpdates")),
        options);
    // Tested before the general handling, where a 409 would become a plain "Telegram refused" with
    // no hint of what to do.
    if (reply.status == 409)
        throw PublishError(l10n::tr(QStringLiteral("Этого бота уже слушает другая программа (вебхук или опрос). Заведите "
                                                   "для Clipforge отдельного бота у @BotFather или впишите канал вручную."),
                                    QStringLiteral("Another program already listens to this bot (a webhook or polling). "
                                                   "Create a separate bot for Clipforge with @BotFather or enter the "
                                                   "channel by hand.")));
    requirePlatformAnswer(withoutToken(reply, token), QStringLiteral("Telegram"));
    const support::Json body = reply.map();
    if (!answerOk(reply, body))
        throw telegramError(withoutToken(reply, token));
    QList<TelegramChat> chats;
    const support::Json* updates = support::jsonMember(body, "result");
    if (updates && updates->is_array()) {
        for (const support::Json& update : *updates) {
            if (!update.is_object())
                continue;
            // Moved on before any filter, so that updates skipped below are also left behind.
            // Starting at 0, updates 41 and 42 give 43. max keeps the offset from going back.
            offset = std::max(offset, support::jsonInt(update, "update_id") + 1);
            const support::Json* member = support::jsonMember(update, "my_chat_member");
            const bool isMember = member && member->is_object();
            const support::Json* post = support::jsonMember(update, "channel_post");
            const support::Json* chat = nullptr;
            // A membership change is looked at first, and a channel post serves only when there is
            // none. Both lead to a chat object of the same form.
            if (isMember)
                chat = support::jsonMember(*member, "chat");
            else if (post && post->is_object())
                chat = support::jsonMember(*post, "chat");
            if (!chat || !chat->is_object())
                continue;
            const QString type = memberText(*chat, "type");
            // Private chats and basic groups are passed over, though their updates have already
            // moved the offset.
            if (type != u"channel" && type != u"supergroup")
                continue;
            TelegramChat seen;
            seen.id = memberText(*chat, "id");
            seen.title = memberText(*chat, "title");
            seen.username = memberText(*chat, "username");
            // Only a membership change tells what the bot may do. For a channel post, removed and
            // canPost keep the defaults of TelegramChat.
            if (isMember) {
                const support::Json& now = memberObject(*member, "new_chat_member");
                const QString status = memberText(now, "status");
                seen.removed = status == u"left" || status == u"kicked";
                // The same rule as in checkPlain: a supergroup administrator needs no extra right,
                // a channel administrator needs can_post_messages. A plain member ends up neither
                // removed nor able to post.
                seen.canPost = status == u"creator" ||
                               (status == u"administrator" &&
                                (type == u"supergroup" || support::jsonBool(now, "can_post_messages")));
            }
            chats << seen;
        }
    }
    // The list follows the order of the updates and may name a chat twice: a bot added and then
    // removed gives two entries, and the later one holds.
    co_return std::pair{chats, offset};
}

// Asks getMe for the bot's user name and first name. It calls the API directly, so it wraps that
// call in redacted itself.
QCoro::Task<std::pair<QString, QString>> TelegramPublisher::bot(PublishTarget target, QString token)
{
    token = token.trimmed();
    const support::Json me = co_await redacted(call(std::move(target), token, QStringLiteral("getMe"), {}), token);
    co_return std::pair{memberText(me, "username"), memberText(me, "first_name")};
}

// Builds a post's address from the public name when there is one, ending in "/name/15" for message
// 15. Without a name, the id -1001234567890 gives the members' form "/c/1234567890/15". Empty when
// the id is 0, the chat is of another type, or a nameless chat's id lacks the -100 prefix.
QString telegramPostUrl(const QString& type, const QString& username, qint64 chatId, qint64 messageId)
{
    if (messageId == 0 || (type != u"channel" && type != u"supergroup"))
        return {};
    const QString link = QString::fromLatin1(linkHost);
    if (!username.isEmpty())
        return link + u'/' + username + u'/' + QString::number(messageId);
    const QString id = QString::number(chatId);
    if (id.startsWith(QStringLiteral("-100")))
        return link + QStringLiteral("/c/") + id.mid(4) + u'/' + QString::number(messageId);
    return {};
}

QString telegramAddToChannelUrl(const QString& botUserName)
{
    return QString::fromLatin1(linkHost) + u'/' + botUserName +
           QStringLiteral("?startchannel&admin=post_messages+edit_messages");
}

// Decides whether requests carrying the token may go to this address. https is accepted for any
// host, while plain http is accepted only for this computer and private network ranges. Other
// schemes, and addresses without a host, are refused.
bool botApiAllowed(const QUrl& address)
{
    if (!address.isValid() || address.host().isEmpty())
        return false;
    const QString scheme = address.scheme().toLower();
    if (scheme == u"https")
        return true;
    if (scheme != u"http")
        return false;
    const QString host = address.host().toLower();
    if (host == u"localhost")
        return true;
    QHostAddress ip;
    // Host names are not looked up: apart from localhost, plain http needs a literal IP address,
    // so a local machine given by name is refused.
    if (!ip.setAddress(host))
        return false;
    if (ip.isLoopback())
        return true;
    if (ip.protocol() == QAbstractSocket::IPv4Protocol)
        return ip.isInSubnet(QHostAddress(QStringLiteral("10.0.0.0")), 8) ||
               ip.isInSubnet(QHostAddress(QStringLiteral("172.16.0.0")), 12) ||
               ip.isInSubnet(QHostAddress(QStringLiteral("192.168.0.0")), 16);
    // The IPv6 counterpart, unique local addresses: 7 fixed bits cover those beginning with fc and
    // fd. Link-local fe80 addresses are not included.
    return ip.isInSubnet(QHostAddress(QStringLiteral("fc00::")), 7);
}

QString botApiRule()
{
    return l10n::tr(QStringLiteral("Укажите адрес https:// (http:// — только на этом компьютере или в локальной сети)."),
                    QStringLiteral("Use an https:// address (http:// only on this computer or the local network)."));
}

namespace {

// The answer's own `description`; else the status and a short text of the body (a proxy's
// page is never shown whole); a redirect, which is never followed here, says so.
QString telegramDescription(const net::HttpReply& reply, const support::Json& body)
{
    // Checked before the body, so a description that came with a redirect is not used.
    if (reply.status >= 300 && reply.status < 400)
        return l10n::tr(QStringLiteral("HTTP %1, перенаправление"), QStringLiteral("HTTP %1 redirect"))
            .arg(reply.status);
    const support::Json* given = support::jsonMember(body, "description");
    const QString description =
        given && given->is_string() ? support::fromStd(given->get<std::string>()).trimmed() : QString();
    return description.isEmpty() ? replyBrief(reply) : description;
}

} // namespace

// Sorts a failed answer by status and by words in its description; the first case that fits wins,
// so the specific ones stand before the general refusal. Only a 429 and the last case, a server
// error, are explicitly marked for retry. Callers pass the reply through withoutToken first,
// because the description can end up in the message.
PublishError telegramError(const net::HttpReply& reply)
{
    const support::Json body = reply.map();
    const QString description = telegramDescription(reply, body);
    const support::Json* parameters = support::jsonMember(body, "parameters");
    const support::Json* after =
        parameters && parameters->is_object() ? support::jsonMember(*parameters, "retry_after") : nullptr;
    const std::optional<PlatformWait> retryAfter = after ? platformWaitOf(*after) : std::nullopt;
    // Lowered once so that the lower-case word lists below match whatever capitals the server
    // uses.
    const QString lower = description.toLower();
    const auto any = [&lower](std::initializer_list<const char*> words) {
        for (const char* word : words)
            if (lower.contains(QLatin1String(word)))
                return true;
        return false;
    };
    const int status = reply.status;
    if (status == 401 || any({"unauthorized"}))
        return PublishError(l10n::tr(QStringLiteral("Токен бота не подходит — проверьте его в подключении канала."),
                                     QStringLiteral("The bot token does not work — check it in the channel connection.")));
    if (status == 429) {
        // A wait it gave that cannot be taken as it stands shows Telegram's own answer.
        QString message = l10n::tr(QStringLiteral("Telegram просит подождать"), QStringLiteral("Telegram asks to wait"));
        if (after && (!retryAfter || !retryAfter->asGiven))
            message += QStringLiteral(" (") + description + u')';
        // Five seconds are added so that the retry does not land right on the limit: a wait of 30
        // s becomes 35 s, and an absent or unreadable one becomes 65 s.
        return PublishError(message, true, (retryAfter ? retryAfter->wait : 60s) + 5s);
    }
    // These refusals are recognised by their wording, as the status alone does not tell a missing
    // right from another rejected request.
    if (any({"not enough rights", "chat_write_forbidden", "have no rights", "bot is not a member",
             "need administrator rights"}))
        return PublishError(l10n::tr(QStringLiteral("У бота нет права публиковать в канале: сделайте его администратором "
                                                    "с правом «Публикация сообщений»."),
                                     QStringLiteral("The bot cannot post in the channel: make it an admin with “Post "
                                                    "messages”.")));
    if (any({"chat not found"}))
        return PublishError(l10n::tr(QStringLiteral("Канал не найден: проверьте адрес (@имя или номер) и что бот в нём есть."),
                                     QStringLiteral("Channel not found: check the address (@name or number) and that the "
                                                    "bot is in it.")));
    // The status is enough by itself: sendPost hands back any 4xx, even one whose body is not JSON
    // and so has no description to search.
    if (status == 413 || any({"too big", "too large"}))
        return PublishError(l10n::tr(QStringLiteral("Telegram не принял файл: слишком большой."),
                                     QStringLiteral("Telegram rejected the file: too large.")));
    if (status < 500)
        return PublishError(l10n::tr(QStringLiteral("Telegram отказал"), QStringLiteral("Telegram refused")) +
                            QStringLiteral(": ") + description);
    return PublishError(l10n::tr(QStringLiteral("Telegram не ответил"), QStringLiteral("Telegram did not answer")) +
                            QStringLiteral(" (") + description + u')',
                        true);
}

} // namespace publish
