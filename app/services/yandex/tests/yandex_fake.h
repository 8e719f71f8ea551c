/*
 * Keeps its Disk state as real files in a temporary folder, so an upload, a listing and a delete
 * see each other's effects. A request is logged first, then either held without an answer or
 * passed to the script, and only then to the built-in routes. Tests steer it through public fields
 * that may be changed between calls, and the next request sees the new values. The server runs on
 * the event loop of the thread that made it, so a test has to let that loop turn while it waits.
 */
#pragma once
// One loopback fake of Yandex's OAuth, user-information and Disk services, on
// 127.0.0.1 with a free port. Only `token` is accepted; uploads land as files under
// `disk` (the app folder). `script` can answer any request first (by method and path).
#include "support/json.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace yandex_testing {

// A request as it arrived, copied so that tests can read it after the exchange is over.
struct Seen {
    QString method;
    QString path;
    QUrlQuery query;
    QByteArray auth;
    QByteArray body;
    QString line() const { return method + u' ' + path; }
    // Decoded fully, so a path with escaped characters compares equal to its plain form.
    QString diskPath() const { return query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded); }
};

// The defaults form a successful answer with an empty JSON object.
struct Answer {
    int status = 200;
    QByteArray body = "{}";
};

class YandexFake {
public:
    using Script = std::function<std::optional<Answer>(const Seen&)>;

    YandexFake()
    {
        // No routes are registered, so every request comes here. Logging comes before the stall
        // check, so held requests are counted too.
        server.setMissingHandler([this](const QHttpServerRequest& r, QHttpServerResponder&& responder) {
            Seen s{methodOf(r), r.url().path(), QUrlQuery(r.url()), r.value("Authorization"), r.body()};
            seen.push_back(s);
            if (stall > 0) {
                --stall;
                // Keeping the responder leaves the request open and unanswered; the client sees
                // silence, not an error.
                held.push_back(std::make_unique<QHttpServerResponder>(std::move(responder)));
                return;
            }
            const Answer a = answer(s);
            responder.write(a.body, "application/json; charset=utf-8", QHttpServerResponder::StatusCode(a.status));
        });
        port = server.listen(QHostAddress::LocalHost, 0);
    }

    // Has no trailing slash, since the callers append paths that begin with one.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }
    QString diskUrl() const { return base() + QStringLiteral("/v1/disk"); }
    // The file an upload to the app-folder path made.
    QString fileOf(const QString& remote) const { return disk.filePath(remote); }
    // The prefix is matched against the path, not the method, and an empty prefix lets everything
    // through. A Disk line reads like "PUT /v1/disk/resources app:/a"; without a path parameter
    // the last part is left out.
    QStringList lines(const QString& prefix = {}) const
    {
        QStringList out;
        for (const Seen& s : seen)
            if (s.path.startsWith(prefix))
                out << s.line() + (s.diskPath().isEmpty() ? QString() : u' ' + s.diskPath());
        return out;
    }
    // Both parts must match exactly, so "/v1/disk" does not count requests below it.
    int count(const QString& method, const QString& path) const
    {
        return int(std::count_if(seen.begin(), seen.end(),
                                 [&](const Seen& s) { return s.method == method && s.path == path; }));
    }

    QHttpServer server;
    quint16 port = 0;
    QTemporaryDir disk;
    // Both the token that "/token" hands out and the only one accepted. Changing it in mid-test
    // makes the earlier token fail with 401.
    QString token = QStringLiteral("good-token");
    // Refreshes use up this count as well, because they share the path with polls; set it to 0
    // before testing one.
    int pendingPolls = 2; // "authorization_pending" answers before the token
    // In seconds, as sent in the answer: 0.05 is 50 ms.
    double pollInterval = 0.05;
    double codeLifetime = 300;
    // Returning no value leaves the request to the built-in routes.
    Script script;
    int stall = 0; // requests to take and never answer
    std::vector<Seen> seen;
    // Declared after the server, so these responders are destroyed before it.
    std::vector<std::unique_ptr<QHttpServerResponder>> held;

private:
    static QString methodOf(const QHttpServerRequest& r)
    {
        switch (r.method()) {
        case QHttpServerRequest::Method::Get:
            return QStringLiteral("GET");
        case QHttpServerRequest::Method::Put:
            return QStringLiteral("PUT");
        case QHttpServerRequest::Method::Post:
            return QStringLiteral("POST");
        case QHttpServerRequest::Method::Delete:
            return QStringLiteral("DELETE");
        default:
            return QStringLiteral("OTHER");
        }
    }

    static Answer json(const support::Json& value, int status = 200) { return {status, support::dumpJson(value)}; }

    // A file that cannot be opened gives the hash of no data rather than an error.
    static std::string md5Of(const QString& file)
    {
        QFile f(file);
        QCryptographicHash hash(QCryptographicHash::Md5);
        if (f.open(QIODevice::ReadOnly))
            hash.addData(&f);
        return hash.result().toHex().toStdString();
    }

