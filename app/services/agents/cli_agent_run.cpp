/*
 * Turns a request into a program and an argument list, runs that program as a child process, and
 * reads both of its output streams until they end. Standard output goes through a line splitter
 * into a parser, which yields progress lines, the session id and the final text; error output is
 * filtered into a short tail. A Windows command shim is replaced by node and the script it wraps
 * before the start. `_process` and `_stop` are the state `run` shares with `stop`, so a stop can
 * arrive at any point of the run, even before the child exists.
 */
#include "app/services/agents/cli_agent_run.h"

#include "app/core/app_settings.h"
#include "app/core/child_process.h"
#include "app/core/next_signal.h"
#include "app/core/outside_json.h"
#include "app/core/shell_env.h"
#include "app/services/agents/koda_trace.h"
#include "app/services/agents/line_splitter.h"
#include "app/services/agents/stream_parser.h"
#include "support/es_text.h"
#include "support/regex.h"

#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

using namespace core;
using namespace models;

namespace agents {

QString defaultAgentCommand(AgentKind kind)
{
    switch (kind) {
    case AgentKind::claude:
        return QStringLiteral("claude -p");
    case AgentKind::codex:
        return QStringLiteral("codex exec --skip-git-repo-check");
    case AgentKind::koda:
        return QStringLiteral("koda -y");
    case AgentKind::lmstudio:
        break;
    }
    return {};
}

// Both `run`, which takes the first word as the program, and `agentArgs`, which takes the rest,
// split the text here, so the two always agree on where the program ends.
static QStringList commandWords(AgentKind kind, const QString& commandText)
{
    const QString text = commandText.isEmpty() ? defaultAgentCommand(kind) : commandText;
    return ShellEnv::splitCommand(text);
}

namespace {

// What one line of the agent's output gave: lines of progress, and the session id when
// the line set a new one.
struct FedLine {
    QStringList progress;
    std::optional<QString> session;
};

// The session id is compared before and after each line, so a change stays tied to the line that
// caused it and a repeated id is not reported again. It runs on the caller's thread or on a
// worker, and so touches nothing but the parser and the lines.
std::vector<FedLine> feedLines(StreamParser* parser, const QStringList& lines)
{
    std::vector<FedLine> out;
    out.reserve(size_t(lines.size()));
    for (const QString& line : lines) {
        FedLine fed;
        const QString before = parser->sessionId;
        fed.progress = parser->feed(line);
        if (!parser->sessionId.isEmpty() && parser->sessionId != before)
            fed.session = parser->sessionId;
        out.push_back(std::move(fed));
    }
    return out;
}

// The lines fed to the parser, which reads each as JSON: on a worker when they are large
// (the parser is the caller's alone meanwhile), else in place.
QCoro::Task<std::vector<FedLine>> feedAside(StreamParser* parser, QStringList lines, bool* aside)
{
    qsizetype size = 0;
    for (const QString& line : lines)
        size += line.size();
    *aside = size > kOutsideJsonInPlaceBytes / 2; // UTF-16 units: two bytes each
    if (!*aside)
        co_return feedLines(parser, lines);
    QFuture<std::vector<FedLine>> feeding = QtConcurrent::run(feedLines, parser, std::move(lines));
    std::vector<FedLine> fed = co_await feeding;
    co_return fed;
}

} // namespace

static QString editEntry(const QString& folder)
{
    QString path = folder;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return (path.startsWith(QLatin1Char('/')) ? QStringLiteral("Edit(/") : QStringLiteral("Edit(//")) + path
           + QStringLiteral("/**)");
}

QStringList agentArgs(const AgentRunRequest& r, const QString& commandText)
{
    if (r.kind == AgentKind::lmstudio)
        return {};
    // The program word is dropped here; options the user wrote in the command text stay in front
    // of those added below.
    QStringList args = commandWords(r.kind, commandText).mid(1);
    switch (r.kind) {
    case AgentKind::claude:
        if (!args.contains(QStringLiteral("-p")) && !args.contains(QStringLiteral("--print")))
            args << QStringLiteral("-p");
        args << QStringLiteral("--output-format") << QStringLiteral("stream-json") << QStringLiteral("--verbose")
             << QStringLiteral("--strict-mcp-config");
        if (!r.model.isEmpty())
            args << QStringLiteral("--model=") + r.model;
        if (isSessionId(r.resumeSession))
            args << QStringLiteral("--resume=") + r.resumeSession;
        for (const QString& folder : r.writable)
            args << QStringLiteral("--add-dir") << folder;
        // `--allowedTools` takes all the words that follow it, so the edit entries below extend
        // the same list. An argument added after them would be read as one more tool.
        args << QStringLiteral("--allowedTools") << QStringLiteral("Read") << QStringLiteral("Glob")
             << QStringLiteral("Grep") << QStringLiteral("Bash") << QStringLiteral("WebFetch")
             << QStringLiteral("WebSearch") << QStringLiteral("TodoWrite");
        for (const QString& folder : r.writable)
            args << editEntry(folder);
        break;
    case AgentKind::codex:
        args << QStringLiteral("--json") << QStringLiteral("--sandbox") << QStringLiteral("danger-full-access");
        if (!r.model.isEmpty())
            args << QStringLiteral("--model=") + r.model;
        // A resumed session carries the prompt as its last argument, while a new one gets "-",
        // which makes Codex read it from standard input. `run` tests the same condition before
        // writing the prompt; the two must change together, or the prompt is sent twice or not at
        // all.
        if (isSessionId(r.resumeSession))
            args << QStringLiteral("resume") << r.resumeSession << r.prompt;
        else
            args << QStringLiteral("-");
        break;
    // Koda is given no session argument, so `resumeSession` has no effect for it.
    case AgentKind::koda:
        if (!r.model.isEmpty())
            args << QStringLiteral("--model=") + r.model;
        if (!r.writable.isEmpty())
            args << QStringLiteral("--include-directories") << r.writable.join(QLatin1Char(','));
        break;
    case AgentKind::lmstudio:
        break;
    }
    return args;
}

// Gives nothing when the file can't be read, holds no such script line in its first 64 KiB, or
// names a script that does not exist. For a shim in C:/npm holding "%dp0%\node_modules\pkg\cli.js"
// %*, the captured part is node_modules\pkg\cli.js and the script becomes
// C:/npm/node_modules/pkg/cli.js.
std::optional<NpmShim> resolveNpmShim(const QString& shimPath)
{
    QFile file(shimPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = QString::fromUtf8(file.read(64 * 1024));
    // cmd-shim writes: "%_prog%"  "%dp0%\node_modules\pkg\cli.js" %*  (older: "%~dp0\...")
    static const support::Regex target(
        QStringLiteral("\"%(?:~dp0|dp0%)\\\\([^\"%]+\\.(?:js|mjs|cjs))\"\\s*%\\*"),
        support::RegexOptions{.ignoreCase = true});
    const support::RegexMatch m = target.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDir dir = QFileInfo(shimPath).absoluteDir();
    QString relative = m.captured(1);
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    NpmShim shim;
    shim.script = QDir::cleanPath(dir.filePath(relative));
    if (!QFileInfo(shim.script).isFile())
        return std::nullopt;
    if (QFileInfo(dir.filePath(QStringLiteral("node.exe"))).isFile())
        shim.node = dir.filePath(QStringLiteral("node.exe"));
    return shim;
}

// Blank lines count as noise too, so the tail's few places go to lines with words in them.
bool isErrorNoise(const QString& trimmed)
{
    return trimmed.isEmpty() || trimmed.contains(u"DeprecationWarning") || trimmed.contains(u"--trace-deprecation")
           || trimmed.startsWith(u"Accessing resource attributes before async attributes settled")
           || trimmed.startsWith(u"Could not determine token count for model");
}

bool isKodaNoise(const QString& trimmed)
{
    return trimmed.startsWith(u"Error executing tool ") || trimmed.startsWith(u"</")
           || trimmed.contains(u"not found in registry");
}

namespace {

// 127 is the code shells use for a command that was not found; `failedToStart` tells this case
// from a program that ran and exited with 127 itself.
AgentOutcome notStarted(const QString& message)
{
    AgentOutcome outcome;
    outcome.exitCode = 127;
    outcome.failedToStart = true;
    outcome.message = message;
    return outcome;
}

bool endsWithShimSuffix(const QString& path)
{
    return path.endsWith(u".cmd", Qt::CaseInsensitive) || path.endsWith(u".bat", Qt::CaseInsensitive);
}

} // namespace

CliAgentRun::CliAgentRun() = default;
CliAgentRun::~CliAgentRun() = default;

// The request and the callbacks are taken by value so that they live in the coroutine's frame
// across each suspension; `onLine` and the trace's sink refer to that copy of `cb`. A failure
// before or at the start is returned as an outcome with `failedToStart` set.
QCoro::Task<AgentOutcome> CliAgentRun::run(AgentRunRequest request, AgentCallbacks cb)
{
    const AgentKind kind = request.kind;
    const QString commandText = AppSettings::instance().agentCmd(agentKindName(kind));
    const QStringList words = commandWords(kind, commandText);
    const QStringList args = agentArgs(request, commandText);
    const QString word = words.value(0);
    // (GCC 12 mishandles co_await inside a conditional expression: keep them apart.)
    std::optional<QString> found;
    // An empty command, as for a kind without a default and no user text, skips the lookup and
    // ends as not found.
    if (!word.isEmpty())
        found = co_await ShellEnv::which(word);
    if (!found)
        co_return notStarted(word + QStringLiteral(": not found in PATH"));

    auto onLine = [&cb](const QString& line) {
        if (cb.onLine)
            cb.onLine(line);
    };
    // Declared after `onLine` and `cb`, so it is destroyed before them: its closing read may still
    // send lines. That also covers the early returns below, where the destructor removes the
    // temporary folder. A null trace only means a run without tool lines from telemetry.
    std::unique_ptr<KodaTrace> trace;
    if (kind == AgentKind::koda)
        trace = KodaTrace::start(request.workdir, onLine);

    EnvMap extra = request.env;
    if (trace)
        extra.insert(trace->env());

    ChildSpec spec;
    spec.program = *found;
    spec.arguments = args;
    spec.workingDir = request.workdir;
    spec.environment = ShellEnv::processEnvironment(extra, true, true);
    // What the agent's own children write after it exited belongs to the run too.
    spec.afterExitMs = kLateOutputMs;
    spec.afterExitBytes = kLateOutputBytes;
    if (endsWithShimSuffix(*found)) {
        // Never hand the prompt, model, folders or session id to the command interpreter:
        // run node on the script the npm shim wraps, with plain process arguments.
        const std::optional<NpmShim> shim = resolveNpmShim(*found);
        std::optional<QString> node;
        // The node.exe beside the shim is preferred, then node from the search path. With
        // C:/npm/node.exe present, the child becomes C:/npm/node.exe with the script first and the
        // agent's arguments after it.
        if (shim && shim->node.isEmpty())
            node = co_await ShellEnv::which(QStringLiteral("node"));
        else if (shim)
            node = shim->node;
        if (!shim || !node || node->isEmpty()) {
            co_return notStarted(*found + QStringLiteral(": only npm command shims can be started (node and the "
                                                         "script they wrap were not found)"));
        }
        spec.program = *node;
        spec.arguments.prepend(shim->script);
    }

    // `_process` makes the child reachable for `stop`; the local copy keeps it alive for this
    // coroutine. Each way out from here clears `_process`.
    _process = std::make_shared<ChildProcess>(spec);
    const std::shared_ptr<ChildProcess> child = _process;
    const bool started = co_await child->start();
    if (!started) {
        const QString error = child->errorString();
        _process.reset();
        co_return notStarted(error);
    }
    if (cb.onPid)
        cb.onPid(child->pid());
    // A stop that came during the lookup or the start found no running child and could only set
    // the flag, so it is honoured here. The rest still runs, so a stopped agent's output is
    // drained and an outcome is returned. The flag is not cleared, so a later run on this object
    // would be killed at its start as well.
    if (_stop)
        co_await child->kill();

    if (!(kind == AgentKind::codex && isSessionId(request.resumeSession)))
        child->write(request.prompt.toUtf8());
    // Closed even when no prompt was written: an agent that reads its input to the end would
    // otherwise wait forever.
    child->closeWriteChannel();

    std::unique_ptr<StreamParser> parser;
    if (kind == AgentKind::claude)
        parser = std::make_unique<ClaudeStreamParser>(request.workdir);
    else if (kind == AgentKind::codex)
        parser = std::make_unique<CodexStreamParser>();
    else
        parser = std::make_unique<PlainStreamParser>();

    // The last 20 error lines that are not noise; the 21st pushes out the first. With each line
    // cut at 16 KiB, a flood of errors can't grow the outcome without bound.
    QStringList tail;
    Utf8LineSplitter outLines;
    Utf8LineSplitter errLines(kMaxErrorLineBytes);
    // Progress goes out before the session id of the same line, in the order the lines were
    // written.
    auto deliver = [&](const std::vector<FedLine>& fed) {
        for (const FedLine& line : fed) {
            for (const QString& progress : line.progress)
                onLine(progress);
            if (line.session && cb.onSession)
                cb.onSession(*line.session);
        }
    };
    auto errLine = [&](const QString& raw) {
        const QString line = support::esTrim(raw);
        if (isErrorNoise(line))
            return;
        tail << line;
        if (tail.size() > 20)
            tail.removeFirst();
        // The line is already in the tail, so this hides it from the progress log only, and only
        // once Koda's telemetry file exists to report failed tools instead.
        if (trace && trace->active() && isKodaNoise(line))
            return;
        // Claude's error output is kept for the outcome and not shown as progress.
        if (kind != AgentKind::claude)
            onLine(line);
    };
    bool aside = false; // the last lines were fed on a worker
    // The agent exited and its streams ended (what its children wrote after it included).
    const auto allIn = [&child] { return child->isFinished() && child->outputEnded(); };
    for (bool finished = false; !finished;) {
        // Read before the streams are taken, not after: if the end came between the two, the last
        // bytes would be missed. True here means that this pass takes all that is left and is the
        // last.
        finished = allIn(); // then what it wrote is all in
        aside = false;
        const QStringList out = outLines.add(child->takeAll(ChildProcess::Stream::out));
        const QStringList err = errLines.add(child->takeAll(ChildProcess::Stream::err));
        if (!out.isEmpty()) {
            const std::vector<FedLine> fed = co_await feedAside(parser.get(), out, &aside);
            deliver(fed);
        }
        for (const QString& line : err)
            errLine(line);
        // The child may have ended while this pass was working. Waiting then could last forever,
        // as no further activity need follow, so the loop goes round with `finished` true.
        if (finished || allIn())
            continue; // once more after the end, for what came with it
        // Nothing was listening for `activity` during the wait for the worker, so a signal sent
        // then is lost and its output must be looked for directly.
        if (aside)
            continue; // what came meanwhile is taken before waiting
        co_await nextSignal(child.get(), &ChildProcess::activity);
    }
    // A last line without a line end is still in the splitter, and it may be the one that holds
    // the agent's result.
    const QStringList unended = outLines.finish();
    if (!unended.isEmpty()) {
        const std::vector<FedLine> fed = co_await feedAside(parser.get(), unended, &aside);
        deliver(fed);
    }
    for (const QString& line : errLines.finish())
        errLine(line);
    // Bytes that are not UTF-8 were shown as U+FFFD and reading went on; the run says so, and
    // a run that fails without other words gives this as its reason.
    const int replaced = outLines.replacedLines() + errLines.replacedLines();
    const QString undecodable = replaced == 0 ? QString()
        : QStringLiteral("⚠ %1 line(s) of the agent's output held bytes that are not UTF-8: shown as \uFFFD")
              .arg(replaced);
    if (!undecodable.isEmpty())
        onLine(undecodable);
    if (child->lateOutputCut())
        onLine(QStringLiteral("⚠ the agent's processes went on writing after it ended: their output is no longer read"));

    AgentOutcome outcome;
    outcome.exitCode = child->exitCode();
    outcome.text = parser->text;
    outcome.isError = parser->isError;
    outcome.sessionId = parser->sessionId;
    outcome.cost = parser->cost;
    outcome.tail = tail;
    outcome.message = undecodable;
    // Closed before the count is read, because the closing read can still find tool calls and send
    // their lines.
    if (trace) {
        trace->close();
        outcome.kodaToolCalls = trace->toolCalls();
    }
    _process.reset();
    co_return outcome;
}

// The flag is set first, so that a child not yet started is killed by `run` as soon as it is up;
// in that case this returns without waiting. The local pointer keeps the child alive through the
// kill even if `run` clears `_process` meanwhile.
QCoro::Task<void> CliAgentRun::stop()
{
    _stop = true;
    if (const std::shared_ptr<ChildProcess> child = _process; child && child->isRunning())
        co_await child->kill();
}

} // namespace agents
