#include "app/services/yandex/yandex_disk.h"

#include "app/core/next_signal.h"
#include "app/l10n/tr.h"
#include "app/services/net/http_transport.h"
#include "app/services/publish/platforms/reply_errors.h"
#include "app/services/publish/publish_errors.h"
#include "app/services/yandex/yandex_call.h"
#include "support/json.h"

#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <qcoro/qcorotimer.h>

using namespace core;

namespace yandex {

using namespace std::chrono_literals;

namespace {

constexpr int kMaxRetries = 5;
constexpr qint64 kPageSize = 200;

support::Json parseObject(const QByteArray& body)
{
    const auto json = support::parseJson(body);
    if (!json || !json->is_object())
        throw std::runtime_error("Yandex.Disk: the answer is not a JSON object");
    return *json;
}

qint64 number(const support::Json& object, const char* key)
{
    const support::Json* v = support::jsonMember(object, key);
    return v && v->is_number() ? qint64(v->get<double>()) : 0;
}

// "a//b/" gives "a" and "a/b".
QStringList prefixesOf(QString path)
{
    path.replace(u'\\', u'/');
    QStringList out;
    QString prefix;
    for (const QString& segment : path.split(u'/', Qt::SkipEmptyParts)) {
        if (!prefix.isEmpty())
            prefix += u'/';
        prefix += segment;
        out << prefix;
    }
    return out;
}

QString resourcesPath()
{
    return QStringLiteral("/resources");
}

QList<std::pair<QString, QString>> pathQuery(const QString& path)
{
    return { { QStringLiteral("path"), YandexDisk::abs(path) } };
}

QString diskErrorText(int status, const QString& body)
{
    if (status == 507) // Insufficient Storage: the answer's JSON says no more than this
        return l10n::tr(QStringLiteral("Яндекс Диск заполнен"), QStringLiteral("Yandex Disk is full"));
    return QString::fromLatin1("Yandex.Disk %1: %2").arg(status).arg(publish::answerBrief(body));
}

} // namespace

YandexDiskError::YandexDiskError(int status, const QString& body)
    : std::runtime_error(diskErrorText(status, body).toStdString())
    , _status(status)
    , _body(body)
{
}

YandexAuthError::YandexAuthError(const QString& body)
    : std::runtime_error((QString::fromLatin1("YandexAuthError: ") + publish::answerBrief(body)).toStdString())
    , _body(body)
{
}

QString YandexDisk::baseUrlFromEnvironment()
{
    const QString env = qEnvironmentVariable("CF_YANDEX_DISK_URL");
    return env.isEmpty() ? QString::fromLatin1(defaultBaseUrl) : env;
}

YandexDisk::YandexDisk(QString token) : YandexDisk(std::move(token), Options()) { }

YandexDisk::YandexDisk(QString token, Options options)
    : _token(std::move(token))
    , _baseUrl(options.baseUrl.isEmpty() ? baseUrlFromEnvironment() : options.baseUrl)
    , _delay(std::move(options.delay))
    , _timeout(options.timeout)
{
}

YandexDisk::~YandexDisk() = default;

QString YandexDisk::abs(const QString& path)
{
    QString p = path;
    p.replace(u'\\', u'/');
    qsizetype start = 0;
    while (start < p.size() && p[start] == u'/')
        ++start;
    return QString::fromLatin1("app:/") + p.mid(start);
}

void YandexDisk::close()
{
    _closed = true;
}

void YandexDisk::requireOpen() const
{
    if (_closed)
        throw std::runtime_error("Yandex.Disk: the client is closed");
}

QCoro::Task<void> YandexDisk::wait(std::chrono::milliseconds ms)
{
    if (_delay)
        co_await _delay(ms);
    else
        co_await QCoro::sleepFor(ms);
}

QUrl YandexDisk::address(const QString& path, const Query& query) const
{
    QUrl url(_baseUrl + path);
    if (!query.isEmpty()) {
        QUrlQuery q;
        for (const auto& [key, value] : query)
            q.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(key)),
                QString::fromLatin1(QUrl::toPercentEncoding(value)));
        url.setQuery(q.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    return url;
}

// One request: with the token for the REST API, without it for an upload address.
QCoro::Task<YandexDisk::Answer> YandexDisk::send(QByteArray verb, QUrl address, bool authorised,
                                                 std::optional<QByteArray> body)
{
    net::HttpCallOptions options;
    if (authorised) {
        options.headers.set(QStringLiteral("Authorization"), QStringLiteral("OAuth ") + _token);
        options.headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    }
    options.body = std::move(body);
    options.timeout = _timeout;
    const net::HttpReply reply
        = co_await yandexCall(QStringLiteral("Yandex.Disk"), QString::fromLatin1(verb), std::move(address), options);
    Answer answer;
    answer.status = reply.status;
    answer.text = reply.body;
    answer.body = reply.body.toUtf8();
    co_return answer;
}

// The request chain: one JSON request at a time, each after the pause, with
// retries.
QCoro::Task<YandexDisk::Answer> YandexDisk::json(QByteArray verb, QString path, Query query)
{
    const quint64 ticket = _nextTicket++;
    while (_serving != ticket)
        co_await nextSignal(this, &YandexDisk::turnDone);
    struct Turn {
        YandexDisk* disk;
        ~Turn()
        {
            ++disk->_serving;
            Q_EMIT disk->turnDone();
        }
    } turn { this };

    for (int attempt = 0;; ++attempt) {
        co_await wait(_pause);
        requireOpen();
        const QUrl url = address(path, query);
        const std::optional<QByteArray> noBody;
        Answer answer = co_await send(verb, url, true, noBody);
        if (answer.status == 401)
            throw YandexAuthError(answer.text);
        const bool throttled
            = answer.status == 429 || (answer.status == 403 && answer.text.contains(u"TooManyRequests"));
        if (throttled)
            _pause = 800ms;
        const bool retry = throttled || answer.status == 500 || answer.status == 503;
        if (!retry || attempt >= kMaxRetries)
            co_return answer;
        const auto backOff
            = std::clamp(std::chrono::milliseconds(800 << attempt), 800ms, std::chrono::milliseconds(15000));
        co_await wait(backOff);
    }
}

QCoro::Task<void> YandexDisk::mkdirs(QString path)
{
    const QStringList prefixes = prefixesOf(path);
    for (const QString& prefix : prefixes) {
        if (_madeFolders.contains(prefix))
            continue;
        const Answer a = co_await json(QByteArray("PUT"), resourcesPath(), pathQuery(prefix));
        if (a.status >= 300 && a.status != 409)
            throw YandexDiskError(a.status, a.text);
        _madeFolders.insert(prefix);
    }
}

QCoro::Task<QString> YandexDisk::uploadHref(QString remotePath)
{
    QString p = remotePath;
    p.replace(u'\\', u'/');
    const qsizetype slash = p.lastIndexOf(u'/');
    if (slash >= 0)
        co_await mkdirs(p.left(slash));
    Query query;
    query.append(std::pair<QString, QString>(QString::fromLatin1("path"), abs(remotePath)));
    query.append(std::pair<QString, QString>(QString::fromLatin1("overwrite"), QString::fromLatin1("true")));
    const Answer a = co_await json(QByteArray("GET"), QString::fromLatin1("/resources/upload"), query);
    if (a.status != 200)
        throw YandexDiskError(a.status, a.text);
    const QString href = support::jsonString(parseObject(a.body), "href");
    if (href.isEmpty())
        throw std::runtime_error("Yandex.Disk: no upload address in the answer");
    co_return href;
}

QCoro::Task<void> YandexDisk::uploadFile(QString remotePath, QString localFile, Progress progress)
{
    const QString href = co_await uploadHref(remotePath);
    const QFileInfo info(localFile);
    if (!info.isFile() || !info.isReadable())
        throw std::runtime_error("cannot read " + localFile.toStdString());
    requireOpen();
    // Streamed on a connection of its own, which keeps up with a fast link.
    std::optional<net::HttpReply> reply;
    try {
        reply = co_await net::putRange(QUrl(href), localFile, 0, info.size(), {}, std::move(progress));
    } catch (const net::TransportError& e) {
        throw std::runtime_error("Yandex.Disk: " + e.message().toStdString());
    }
    if (reply->status >= 300)
        throw YandexDiskError(reply->status, reply->body);
}

QCoro::Task<void> YandexDisk::writeBytes(QString remotePath, QByteArray bytes)
{
    const QString href = co_await uploadHref(remotePath);
    requireOpen();
    const QUrl url(href);
    const std::optional<QByteArray> body = bytes;
    const Answer a = co_await send(QByteArray("PUT"), url, false, body);
    if (a.status >= 300)
        throw YandexDiskError(a.status, a.text);
}

QCoro::Task<QList<DiskEntry>> YandexDisk::list(QString folder)
{
    QString base = folder;
    base.replace(u'\\', u'/');
    while (base.startsWith(u'/'))
        base.remove(0, 1);
    while (base.endsWith(u'/'))
        base.chop(1);
    QList<DiskEntry> out;
    qint64 offset = 0;
    for (;;) {
        Query query;
        query.append(std::pair<QString, QString>(QString::fromLatin1("path"), abs(folder)));
        query.append(std::pair<QString, QString>(QString::fromLatin1("limit"), QString::number(kPageSize)));
        query.append(std::pair<QString, QString>(QString::fromLatin1("offset"), QString::number(offset)));
        query.append(
            std::pair<QString, QString>(QString::fromLatin1("preview_size"), QString::fromLatin1("M")));
        const Answer a = co_await json(QByteArray("GET"), QString::fromLatin1("/resources"), query);
        if (a.status == 404)
            co_return out;
        if (a.status != 200)
            throw YandexDiskError(a.status, a.text);
        const support::Json page = parseObject(a.body);
        const support::Json* embedded = support::jsonMember(page, "_embedded");
        if (!embedded || !embedded->is_object())
            co_return out;
        const support::Json* items = support::jsonMember(*embedded, "items");
        qint64 count = 0;
        if (items && items->is_array()) {
            for (const auto& item : *items) {
                DiskEntry e;
                QString name = support::jsonString(item, "name");
                if (name.isEmpty())
                    name = support::jsonString(item, "path").section(u'/', -1);
                e.name = base.isEmpty() ? name : base + u'/' + name;
                e.isDir = support::jsonString(item, "type") == u"dir";
                e.size = number(item, "size");
                e.md5 = support::jsonString(item, "md5").toLower();
                out.append(e);
                ++count;
            }
        }
        offset += count;
        const support::Json* total = support::jsonMember(*embedded, "total");
        const qint64 limit = total && total->is_number() ? qint64(total->get<double>()) : count;
        if (count == 0 || offset >= limit)
            co_return out;
    }
}

QCoro::Task<qint64> YandexDisk::folderSize(QString folder)
{
    qint64 sum = 0;
    const QList<DiskEntry> entries = co_await list(folder);
    for (const DiskEntry& e : entries) {
        if (!e.isDir) {
            sum += e.size;
            continue;
        }
        const qint64 inner = co_await folderSize(e.name);
        sum += inner;
    }
    co_return sum;
}

QCoro::Task<DiskInfo> YandexDisk::info()
{
    const Answer a = co_await json(QByteArray("GET"), QString(), Query());
    if (a.status != 200)
        throw YandexDiskError(a.status, a.text);
    const support::Json object = parseObject(a.body);
    DiskInfo info;
    info.totalSpace = number(object, "total_space");
    info.usedSpace = number(object, "used_space");
    if (const support::Json* user = support::jsonMember(object, "user")) {
        if (const support::Json* v = support::jsonMember(*user, "login"); v && v->is_string())
            info.login = support::fromStd(v->get<std::string>());
        if (const support::Json* v = support::jsonMember(*user, "display_name"); v && v->is_string())
            info.displayName = support::fromStd(v->get<std::string>());
    }
    co_return info;
}

QCoro::Task<void> YandexDisk::remove(QString path)
{
    Query query;
    query.append(std::pair<QString, QString>(QString::fromLatin1("path"), abs(path)));
    query.append(
        std::pair<QString, QString>(QString::fromLatin1("permanently"), QString::fromLatin1("false")));
    const Answer a = co_await json(QByteArray("DELETE"), QString::fromLatin1("/resources"), query);
    if (a.status >= 300 && a.status != 404)
        throw YandexDiskError(a.status, a.text);
}

QCoro::Task<std::optional<QString>> YandexDisk::resourcePath()
{
    Query query;
    query.append(std::pair<QString, QString>(QString::fromLatin1("path"), QString::fromLatin1("app:/")));
    query.append(std::pair<QString, QString>(QString::fromLatin1("limit"), QString::fromLatin1("0")));
    query.append(std::pair<QString, QString>(QString::fromLatin1("fields"), QString::fromLatin1("path")));
    const Answer a = co_await json(QByteArray("GET"), QString::fromLatin1("/resources"), query);
    if (a.status != 200)
        co_return std::nullopt;
    co_return support::jsonString(parseObject(a.body), "path");
}

} // namespace yandex
