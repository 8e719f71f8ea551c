/*
 * Answers HTTP requests from this machine about the render queue. A check of the headers comes
 * first; a request that passes loses its token segment and runs in a detached coroutine, which
 * picks the action by path and method and replies in JSON, or in plain text for a log. The queue
 * owns the jobs and is only referred to here. address() must be called before anything is served,
 * since it binds the port and makes the token. A coroutine can outlast the object, so it keeps a
 * shared flag and tests it after an await before touching members again.
 */
#include "app/services/promo/render/render_control_api.h"

#include "app/core/detached.h"
#include "app/core/outside_json.h"
#include "app/core/shell_env.h"
#include "app/services/promo/recipe/recipe.h"
#include "app/services/promo/render/render_queue.h"
#include "support/es_text.h"
#include "support/json.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace core;
namespace http = net::http;

namespace promo {

using support::Json;

// HTTP status codes the API answers with.
enum class Status { Ok = 200, Created = 201, BadRequest = 400, Forbidden = 403, NotFound = 404,
                    PayloadTooLarge = 413, InternalServerError = 500 };

// What the handlers need of a request, with the token already taken off the path:
// "/<token>/jobs/7/log" arrives as the segments "jobs", "7" and "log".
struct RenderControlApi::Request {
    QByteArray method;
    QStringList segments;
    QUrlQuery query;
    QByteArray body;

    // A query value decoded as HTML forms send it: "+" is a space, "%2B" a plus.
    QString param(const char* name) const
    {
        // The value is taken still encoded, because once decoded a sent "+" and a sent "%2B" look
        // the same. The replacement has to come before the percent decoding: "a+b%2Bc" becomes "a
        // b%2Bc" and then "a b+c".
        QByteArray raw = query.queryItemValue(QString::fromLatin1(name), QUrl::FullyEncoded).toLatin1();
        raw.replace('+', ' ');
        return QUrl::fromPercentEncoding(raw);
    }
};

// A response written now or later, when the client is still there.
class RenderControlApi::Reply {
public:
    explicit Reply(std::shared_ptr<http::Responder> responder) : _responder(std::move(responder)) {}

    void json(Status status, const Json& body) { write(status, support::dumpJson(body), "application/json"); }
    void error(Status status, const QString& message) { json(status, Json{{"error", support::toJson(message)}}); }
    void text(const QString& body) { write(Status::Ok, body.toUtf8(), "text/plain"); }
    bool written() const { return _responder->written(); }

private:
    void write(Status status, const QByteArray& body, const QByteArray& type)
    {
        _responder->write(http::Answer{int(status), type, body});
    }

