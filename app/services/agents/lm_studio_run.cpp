/*
 * Runs an agent as a conversation with a chat-completions server. run() picks a model, then
 * repeats one cycle: chat() posts the full message list, the reply is added to it, each requested
 * tool goes through runTool(), and the results are appended for the next request. A reply without
 * tool calls ends the run. stop() works alongside through shared members: the flag _stop, which
 * the loop reads between steps, and _shell and _request, which hold whatever is in progress. The
 * free functions above the class normalise the server address and list its models, and run()
 * relies on both before its first request.
 */
#include "app/services/agents/lm_studio_run.h"

#include "app/core/app_settings.h"
#include "app/core/child_process.h"
#include "app/core/outside_json.h"
#include "app/services/agents/shell_output.h"
#include "app/services/agents/tool_summary.h"
#include "support/es_text.h"
#include "support/json.h"
#include "support/regex.h"

#include "app/services/net/http_transport.h"
#include "app/services/net/transport_error.h"

#include <QUrl>
#include <exception>

using namespace core;

namespace agents {

using support::Json;

QString lmStudioBase(const QString& configured)
{
    const QString fallback = QString::fromLatin1(AppSettings::defaultLmUrl);
    QString text = support::esTrim(configured);
    if (text.isEmpty())
        return fallback;
    if (!text.contains(u"://"))
        text.prepend(QStringLiteral("http://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return fallback;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // For a scheme other than http and https the value -1 equals no real port, so an explicit port
    // stays in the address.
    const int defaultPort = url.scheme() == u"https" ? 443 : url.scheme() == u"http" ? 80 : -1;
    QString result = url.scheme() + QStringLiteral("://") + url.host(QUrl::FullyEncoded);
    // QUrl::host() gives an IPv6 address without its brackets; they must return, or its colons
    // would run into the port.
    if (url.host().contains(QLatin1Char(':')))
        result = url.scheme() + QStringLiteral("://[") + url.host() + QLatin1Char(']');
    if (url.port() >= 0 && url.port() != defaultPort)
        result += QLatin1Char(':') + QString::number(url.port());
    return result + (path.isEmpty() ? QStringLiteral("/v1") : path);
}

// The address is taken by value because the coroutine goes on using it after suspending, when a
// caller's temporary could be gone.
QCoro::Task<LmModelList> lmStudioModels(QString address, std::chrono::milliseconds limit)
{
    LmModelList list;
    net::HttpCallOptions options;
    options.timeout = limit;
    net::RawAnswer answer;
    try {
        answer = co_await net::httpCallBytes(QStringLiteral("GET"), QUrl(lmStudioBase(address) + QStringLiteral("/models")),
                                             options);
    } catch (const net::TransportError& e) {
        list.error = e.message();
        co_return list;
    }
    if (answer.status != 200) {
        list.error = QStringLiteral("HTTP ") + QString::number(answer.status);
        co_return list;
    }
    QString parseError;
    const std::optional<Json> body = co_await core::parseOutsideJson(answer.body, &parseError);
    if (!body) {
        list.error = parseError;
        co_return list;
    }
    // From here the server counts as reachable even if "data" is missing or holds no usable id.
    // Callers therefore check ok and an empty ids separately.
    list.ok = true;
    if (const Json* data = support::jsonMember(*body, "data"); data && data->is_array()) {
        for (const Json& item : *data) {
            const Json* value = support::jsonMember(item, "id");
            if (!value || !value->is_string())
                continue;
            // Filtering goes by name alone: an id such as "Text-Embedding-1" is lowered, contains
            // "embed" and is left out.
            const QString id = support::jsonValueText(*value, agentText);
            if (!id.toLower().contains(u"embed"))
                list.ids << id;
        }
    }
    co_return list;
}

QCoro::Task<std::optional<QString>> ensureLmStudioModel()
{
    AppSettings& settings = AppSettings::instance();
    if (!settings.lmModel().isEmpty())
        co_return settings.lmModel();
    const LmModelList list = co_await lmStudioModels(settings.lmUrl());
    if (!list.ok || list.ids.isEmpty())
        co_return std::nullopt;
    // Storing the choice means a later call returns at the check above without asking the server.
    settings.setLmModel(list.ids.first());
    co_return list.ids.first();
}

namespace {

// The exit codes used in run(): 0 when the model finished, 130 when stop() ended the run, and 1
// with isError set for a failed request or too many steps.
AgentOutcome lmOutcome(int exitCode, const QString& text, bool isError)
{
    AgentOutcome outcome;
    outcome.exitCode = exitCode;
    outcome.text = text;
    outcome.isError = isError;
    return outcome;
}

// The reason goes into message, not text, and isError stays false; failedToStart is what tells
// this case from a run that broke down midway.
AgentOutcome lmNotStarted(const QString& message)
{
    AgentOutcome outcome = lmOutcome(1, {}, false);
    outcome.failedToStart = true;
    outcome.message = message;
    return outcome;
}

// A call's arguments: an object, or the text of one (parsed on a worker when large).
QCoro::Task<Json> callArguments(const Json& function)
{
    const auto it = function.find("arguments");
    if (it != function.end() && it->is_object())
        co_return *it;
    const QString text = function.is_object() ? fieldText(function, "arguments", QStringLiteral("{}")) : QStringLiteral("{}");
    const std::optional<Json> parsed = co_await core::parseOutsideJson(text.toUtf8());
    if (parsed && parsed->is_object())
        co_return *parsed;
    // Text that does not parse, or parses to something other than an object, becomes an empty
    // object, so runTool() can look up fields without checking the type first.
    co_return Json::object();
}

} // namespace

// One answer of the chat endpoint: the assistant's message, or why there is none.
struct LmStudioRun::ChatReply {
    bool ok = false;
    Json message;
    QString error;
};

LmStudioRun::LmStudioRun() : LmStudioRun(Options{}) {}
LmStudioRun::LmStudioRun(Options options) : _options(options) {}
// Defined here because destroying the unique_ptr needs the complete net::CallStop, which the
// header only declares.
LmStudioRun::~LmStudioRun() = default;

QCoro::Task<AgentOutcome> LmStudioRun::run(AgentRunRequest request, AgentCallbacks cb)
{
    auto onLine = [&cb](const QString& line) {
        if (cb.onLine)
            cb.onLine(line);
    };
    AppSettings& settings = AppSettings::instance();
    const QString base = lmStudioBase(settings.lmUrl());
    QString model = !request.model.isEmpty() ? request.model : settings.lmModel();
    if (model.isEmpty()) {
        // Passing the finished base is fine although lmStudioModels() normalises again: an address
        // that already ends in "/v1" keeps that path. Unlike ensureLmStudioModel(), the model
        // found here is used for this run and not stored.
        const LmModelList list = co_await lmStudioModels(base, _options.modelsLimit);
        if (!list.ok)
            co_return lmNotStarted(QStringLiteral("LM Studio is not reachable at ") + base + QStringLiteral(": ")
                                   + list.error);
        if (list.ids.isEmpty())
            co_return lmNotStarted(QStringLiteral("LM Studio: no model loaded"));
        model = list.ids.first();
    }
    onLine(QStringLiteral("▶ LM Studio · ") + model);
    const EnvMap env = co_await ShellEnv::env(request.env, true, true);

    const QString system =
        QStringLiteral("You are an autonomous video production agent working on this computer. Product folder "
                       "(read-only): ")
        + request.workdir + QStringLiteral(". Writable folders: ") + request.writable.join(QStringLiteral(", "))
        + QStringLiteral(". Use the tools for every file operation and command; never invent file contents. Work "
                         "step by step until the task is fully done, then answer with a short summary.");
    Json messages = Json::array();
    messages.push_back({{"role", "system"}, {"content", support::toStd(system)}});
    messages.push_back({{"role", "user"}, {"content", support::toStd(request.prompt)}});

    // Matches markers such as "<|im_end|>", which some models leak into their text. The limit of
    // 40 characters and the excluded signs keep a match from swallowing ordinary text between two
    // distant markers.
    static const support::Regex specialTokens(QStringLiteral("<\\|[^|<>]{0,40}\\|>"));
    QString lastText;
    for (int step = 0; step < 200; ++step) {
        if (_stop)
            co_return lmOutcome(130, lastText, false);
        const ChatReply reply = co_await chat(base, model, messages);
        if (!reply.ok) {
            // A request cut off by stop() can come back as a failure too, so the flag is read
            // again to report 130 and not an error.
            if (_stop)
                co_return lmOutcome(130, lastText, false);
            co_return lmOutcome(1, QStringLiteral("LM Studio: ") + reply.error, true);
        }
        const QString text =
            support::esTrim(specialTokens.replaceAll(fieldText(reply.message, "content"), QString()));
        Json calls = Json::array();
        if (const Json* list = support::jsonMember(reply.message, "tool_calls"); list && list->is_array()) {
            for (const Json& call : *list) {
                if (call.is_object())
                    calls.push_back(call);
            }
        }
        if (!text.isEmpty()) {
            onLine(QStringLiteral("💬 ") + firstLines(text, 3));
            // Kept across steps: if the last reply has no text, the outcome carries the latest
            // text that was not empty.
            lastText = text;
        }
        // The message is rebuilt, not copied, so the history holds just the role, the text without
        // markers and any tool calls; other fields of the reply are not sent back.
        Json assistant = {{"role", "assistant"}, {"content", support::toStd(text)}};
        if (!calls.empty())
            assistant["tool_calls"] = reply.message["tool_calls"];
        messages.push_back(std::move(assistant));
        if (calls.empty())
            co_return lmOutcome(0, lastText, false);
        // Calls run one after another in the order given, and each answer names its call by id,
        // which is how the model pairs them.
        for (const Json& call : calls) {
            const Json* fn = support::jsonMember(call, "function");
            const Json function = fn && fn->is_object() ? *fn : Json::object();
            const QString name = fieldText(function, "name");
            const Json args = co_await callArguments(function);
            onLine(describeTool(name, args, request.workdir));
            QString result = co_await runTool(name, args, request, env);
            const QString id = fieldText(call, "id", QStringLiteral("call_") + QString::number(step));
            if (result.size() > resultLimit)
                result = result.left(resultLimit) + kTruncatedMark;
            messages.push_back({{"role", "tool"}, {"tool_call_id", support::toStd(id)}, {"content", support::toStd(result)}});
        }
    }
    co_return lmOutcome(1, QStringLiteral("step limit 200 reached"), true);
}

QCoro::Task<LmStudioRun::ChatReply> LmStudioRun::chat(QString base, QString model, const Json& messages)
{
    ChatReply result;
    // The endpoint keeps no conversation between requests, so the full history and the tool list
    // travel each time.
    const Json body = {{"model", support::toStd(model)}, {"messages", messages}, {"tools", tools()}, {"stream", false}};
    // Must exist before the request starts: stop() reaches the request through this member while
    // the coroutine is suspended, and options.stop is a plain pointer to it.
    _request = std::make_unique<net::CallStop>();
    net::HttpCallOptions options;
    options.json = support::dumpJson(body);
    options.timeout = _options.answerLimit;
    options.stop = _request.get();
    net::RawAnswer answer;
    // The flag lets success and transport failure both pass the reset below, so stop() finds no
    // _request once the call is over.
    bool failed = false;
    try {
        answer = co_await net::httpCallBytes(QStringLiteral("POST"), QUrl(base + QStringLiteral("/chat/completions")),
                                             options);
    } catch (const net::TransportError& e) {
        failed = true;
        result.error = e.message();
    }
    _request.reset();
    if (failed)
        co_return result;
    const int status = answer.status;
    const QByteArray bytes = answer.body;
    if (status != 200) {
        result.error = QStringLiteral("HTTP ") + QString::number(status) + QStringLiteral(": ")
                       + QString::fromUtf8(bytes).left(300);
        co_return result;
    }
    QString parseError;
    const std::optional<Json> parsed = co_await core::parseOutsideJson(bytes, &parseError);
    if (!parsed || !parsed->is_object()) {
        result.error = parsed ? QStringLiteral("the answer is not a JSON object") : parseError;
        co_return result;
    }
    const auto choices = parsed->find("choices");
    if (choices == parsed->end() || !choices->is_array() || choices->empty()) {
        result.error = QStringLiteral("empty answer");
        co_return result;
    }
    const Json& first = (*choices)[0];
    const auto message = first.is_object() ? first.find("message") : first.end();
    result.ok = true;
    // A first choice without a message object gives an empty object, which run() reads as a reply
    // with neither text nor tool calls.
    result.message = first.is_object() && message != first.end() && message->is_object() ? *message : Json::object();
    co_return result;
}

QCoro::Task<void> LmStudioRun::stop()
{
    // Set before the first suspension, so that run(), should it resume during the kill, already
    // sees it at its next step.
    _stop = true;
    // The local shared_ptr keeps the process object alive through the await, while runBash() may
    // reset _shell.
    if (const std::shared_ptr<ChildProcess> shell = _shell; shell && shell->isRunning())
        co_await shell->kill();
    // Tested after the await, not before, because the member may have changed in the meantime.
    if (_request)
        _request->stop();
}

} // namespace agents
