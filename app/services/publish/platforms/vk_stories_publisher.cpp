/*
 * Posts a video as a story of a VK community with the community's access key. Requests to the API
 * go through send, and responseOf turns a reply into its response value or a PublishError; call
 * joins the two for everything but the final save. publish runs in a fixed order: cut the story,
 * ask for an upload address, upload the file, then save the story with the token the upload gave
 * back. check goes only as far as asking for the address, so it puts nothing out.
 */
#include "app/services/publish/platforms/vk_stories_publisher.h"

#include "app/l10n/tr.h"
#include "app/services/net/http_transport.h"
#include "app/services/publish/publish_errors.h"
#include "app/services/publish/platforms/publish_json.h"
#include "app/services/publish/platforms/reply_errors.h"
#include "app/services/publish/platforms/upload_copies.h"
#include "support/json.h"

#include <QFileInfo>

using namespace models;

namespace publish {

using namespace std::chrono_literals;

namespace {

// The first non-empty one wins: the given address, the environment variable, the fallback.
// Trailing slashes go because callers add their own: "host/method//" becomes "host/method", and
// send appends "/stories.save".
QString address(QString given, const char* variable, const char* fallback)
{
    if (given.isEmpty())
        given = qEnvironmentVariable(variable);
    if (given.isEmpty())
        given = QString::fromLatin1(fallback);
    while (given.endsWith(u'/'))
        given.chop(1);
    return given;
}

PublishError noKey()
{
    return PublishError(l10n::tr(QStringLiteral("Нет ключа сообщества."), QStringLiteral("No community key.")));
}

// Retryable when VK's upload server failed; else with the reason VK gave.
PublishError notAccepted(bool retryable, const QString& why = {})
{
    const QString message = l10n::tr(QStringLiteral("VK не принял историю"), QStringLiteral("VK did not accept the story"));
    return retryable ? PublishError(message, true) : PublishError(message + QStringLiteral(": ") + why);
}

PublishError vkError(const support::Json& error)
{
    // VK's codes are sorted by what the user can do: replace the key, wait, or grant the right.
    // Any other code is shown with its number and VK's own text.
    const qint64 code = support::jsonInt(error, "error_code");
    const QString text = memberText(error, "error_msg");
    switch (code) {
    case 5:
        return PublishError(l10n::tr(QStringLiteral("Ключ сообщества не подходит — создайте новый в управлении сообществом."),
                                     QStringLiteral("The community key does not work — create a new one in the community "
                                                    "settings.")));
    // The only retryable group here: the next try is put off by 300 s.
    case 6:
    case 9:
    case 29:
        return PublishError(l10n::tr(QStringLiteral("VK просит подождать"), QStringLiteral("VK asks to wait")) +
                                QStringLiteral(" (") + text + u')',
                            true, 300s);
    case 7:
    case 15:
    case 27:
        return PublishError(l10n::tr(QStringLiteral("У ключа сообщества нет права «Истории»: создайте ключ заново и "
                                                    "отметьте «Истории»."),
                                     QStringLiteral("The community key has no “Stories” right: create the key again with "
                                                    "“Stories” ticked.")));
    default:
        return PublishError(l10n::tr(QStringLiteral("VK отказал"), QStringLiteral("VK refused")) + QStringLiteral(" (") +
                            l10n::tr(QStringLiteral("код"), QStringLiteral("code")) + u' ' + QString::number(code) +
                            QStringLiteral(": ") + text + u')');
    }
}

// The first member of a list when it is an object; else an empty object.
support::Json firstObject(const support::Json* list)
{
    // Callers can read members straight from the result: a null pointer, an empty list or a
    // non-object entry all end as an object without members, and the missing id is then dealt with
    // in one place.
    if (list && list->is_array() && !list->empty() && list->front().is_object())
        return list->front();
    return support::Json::object();
}

} // namespace

VkStoriesPublisher::VkStoriesPublisher(QString api, QString site)
    : _api(address(std::move(api), "CF_VK_API", publicApi)), _site(address(std::move(site), "CF_VK_SITE", publicSite))
{
}

QString VkStoriesPublisher::buttonOf(const QString& button)
{
    // The match is exact and case-sensitive; an unset button gives "watch" too.
    static const QStringList kinds = {"watch", "open", "go_to", "learn_more", "more", "play", "install", "read", "view"};
    return kinds.contains(button) ? button : QStringLiteral("watch");
}

QCoro::Task<support::Json> VkStoriesPublisher::call(QString method, QString key, TextMap params, net::CallStop* stop)
{
    const net::HttpReply reply = co_await send(std::move(method), std::move(key), std::move(params), stop);
    // A server failure skips this check so that responseOf can report it as a retryable "VK did
    // not answer".
    if (reply.status < 500)
        requirePlatformAnswer(reply, QStringLiteral("VK"));
    co_return responseOf(reply);
}

QCoro::Task<net::HttpReply> VkStoriesPublisher::send(QString method, QString key, TextMap params, net::CallStop* stop)
{
    // params is this call's own copy, so the key and version do not leak into the caller's map.
    // Both travel in the form body, not in the address.
    params.set(QStringLiteral("access_token"), key);
    params.set(QStringLiteral("v"), QString::fromLatin1(version));
    net::HttpCallOptions options;
    options.form = params;
    options.stop = stop;
    const QUrl target(_api + u'/' + method);
    co_return co_await net::httpCall(QStringLiteral("POST"), target, options);
}

support::Json VkStoriesPublisher::responseOf(const net::HttpReply& reply)
{
    // The order counts: a server failure is settled before the body is read, then throttling, and
    // only then VK's own error object.
    if (reply.status >= 500)
        throw PublishError(l10n::tr(QStringLiteral("VK не ответил"), QStringLiteral("VK did not answer")), true);
    if (std::optional<PublishError> wait =
            throttled(reply, QStringLiteral("VK просит подождать"), QStringLiteral("VK asks to wait")))
        throw *wait;
    const support::Json body = reply.map();
    const support::Json* error = support::jsonMember(body, "error");
    // VK can report a refusal in the body of a successful HTTP reply, so the status alone does not
    // tell.
    if (error && error->is_object())
        throw vkError(*error);
    const support::Json* response = support::jsonMember(body, "response");
    // With neither member the result is a null value, which callers must allow for; they test
    // is_object or go through firstObject.
    return response ? *response : support::Json();
}

QCoro::Task<VkStoriesPublisher::Group> VkStoriesPublisher::group(QString key)
{
    const support::Json response = co_await call(QStringLiteral("groups.getById"), key, TextMap());
    // Two reply shapes are read: an object with a "groups" list, or the list itself.
    const support::Json entry =
        firstObject(response.is_object() ? support::jsonMember(response, "groups") : &response);
    Group out;
    out.id = memberText(entry, "id");
    // A key that belongs to no community gives no entry and so no id, which is how a wrong kind of
    // key is recognised.
    if (out.id.isEmpty())
        throw PublishError(l10n::tr(QStringLiteral("Это не ключ сообщества — нужен ключ доступа из управления сообществом."),
                                    QStringLiteral("This is not a community key — a community access key is needed.")));
    out.name = memberText(entry, "name");
    out.screenName = memberText(entry, "screen_name");
    // VK also serves a community's page under "club" and its id, for example club123, so the link
    // works without a short name.
    if (out.screenName.isEmpty())
        out.screenName = QStringLiteral("club") + out.id;
    co_return out;
}

QCoro::Task<CheckResult> VkStoriesPublisher::check(PublishTarget, TextMap secrets, SecretsCallback)
{
    const QString key = secrets.value(QStringLiteral("token")).trimmed();
    if (key.isEmpty())
        throw noKey();
    const Group community = co_await group(key);
    TextMap params;
    params.set(QStringLiteral("add_to_news"), QStringLiteral("1"));
    params.set(QStringLiteral("group_id"), community.id);
    // The address is not used. The request is made because VK refuses it when the key lacks the
    // stories right, and that refusal is thrown from here.
    co_await call(QStringLiteral("stories.getVideoUploadServer"), key, params);
    CheckResult result;
    result.message = l10n::tr(QStringLiteral("Сообщество «") + community.name + QStringLiteral("»: истории публикуются."),
                              QStringLiteral("Community “") + community.name + QStringLiteral("”: stories can be posted."));
    // publish looks up group_num and screen_name in the target's conn under these same names.
    result.fields.set(QStringLiteral("group_num"), community.id);
    result.fields.set(QStringLiteral("title"), community.name);
    result.fields.set(QStringLiteral("screen_name"), community.screenName);
    co_return result;
}

QCoro::Task<PublishResult> VkStoriesPublisher::publish(PublishItem item, PublishTarget target, TextMap secrets,
                                                       UploadStateCallback, ProgressCallback onProgress,
                                                       SecretsCallback)
{
    const QString key = secrets.value(QStringLiteral("token")).trimmed();
    if (key.isEmpty())
        throw noKey();
    requireVideoFile(item);
    Group community;
    // A stored community id spares a request; without it the key is asked for its community, and
    // that answer replaces both fields.
    community.id = target.conn.value(QStringLiteral("group_num"));
    community.screenName = target.conn.value(QStringLiteral("screen_name"));
    if (community.id.isEmpty())
        community = co_await group(key);
    // Rendering can take long, so the upload address is asked for only when the file is ready.
    const QString story = co_await UploadCopies::storyCut(
        item.file, UploadCopies::deliveryFolder(item.setDir, platform()), QStringLiteral("publish:") + item.setDir);

    TextMap params;
    params.set(QStringLiteral("add_to_news"), QStringLiteral("1"));
    params.set(QStringLiteral("group_id"), community.id);
    params.set(QStringLiteral("link_text"), buttonOf(target.conn.value(QStringLiteral("button"))));
    // The story's button leads to the community page. The screen name can be empty here when only
    // the id was stored, hence the second "club" fallback.
    params.set(QStringLiteral("link_url"),
               _site + u'/' + (community.screenName.isEmpty() ? QStringLiteral("club") + community.id : community.screenName));
    const support::Json server = co_await call(QStringLiteral("stories.getVideoUploadServer"), key, params, target.stop);
    // Anything but an object with an address counts as no address, so the upload never starts with
    // an empty URL.
    const QString uploadUrl = server.is_object() ? memberText(server, "upload_url") : QString();
    if (uploadUrl.isEmpty())
        throw PublishError(l10n::tr(QStringLiteral("VK не дал адреса загрузки истории."),
                                    QStringLiteral("VK gave no story upload address.")));

    // Named: GCC 12 destroys a lambda temporary of a co_await expression twice.
    const net::ByteProgress progress = [onProgress](qint64 sent, qint64 total) {
        // An upload of 0 bytes counts as complete, which avoids dividing by zero.
        if (onProgress)
            onProgress(total == 0 ? 1.0 : double(sent) / double(total));
    };
    QList<net::UploadFile> files;
    files << net::uploadFileOf(QStringLiteral("video_file"), story);
    net::MultipartOptions uploadOptions;
    uploadOptions.stop = target.stop;
    const net::HttpReply uploaded = co_await net::postMultipart(QUrl(uploadUrl), files, progress, uploadOptions);
    // Retryable, because uploading publishes nothing yet; the story goes out only with
    // stories.save below.
    if (uploaded.status >= 500)
        throw notAccepted(true);
    requirePlatformAnswer(uploaded, QStringLiteral("VK"));
    const support::Json body = uploaded.map();
    const support::Json* inner = support::jsonMember(body, "response");
    // upload_result is taken from inside "response" when that is an object, else from the top
    // level of the reply.
    const QString result = memberText(inner && inner->is_object() ? *inner : body, "upload_result");
    if (uploaded.status != 200 || result.isEmpty()) {
        // VK's own error text is preferred; without one the user gets a short form of the reply.
        const QString error = memberText(body, "error");
        throw notAccepted(false, error.isEmpty() ? replyBrief(uploaded) : error);
    }

    TextMap save;
    // The names differ by one letter: the upload answers with upload_result, the save expects
    // upload_results.
    save.set(QStringLiteral("upload_results"), result);
    // The point of no return: the save puts the story out.
    net::CallStop* stop = target.stop;
    // Uses send and not call, so that sendPost receives the raw reply and can judge it with
    // vkRefused before responseOf turns it into a value or an error. key, save and stop are
    // captured by value.
    const PostRequest saveStory = [this, key, save, stop] { return send(QStringLiteral("stories.save"), key, save, stop); };
    const PostRefusal refusal = vkRefused;
    const net::HttpReply savedReply =
        co_await sendPost(target, PostStep::story, saveStory, refusal);
    const support::Json saved = responseOf(savedReply);
    const support::Json entry = firstObject(saved.is_object() ? support::jsonMember(saved, "items") : nullptr);
    QString owner = memberText(entry, "owner_id");
    // VK writes a community as an owner with a minus sign: community 123 is owner -123.
    if (owner.isEmpty())
        owner = u'-' + community.id;
    const QString id = postIdOf(entry, "id", PostIdForm::number);
    PublishResult out;
    out.note = l10n::tr(QStringLiteral("История живёт 24 часа."), QStringLiteral("The story lives 24 hours."));
    if (!id.isEmpty()) {
        // Owner -123 and id 456 give the video id "-123_456" and a link ending in
        // "/story-123_456".
        out.videoId = owner + u'_' + id;
        out.url = _site + QStringLiteral("/story") + out.videoId;
    } else {
        // The save was accepted, so a missing id is no failure: throwing here could lead to the
        // same story being posted twice. The result goes back without a link and the note says so.
        out.note = withUnknownLink(out.note, QStringLiteral("VK"));
    }
    co_return out;
}

} // namespace publish