    std::shared_ptr<http::Responder> _responder;
};

// Joins the HTTP server to the API object. Both callbacks hold the API by reference, which works
// because the API owns this server through _server.
class RenderControlApi::Server : public http::Server {
public:
    explicit Server(RenderControlApi& api)
        : http::Server(api._limits, {[&api](const http::RequestHead& head) { return api._checkHead(head); },
                                      [&api](http::Request request, std::shared_ptr<http::Responder> responder) {
                                          // mid(1) drops the token segment; _checkHead has already
                                          // refused a path without one.
                                          Request r{request.head.method, request.head.segments.mid(1),
                                                    request.head.query, std::move(request.body)};
                                          // The coroutine is detached, so a GET that waits minutes
                                          // for its job does not hold up this callback. The
                                          // request and the shared reply move into the coroutine
                                          // and live as long as it does.
                                          startDetached(api._serve(std::move(r),
                                                                   std::make_shared<Reply>(std::move(responder))),
                                                        QStringLiteral("render API request"));
                                      }})
    {
    }
};

namespace {

// A whole number from a query parameter; 0 when absent or not a whole number.
qint64 wholeNumber(const QString& text)
{
    // Blanks around the number are allowed: " 5 " gives 5, while "5.5" and a number too large for
    // 64 bits give 0. A negative number comes through as it is, so callers have to test for values
    // above 0.
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

// The text form of a JSON member; empty when absent or null.
bool present(const Json& object, const char* key)
{
    const Json* v = support::jsonMember(object, key);
    return v && !v->is_null();
}

// A missing member and a null one both give the empty text, and a value that is not a string is
// turned into text. The presence test goes first because indexing a constant object needs the key
// to exist.
QString textMember(const Json& object, const char* key)
{
    return present(object, key) ? support::jsonValueText(object[key], recipeText) : QString();
}

} // namespace

RenderControlApi::RenderControlApi(RenderQueue& queue, net::http::Limits limits) : _queue(queue), _limits(limits) {}

// Coroutines that are still waiting hold their own reference to the flag, so they can read it
// after this object is gone and return without using _queue.
RenderControlApi::~RenderControlApi()
{
    *_alive = false;
}

QString RenderControlApi::newToken()
{
    QByteArray bytes(18, Qt::Uninitialized);
    // The generator fills whole 32-bit words: 18 / 4 is 4 words, which covers bytes 0 to 15. The
    // last two bytes are cut from one more word below.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 18 / 4);
    const quint32 tail = QRandomGenerator::system()->generate();
    bytes[16] = char(tail & 0xff);
    bytes[17] = char((tail >> 8) & 0xff);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool RenderControlApi::sameToken(const QByteArray& a, const QByteArray& b)
{
    // The lengths go into the result first. Without that, a text and the same text with a zero
    // byte added would compare equal, since the shorter one is padded with zeros below.
    unsigned diff = unsigned(a.size() ^ b.size());
    const qsizetype n = std::max(a.size(), b.size());
    // There is no early exit at the first difference, as that would let the time taken tell how
    // many leading bytes match.
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? uchar(a[i]) : 0;
        const unsigned char y = i < b.size() ? uchar(b[i]) : 0;
        diff |= unsigned(x ^ y);
    }
    return diff == 0;
}

QCoro::Task<QString> RenderControlApi::address()
{
    if (!_server) {
        // The server is kept in a local until it listens. When binding fails, _server stays empty
        // and the next call starts afresh; once it is set, later calls return the same port and
        // token.
        auto server = std::make_unique<Server>(*this);
        const quint16 port = server->listen();
        if (port == 0)
            co_return QString();
        _port = port;
        _token = newToken().toLatin1();
        _server = std::move(server);
    }
    // The address ends with the token and has no slash after it, so a client appends "/jobs" or
    // "/health".
    co_return QStringLiteral("http://127.0.0.1:%1/").arg(_port) + QString::fromLatin1(_token);
}

std::optional<http::Answer> RenderControlApi::refusedHead(const http::RequestHead& head, quint16 port)
{
    // The reason is put between the quotes unescaped, so these texts must hold no quotation mark
    // or backslash.
    const auto refuse = [](Status status, const char* why) {
        return http::Answer{int(status), "application/json", QByteArray(R"({"error":")") + why + "\"}"};
    };
    // A page in a browser sends an Origin (a sandboxed or local one "null"); a name rebound
    // to this machine names itself in Host; the agents' tools send neither.
    if (head.origin)
        return refuse(Status::Forbidden, "requests from a web page are refused");
    // Exactly one Host header has to be there, spelled with the numeric address: none, two, or
    // "localhost" with the right port are all refused.
    if (head.hosts.size() != 1 || head.hosts.first() != "127.0.0.1:" + QByteArray::number(port))
        return refuse(Status::Forbidden, "the Host is not this server's address");
    if (head.upgrade)
        return refuse(Status::BadRequest, "no protocol upgrade");
    if (!head.target.startsWith('/'))
        return refuse(Status::BadRequest, "the request target is not a path");
    return std::nullopt;
}

std::optional<http::Answer> RenderControlApi::_checkHead(const http::RequestHead& head) const
{
    if (std::optional<http::Answer> refused = refusedHead(head, _port))
        return refused;
    // A path without any segment gets the same answer as a wrong token, so the reply does not tell
    // the two apart.
    if (head.segments.isEmpty() || !sameToken(head.segments.first().toUtf8(), _token))
        return http::Answer{int(Status::NotFound), "application/json", R"({"error":"not found"})"};
    return std::nullopt; // the body limit is the server's
}

QCoro::Task<void> RenderControlApi::_serve(Request request, std::shared_ptr<Reply> reply)
{
    // Copied while the object surely exists; after an await `this` may be gone.
    const std::shared_ptr<bool> alive = _alive;
    QString failure;
    try {
        // _route takes the request and the reply by reference. Both belong to this coroutine's
        // frame, which stays until the awaited call has returned.
        co_await _route(request, *reply, alive);
        co_return;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // Uses nothing but the reply, so it is valid even when the API object was destroyed during the
    // await.
    reply->error(Status::InternalServerError, failure);
}

QCoro::Task<void> RenderControlApi::_route(const Request& request, Reply& reply, std::shared_ptr<bool> alive)
{
    const QStringList& s = request.segments;
    const QByteArray& method = request.method;

    if (s.size() == 1 && s[0] == u"health" && method == "GET") {
        Json running = Json::array();
        for (const auto& job : _queue.running())
            running.push_back(support::toJson(job->id));
        const QString ffmpeg = co_await _queue.ffmpegPath();
        // The ids were gathered before the await; the queue is read again below, which is allowed
        // only while the object lives.
        if (!*alive)
            co_return;
        reply.json(Status::Ok, Json{{"ok", true},
                                    {"queued", _queue.waiting().size()},
                                    {"running", running},
                                    {"ffmpeg", support::toJson(ffmpeg)}});
        co_return;
    }
    if (s.size() == 1 && s[0] == u"jobs" && method == "POST") {
        co_await _post(request, reply, alive);
        co_return;
    }
    if (s.size() == 1 && s[0] == u"jobs" && method == "GET") {
        // "status=queued,running" lets through jobs in either state. An empty set means no filter,
        // and a name that is no status matches no job.
        QSet<QString> statuses;
        for (const QString& part : request.param("status").split(u',', Qt::SkipEmptyParts))
            statuses.insert(part);
        const QString tag = request.param("tag");
        Json list = Json::array();
        for (const auto& job : _queue.jobs()) {
            if (!statuses.isEmpty() && !statuses.contains(renderStatusName(job->status)))
                continue;
            if (!tag.isEmpty() && job->tag != tag)
                continue;
            list.push_back(job->toJson(_queue.positionOf(job)));
        }
        reply.json(Status::Ok, Json{{"jobs", list}});
        co_return;
    }
    if (s.size() >= 2 && s[0] == u"jobs") {
        // The shared pointer keeps the job alive through the awaits below even if the queue drops
        // it from its list meanwhile. A job already dropped answers 404 like an id that never
        // existed.
        const RenderJobPtr job = _queue.byId(s[1]);
        if (!job) {
            reply.error(Status::NotFound, QStringLiteral("no job ") + s[1]);
            co_return;
        }
        if (s.size() == 2 && method == "GET") {
            // Asking for 5000 waits at most 600 s. An absent, zero or negative value skips the
            // wait and answers at once.
            const qint64 wait = std::min<qint64>(wholeNumber(request.param("wait")), maxWaitSec);
            if (wait > 0 && job->isActive())
                co_await job->wait(std::chrono::seconds(wait));
            if (!*alive)
                co_return;
            // Sent whether the job ended or the time ran out, so the client has to read the status
            // and ask again if the job is still active.
            reply.json(Status::Ok, job->toJson(_queue.positionOf(job)));
            co_return;
        }
        if (s.size() == 3 && s[2] == u"cancel" && method == "POST") {
            const QString why = QStringLiteral("canceled");
            co_await _queue.cancel(job, why);
            if (!*alive)
                co_return;
            // For a job that was running the status here may still be "running": the queue changes
            // it once it has seen the process end.
            reply.json(Status::Ok, job->toJson());
            co_return;
        }
        if (s.size() == 3 && s[2] == u"log" && method == "GET") {
            const qint64 tail = wholeNumber(request.param("tail"));
            QStringList lines = job->logTail;
            if (tail >= 1 && tail < lines.size())
                lines = lines.mid(lines.size() - tail);
            reply.text(lines.join(u'\n') + u'\n');
            co_return;
        }
    }
    // Also reached by a known path with the wrong method, such as a GET on a job's cancel.
    reply.error(Status::NotFound, QStringLiteral("no such action"));
}

QCoro::Task<void> RenderControlApi::_post(const Request& request, Reply& reply, std::shared_ptr<bool> alive)
{
    static const QStringList known{"args", "command", "workdir", "cwd", "output",
                                   "name", "timeout_sec", "tag", "env"};
    const auto bad = [&](const QString& message) { reply.error(Status::BadRequest, message); };

    // A large body is parsed on a worker.
    const std::optional<Json> parsed = co_await core::parseOutsideJson(request.body);
    if (!*alive)
        co_return;
    if (!parsed) {
        bad(QStringLiteral("body is not JSON"));
        co_return;
    }
    if (!parsed->is_object()) {
        bad(QStringLiteral("expected a JSON object"));
        co_return;
    }
    const Json& body = *parsed;
    QStringList unknown;
    // Unknown names are refused rather than skipped, so a misspelled field is reported to the
    // client instead of silently having no effect.
    for (const auto& [key, value] : body.items())
        if (!known.contains(support::fromStd(key)))
            unknown << support::fromStd(key);
    if (!unknown.isEmpty()) {
        bad(QStringLiteral("unknown fields: ") + unknown.join(QStringLiteral(", ")));
        co_return;
    }
    const bool hasArgs = present(body, "args");
    const bool hasCommand = present(body, "command");
    // Null counts as absent, so {"args": null, "command": "ls"} is accepted; both or neither is an
    // error.
    if (hasArgs == hasCommand) {
        bad(QStringLiteral("exactly one of args or command"));
        co_return;
    }
    std::optional<QStringList> args;
    if (hasArgs) {
        const Json& a = body["args"];
        // A value that is no array fails on this flag, whatever the loop finds in it. An empty
        // array passes and gives an empty argument list.
        bool ok = a.is_array();
        QStringList list;
        for (const auto& item : a) {
            if (!ok || !item.is_string()) {
                ok = false;
                break;
            }
            list << support::fromStd(item.get<std::string>());
        }
        if (!ok) {
            bad(QStringLiteral("args must be an array of strings"));
            co_return;
        }
        args = list;
    }
    RenderQueue::SubmitOptions options;
    if (hasCommand) {
        const Json& c = body["command"];
        // Trimming serves the test alone; the command is passed on below exactly as it was sent.
        if (!c.is_string() || support::esTrim(support::fromStd(c.get<std::string>())).isEmpty()) {
            bad(QStringLiteral("command must be a non-empty string"));
            co_return;
        }
        options.command = support::fromStd(c.get<std::string>());
    }
    QString workdir = support::esTrim(textMember(body, "workdir"));
    // "cwd" is read only when "workdir" is empty after trimming; then come the home folder and the
    // current one.
    if (workdir.isEmpty())
        workdir = support::esTrim(textMember(body, "cwd"));
    if (workdir.isEmpty())
        workdir = ShellEnv::home();
    if (workdir.isEmpty())
        workdir = QDir::currentPath();
    if (!QFileInfo(workdir).isDir()) {
        bad(QStringLiteral("no folder ") + workdir);
        co_return;
    }

    // A value that is not a number, not finite or not above 0 leaves the default limit in place.
    // Others are cut to the range and rounded: 0.2 becomes 1 s and 90.6 becomes 91 s.
    if (const auto t = body.find("timeout_sec"); t != body.end() && t->is_number()) {
        const double seconds = t->get<double>();
        if (std::isfinite(seconds) && seconds > 0)
            options.timeout = std::chrono::seconds(qint64(std::llround(std::clamp(seconds, 1.0, double(maxTimeoutSec)))));
    }
    if (const auto e = body.find("env"); e != body.end() && e->is_object()) {
        for (const auto& [key, value] : e->items()) {
            const QString name = support::fromStd(key);
            // Other names and values that are not strings are left out without an error, so a
            // request cannot replace a variable such as PATH.
            if (name.startsWith(u"CF_") && value.is_string())
                options.env.insert(name, support::fromStd(value.get<std::string>()));
        }
    }
    options.output = textMember(body, "output");
    // submit() may start the job before it returns, so the answer can already say "running" and
    // then holds no position.
    const RenderJobPtr job = _queue.submit(args, workdir, textMember(body, "name"), textMember(body, "tag"),
                                           std::move(options));
    reply.json(Status::Created, job->toJson(_queue.positionOf(job)));
}

} // namespace promo