    // The app-folder path of "app:/a/b" as a local file name.
    QString local(const QString& diskPath) const
    {
        QString p = diskPath;
        // Cuts the five characters of "app:/", so "app:/a/b" becomes "a/b" below the temporary
        // folder. The prefix is not checked; the caller must pass a path that has it.
        p.remove(0, 5);
        return disk.filePath(p);
    }

    // The order of the checks matters: the script comes first, the sign-in and upload paths need
    // no token, and the Disk routes come after the token check.
    Answer answer(const Seen& s)
    {
        // A scripted answer returns before the counters are touched, so it uses up no pending
        // poll.
        if (script)
            if (auto a = script(s))
                return *a;
        if (s.path == u"/device/code")
            return json({{"device_code", "dev-1"},
                         {"user_code", "KQ7-TZ4"},
                         {"verification_url", support::toStd(base() + QStringLiteral("/verify"))},
                         {"interval", pollInterval},
                         {"expires_in", codeLifetime}});
        // Only the path is looked at, so any grant type gets the same treatment.
        if (s.path == u"/token") {
            if (pendingPolls > 0) {
                --pendingPolls;
                return json({{"error", "authorization_pending"}}, 400);
            }
            return json({{"access_token", support::toStd(token)}, {"refresh_token", "r1"}, {"expires_in", 31536000}});
        }
        const bool allowed = s.auth == "OAuth " + token.toUtf8();
        if (s.path == u"/info") {
            if (!allowed)
                return {401, "{}"};
            return json({{"login", "ivan"}, {"display_name", "Ivan"}, {"default_avatar_id", "av1"}});
        }
        // Takes no token, since the client sends none to an upload address. The escapes made when
        // the address was handed out are undone here.
        if (s.path.startsWith(QStringLiteral("/upload/"))) {
            const QString target = disk.filePath(QUrl::fromPercentEncoding(s.path.mid(8).toUtf8()));
            // Makes the parent folders, so an upload works even if the client never created them.
            QDir().mkpath(QFileInfo(target).path());
            QFile f(target);
            if (!f.open(QIODevice::WriteOnly))
                return {500, "cannot write"};
            f.write(s.body);
            return {201, ""};
        }
        if (!s.path.startsWith(QStringLiteral("/v1/disk")))
            return {404, "{}"};
        if (!allowed)
            return {401, R"({"error":"UnauthorizedError"})"};
        // What is left after "/v1/disk": empty for the Disk information, "/resources" for files
        // and folders.
        const QString op = s.path.mid(8);
        if (op.isEmpty())
            return json({{"total_space", 1000}, {"used_space", 10}, {"user", {{"login", "ivan"}}}});
        if (op == u"/resources/upload") {
            const QString rel = s.diskPath().mid(5);
            // Slashes stay unescaped, so "set/v.mp4" keeps its folder when it comes back as an
            // upload path.
            return json({{"href", support::toStd(base() + QStringLiteral("/upload/") +
                                                 QString::fromLatin1(QUrl::toPercentEncoding(rel, "/")))}});
        }
        if (op == u"/resources" && s.method == u"PUT") {
            const QString dir = local(s.diskPath());
            // An existing folder answers 409, as the client expects when it makes the same path
            // again.
            if (QFileInfo(dir).isDir())
                return {409, R"({"error":"DiskPathPointsToExistentDirectoryError"})"};
            QDir().mkpath(dir);
            return {201, "{}"};
        }
        if (op == u"/resources" && s.method == u"DELETE") {
            const QString target = local(s.diskPath());
            if (!QFileInfo::exists(target))
                return {404, "{}"};
            // A folder goes with everything in it.
            QFileInfo(target).isDir() ? QDir(target).removeRecursively() : QFile::remove(target);
            return {204, ""};
        }
        // Has to stand before the listing, which shares the path. It gives the app folder's full
        // path whatever path was asked for.
        if (op == u"/resources" && s.query.hasQueryItem(QStringLiteral("fields")))
            return json({{"path", "disk:/Apps/Clipforge"}});
        if (op == u"/resources") {
            const QString dir = local(s.diskPath());
            if (!QFileInfo(dir).isDir())
                return {404, "{}"};
            // Limit and offset are ignored: the whole folder goes out at once, with the total
            // equal to the number of items, so one page is enough.
            support::Json items = support::Json::array();
            for (const QFileInfo& e : QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name))
                items.push_back({{"name", support::toStd(e.fileName())},
                                 {"type", e.isDir() ? "dir" : "file"},
                                 {"size", e.isDir() ? 0 : e.size()},
                                 {"md5", e.isDir() ? std::string() : md5Of(e.filePath())}});
            const qint64 n = qint64(items.size());
            return json({{"_embedded", {{"items", items}, {"total", n}}}});
        }
        return {404, "{}"};
    }
};

} // namespace yandex_testing
